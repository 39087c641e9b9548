/*
 * Supplies the vertical half of a row's placement: the inherited placeChildren gets the
 * align-right flag and a function returning each child's top and height.
 */
#include "framework/ui/uihorizontallayout.h"

#include <algorithm>

#include "framework/core/saturatedsum.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Top, bottom or centred in the content's height, after the child's text alignment.
std::pair<int, int> fixedAcross(const UIWidget& child, const Rect& content)
{
    const int height = child.getRect().height();
    const Fw::AlignmentFlag align = child.getTextAlign();
    // Tested first, so top wins if both flags are set; with neither, the child is centred.
    if (align & Fw::AlignTop)
        return { sumClamped(content.top(), child.getMarginTop()), height };
    // A child too tall sticks to the top: content 0 to 100, margin 10, height 120 gives -30,
    // raised to 0.
    if (align & Fw::AlignBottom)
        return { std::max(content.top(), sumClamped(content.bottom(), -int64_t{ child.getMarginBottom() }, -int64_t{ height })), height };
    return { UIBoxLayout::centredStart(content.top(), content.bottom(), child.getMarginTop(), child.getMarginBottom(), height), height };
}

}

void UIHorizontalLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const auto& node : styleNode->children())
        if (node->tag() == "align-right")
            setAlignRight(node->value<bool>());
}

void UIHorizontalLayout::setAlignRight(bool alignRight)
{
    m_alignRight = alignRight;
    // Runs even for an unchanged value; under disabled updates it just leaves the change pending.
    update();
}

bool UIHorizontalLayout::internalUpdate() { return placeChildren(false, m_alignRight, fixedAcross); }
