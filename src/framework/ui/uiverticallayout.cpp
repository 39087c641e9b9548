/*
 * Supplies what a vertical stack adds to UIBoxLayout: its style property, the bottom-up switch and
 * each child's horizontal place, which internalUpdate passes to placeChildren.
 */
#include "framework/ui/uiverticallayout.h"

#include <utility>

#include "framework/core/saturatedsum.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// Left or centred in the content's width, after the child's text alignment.
std::pair<int, int> fixedAcross(const UIWidget& child, const Rect& content)
{
    // The child keeps its own width: with content starting at 10 and a left margin of 5, a
    // left-aligned child starts at 15.
    const int width = child.getRect().width();
    if (child.getTextAlign() & Fw::AlignLeft)
        return { sumClamped(content.left(), child.getMarginLeft()), width };
    return { UIBoxLayout::centredStart(content.left(), content.right(), child.getMarginLeft(), child.getMarginRight(), width), width };
}

}

void UIVerticalLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const auto& node : styleNode->children())
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    // Stored before update(), so a layout pass started there reads the new value.
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate() { return placeChildren(true, m_alignBottom, fixedAcross); }
