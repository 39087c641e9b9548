#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <string>

#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uistylevalues.h"

namespace {

uint32_t g_htmlIdCounter = 0;

CssLength::Unit unitOf(std::string_view text)
{
    if (text == "auto")
        return CssLength::Auto;
    if (text == "fit-content")
        return CssLength::FitContent;
    if (text.ends_with("px"))
        return CssLength::Px;
    if (text.ends_with("em"))
        return CssLength::Em;
    if (text.ends_with("%"))
        return CssLength::Percent;
    return CssLength::Px;
}

// The length of a text already trimmed and in lower case.
CssLength readLength(std::string_view value)
{
    CssLength length;
    length.unit = unitOf(value);
    length.isSet = true;
    std::string_view number = value;
    if (number.ends_with("px") || number.ends_with("em"))
        number.remove_suffix(2);
    else if (number.ends_with("%"))
        number.remove_suffix(1);
    if (length.unit != CssLength::Auto && length.unit != CssLength::FitContent) {
        length.value = static_cast<float>(uistyle::clampLength(stdext::parseRoundedInt(number), value));
    }
    return length;
}

} // namespace

int cssPixels(double value)
{
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(std::trunc(value), static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

CssLength parseHtmlCssLength(std::string_view text) { return readLength(stdext::lowered(stdext::trimmed(text))); }

void HtmlLayout::applyCssSize(UIWidget& widget, bool isWidth, const std::string& text)
{
    const std::string value = stdext::lowered(stdext::trimmed(text));
    const CssLength parsed = readLength(value);
    widget.resolveCssSize(isWidth, parsed.unit, parsed.value);
    // A size is none of the answers a node keeps (see HtmlNode::stylesChanged): a resize does not
    // renew them.
    if (widget.m_htmlNode)
        widget.m_htmlNode->styles["styles"][isWidth ? "width" : "height"] = CssStyleValue{ value, "", false, false };
}

void HtmlLayout::resolveCssSize(UIWidget& widget, bool isWidth, CssLength::Unit unit, float value)
{
    // A box resized from outside a flush places its children in the flush the resize leads to,
    // once their own sizes followed: placing them now as well would walk a long list twice.
    const UILayoutPtr own = widget.m_htmlNode && !placesOneByOne() ? widget.getLayout() : nullptr;
    const bool deferChildren = own && own->isUIAnchorLayout() && !own->isUpdating();
    bool refresh = false;
    if (deferChildren) {
        {
            const UILayout::HeldUpdates held(*own);
            refresh = storeCssSize(widget, isWidth, unit, value);
        }
        if (own->hasPendingChanges())
            oweLayoutRunToNextFlush(std::static_pointer_cast<UIAnchorLayout>(own));
    } else
        refresh = storeCssSize(widget, isWidth, unit, value);
    if (widget.m_htmlNode) {
        if (refresh)
            widget.scheduleHtmlUpdate(UIWidget::HtmlSizePending);
        widget.updateHtmlAutoSize(true);
    }
}

void HtmlLayout::applyInitialSizes(UIWidget& widget)
{
    // The widget's build queues its placement, and its content-sized ancestors are measured from
    // the queue anyway: there is nothing to relayout around it yet.
    bool refresh = false;
    if (!widget.m_cssWidth.isSet)
        refresh = storeCssSize(widget, true, CssLength::Auto, 0);
    if (!widget.m_cssHeight.isSet)
        refresh = storeCssSize(widget, false, CssLength::Auto, 0) || refresh;
    if (refresh)
        widget.scheduleHtmlUpdate(UIWidget::HtmlSizePending);
}

bool HtmlLayout::storeCssSize(UIWidget& widget, bool isWidth, CssLength::Unit unit, float value)
{
    if (widget.m_positionType == PositionType::Absolute && unit == CssLength::Auto)
        unit = CssLength::FitContent;

    CssLength length;
    length.unit = unit;
    length.value = value;
    length.isSet = true;
    length.computed = -1;
    switch (unit) {
    case CssLength::Auto:
        if (isWidth && isBlockLevelDisplay(widget.m_displayType))
            length.needsComputing = widget.m_parent != nullptr;
        else {
            // An auto height, or the auto width of a non-block, is the content's size.
            length.unit = CssLength::FitContent;
            length.needsComputing = true;
        }
        break;
    case CssLength::FitContent:
        length.needsComputing = true;
        break;
    case CssLength::Percent:
        length.needsComputing = widget.m_displayType != DisplayType::Inline;
        break;
    default: {
        // Pixel sizes (em counts as px) include the padding on their axis.
        const int pixels = cssPixels(value);
        int64_t padding = 0;
        if (widget.m_htmlNode)
            padding = isWidth ? int64_t{ widget.m_padding.left } + widget.m_padding.right : int64_t{ widget.m_padding.top } + widget.m_padding.bottom;
        const int size = cssPixels(static_cast<double>(pixels + padding));
        if (isWidth)
            widget.setRectWidth(size);
        else
            widget.setRectHeight(size);
        length.computed = pixels;
        length.value = static_cast<float>(size);
        length.needsComputing = false;
        break;
    }
    }
    (isWidth ? widget.m_cssWidth : widget.m_cssHeight) = length;

    const bool pixels = length.unit == CssLength::Px || length.unit == CssLength::Em;
    return length.needsComputing || (pixels && isFlexDisplay(widget.m_displayType));
}

void HtmlLayout::sizeChanged(UIWidget& widget, bool widthChanged)
{
    // The flex layout sizes a flex container's items itself.
    if (isFlexDisplay(widget.m_displayType))
        return;
    // Lines break by the width: a widget after an inline one (on its line, on the next, or below
    // the line) and an inline widget beside a float are placed again.
    const bool lines = widthChanged && widget.m_displayType != DisplayType::Grid && widget.m_displayType != DisplayType::InlineGrid;
    bool afterInline = false;
    bool afterFloat = false;
    // resolveRelativeSizes resizing the widget resolves the marked lengths of the children next.
    const bool resolvedNext = s_resolvingChildrenOf == &widget;
    // Scheduling runs no code: the children stay as they are while the loop walks them.
    const auto end = widget.m_children.end();
    for (auto it = widget.m_children.begin(); it != end; ++it) {
        const UIWidgetPtr& child = *it;
        if (const auto next = std::next(it); next != end)
            prefetchPassFields(next->get());
        if (!child->m_htmlNode || child->isDestroyed())
            continue;
        if (lines && child->m_inHtmlFlow && child->m_displayType != DisplayType::None && child->m_positionType != PositionType::Absolute) {
            const bool inlineChild = isInlineLevelDisplay(child->m_displayType);
            if (afterInline || (afterFloat && inlineChild))
                child->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
            if (child->m_floatType != FloatType::None)
                afterFloat = true;
            else
                afterInline = inlineChild;
        }
        bool widthFollows = false;
        bool heightFollows = false;
        CssLength& w = child->m_cssWidth;
        if ((w.unit == CssLength::Auto && isBlockLevelDisplay(child->m_displayType)) || (w.unit == CssLength::Percent && child->m_displayType != DisplayType::Inline)) {
            w.needsComputing = true;
            w.generation = 0;
            widthFollows = true;
        }
        CssLength& h = child->m_cssHeight;
        if (h.unit == CssLength::Percent && child->m_displayType != DisplayType::Inline) {
            h.needsComputing = true;
            h.generation = 0;
            heightFollows = true;
        }
        const bool follows = widthFollows || heightFollows;
        // A refresh not yet queued would find nothing left to do for a plain box whose lengths
        // the resize then resolves: no children, no text, no offsets to place it by, and no
        // length still waiting other than the ones marked here.
        if (follows && resolvedNext && !child->hasFlag(UIWidget::HtmlLayoutPending | UIWidget::HtmlSizePending) && child->m_children.empty()
            && child->m_text.empty() && child->m_positionType != PositionType::Absolute && (widthFollows || !w.needsComputing)
            && (heightFollows || !h.needsComputing) && child->m_htmlNode->type != HtmlNodeType::Text && !child->m_htmlNode->inheritsText())
            continue;
        // Text takes its parent's width and wraps again in it. Its node lies apart from the
        // widget: it is read only when the lengths did not already decide.
        if (follows || child->m_htmlNode->type == HtmlNodeType::Text)
            child->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    }
}

void HtmlLayout::assignHtmlId(UIWidget& widget)
{
    if (!widget.m_htmlNode)
        return;
    ++g_htmlIdCounter;
    widget.m_htmlId = "html_" + std::to_string(g_htmlIdCounter);
    const std::string id = widget.m_htmlNode->getAttribute("id");
    if (id.empty())
        return;
    const auto& parent = widget.m_parent;
    if (parent && parent->m_htmlNode) {
        HtmlNodePtr top = parent->m_htmlNode;
        while (top->getParent())
            top = top->getParent();
        // A node not yet in the tree (a fragment being built) finds nothing: its id is free.
        const HtmlNodePtr holder = top->findById(id);
        if (holder && holder != widget.m_htmlNode) {
            // Another element answers to this id: keep the widget ids unique.
            widget.setId(widget.m_htmlId);
            if (const HtmlDocument* document = g_html.getDocument(widget.m_htmlDocumentId))
                g_logger.warning("[{}] Duplicate id '{}' detected. Widget id reassigned to '{}'.", document->module, id, widget.m_htmlId);
            return;
        }
    }
    widget.setId(id);
}
