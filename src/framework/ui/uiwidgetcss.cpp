/*
 * Turns CSS text into CssLength records and pixel sizes, and stores the layout settings of a
 * widget. Text goes through parseCssLength, which fills in number and unit; px and em become
 * pixels without a parent, while a percentage waits until resolveCssSize can read the parent's
 * padding rectangle. Setters store their value first and then queue a relayout through
 * scheduleHtmlUpdate, or have content-sized ancestors measured again. The layout work itself
 * belongs to the hooks in g_htmlHooks, which the widgets here share.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <unordered_map>

#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/csslength.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"

namespace {

// Each hook is tested before it is called, so with none installed queueing does nothing and sizes
// take the plain paths of applyCssSize and resolveCssSize.
UIHtmlLayoutHooks g_htmlHooks;

// Widgets that do not come from HTML have no font context: one em is the browsers' default size.
constexpr float PIXELS_PER_EM = 16.0f;

// Held as the lengths it comes from: an em or a share of a held length may still go past them.
int roundToPixels(double value)
{
    // The clamp must come before the cast: converting a double that int cannot hold is undefined.
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
    constexpr auto bound = static_cast<double>(uistyle::MAX_LENGTH);
    return static_cast<int>(std::clamp(std::round(value), -bound, bound));
}

// Pixels for the units that need no parent; the others are computed later.
void computeAbsolute(CssLength& length)
{
    // "1.5em" becomes 1.5 * 16 = 24 pixels. A percentage leaves the flag raised, and "auto" and
    // "fit-content" leave computed untouched, so check the unit before using that field.
    length.needsComputing = false;
    if (length.unit == CssLength::Px)
        length.computed = roundToPixels(length.value);
    else if (length.unit == CssLength::Em)
        length.computed = roundToPixels(static_cast<double>(length.value) * PIXELS_PER_EM);
    else if (length.unit == CssLength::Percent)
        length.needsComputing = true;
}

}

const UIHtmlLayoutHooks& htmlLayoutHooks() { return g_htmlHooks; }
// Replaces the whole table: a hook left empty in the new one is off from here on.
void setHtmlLayoutHooks(const UIHtmlLayoutHooks& hooks) { g_htmlHooks = hooks; }

// Writes to length on success alone, so callers keep their former value when the text is refused.
// A bare number counts as pixels, and a percentage is kept as written: "50%" stores 50, not 0.5.
bool parseCssLength(std::string_view text, CssLength& length)
{
    std::string value(text);
    stdext::trim(value);
    stdext::tolower(value);

    CssLength parsed;
    parsed.isSet = true;
    if (value == "auto" || value == "fit-content") {
        parsed.unit = value == "auto" ? CssLength::Auto : CssLength::FitContent;
        length = parsed;
        return true;
    }

    // A view into value, which must therefore stay alive and unchanged until the number is read.
    std::string_view number = value;
    parsed.unit = CssLength::Px;
    if (number.ends_with("px")) {
        number.remove_suffix(2);
    } else if (number.ends_with("em")) {
        parsed.unit = CssLength::Em;
        number.remove_suffix(2);
    } else if (number.ends_with("%")) {
        parsed.unit = CssLength::Percent;
        number.remove_suffix(1);
    }
    // from_chars takes no leading "+", which CSS allows.
    if (!number.empty() && number.front() == '+')
        number.remove_prefix(1);
    // Catches a unit with no number, such as "px".
    if (number.empty())
        return false;

    float amount = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), amount);
    // The end check refuses leftovers: "1rem" loses its "em" and leaves "1r", where parsing stops
    // before the "r". The finite check is needed because from_chars also accepts "inf" and "nan".
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(amount))
        return false;
    parsed.value = uistyle::clampLength(amount, text);
    length = parsed;
    return true;
}

// Offsets may be negative, sizes may not. Parsing into a local keeps a refused "-5px" out of the
// caller's record.
bool parseCssSize(std::string_view text, CssLength& length)
{
    CssLength parsed;
    if (!parseCssLength(text, parsed) || parsed.value < 0)
        return false;
    length = parsed;
    return true;
}

// Visibility changes only on entering or leaving None; going from one shown type to another just
// redraws and queues a relayout. The new type is already stored when setVisible runs.
void UIWidget::setDisplay(DisplayType display)
{
    if (display == m_displayType)
        return;
    const DisplayType oldDisplay = m_displayType;
    m_displayType = display;
    invalidateDrawing();
    if (display == DisplayType::None)
        setVisible(false);
    else if (oldDisplay == DisplayType::None)
        setVisible(true);
    scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
}

// Case is ignored, and a value outside the four names compared here counts as Visible.
void UIWidget::setOverflow(const std::string& overflow)
{
    std::string value = overflow;
    stdext::tolower(value);
    OverflowType type = OverflowType::Visible;
    if (value == "hidden")
        type = OverflowType::Hidden;
    else if (value == "scroll")
        type = OverflowType::Scroll;
    else if (value == "auto")
        type = OverflowType::Auto;
    else if (value == "clip")
        type = OverflowType::Clip;

    // Compared before the member is overwritten; the redraw and the scroll bar both depend on it.
    const bool changed = type != m_overflowType;
    m_overflowType = type;
    if (changed)
        invalidateDrawing();
    // Widgets not built from HTML only keep the code: clipping stays theirs to set.
    if (!m_htmlNode)
        return;
    // One scroll bar per widget: leaving "scroll" hides it and coming back shows it again, so
    // restyling never stacks bars beside the widget.
    if (changed) {
        // A bar that is gone or destroyed counts as none, so a later change to "scroll" builds a
        // new one.
        if (const UIWidgetPtr bar = m_htmlScrollBar.lock(); bar && !bar->isDestroyed())
            bar->setVisible(type == OverflowType::Scroll && m_displayType != DisplayType::None);
        else if (type == OverflowType::Scroll) {
            // Turns clipping on itself, which is why the call below is skipped.
            createHtmlScrollBar();
            return;
        }
    }
    setClipping(type == OverflowType::Hidden || type == OverflowType::Scroll || type == OverflowType::Clip);
}

void UIWidget::createHtmlScrollBar()
{
    const UIWidgetPtr bar = g_ui.createWidget("VerticalScrollBar", nullptr);
    // Set before the null check, so the content is clipped even when no bar could be created.
    setClipping(true);
    if (!bar)
        return;
    m_htmlScrollBar = bar;
    // Through setDisplay, a type of None hides the bar along with its widget.
    if (bar->getDisplay() != m_displayType)
        bar->setDisplay(m_displayType);
    // Taken out of the flow before it is inserted, so that it never joins the parent's children as
    // a flow item. The anchors below find this widget by m_id.
    bar->setInHtmlFlow(false);
    if (m_parent)
        m_parent->insertChild(ownIndex() + 1, bar);
    callLuaField("setVerticalScrollBar", bar);
    bar->addAnchor(Fw::AnchorTop, m_id, Fw::AnchorTop);
    bar->addAnchor(Fw::AnchorRight, m_id, Fw::AnchorRight);
    bar->addAnchor(Fw::AnchorBottom, m_id, Fw::AnchorBottom);
    bar->callLuaField("setStep", 48);
    bar->callLuaField("setPixelsScroll", true);
}

void UIWidget::setPositionType(PositionType type)
{
    m_positionType = type;
    // Out of the flow, the size no longer comes from the siblings' layout.
    if (type == PositionType::Absolute) {
        // Passes the stored unit and value back in, so the pixels are worked out afresh from the
        // original length and not from an earlier result.
        resolveCssSize(true, m_cssWidth.unit, m_cssWidth.value);
        resolveCssSize(false, m_cssHeight.unit, m_cssHeight.value);
    }
    updateHtmlAutoSize(false);
}

void UIWidget::setFloat(FloatType type)
{
    m_floatType = type;
    scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
}

void UIWidget::setClear(ClearType type)
{
    m_clearType = type;
    scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
}

void UIWidget::setJustifyItems(JustifyItemsType type)
{
    m_justifyItems = type;
    scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
}

// "auto" stores 0, while an unknown word falls back to top-left. The text is lower-cased but not
// trimmed, so "Center" matches and " center" does not. The string_view keys are sound because they
// point at literals.
void UIWidget::setPlacement(const std::string& placement)
{
    // clang-format off
    static const std::unordered_map<std::string_view, int> codes = {
        { "auto", 0 }, { "", 0 },
        { "top-left", Fw::AlignTopLeft }, { "top-right", Fw::AlignTopRight },
        { "bottom-left", Fw::AlignBottomLeft }, { "bottom-right", Fw::AlignBottomRight },
        { "left-center", Fw::AlignLeftCenter }, { "center-left", Fw::AlignLeftCenter },
        { "right-center", Fw::AlignRightCenter }, { "center-right", Fw::AlignRightCenter },
        { "top-center", Fw::AlignTopCenter }, { "center-top", Fw::AlignTopCenter },
        { "bottom-center", Fw::AlignBottomCenter }, { "center-bottom", Fw::AlignBottomCenter },
        { "center", Fw::AlignCenter }, { "middle", Fw::AlignCenter },
    };
    // clang-format on
    std::string key = placement;
    stdext::tolower(key);
    const auto it = codes.find(key);
    m_placement = static_cast<Fw::AlignmentFlag>(it != codes.end() ? it->second : Fw::AlignTopLeft);
    scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
}

// Side names must be lower case; others are ignored without a message. Text that fails to parse is
// logged and the former offset stays. A percentage is stored with needsComputing raised.
void UIWidget::setCssOffset(std::string_view side, const std::string& value)
{
    CssLength* offset = nullptr;
    if (side == "top")
        offset = &m_cssOffset.top;
    else if (side == "right")
        offset = &m_cssOffset.right;
    else if (side == "bottom")
        offset = &m_cssOffset.bottom;
    else if (side == "left")
        offset = &m_cssOffset.left;
    if (!offset)
        return;

    CssLength parsed;
    if (!parseCssLength(value, parsed)) {
        g_logger.traceError("invalid CSS length '{}' for '{}'", value, side);
        return;
    }
    // An "auto" offset leaves the widget where the flow puts it.
    parsed.isSet = parsed.unit != CssLength::Auto;
    computeAbsolute(parsed);
    *offset = parsed;
}

// The result goes to m_lineHeight; on bad text the former line height stays.
void UIWidget::parseCssValue(const std::string& value)
{
    CssLength parsed;
    if (!parseCssLength(value, parsed)) {
        g_logger.traceError("invalid CSS length '{}'", value);
        return;
    }
    computeAbsolute(parsed);
    m_lineHeight = parsed;
}

// With the hook in charge the answer is true whatever the text, as the hook reports nothing back.
// Otherwise true means the length was stored, not that the widget was resized: that is left to
// resolveCssSize.
bool UIWidget::applyCssSize(bool width, const std::string& cssLength)
{
    if (m_htmlNode && g_htmlHooks.applyCssSize) {
        g_htmlHooks.applyCssSize(*this, width, cssLength);
        return true;
    }
    CssLength parsed;
    if (!parseCssSize(cssLength, parsed)) {
        g_logger.traceError("invalid CSS length '{}'", cssLength);
        return false;
    }
    parsed.needsComputing = parsed.unit != CssLength::Auto && parsed.unit != CssLength::FitContent;
    (width ? m_cssWidth : m_cssHeight) = parsed;
    return true;
}

// Unit and value come from the arguments; the record receives just the pixels and the cleared
// flag. The early returns leave the flag as it was, so a percentage without a parent can be
// resolved later.
void UIWidget::resolveCssSize(bool width, CssLength::Unit unit, float value)
{
    if (m_htmlNode && g_htmlHooks.resolveCssSize) {
        g_htmlHooks.resolveCssSize(*this, width, unit, value);
        return;
    }
    CssLength& record = width ? m_cssWidth : m_cssHeight;
    int pixels = 0;
    switch (unit) {
    case CssLength::Px:
        pixels = roundToPixels(value);
        break;
    case CssLength::Em:
        pixels = roundToPixels(static_cast<double>(value) * PIXELS_PER_EM);
        break;
    case CssLength::Percent: {
        // Without a parent there is nothing to take a share of yet.
        if (!m_parent)
            return;
        const Rect parentRect = m_parent->getPaddingRect();
        // A negative extent counts as 0. For example, 50% of 301 is 150.5, which rounds to 151.
        const int extent = std::max(0, width ? parentRect.width() : parentRect.height());
        pixels = roundToPixels(static_cast<double>(extent) * value / 100.0);
        break;
    }
    default:
        // "auto" and "fit-content" leave the size to the layout or the content.
        return;
    }

    // Recorded before the resize, so code that runs during it already finds the size computed.
    record.computed = pixels;
    record.needsComputing = false;
    if (width)
        setRectWidth(pixels);
    else
        setRectHeight(pixels);
}

void UIWidget::updateHtmlAutoSize(bool relayoutSiblings)
{
    if (!m_htmlNode || !m_parent)
        return;
    // The outermost content-sized ancestors measure again; they re-queue their own ancestors.
    UIWidget* widthAncestor = nullptr;
    UIWidget* heightAncestor = nullptr;
    // Each match overwrites the one before, so the outermost remains: with fit-content widgets A
    // around B around this one, B is noted first and then A. Ancestors of fixed size are passed
    // over, but the first one without an HTML node ends the walk.
    for (UIWidget* ancestor = m_parent.get(); ancestor && ancestor->m_htmlNode; ancestor = ancestor->m_parent.get()) {
        if (ancestor->m_cssWidth.unit == CssLength::FitContent)
            widthAncestor = ancestor;
        if (ancestor->m_cssHeight.unit == CssLength::FitContent)
            heightAncestor = ancestor;
    }
    // Held: resolving a size may run layouts and their handlers.
    const UIWidgetPtr heightHeld = heightAncestor ? heightAncestor->asUIWidget() : nullptr;
    if (widthAncestor)
        widthAncestor->asUIWidget()->resolveCssSize(true, widthAncestor->m_cssWidth.unit, widthAncestor->m_cssWidth.value);
    if (heightHeld)
        heightHeld->resolveCssSize(false, heightHeld->m_cssHeight.unit, heightHeld->m_cssHeight.value);

    // Read again after the sizes were resolved, since handlers may have detached this widget.
    const UIWidgetPtr& parent = m_parent;
    if (!relayoutSiblings || !parent || parent == g_ui.getRootWidget())
        return;
    // Building a page resizes each of a parent's children in turn: the first one queues them all.
    if (parent->m_htmlChildrenQueuedStamp == parent->m_childIdsStamp && parent->m_htmlChildrenQueuedLeaves == s_htmlQueueLeaves)
        return;
    // Scheduling runs no code: the children stay as they are while the loop walks them.
    for (const auto& sibling : parent->m_children)
        sibling->scheduleHtmlUpdate(FlagHtmlRelayoutQueued);
    // Noted once the siblings are queued; a change in either number makes the next call queue them
    // again.
    parent->m_htmlChildrenQueuedStamp = parent->m_childIdsStamp;
    parent->m_htmlChildrenQueuedLeaves = s_htmlQueueLeaves;
}

// Unlike updateHtmlAutoSize, this stops at the first ancestor whose height is not fit-content,
// because its height does not follow its content. It marks and queues, but measures nothing
// itself.
void UIWidget::scheduleParentHtmlUpdate()
{
    for (UIWidgetPtr ancestor = m_parent; ancestor && ancestor->m_htmlNode && ancestor->m_cssHeight.unit == CssLength::FitContent;
         ancestor = ancestor->m_parent) {
        ancestor->m_cssHeight.needsComputing = true;
        ancestor->m_cssHeight.generation = 0;
        ancestor->scheduleHtmlUpdate(FlagHtmlSizeRefreshQueued);
    }
}

void UIWidget::scheduleHtmlUpdate(uint64_t bits)
{
    if (g_htmlHooks.scheduleUpdate)
        g_htmlHooks.scheduleUpdate(*this, bits);
}

void UIWidget::assignHtmlId()
{
    if (g_htmlHooks.assignHtmlId)
        g_htmlHooks.assignHtmlId(*this);
}

void UIWidget::updateHtmlLayout()
{
    if (g_htmlHooks.updateLayout)
        g_htmlHooks.updateLayout(*this);
}

// An absolute child takes no part in the flex flow, so its changes do not disturb the parent.
void UIWidget::notifyFlexParent(bool /*verticalMargin*/)
{
    if (m_positionType == PositionType::Absolute)
        return;
    if (m_parent && isFlexDisplay(m_parent->getDisplay()))
        m_parent->scheduleHtmlUpdate(FlagHtmlSizeRefreshQueued);
}

// For an absolute widget in a static panel inside a relative window, the walk skips the panel and
// returns the window. The result is null when there is no parent.
UIWidgetPtr UIWidget::getPositioningParent()
{
    if (m_positionType != PositionType::Absolute)
        return m_parent;
    // With no positioned ancestor (a detached tree) the topmost one is the containing block.
    UIWidgetPtr ancestor = m_parent;
    while (ancestor && ancestor->getPositionType() == PositionType::Static && ancestor->getParent())
        ancestor = ancestor->getParent();
    return ancestor;
}
