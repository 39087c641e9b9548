#include <algorithm>

#include "framework/core/clock.h"
#include "framework/core/coordsbuffer.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Presses of one left-button sequence at most this far apart make a double click.
constexpr int64_t DOUBLE_CLICK_INTERVAL = 200;

// Events of every move and layout pass: their cache tests are one bit.
const LuaEventName ON_WIDTH_CHANGE{ "onWidthChange" };
const LuaEventName ON_HEIGHT_CHANGE{ "onHeightChange" };
const LuaEventName ON_RESIZE{ "onResize" };
const LuaEventName ON_GEOMETRY_CHANGE{ "onGeometryChange" };
const LuaEventName ON_LAYOUT_UPDATE{ "onLayoutUpdate" };

// Children that see a key event before their parent: enabled, visible and focused. Taken as a
// copy, because a handler may change the children.
UIWidgetList focusedChildren(const UIWidgetList& children)
{
    UIWidgetList chain;
    for (const auto& child : children) {
        if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->isFocused())
            chain.push_back(child);
    }
    return chain;
}

template<typename Propagate>
bool offerToFocusChain(const UIWidgetList& children, const Propagate& propagate)
{
    for (const auto& child : focusedChildren(children)) {
        if (propagate(child))
            return true;
    }
    return false;
}

} // namespace

bool UIWidget::propagateOnKeyText(const std::string& keyText)
{
    if (offerToFocusChain(m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyText(keyText); }))
        return true;
    return onKeyText(keyText);
}

bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    if (offerToFocusChain(m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyDown(keyCode, keyboardModifiers); }))
        return true;
    return onKeyDown(keyCode, keyboardModifiers);
}

bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if (offerToFocusChain(m_children, [&](const UIWidgetPtr& child) {
            return child->propagateOnKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
        }))
        return true;
    // Each widget waits its own delay before it takes the repeats of a held key.
    if (autoRepeatTicks != 0 && autoRepeatTicks < m_autoRepeatDelay)
        return false;
    return onKeyPress(keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    if (offerToFocusChain(m_children, [&](const UIWidgetPtr& child) { return child->propagateOnKeyUp(keyCode, keyboardModifiers); }))
        return true;
    return onKeyUp(keyCode, keyboardModifiers);
}

bool UIWidget::collectWidgetsAt(const Point& position, UIWidgetList& list, bool checkContainsPoint)
{
    if (isClipping() && !containsPaddingPoint(position))
        return false;

    bool taken = false;
    // No handler runs while collecting, so the children are walked in place (the hover pass
    // walks every widget of a page under the mouse).
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        if (!child->isExplicitlyEnabled() || !child->isExplicitlyVisible())
            continue;
        if (child->collectWidgetsAt(position, list, true)) {
            taken = true;
            break;
        }
    }

    if (checkContainsPoint && !containsPoint(position))
        return taken;

    list.push_back(asUIWidget());
    // A phantom widget (or one on an HTML document) lets the press through to what lies
    // below it, unless it can be dragged.
    if ((!isPhantom() && !isOnHtml()) || isDraggable())
        return true;
    return taken;
}

bool UIWidget::collectWidgetsForMove(const Point& position, UIWidgetList& list)
{
    if (containsPaddingPoint(position)) {
        const UIWidgetList children = m_children;
        for (const auto& child : children) {
            if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->containsPoint(position))
                child->collectWidgetsForMove(position, list);
        }
    }
    list.push_back(asUIWidget());
    return true;
}

void UIWidget::setEventListener(uint8_t kind)
{
    if (hasEventListener(kind))
        return;
    m_eventListeners |= kind;
    if ((kind == EVENT_TEXT_CLICK || kind == EVENT_TEXT_HOVER) && m_textEventRegions.empty()) {
        // The text events' underline comes with the regions.
        updateTextGlyphRects();
        invalidateDrawing();
        // The pointer may rest on a word already: it need not move to hover it.
        if (g_ui.getHoveredWidget().get() == this)
            g_ui.updateHoveredText(false);
    }
}

void UIWidget::removeEventListener(uint8_t kind)
{
    if (!hasEventListener(kind))
        return;
    m_eventListeners &= static_cast<uint8_t>(~kind);
    if (kind == EVENT_TEXT_CLICK || kind == EVENT_TEXT_HOVER) {
        // Nobody asks for the regions any more: give their memory back.
        std::vector<TextEventRegion>().swap(m_textEventRegions);
        m_textUnderlineCoords = std::make_shared<CoordsBuffer>();
        invalidateDrawing();
    }
}

std::string UIWidget::getTextByPos(const Point& point) const
{
    for (const auto& region : m_textEventRegions) {
        if (region.rect.contains(point))
            return region.text;
    }
    return {};
}

void UIWidget::onStyleApply(const std::string& /*styleName*/, const ZTMLNodePtr& styleNode)
{
    if (isDestroyed())
        return;

    if (const auto idNode = styleNode->get("id"))
        setId(idNode->value());

    parseBaseStyle(styleNode);
    parseImageStyle(styleNode);
    parseTextStyle(styleNode);
    parseCustomStyle(styleNode);

    repaint();
}

void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    if (isTextWrap() && (oldRect.width() != newRect.width() || oldRect.height() != newRect.height() || m_textWrapWidth != newRect.width()))
        updateText();

    // Snapshot: binding a child may run code that changes the children. A leaf copies nothing
    // (even an empty list allocates), nor does an HTML widget whose children are all HTML: none
    // of them is bound. Finding them so clears FlagMayHavePlainChildren: a relayout then reads
    // none of them again until a child without a node joins or a child loses its node.
    if (!m_htmlNode || hasFlag(FlagMayHavePlainChildren)) {
        const auto bindable = [this](const UIWidgetPtr& child) { return !m_htmlNode || !child->m_htmlNode; };
        if (std::any_of(m_children.begin(), m_children.end(), bindable)) {
            const UIWidgetList children = m_children;
            for (const auto& child : children) {
                // The HTML layout places the children of HTML widgets, and they may overflow (a
                // flex item that does not shrink); pulling them inside would lay them over their
                // siblings.
                if (m_htmlNode && child->m_htmlNode)
                    continue;
                if (!child->isAnchored() && !child->hasState(Fw::HiddenState))
                    child->bindRectToParent();
            }
        } else if (m_htmlNode) {
            setFlag(FlagMayHavePlainChildren, false);
        }
    }

    callLuaField(ON_GEOMETRY_CHANGE, newRect, oldRect);
    repaint();
}

void UIWidget::onLayoutUpdate() { callLuaField(ON_LAYOUT_UPDATE); }

void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason) { callLuaField("onFocusChange", focused, reason); }

void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason)
{
    callLuaField("onChildFocusChange", focusedChild, unfocusedChild, reason);
}

void UIWidget::onHoverChange(bool hovered) { callLuaField("onHoverChange", hovered); }

void UIWidget::onVisibilityChange(bool visible)
{
    if (!isAnchored())
        bindRectToParent();
    callLuaField("onVisibilityChange", visible);
}

bool UIWidget::onDragEnter(const Point& mousePos) { return callLuaField<bool>("onDragEnter", mousePos); }

bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDragLeave", droppedWidget, mousePos);
}

bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onDragMove", mousePos, mouseMoved);
}

bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos)
{
    return callLuaField<bool>("onDrop", draggedWidget, mousePos);
}

bool UIWidget::onKeyText(const std::string& keyText) { return callLuaField<bool>("onKeyText", keyText); }

bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyDown", keyCode, keyboardModifiers);
}

bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    return callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks);
}

bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers)
{
    return callLuaField<bool>("onKeyUp", keyCode, keyboardModifiers);
}

bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (button == Fw::MouseLeftButton) {
        const int64_t now = g_clock.millis();
        if (m_clickTimerStopped || now - m_clickTimerStart > DOUBLE_CLICK_INTERVAL) {
            m_clickTimerStart = now;
            m_clickTimerStopped = false;
        } else {
            // A handled double click keeps the sequence open from its first press, so a third
            // press within the interval is a double click again.
            if (onDoubleClick(mousePos))
                return true;
            m_clickTimerStopped = true;
        }
        m_lastClickPosition = mousePos;
    }
    return callLuaField<bool>("onMousePress", mousePos, button);
}

bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button)
{
    return callLuaField<bool>("onMouseRelease", mousePos, button);
}

bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    return callLuaField<bool>("onMouseMove", mousePos, mouseMoved);
}

bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction)
{
    return callLuaField<bool>("onMouseWheel", mousePos, direction);
}

bool UIWidget::onClick(const Point& mousePos)
{
    playEventSound(1);

    if (hasEventListener(EVENT_TEXT_CLICK) && !m_textEventRegions.empty()) {
        const std::string text = getTextByPos(mousePos);
        if (!text.empty())
            callLuaField("onTextClick", text, mousePos);
    }

    return callLuaField<bool>("onClick", mousePos);
}

bool UIWidget::onDoubleClick(const Point& mousePos) { return callLuaField<bool>("onDoubleClick", mousePos); }

void UIWidget::onTextHoverChange(const std::string& text, bool hovered) { callLuaField("onTextHoverChange", text, hovered); }

void UIWidget::fireGeometryEvents(const Rect& oldRect)
{
    setFlag(FlagGeometryEventsPending, false);

    const Rect newRect = m_rect;
    if (newRect == oldRect) {
        // The rectangle went back; wrapped text may still have been laid out for another width.
        if (isTextWrap() && m_textWrapWidth != newRect.width())
            updateText();
        return;
    }

    // Moving under the pointer or out from under it changes what the pointer hovers.
    const Point mousePos = g_window.getMousePosition();
    if (newRect.contains(mousePos) || oldRect.contains(mousePos))
        g_ui.updateHoveredWidget(false);

    // A relayout fires these for every widget of a page, and few have a handler: one thread
    // check and three bits decide for all of them (callLuaField makes the same test per call).
    const bool noHandlers = LuaInterface::isOnLuaThread() && isEventAbsent(ON_WIDTH_CHANGE) && isEventAbsent(ON_HEIGHT_CHANGE) && isEventAbsent(ON_RESIZE);
    if (!noHandlers) {
        if (newRect.width() != oldRect.width())
            callLuaField(ON_WIDTH_CHANGE, newRect.width(), oldRect.width());
        if (newRect.height() != oldRect.height())
            callLuaField(ON_HEIGHT_CHANGE, newRect.height(), oldRect.height());
        callLuaField(ON_RESIZE, oldRect, newRect);
    }
    onGeometryChange(oldRect, newRect);
}
