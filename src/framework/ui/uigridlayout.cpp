/*
 * Lays a widget's visible children out in rows of equal cells, left to right and then downwards,
 * and can resize the widget to the height of those rows. The setters and applyStyle store a
 * setting and call update(); internalUpdate works out columns and spacing from the settings and
 * gives each child it places its rectangle. In flow mode the run also writes the column and line
 * counts back into the settings. The resize goes through fitParentLater, which leaves it to a
 * deferred event, so the widget keeps its size while its children are being placed.
 */
#include "framework/ui/uigridlayout.h"

#include <algorithm>
#include <cmath>

#include "framework/core/saturatedsum.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

void UIGridLayout::applyStyle(const ZTMLNodePtr& styleNode)
{
    // Settings take effect in the order of the nodes, and a tag not listed here is ignored.
    for (const auto& node : styleNode->children()) {
        const std::string& tag = node->tag();
        if (tag == "cell-size")
            setCellSize(uistyle::readLength<Size>(*node));
        else if (tag == "cell-width")
            setCellWidth(uistyle::readLength<int>(*node));
        else if (tag == "cell-height")
            setCellHeight(uistyle::readLength<int>(*node));
        else if (tag == "cell-spacing")
            setCellSpacing(static_cast<uint8_t>(uistyle::readLength<int>(*node)));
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

// Turning flow off does not bring back earlier counts: the columns and lines stored by the last
// flowing run stay until they are set again.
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
    // In 64 bits, and held at int's range where they meet the rectangles: huge cells push the
    // children far out, never around.
    const int64_t contentWidth = int64_t{ content.right() } - content.left() + 1;

    int columns = std::max<int>(m_numColumns, 1);
    if (m_flow && cellWidth > 0) {
        // One spacing is added to the width because the last cell of a row needs none after it:
        // width 100, cells of 32 and spacing 2 give 102 / 34 = 3 columns.
        const int64_t fitting = (contentWidth + m_cellSpacing) / (int64_t{ cellWidth } + m_cellSpacing);
        if (fitting > 0) {
            // The stored count is 8 bits wide: a row holds at most 255 cells.
            columns = static_cast<int>(std::min<int64_t>(fitting, 255));
            m_numColumns = static_cast<uint8_t>(columns);
            // Hidden children count here too, so the line limit does not cut off visible ones: 10
            // children in 3 columns give 4 lines.
            m_numLines = static_cast<uint16_t>(
                std::min(std::ceil(static_cast<float>(children.size()) / static_cast<float>(columns)), 65535.0f));
        } else
            columns = 1;
    }

    int spacing = m_cellSpacing;
    // The room left over is shared among the gaps and replaces the set spacing, between rows as
    // well: width 100 with 3 cells of 30 gives 10 / 2 = 5. Cells wider than the content give a
    // negative spacing, so they overlap.
    if (m_autoSpacing && columns > 1)
        spacing = sumClamped(0, (contentWidth - int64_t{ columns } * cellWidth) / (columns - 1));
    const int64_t columnStep = int64_t{ cellWidth } + spacing;
    const int64_t rowStep = int64_t{ cellHeight } + spacing;

    // A stored count of 0 columns counts as one, here as everywhere.
    const int placeLimit = m_numLines * std::max<int>(m_numColumns, 1);
    int placed = 0;
    int lastCellBottom = 0;
    bool changed = false;

    for (const auto& child : children) {
        if (child->isDestroyed() || child->getParent() != parent || !child->isExplicitlyVisible())
            continue;

        // Only placed children are counted, so a skipped one leaves no hole. With 3 columns, the
        // fifth placed child (placed is 4) gets row 1, column 1.
        const int row = placed / columns;
        const int column = placed % columns;
        const int left = sumClamped(content.left(), column * columnStep);
        const int top = sumClamped(content.top(), row * rowStep);
        // Margins shrink the child inside its cell. Edges are inclusive, hence the -1: a cell of
        // 32 starting at 0 ends at 31.
        const Rect rect = Rect::fromEdges(sumClamped(left, child->getMarginLeft()), sumClamped(top, child->getMarginTop()),
            sumClamped(left, cellWidth, -int64_t{ child->getMarginRight() }, -1),
            sumClamped(top, cellHeight, -int64_t{ child->getMarginBottom() }, -1))
                              .translated(-int64_t{ offset.x }, -int64_t{ offset.y });
        // setRect stands first so that it still runs once changed is true.
        changed = child->setRect(rect) || changed;

        lastCellBottom = sumClamped(cellHeight, row * rowStep);
        ++placed;
        // A line count of 0 means no limit.
        if (m_numLines != 0 && placed >= placeLimit)
            break;
    }

    // With no child placed, the height is the padding alone.
    if (m_fitChildren)
        fitParentLater(sumClamped(lastCellBottom, parent->getPaddingTop(), parent->getPaddingBottom()));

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
    // An event already queued reads m_fitHeight when it runs, so storing the newer height is
    // enough.
    if (m_fitScheduled)
        return;
    m_fitScheduled = true;

    const auto self = std::static_pointer_cast<UIGridLayout>(shared_from_this());
    g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [self] {
        // Cleared before anything else, so that a run started by the setRect below can queue a
        // resize of its own.
        self->m_fitScheduled = false;
        const UIWidgetPtr parent = self->m_parentWidget;
        if (!self->m_fitHeight || !parent || parent->isDestroyed())
            return;
        Rect rect = parent->getRect();
        rect.setBottom(sumClamped(rect.top(), *self->m_fitHeight, -1));
        // Emptied before setRect, since resetting it afterwards could wipe out a height stored by
        // a run which that call sets off.
        self->m_fitHeight.reset();
        parent->setRect(rect);
    });
}
