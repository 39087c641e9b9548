#include "framework/ui/uigridlayout.h"

#include <algorithm>
#include <cmath>

#include "framework/core/services/eventdispatcher.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

void UIGridLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    for (const auto& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(node->value<Size>());
        else if (tag == "cell-width")
            setCellWidth(node->value<int>());
        else if (tag == "cell-height")
            setCellHeight(node->value<int>());
        else if (tag == "cell-spacing")
            setCellSpacing(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-columns")
            setNumColumns(static_cast<uint8_t>(node->value<int>()));
        else if (tag == "num-lines")
            setNumLines(static_cast<uint16_t>(node->value<int>()));
        else if (tag == "auto-spacing") {
            m_autoSpacing = node->value<bool>();
            update();
        } else if (tag == "fit-children") {
            m_fitChildren = node->value<bool>();
            // A resize still queued is no longer wanted.
            if (!m_fitChildren)
                m_fitHeight.reset();
            update();
        } else if (tag == "flow")
            setFlow(node->value<bool>());
    }
}

void UIGridLayout::setCellSize(const Size& size)
{
    m_cellSize = size;
    update();
}

void UIGridLayout::setCellWidth(int width)
{
    m_cellSize.setWidth(width);
    update();
}

void UIGridLayout::setCellHeight(int height)
{
    m_cellSize.setHeight(height);
    update();
}

void UIGridLayout::setCellSpacing(uint8_t spacing)
{
    m_cellSpacing = spacing;
    update();
}

void UIGridLayout::setNumColumns(uint8_t columns)
{
    m_numColumns = columns;
    update();
}

void UIGridLayout::setNumLines(uint16_t lines)
{
    m_numLines = lines;
    update();
}

void UIGridLayout::setFlow(bool flow)
{
    m_flow = flow;
    update();
}

bool UIGridLayout::internalUpdate()
{
    const UIWidgetPtr parent = m_parentWidget;
    if (!parent)
        return false;

    // Handlers run by setRect may change the tree; the walk re-checks each child.
    const UIWidgetList children = parent->getChildren();
    const Rect content = parent->getPaddingRect();
    const Point offset = parent->getVirtualOffset();
    const int cellWidth = m_cellSize.width();
    const int cellHeight = m_cellSize.height();

    int columns = std::max<int>(m_numColumns, 1);
    if (m_flow && cellWidth > 0) {
        const int fitting = (content.right() + m_cellSpacing - content.left() + 1) / (cellWidth + m_cellSpacing);
        if (fitting > 0) {
            // The stored count is 8 bits wide: a row holds at most 255 cells.
            columns = std::min(fitting, 255);
            m_numColumns = static_cast<uint8_t>(columns);
            m_numLines = static_cast<uint16_t>(
                std::min(std::ceil(static_cast<float>(children.size()) / static_cast<float>(columns)), 65535.0f));
        } else
            columns = 1;
    }

    int spacing = m_cellSpacing;
    if (m_autoSpacing && columns > 1)
        spacing = (content.right() - columns * cellWidth - content.left() + 1) / (columns - 1);

    // A stored count of 0 columns counts as one, here as everywhere.
    const int placeLimit = m_numLines * std::max<int>(m_numColumns, 1);
    int placed = 0;
    int lastCellBottom = 0;
    bool changed = false;

    for (const auto& child : children) {
        if (child->isDestroyed() || child->getParent() != parent || !child->isExplicitlyVisible())
            continue;

        const int row = placed / columns;
        const int column = placed % columns;
        const int left = content.left() + column * (cellWidth + spacing);
        const int top = content.top() + row * (cellHeight + spacing);
        const Rect rect = Rect::fromEdges(left + child->getMarginLeft(), top + child->getMarginTop(),
            left + cellWidth - child->getMarginRight() - 1, top + cellHeight - child->getMarginBottom() - 1)
                              .translated(-offset.x, -offset.y);
        changed = child->setRect(rect) || changed;

        lastCellBottom = row * (cellHeight + spacing) + cellHeight;
        ++placed;
        if (m_numLines != 0 && placed >= placeLimit)
            break;
    }

    if (m_fitChildren)
        fitParentLater(lastCellBottom + parent->getPaddingTop() + parent->getPaddingBottom());

    return changed;
}

void UIGridLayout::fitParentLater(int height)
{
    if (m_parentWidget->getRect().height() == height) {
        // A resize queued by an earlier run is no longer wanted.
        m_fitHeight.reset();
        return;
    }

    m_fitHeight = height;
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;

    const auto self = std::static_pointer_cast<UIGridLayout>(shared_from_this());
    g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [self] {
        self->m_fitScheduled = false;
        const UIWidgetPtr parent = self->m_parentWidget;
        if (!self->m_fitHeight || !parent || parent->isDestroyed())
            return;
        Rect rect = parent->getRect();
        rect.setHeight(*self->m_fitHeight);
        self->m_fitHeight.reset();
        parent->setRect(rect);
    });
}
