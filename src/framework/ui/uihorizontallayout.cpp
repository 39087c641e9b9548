#include "framework/ui/uihorizontallayout.h"

#include <algorithm>

#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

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
    update();
}

bool UIHorizontalLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Handlers run by setRect may change the tree; the walk re-checks each child.
    UIWidgetList children = parent->getChildren();
    if (m_alignRight)
        std::reverse(children.begin(), children.end());

    const Rect content = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    int x = m_alignRight ? content.right() : content.left();
    // What the children take in the ordinary direction: their widths, margins and the spacings
    // between them. Align right takes the same room from the other end.
    int extent = 0;
    bool placedAny = false;
    bool changed = false;

    for (const auto& child : children) {
        if (child->isDestroyed() || child->getParent() != parent || !child->isExplicitlyVisible())
            continue;

        const int w = child->getRect().width() - 1;
        x += m_alignRight ? -(w + 1) - child->getMarginRight() : child->getMarginLeft();

        int y;
        int height;
        if (child->isFixedSize()) {
            height = child->getRect().height();
            const Fw::AlignmentFlag align = child->getTextAlign();
            if (align & Fw::AlignTop)
                y = content.top() + child->getMarginTop();
            else if (align & Fw::AlignBottom)
                y = std::max(content.top(), content.bottom() - 1 - child->getMarginBottom() - (height - 1));
            else
                y = std::max(content.top(),
                    content.top() + (content.bottom() - child->getMarginTop() - child->getMarginBottom() - (height - 1) - content.top()) / 2);
        } else {
            height = content.height() - child->getMarginTop() - child->getMarginBottom();
            y = content.top() + (child->getMarginTop() + child->getMarginBottom()) / 2;
        }

        const Rect rect = Rect::fromEdges(x, y, x + w, y + height - 1).translated(-offset.x, -offset.y);
        changed = child->setRect(rect) || changed;

        const int newWidth = child->getRect().width();
        x += m_alignRight ? -child->getMarginLeft() - m_spacing : child->getMarginRight() + newWidth + m_spacing;
        extent += child->getMarginLeft() + newWidth + child->getMarginRight() + m_spacing;
        placedAny = true;
    }

    // No spacing follows the last child; with no child there is none to take back. Placed from
    // the far end, the last child stops one pixel short of the content's edge: one pixel more
    // keeps the first child inside the content box.
    if (placedAny)
        extent += (m_alignRight ? 1 : 0) - m_spacing;
    if (m_fitChildren)
        fitParentLater(extent + parent->getPaddingLeft() + parent->getPaddingRight(), false);

    return changed;
}
