#include "framework/ui/uimanager.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/services/modulemanager.h"
#include "framework/core/statscope.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

UIManager g_ui;

namespace {

// Moves further than this from the press position turn a press on a draggable widget into a drag.
constexpr float DRAG_THRESHOLD = 4.0f;
constexpr int32_t REFERENCE_CHECK_DELAY = 1000;

// The lists come from walks of the tree, which reach a widget once. They end with a subtree's
// widgets children first, the order in which a subtree is destroyed: searched from the back, a
// page torn down widget by widget finds each one near the end.
void erase(UIWidgetList& list, const UIWidgetPtr& widget)
{
    const auto it = std::find(list.rbegin(), list.rend(), widget);
    if (it != list.rend())
        list.erase(std::next(it).base());
}

// The hover pass asks two things of the tree at one point: the topmost visible widget, disabled or
// not (UIWidget::recursiveGetChildByPos), and the widgets a press there reaches
// (UIWidget::collectWidgetsAt). On a page both walks cover nearly every widget, so one walk answers
// both while both are open; once one answer is settled the other goes on with its own walk.
class HoverWalk
{
public:
    HoverWalk(const Point& pos, UIWidgetList& reached) :
        m_pos(pos), m_reached(reached) { }

    UIWidgetPtr run(UIWidget* root)
    {
        visit(root, false);
        return std::move(m_topmost);
    }

private:
    static constexpr uint8_t TAKEN = 1;
    static constexpr uint8_t INSIDE = 2;

    // Both answers are open on entry. Returns TAKEN when the widget takes the press (as
    // collectWidgetsAt) and INSIDE when its rectangle holds the point.
    uint8_t visit(UIWidget* widget, bool checkContainsPoint)
    {
        const bool inside = widget->containsPoint(m_pos);
        if (widget->isClipping() && !widget->containsPaddingPoint(m_pos))
            return inside ? INSIDE : 0;

        bool taken = false;
        const UIWidgetList& children = widget->getChildren();
        auto it = children.rbegin();
        for (; it != children.rend() && !m_topmost && !taken; ++it) {
            const UIWidgetPtr& child = *it;
            if (!child->isExplicitlyVisible())
                continue;
            // Disabled widgets can be the topmost but take no press.
            if (!child->isExplicitlyEnabled()) {
                findTopmost(child);
                continue;
            }
            const uint8_t result = visit(child.get(), true);
            taken = result & TAKEN;
            if (!m_topmost && (result & INSIDE) && !child->isPhantom())
                m_topmost = child;
        }
        for (; it != children.rend() && !m_topmost; ++it) {
            if ((*it)->isExplicitlyVisible())
                findTopmost(*it);
        }
        for (; it != children.rend() && !taken; ++it) {
            const UIWidgetPtr& child = *it;
            if (child->isExplicitlyEnabled() && child->isExplicitlyVisible() && child->collectWidgetsAt(m_pos, m_reached, true))
                taken = true;
        }

        if (!checkContainsPoint || inside) {
            m_reached.push_back(widget->asUIWidget());
            if ((!widget->isPhantom() && !widget->isOnHtml()) || widget->isDraggable())
                taken = true;
        }
        return (inside ? INSIDE : 0) | (taken ? TAKEN : 0);
    }

    void findTopmost(const UIWidgetPtr& child)
    {
        if (auto widget = child->recursiveGetChildByPos(m_pos, false))
            m_topmost = std::move(widget);
        else if (!child->isPhantom() && child->containsPoint(m_pos))
            m_topmost = child;
    }

    const Point& m_pos;
    UIWidgetList& m_reached;
    UIWidgetPtr m_topmost;
};

}

void UIManager::init()
{
    invalidateDrawing();
    m_rootWidget = std::make_shared<UIWidget>();
    m_rootWidget->setPositionType(PositionType::Relative);
    m_rootWidget->setId("root");
    m_mouseReceiver = m_rootWidget;
    m_keyboardReceiver = m_rootWidget;
}

void UIManager::terminate()
{
    // Destroying the tree calls back into onWidgetDestroy; keep the root until it returns.
    if (m_rootWidget)
        m_rootWidget->destroy();
    m_rootWidget = nullptr;
    m_mouseReceiver = nullptr;
    m_keyboardReceiver = nullptr;
    m_draggingWidget = nullptr;
    m_hoveredWidget = nullptr;
    m_pressedWidget = nullptr;
    m_styles.clear();
    m_variables.clear();
    m_destroyedWidgets.clear();
    if (m_checkEvent)
        m_checkEvent->cancel();
    m_checkEvent = nullptr;
    m_pressedWidgets.clear();
    m_hoveredWidgets.clear();
    m_hoveredSet.clear();
    m_hoveredText.clear();
    // Kept drawings hold textures, which must go while the graphics still run.
    m_liveDrawings.clear();
    m_keptStretches.clear();
    m_liveDrawingsKept = false;
}

void UIManager::resize(const Size& size)
{
    if (m_rootWidget)
        m_rootWidget->setRect(Rect(m_rootWidget->getX(), m_rootWidget->getY(), size.width(), size.height()));
}

void UIManager::setWindowSize(const Size& size)
{
    if (size == m_windowSize)
        return;
    m_windowSize = size;
    invalidateDrawing();
}

void UIManager::render(DrawPoolType drawPane)
{
    DrawPool* pool = g_drawPool.get(drawPane);
    if (drawPane != DrawPoolType::FOREGROUND || !pool) {
        recordFrame(drawPane, [this, drawPane] {
            if (m_rootWidget)
                m_rootWidget->draw(m_rootWidget->getRect(), drawPane);
        });
        return;
    }
    if (!m_drawingChanged) {
        // Nothing drawn changes with time either: a refresh would bring the same picture.
        if (m_liveDrawings.empty() && pool->canKeepPicture()) {
            g_drawPool.keepPicture(drawPane);
            return;
        }
        if (canRecordLiveDrawingsOnly(*pool)) {
            recordFrame(drawPane, [this, pool] { recordLiveDrawings(*pool); });
            return;
        }
    }
    // Cleared before drawing: a change made while the tree draws shows in the next frame.
    m_drawingChanged = false;
    recordFrame(drawPane, [this, pool] { recordTree(*pool); });
}

void UIManager::recordFrame(DrawPoolType drawPane, const std::function<void()>& draw)
{
    const Rect dest(0, 0, m_windowSize.width(), m_windowSize.height());
    g_drawPool.preDraw(drawPane, draw, nullptr, dest, Rect(), Color::alpha);
}

void UIManager::recordTree(DrawPool& pool)
{
    m_liveDrawings.clear();
    m_liveDrawingsKept = true;
    m_liveDepth = 0;
    const TextureAtlasPtr& atlas = pool.getAtlas();
    // Read first: a region dropped while the tree draws must not pass for one kept.
    m_keptAtlasGeneration = atlas ? atlas->getGeneration() : 0;
    m_keptSurfaceSize = pool.getFrameSurfaceSize();
    m_keepingPool = &pool;
    try {
        pool.beginStretch();
        if (m_rootWidget)
            m_rootWidget->draw(m_rootWidget->getRect(), DrawPoolType::FOREGROUND);
    } catch (...) {
        // Nothing is kept of a tree drawn in part: the next frame records it again.
        m_keepingPool = nullptr;
        m_liveDrawingsKept = false;
        m_drawingChanged = true;
        throw;
    }
    m_keepingPool = nullptr;
    if (m_liveDrawings.empty()) {
        // Nothing to draw again: the pool's picture stands for the tree.
        m_keptStretches.clear();
        return;
    }
    pool.endStretch(keptStretch(m_liveDrawings.size()));
    m_keptStretches.resize(m_liveDrawings.size() + 1);
}

DrawPool::Stretch& UIManager::keptStretch(size_t index)
{
    while (m_keptStretches.size() <= index)
        m_keptStretches.push_back(std::make_unique<DrawPool::Stretch>());
    return *m_keptStretches[index];
}

void UIManager::beginLiveDrawing(UIWidget& widget, const Rect& visibleRect)
{
    if (m_liveDepth++ > 0 || !m_keepingPool)
        return;
    DrawPool& pool = *m_keepingPool;
    pool.endStretch(keptStretch(m_liveDrawings.size()));
    const std::optional<DrawPool::Context> context = pool.getContext();
    if (!context)
        m_liveDrawingsKept = false;
    m_liveDrawings.push_back({ widget.asUIWidget(), visibleRect, context.value_or(DrawPool::Context{}) });
}

void UIManager::endLiveDrawing()
{
    if (--m_liveDepth > 0 || !m_keepingPool)
        return;
    m_keepingPool->beginStretch();
}

bool UIManager::canRecordLiveDrawingsOnly(const DrawPool& pool) const
{
    if (!m_liveDrawingsKept || m_liveDrawings.empty() || m_keptStretches.size() != m_liveDrawings.size() + 1)
        return false;
    const TextureAtlasPtr& atlas = pool.getAtlas();
    if ((atlas ? atlas->getGeneration() : 0) != m_keptAtlasGeneration)
        return false;
    if (pool.getSurfaceSize() != m_keptSurfaceSize)
        return false;
    return std::ranges::none_of(m_liveDrawings, [](const LiveDrawing& live) { return live.widget.expired(); });
}

void UIManager::recordLiveDrawings(DrawPool& pool)
{
    m_liveDepth = 0;
    for (size_t i = 0; i < m_liveDrawings.size(); ++i) {
        pool.recordStretch(*m_keptStretches[i]);
        const LiveDrawing& live = m_liveDrawings[i];
        const UIWidgetPtr widget = live.widget.lock();
        if (!widget)
            continue;
        pool.setContext(live.context);
        widget->draw(live.visibleRect, DrawPoolType::FOREGROUND);
    }
    pool.recordStretch(*m_keptStretches.back());
}

void UIManager::inputEvent(const InputEvent& event)
{
    // Outside init and terminate there is no tree to route to.
    if (!m_rootWidget)
        return;

    UIWidgetList widgetList;
    switch (event.type) {
    case Fw::KeyTextInputEvent:
        m_keyboardReceiver->propagateOnKeyText(event.keyText);
        break;
    case Fw::KeyDownInputEvent:
        m_keyboardReceiver->propagateOnKeyDown(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::KeyPressInputEvent:
        m_keyboardReceiver->propagateOnKeyPress(event.keyCode, event.keyboardModifiers, event.autoRepeatTicks);
        break;
    case Fw::KeyUpInputEvent:
        m_keyboardReceiver->propagateOnKeyUp(event.keyCode, event.keyboardModifiers);
        break;
    case Fw::MousePressInputEvent: {
        m_mouseReceiver->collectWidgetsAt(event.mousePos, widgetList, false);

        if (event.mouseButton == Fw::MouseLeftButton && !m_mouseReceiver->hasState(Fw::HiddenState)) {
            UIWidgetPtr pressed = m_mouseReceiver->recursiveGetChildByPos(event.mousePos, false);
            const bool onHtml = pressed && pressed->isOnHtml();
            if (pressed && pressed->hasState(Fw::DisabledState))
                pressed = nullptr;
            if (onHtml)
                updatePressedWidgets(pressed ? widgetList : UIWidgetList(), event.mousePos, true);
            else
                updatePressedWidget(pressed, event.mousePos, true);
        }

        for (const auto& widget : widgetList) {
            widget->setFocusByMouse();
            if (widget->onMousePress(event.mousePos, event.mouseButton))
                break;
        }
        break;
    }
    case Fw::MouseReleaseInputEvent: {
        bool accepted = false;
        if (m_draggingWidget && event.mouseButton == Fw::MouseLeftButton)
            accepted = updateDraggingWidget(nullptr, event.mousePos);

        if (!accepted) {
            m_mouseReceiver->collectWidgetsAt(event.mousePos, widgetList, false);
            // The pressed widget hears of its release even when the pointer has left it.
            if (m_pressedWidget) {
                erase(widgetList, m_pressedWidget);
                widgetList.insert(widgetList.begin(), m_pressedWidget);
            }
            for (const auto& widget : widgetList) {
                if (widget->onMouseRelease(event.mousePos, event.mouseButton))
                    break;
            }
        }

        if (m_pressedWidget && event.mouseButton == Fw::MouseLeftButton) {
            if (m_pressedWidget->isOnHtml())
                updatePressedWidgets({}, event.mousePos, !accepted);
            else
                updatePressedWidget(nullptr, event.mousePos, !accepted);
        }
        break;
    }
    case Fw::MouseMoveInputEvent: {
        if (m_pressedWidget && m_pressedWidget->isDraggable() && m_draggingWidget != m_pressedWidget) {
            const Point& clicked = m_pressedWidget->getLastClickPosition();
            const int dx = event.mousePos.x - clicked.x;
            const int dy = event.mousePos.y - clicked.y;
            if (std::sqrt(static_cast<float>(dx * dx + dy * dy)) >= DRAG_THRESHOLD) {
                const Point before(event.mousePos.x - event.mouseMoved.x, event.mousePos.y - event.mouseMoved.y);
                updateDraggingWidget(m_pressedWidget, before);
            }
        }

        runHoverUpdate();
        if (m_hoveredWidget)
            runHoveredTextUpdate();

        if (m_draggingWidget && m_draggingWidget->onDragMove(event.mousePos, event.mouseMoved))
            break;
        if (m_pressedWidget && m_pressedWidget->onMouseMove(event.mousePos, event.mouseMoved))
            break;

        m_mouseReceiver->collectWidgetsForMove(event.mousePos, widgetList);
        for (const auto& widget : widgetList) {
            if (widget->onMouseMove(event.mousePos, event.mouseMoved))
                break;
        }
        break;
    }
    case Fw::MouseWheelInputEvent:
        // From the root: a widget that grabbed the mouse does not take the wheel from the others.
        m_rootWidget->collectWidgetsAt(event.mousePos, widgetList, false);
        for (const auto& widget : widgetList) {
            if (widget->onMouseWheel(event.mousePos, event.wheelDirection))
                break;
        }
        break;
    default:
        break;
    }
}

void UIManager::updatePressedWidget(const UIWidgetPtr& newPressedWidget, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetPtr oldPressedWidget = m_pressedWidget;
    m_pressedWidget = newPressedWidget;

    if (fireClicks && oldPressedWidget && oldPressedWidget->isEnabled() && oldPressedWidget->containsPoint(clickedPos))
        oldPressedWidget->onClick(clickedPos);

    if (newPressedWidget)
        newPressedWidget->updateState(Fw::PressedState);
    if (oldPressedWidget)
        oldPressedWidget->updateState(Fw::PressedState);
}

void UIManager::updatePressedWidgets(const UIWidgetList& newPressedWidgets, const Point& clickedPos, bool fireClicks)
{
    const UIWidgetList oldPressedWidgets = std::move(m_pressedWidgets);
    m_pressedWidgets = newPressedWidgets;
    m_pressedWidget = m_pressedWidgets.empty() ? nullptr : m_pressedWidgets.front();

    for (const auto& widget : m_pressedWidgets) {
        if (widget->isEnabled())
            widget->updateState(Fw::PressedState, true);
    }

    // Outermost first, as a click bubbles out in a document.
    for (auto it = oldPressedWidgets.rbegin(); it != oldPressedWidgets.rend(); ++it) {
        const UIWidgetPtr& widget = *it;
        if (fireClicks && widget->isEnabled() && widget->containsPoint(clickedPos))
            widget->onClick(clickedPos);
        widget->updateState(Fw::PressedState, false);
    }
}

bool UIManager::updateDraggingWidget(const UIWidgetPtr& draggingWidget, const Point& clickedPos)
{
    bool accepted = false;

    const UIWidgetPtr oldDraggingWidget = m_draggingWidget;
    m_draggingWidget = nullptr;
    if (oldDraggingWidget) {
        UIWidgetPtr droppedWidget;
        // (0, 0) stands for "no position": the drag ends without a drop.
        if (clickedPos != Point()) {
            for (const auto& widget : m_rootWidget->recursiveGetChildrenByPos(clickedPos)) {
                if (widget->onDrop(oldDraggingWidget, clickedPos)) {
                    droppedWidget = widget;
                    break;
                }
            }
        }
        accepted = oldDraggingWidget->onDragLeave(droppedWidget, clickedPos);
        oldDraggingWidget->updateState(Fw::DraggingState);
    }

    if (draggingWidget && draggingWidget->onDragEnter(clickedPos)) {
        m_draggingWidget = draggingWidget;
        draggingWidget->updateState(Fw::DraggingState);
        accepted = true;
    }

    return accepted;
}

void UIManager::updateHoveredWidget(bool now)
{
    if (now) {
        runHoverUpdate();
        return;
    }
    if (m_hoverUpdateScheduled)
        return;
    m_hoverUpdateScheduled = true;
    g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [this] { runHoverUpdate(); });
}

void UIManager::updateHoveredText(bool now)
{
    if (now) {
        runHoveredTextUpdate();
        return;
    }
    if (m_hoverTextUpdateScheduled)
        return;
    m_hoverTextUpdateScheduled = true;
    g_dispatcher.deferEvent([this] { runHoveredTextUpdate(); });
}

void UIManager::runHoverUpdate()
{
    // Cleared first: a pass that finds nothing to do must not block every later request.
    m_hoverUpdateScheduled = false;
    if (!m_rootWidget)
        return;

    const Point mousePos = g_window.getMousePosition();
    UIWidgetPtr hoveredWidget;
    UIWidgetList widgets;
    bool onPage = false;
    if (m_mouseReceiver == m_rootWidget) {
        // Both answers start at the root: one walk, its list dropped if no page is hovered.
        hoveredWidget = HoverWalk(mousePos, widgets).run(m_rootWidget.get());
        onPage = hoveredWidget && hoveredWidget->isOnHtml();
        if (!onPage)
            widgets.clear();
    } else {
        hoveredWidget = m_rootWidget->recursiveGetChildByPos(mousePos, false);
        onPage = hoveredWidget && hoveredWidget->isOnHtml();
        if (onPage)
            m_mouseReceiver->collectWidgetsAt(mousePos, widgets, false);
    }

    // Widgets of a page keep their hover state until the pointer leaves them, also for a plain
    // widget or for nothing at all.
    std::unordered_set<const UIWidget*> previous;
    if (onPage || !m_hoveredWidgets.empty()) {
        std::unordered_set<const UIWidget*> reached;
        reached.reserve(widgets.size());
        for (const UIWidgetPtr& widget : widgets)
            reached.insert(widget.get());
        for (auto it = m_hoveredWidgets.rbegin(); it != m_hoveredWidgets.rend(); ++it) {
            if (!reached.contains(it->get())) {
                (*it)->updateState(Fw::HoverState, false);
                (*it)->onHoverChange(false);
            }
        }
        for (const auto& widget : widgets) {
            if (widget->isEnabled() && !m_hoveredSet.contains(widget.get())) {
                widget->updateState(Fw::HoverState, true);
                widget->onHoverChange(true);
            }
        }
        m_hoveredWidgets = std::move(widgets);
        previous = std::exchange(m_hoveredSet, std::move(reached));
    }

    if (hoveredWidget && !hoveredWidget->isEnabled())
        hoveredWidget = nullptr;

    if (hoveredWidget == m_hoveredWidget)
        return;

    const UIWidgetPtr oldHovered = m_hoveredWidget;
    m_hoveredWidget = hoveredWidget;
    // A page widget's state and events follow the lists above, the hovered one's included: the
    // list pass has told it already.
    const auto followsList = [&](const UIWidgetPtr& widget) { return previous.contains(widget.get()) || m_hoveredSet.contains(widget.get()); };
    if (oldHovered) {
        oldHovered->updateState(Fw::HoverState, m_hoveredSet.contains(oldHovered.get()));
        if (!followsList(oldHovered))
            oldHovered->onHoverChange(false);
        if (oldHovered->hasEventListener(EVENT_TEXT_HOVER) && !m_hoveredText.empty()) {
            const std::string text = std::move(m_hoveredText);
            m_hoveredText.clear();
            oldHovered->onTextHoverChange(text, false);
        }
    }
    if (hoveredWidget) {
        hoveredWidget->updateState(Fw::HoverState, m_hoveredSet.contains(hoveredWidget.get()));
        if (!followsList(hoveredWidget))
            hoveredWidget->onHoverChange(true);
    }
}

void UIManager::runHoveredTextUpdate()
{
    m_hoverTextUpdateScheduled = false;
    if (!m_rootWidget || !m_hoveredWidget)
        return;
    if (!m_hoveredWidget->hasEventListener(EVENT_TEXT_HOVER))
        return;

    std::string text = m_hoveredWidget->getTextByPos(g_window.getMousePosition());
    if (text == m_hoveredText)
        return;

    const UIWidgetPtr widget = m_hoveredWidget;
    const std::string previous = std::exchange(m_hoveredText, text);
    if (!previous.empty())
        widget->onTextHoverChange(previous, false);
    if (!text.empty())
        widget->onTextHoverChange(text, true);
}

void UIManager::onWidgetPresenceChange(const UIWidgetPtr& widget)
{
    if (!widget || !widget->containsPoint(g_window.getMousePosition()))
        return;
    updateHoveredWidget(false);
    if (!m_hoverTextUpdateScheduled && m_hoveredWidget)
        updateHoveredText(false);
}

void UIManager::onWidgetDestroy(const UIWidgetPtr& widget)
{
    if (!widget)
        return;

    const std::string detail = widget->getParent() ? widget->getId() + " (" + widget->getParent()->getId() + ")" : widget->getId();
    StatScope scope(StatLoop, "UIManager::onWidgetDestroy", detail);

    if (widget == m_keyboardReceiver)
        m_keyboardReceiver = m_rootWidget;
    if (widget == m_mouseReceiver)
        m_mouseReceiver = m_rootWidget;

    if (widget == m_hoveredWidget) {
        updateHoveredWidget(false);
        if (!m_hoverTextUpdateScheduled && m_hoveredWidget)
            updateHoveredText(false);
    }

    if (widget == m_pressedWidget) {
        // A destroyed widget takes no more events: released without a click or a style update.
        m_pressedWidget = nullptr;
        widget->m_states &= ~Fw::PressedState;
    }

    if (widget == m_draggingWidget)
        updateDraggingWidget(nullptr, Point());

    if (widget->isOnHtml()) {
        erase(m_pressedWidgets, widget);
        if (m_hoveredSet.erase(widget.get()) > 0)
            erase(m_hoveredWidgets, widget);
    }

    if (g_modules.isAutoReloadEnabled() && m_rootWidget && widget != m_rootWidget) {
        m_destroyedWidgets.push_back(widget);
        if (!m_checkEvent || m_checkEvent->isExecuted())
            m_checkEvent = g_dispatcher.scheduleEventEx(
                ScheduledEvent::DEFAULT_NAME, [this] { checkDestroyedWidgets(); }, REFERENCE_CHECK_DELAY);
    }
}

void UIManager::checkDestroyedWidgets()
{
    g_lua.collectGarbage();

    // Held by the check event alone: any further owner shows in the use count.
    auto widgets = std::make_shared<UIWidgetList>(std::move(m_destroyedWidgets));
    m_destroyedWidgets.clear();

    g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME,
        [widgets] {
            g_lua.collectGarbage();
            for (const auto& widget : *widgets) {
                const auto references = widget.use_count();
                if (references != 1)
                    g_logger.warning("Widget '{}' destroyed but still have {} reference(s) left", widget->getId(), references - 1);
            }
        },
        1);
}
