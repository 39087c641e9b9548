#include "framework/ui/uiverticallayout.h"

#include <algorithm>

#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

void UIVerticalLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    UIBoxLayout::applyStyle(styleNode);
    for (const auto& node : styleNode->children())
        if (node->tag() == "align-bottom")
            setAlignBottom(node->value<bool>());
}

void UIVerticalLayout::setAlignBottom(bool alignBottom)
{
    m_alignBottom = alignBottom;
    update();
}

bool UIVerticalLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Handlers run by setRect may change the tree; the walk re-checks each child.
    UIWidgetList children = parent->getChildren();
    if (m_alignBottom)
        std::reverse(children.begin(), children.end());

    const Rect content = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int y = m_alignBottom ? content.bottom() : content.top();
    // What the children take in the ordinary direction: their heights, margins and the
    // spacings between them. Align bottom takes the same room from the other end.
    int extent = 0;
    bool placedAny = false;
    bool changed = false;

    for (const auto& child : children) {
        if (child->isDestroyed() || child->getParent() != parent || !child->isExplicitlyVisible())
            continue;

        const int h = child->getRect().height() - 1;
        y += m_alignBottom ? -(h + 1) - child->getMarginBottom() : child->getMarginTop();

        int x;
        int width;
        if (child->isFixedSize()) {
            width = child->getRect().width();
            if (child->getTextAlign() & Fw::AlignLeft)
                x = content.left() + child->getMarginLeft();
            else
                x = std::max(content.left(),
                    content.left() + (content.right() - child->getMarginLeft() - child->getMarginRight() - (width - 1) - content.left()) / 2);
        } else {
            width = content.width() - child->getMarginLeft() - child->getMarginRight();
            x = content.left() + (child->getMarginLeft() + child->getMarginRight()) / 2;
        }

        const Rect rect = Rect::fromEdges(x, y, x + width - 1, y + h).translated(-offset.x, -offset.y);
        changed = child->setRect(rect) || changed;

        const int newHeight = child->getRect().height();
        y += m_alignBottom ? -child->getMarginTop() - m_spacing : child->getMarginBottom() + newHeight + m_spacing;
        extent += child->getMarginTop() + newHeight + child->getMarginBottom() + m_spacing;
        placedAny = true;
    }

    // No spacing follows the last child; with no child there is none to take back. Placed from
    // the far end, the last child stops one pixel short of the content's edge: one pixel more
    // keeps the first child inside the content box.
    if (placedAny)
        extent += (m_alignBottom ? 1 : 0) - m_spacing;
    if (m_fitChildren)
        fitParentLater(extent + parent->getPaddingTop() + parent->getPaddingBottom(), true);

    return changed;
}
