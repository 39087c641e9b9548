/*
 * Sizes table boxes in two independent ways. One pass collects rows and groups, puts the cells in
 * a grid, settles one width for each column, and writes the results outward from cells to rows,
 * groups, captions and the table, storing most of them as lengths resolved in the current flush.
 * The other numbers columns by cell position alone, shares the table's content width among them
 * and changes only the cells' rectangles. Within each pass order matters, since later steps read
 * what earlier ones left in the column widths, row heights and widgets.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "framework/core/stringutils.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlnode.h"

// Tables: a cell grid with column and row spans sizes columns, cells, rows, row groups,
// captions and the table; the placement pass then stacks rows and lines up cells. Sums of
// sizes, paddings and margins saturate: many huge rows or columns reach the int range, never
// wrap around it.

namespace {

// Caps both colspan and rowspan. The occupancy list grows to column plus colspan, so the cap
// bounds what one cell can make the grid allocate and walk.
constexpr int SPAN_LIMIT = 1000;

// One cell's place in the grid. Its width counts paddings and side margins, while its height
// counts paddings but no margins. The rowSpan is already cut to the rows that remain.
struct TableCellPlacement
{
    UIWidget* cell{ nullptr };
    size_t column{ 0 };
    size_t colSpan{ 1 };
    size_t rowSpan{ 1 };
    int width{ 0 };
    // True for a pixel width, and for a percent width when the table has a content width to take
    // it from.
    bool fixedWidth{ false };
    int height{ 0 };
};

bool isRowGroup(DisplayType d)
{
    return d == DisplayType::TableRowGroup || d == DisplayType::TableHeaderGroup || d == DisplayType::TableFooterGroup;
}
// Lengths the table may overwrite with its own result; a pixel size set on the element is left
// out. For widths the percent lengths join them, as the columns have already taken the percentage
// into account.
bool isAutoOrFit(const CssLength& l) { return l.unit == CssLength::Auto || l.unit == CssLength::FitContent; }
bool isAutoFitOrPercent(const CssLength& l) { return isAutoOrFit(l) || l.unit == CssLength::Percent; }

// A negative rectangle width means the widget has no usable size yet, so the computed CSS length
// stands in. With a width of -1 and a computed 40 the result is 40; with both at -1 it is 0.
int currentWidth(const UIWidget& w)
{
    if (w.getWidth() < 0 && w.getCssWidth().computed >= 0)
        return w.getCssWidth().computed;
    return std::max(0, w.getWidth());
}
int currentHeight(const UIWidget& w)
{
    if (w.getHeight() < 0 && w.getCssHeight().computed >= 0)
        return w.getCssHeight().computed;
    return std::max(0, w.getHeight());
}
int contentWidth(const UIWidget& w) { return std::max(0, lessPaddings(w.getWidth(), w.getPaddingLeft(), w.getPaddingRight())); }

// A size shared out evenly over `parts`, rounded up.
int sharedOut(int size, size_t parts) { return static_cast<int>((int64_t{ size } + static_cast<int64_t>(parts) - 1) / static_cast<int64_t>(parts)); }

} // namespace

// "Storing" a size: it counts as resolved in this flush.
struct HtmlTableSizes
{
    // With keep false only the rectangle changes and the CSS length stays as it was. With keep
    // true the computed value is read back from the widget, so the stored length agrees with the
    // width it reports. The sizeChanged method undoes this state for lengths that follow a resized
    // parent, by setting needsComputing and a generation of 0.
    static void setWidth(UIWidget& w, int width, bool keep)
    {
        w.setRectWidth(width);
        if (keep) {
            w.m_cssWidth.computed = w.getWidth();
            w.m_cssWidth.generation = HtmlLayout::generation();
            w.m_cssWidth.needsComputing = false;
        }
    }
    static void setHeight(UIWidget& w, int height)
    {
        w.setRectHeight(height);
        w.m_cssHeight.computed = w.getHeight();
        w.m_cssHeight.generation = HtmlLayout::generation();
        w.m_cssHeight.needsComputing = false;
    }
};

// The result lies between 1 and the limit, so callers can divide by it. With a limit of 1000, "3"
// gives 3, "0" and "-2" give 1, and "5000" gives 1000. The fallback attribute is read only when
// the first one is empty.
int HtmlLayout::readSpanAttribute(int limit, const HtmlNodePtr& node, std::string_view name, std::string_view fallback)
{
    if (!node)
        return 1;
    std::string value = node->getAttribute(name);
    if (value.empty() && !fallback.empty())
        value = node->getAttribute(fallback);
    if (value.empty())
        return 1;
    const int64_t parsed = stdext::parseRoundedInt(value);
    // The limit is applied in 64 bits, before the cast, so a huge number cannot turn into a
    // negative span.
    return parsed > 0 ? static_cast<int>(std::min<int64_t>(limit, parsed)) : 1;
}

// Finds the widest pixel width below a widget by recursion. Children are compared, not added, and
// a branch without a pixel width gives 0, whatever its paddings are. A box with margins 2 and 2
// and paddings 5 and 5 around a 100 pixel child without margins gives 114. Content nested deeper
// than 32 levels counts as 0, which bounds the recursion.
int HtmlLayout::intrinsicWidth(const UIWidget* widget, int depth)
{
    if (!widget || depth > 32 || !widget->isExplicitlyVisible())
        return 0;
    const int a = sumClamped(std::max(0, widget->getMarginLeft()), std::max(0, widget->getMarginRight()));
    // A pixel width settles the answer, so the children are not visited even if they are wider.
    if (widget->m_cssWidth.unit == CssLength::Px)
        return sumClamped(a, std::max(0, cssPixels(widget->m_cssWidth.value)));
    int d = 0;
    for (const auto& c : widget->getChildren())
        d = std::max(d, intrinsicWidth(c.get(), depth + 1));
    return d > 0 ? sumClamped(widget->getPaddingLeft(), widget->getPaddingRight(), d, a) : 0;
}

// Works from measurement to result: grid, column widths, widening, narrowing, then the sizes of
// the boxes. Cells are measured from the sizes they have on entry, so their content must have been
// sized before. A table without rows or without cells is left untouched.
void HtmlLayout::layoutTable(UIWidget& t)
{
    if (t.m_displayType != DisplayType::Table)
        return;

    // Collect the row groups, rows and captions; the stack puts the table's own rows first.
    std::vector<UIWidget*> groups;
    std::vector<UIWidget*> rows;
    std::vector<UIWidget*> captions;
    std::unordered_map<UIWidget*, UIWidget*> groupOf;
    // Each entry pairs a widget to scan with the group its rows belong to, null for the table
    // itself. Only row groups are pushed, so a table nested inside a cell is never entered. The
    // group pushed last is scanned first, and the row index used below follows that order.
    std::vector<std::pair<UIWidget*, UIWidget*>> stack{ { &t, nullptr } };
    while (!stack.empty()) {
        const auto [scanned, group] = stack.back();
        stack.pop_back();
        for (const auto& c : scanned->getChildren()) {
            const DisplayType d = c->m_displayType;
            if (isRowGroup(d)) {
                groups.push_back(c.get());
                stack.emplace_back(c.get(), c.get());
            } else if (d == DisplayType::TableRow) {
                rows.push_back(c.get());
                if (group)
                    groupOf[c.get()] = group;
            } else if (d == DisplayType::TableCaption && scanned == &t)
                captions.push_back(c.get());
        }
    }
    if (rows.empty())
        return;

    // Zero means there is no width to work from yet: percent cells then fall back to their current
    // width, and the columns are not widened.
    const int contentW = t.getWidth() < 1 ? 0 : contentWidth(t);
    const size_t nRows = rows.size();

    // Place each cell in the grid past the columns that spans from rows above still hold.
    std::vector<std::vector<TableCellPlacement>> placements(nRows);
    // For each column, the number of rows, counting the current one, that a cell still holds it. A
    // cell with rowspan 2 writes 2, the end of its row leaves 1, so the next row skips the column,
    // and the end of that row frees it.
    std::vector<int> occupancy;
    size_t nCols = 0;
    for (size_t ri = 0; ri < nRows; ++ri) {
        size_t cursor = 0;
        for (const auto& cellPtr : rows[ri]->getChildren()) {
            UIWidget& cell = *cellPtr;
            if (cell.m_displayType != DisplayType::TableCell)
                continue;
            size_t column = cursor;
            while (column < occupancy.size() && occupancy[column] > 0)
                ++column;
            const size_t colSpan = static_cast<size_t>(readSpanAttribute(SPAN_LIMIT, cell.m_htmlNode, "colspan", {}));
            const size_t rowSpanWanted = static_cast<size_t>(readSpanAttribute(SPAN_LIMIT, cell.m_htmlNode, "rowspan", "colrows"));
            // Looks for a run of colSpan free columns and restarts past the first held one. With
            // occupancy 0, 1, 0, 0 and a colspan of 2 starting at column 0, column 1 blocks, so
            // the cell lands in columns 2 and 3. The loop ends because columns added at the right
            // are free.
            for (;;) {
                if (occupancy.size() < column + colSpan)
                    occupancy.resize(column + colSpan, 0);
                size_t blocked = column + colSpan;
                for (size_t k = column; k < column + colSpan; ++k)
                    if (occupancy[k] > 0) {
                        blocked = k;
                        break;
                    }
                if (blocked == column + colSpan)
                    break;
                column = blocked + 1;
                while (column < occupancy.size() && occupancy[column] > 0)
                    ++column;
            }
            nCols = std::max(nCols, column + colSpan);
            // A rowspan of 5 in the third of four rows becomes 2. The cell's height is later
            // divided by this number, so counting rows that do not exist would lose part of it.
            const size_t rowSpan = std::max<size_t>(1, std::min(rowSpanWanted, nRows - ri));

            const auto& pad = cell.m_padding;
            const auto& mar = cell.m_margin;
            // Added to the measured width here and taken off again when the cell receives its
            // column's width; the two places must stay in step.
            const int horizontalExtras = sumClamped(pad.left, pad.right, mar.left, mar.right);
            TableCellPlacement p;
            p.cell = &cell;
            p.column = column;
            p.colSpan = colSpan;
            p.rowSpan = rowSpan;
            if (cell.m_cssWidth.unit == CssLength::Px) {
                p.width = sumClamped(cssPixels(cell.m_cssWidth.value), horizontalExtras);
                p.fixedWidth = true;
            } else if (cell.m_cssWidth.unit == CssLength::Percent && contentW > 0) {
                // A 25% cell in a table with 400 pixels of content asks for 100, plus its paddings
                // and margins.
                p.width = sumClamped(cssPixels(std::round(contentW * cell.m_cssWidth.value / 100.0)), horizontalExtras);
                p.fixedWidth = true;
            } else
                p.width = sumClamped(currentWidth(cell), horizontalExtras);

            // This stays the answer for a percent height and for an auto cell without children.
            int height = currentHeight(cell);
            if (cell.m_cssHeight.unit == CssLength::Px)
                height = cssPixels(cell.m_cssHeight.value);
            else if (isAutoOrFit(cell.m_cssHeight) && cell.hasChildren()) {
                // Content height: lines of inline children, blocks on lines of their own.
                const int innerW = contentWidth(cell);
                int total = 0;
                int lineWidth = 0;
                int lineHeight = 0;
                for (const auto& c : cell.getChildren()) {
                    // Children out of the flow, floats and absolutely placed ones add nothing to
                    // the cell's height.
                    if (!c->m_inHtmlFlow || c->m_floatType != FloatType::None || c->m_positionType == PositionType::Absolute)
                        continue;
                    const int oh = std::max(0, sumClamped(c->getHeight(), c->m_margin.top, c->m_margin.bottom));
                    const int ow = sumClamped(c->getWidth(), c->m_margin.left, c->m_margin.right);
                    if (isBlockLikeDisplay(c->m_displayType)) {
                        // A block closes the open line first, so both that line's height and its
                        // own are added.
                        total = sumClamped(total, lineHeight, oh);
                        lineWidth = lineHeight = 0;
                    } else {
                        // In a cell 100 wide, children of 60 by 20 and 50 by 30 do not fit
                        // together: the first line adds 20, the second 30, and the height is 50. A
                        // child wider than the cell does not break an empty line, and an inner
                        // width of 0 turns wrapping off.
                        if (lineWidth > 0 && innerW > 0 && sumClamped(lineWidth, ow) > innerW) {
                            total = sumClamped(total, lineHeight);
                            lineWidth = lineHeight = 0;
                        }
                        lineWidth = sumClamped(lineWidth, ow);
                        lineHeight = std::max(lineHeight, oh);
                    }
                }
                // The last line has no break after it, so it is added here.
                height = sumClamped(total, lineHeight);
            }
            p.height = sumClamped(std::max(0, height), pad.top, pad.bottom);

            placements[ri].push_back(p);
            for (size_t k = column; k < column + colSpan; ++k)
                occupancy[k] = std::max(occupancy[k], static_cast<int>(rowSpan));
            cursor = column + colSpan;
        }
        // Runs once per row, after all its cells are placed; doing it earlier would let a cell
        // take a column still held from above.
        for (int& o : occupancy)
            if (o > 0)
                --o;
    }
    if (nCols == 0)
        return;

    // Each column as wide as its widest cell; a spanning cell shares its width.
    std::vector<int> widths(nCols, 0);
    // Columns touched by a fixed-width cell. They are passed over when spare width is handed out,
    // unless every column is fixed, and they shrink only when the others cannot absorb the
    // shortage.
    std::vector<bool> fixed(nCols, false);
    for (const auto& row : placements)
        for (const auto& p : row) {
            const size_t span = std::min(p.colSpan, nCols - p.column);
            // A spanning cell of 100 over three columns asks for 34 from each; rounding up keeps
            // their sum from falling below the cell's width.
            if (span == 1)
                widths[p.column] = std::max(widths[p.column], p.width);
            else
                for (size_t k = p.column; k < p.column + span; ++k)
                    widths[k] = std::max(widths[k], sharedOut(p.width, span));
            if (p.fixedWidth)
                for (size_t k = p.column; k < p.column + span; ++k)
                    fixed[k] = true;
        }

    // Widen the columns to the table's content width.
    const auto sumOf = [&] {
        // Summed in 64 bits because single columns may already sit at the int limit.
        int64_t s = 0;
        for (int w : widths)
            s += w;
        return s;
    };
    {
        const int64_t sum = sumOf();
        // With 300 to fill and columns of 100 (fixed), 60 and 40, the spare 100 goes to the last
        // two, giving 100, 110 and 90. Pixels that do not divide evenly go one each to the first
        // receivers.
        if (contentW > 0 && contentW > sum) {
            const int64_t extra = contentW - sum;
            std::vector<size_t> receivers;
            for (size_t k = 0; k < nCols; ++k)
                if (!fixed[k])
                    receivers.push_back(k);
            if (receivers.empty())
                for (size_t k = 0; k < nCols; ++k)
                    receivers.push_back(k);
            const int64_t per = extra / static_cast<int64_t>(receivers.size());
            const int64_t rem = extra % static_cast<int64_t>(receivers.size());
            for (size_t i = 0; i < receivers.size(); ++i)
                widths[receivers[i]] += static_cast<int>(per + (static_cast<int64_t>(i) < rem ? 1 : 0));
        }
    }

    // Narrow the columns into the parent's room, the fixed ones last.
    bool fixedMayShrink = false;
    // A percent table is held to its own content width, an auto or fit-content one to what its
    // parent leaves after margins and paddings. A table with a pixel width is not narrowed, so its
    // columns may add up to more than it.
    const bool percentTable = t.m_cssWidth.unit == CssLength::Percent && contentW > 0;
    if ((isAutoOrFit(t.m_cssWidth) || percentTable) && t.m_parent) {
        const int avail = percentTable ? contentW
                                       : sumClamped(contentWidth(*t.m_parent), -int64_t{ std::max(0, t.m_margin.left) }, -int64_t{ std::max(0, t.m_margin.right) },
                                           -int64_t{ t.m_padding.left }, -int64_t{ t.m_padding.right });
        const int64_t sumAll = sumOf();
        int64_t sumFixed = 0;
        for (size_t k = 0; k < nCols; ++k)
            if (fixed[k])
                sumFixed += widths[k];
        if (avail > 0 && sumAll > avail) {
            std::vector<bool> shrinking(nCols, true);
            int64_t target = avail;
            int64_t base = sumAll;
            // If the fixed columns fit and others exist, only the others shrink. With 300
            // available and columns of 100 (fixed), 200 and 200, the target is 200 out of 400, so
            // the last two become 100 each. Otherwise all columns shrink in proportion.
            if (sumFixed < avail && sumFixed != sumAll) {
                for (size_t k = 0; k < nCols; ++k)
                    shrinking[k] = !fixed[k];
                target = avail - sumFixed;
                base = sumAll - sumFixed;
            } else
                fixedMayShrink = sumFixed > 0;
            int64_t shrunk = 0;
            for (size_t k = 0; k < nCols; ++k)
                if (shrinking[k]) {
                    // Three columns of 100 squeezed into 200 become 66 each, and the loop below
                    // gives the 2 lost pixels to the first two. No column goes under 1, so with
                    // very little room the sum can stay above the target.
                    widths[k] = static_cast<int>(std::max<int64_t>(1, static_cast<int64_t>(widths[k]) * target / base));
                    shrunk += widths[k];
                }
            for (size_t k = 0; k < nCols && shrunk < target; ++k)
                if (shrinking[k]) {
                    ++widths[k];
                    ++shrunk;
                }
        }
    }

    // The table as wide as its columns.
    const int sum = static_cast<int>(std::min<int64_t>(sumOf(), INT32_MAX));
    // A percent or pixel table keeps its own width here, even where the columns add up to
    // something else.
    if (isAutoOrFit(t.m_cssWidth) && sumClamped(sum, t.m_padding.left, t.m_padding.right) > 0)
        HtmlTableSizes::setWidth(t, sum, true);

    // Rows and cells take their columns' widths; each row is as tall as its tallest cell.
    std::vector<int> rowHeights(nRows, 0);
    for (size_t ri = 0; ri < nRows; ++ri) {
        UIWidget& row = *rows[ri];
        if (isAutoFitOrPercent(row.m_cssWidth) && sum > 0)
            HtmlTableSizes::setWidth(row, sum, true);
        for (const auto& p : placements[ri]) {
            const size_t span = std::min(p.colSpan, nCols - p.column);
            if (span == 0)
                continue;
            int cw = 0;
            for (size_t k = p.column; k < p.column + span; ++k)
                cw = sumClamped(cw, widths[k]);
            UIWidget& cell = *p.cell;
            // Turns the column width back into the cell's own: 100 with margins 2 and 2 and
            // paddings 5 and 5 leaves 86.
            const int outer = std::max(0, sumClamped(cw, -int64_t{ cell.m_margin.left }, -int64_t{ cell.m_margin.right }));
            const int inner = std::max(0, lessPaddings(outer, cell.m_padding.left, cell.m_padding.right));
            if (isAutoFitOrPercent(cell.m_cssWidth) && cw > 0)
                HtmlTableSizes::setWidth(cell, inner, true);
            else if (fixedMayShrink && cell.m_cssWidth.unit == CssLength::Px && cw > 0 && cell.getWidth() > inner)
                HtmlTableSizes::setWidth(cell, inner, false);
            // A cell 50 high over two rows asks for 25 from each, rounded up as for columns.
            const int per = sharedOut(p.height, p.rowSpan);
            for (size_t r = ri; r < ri + p.rowSpan && r < nRows; ++r)
                rowHeights[r] = std::max(rowHeights[r], per);
        }
    }

    // Cells take their row's height.
    for (size_t ri = 0; ri < nRows; ++ri) {
        // A row whose cells measured no height would otherwise press its auto cells down to 0.
        if (rowHeights[ri] <= 0)
            continue;
        for (const auto& p : placements[ri])
            if (isAutoOrFit(p.cell->m_cssHeight))
                HtmlTableSizes::setHeight(*p.cell, std::max(0, lessPaddings(rowHeights[ri], p.cell->m_padding.top, p.cell->m_padding.bottom)));
    }

    // Rows take their heights, summed per row group.
    std::unordered_map<UIWidget*, int> groupHeights;
    for (size_t ri = 0; ri < nRows; ++ri) {
        UIWidget& row = *rows[ri];
        int height = rowHeights[ri];
        if (isAutoOrFit(row.m_cssHeight) && height >= 1)
            HtmlTableSizes::setHeight(row, height);
        // A row without measured cells still counts with the height it has, so its group does not
        // come out too short.
        if (height < 1)
            height = currentHeight(row);
        if (const auto it = groupOf.find(&row); it != groupOf.end())
            groupHeights[it->second] = sumClamped(groupHeights[it->second], row.m_padding.top, row.m_padding.bottom, row.m_margin.top, row.m_margin.bottom, height);
    }

    // Groups take the table's width and their rows' height; captions the table's width.
    for (UIWidget* group : groups) {
        if (isAutoFitOrPercent(group->m_cssWidth) && sum > 0)
            HtmlTableSizes::setWidth(*group, sum, true);
        // A group without rows gets a fresh entry of 0 here, and the check below then leaves its
        // height as it is.
        const int height = groupHeights[group];
        if (isAutoOrFit(group->m_cssHeight) && height > 0)
            HtmlTableSizes::setHeight(*group, height);
    }
    if (sum > 0)
        for (UIWidget* caption : captions)
            if (isAutoFitOrPercent(caption->m_cssWidth))
                HtmlTableSizes::setWidth(*caption, sum, true);

    // The table as tall as its parts.
    int height = 0;
    // Only direct children are added, since the height of rows inside a group is already in the
    // group's. This therefore has to come after rows and groups have their heights.
    for (const auto& c : t.getChildren())
        if (isTablePartDisplay(c->m_displayType))
            height = sumClamped(height, currentHeight(*c), c->m_padding.top, c->m_padding.bottom, c->m_margin.top, c->m_margin.bottom);
    if (isAutoOrFit(t.m_cssHeight) && height > 0)
        HtmlTableSizes::setHeight(t, height);
}

// Widths are granted by priority: pixel columns, then percent columns, then those whose content
// needs more than an even share, then the rest evenly, with a final scaling if the sum is too
// large. Spans are not read: the first cell of each row belongs to column 0, the second to column
// 1. Without a content width nothing changes.
void HtmlLayout::computeAndApplyTableColumns(UIWidget& t)
{
    const int avail = contentWidth(t);
    if (avail <= 0)
        return;
    std::vector<UIWidget*> rows;
    for (const auto& c : t.getChildren()) {
        if (c->m_displayType == DisplayType::TableRow)
            rows.push_back(c.get());
        else if (isRowGroup(c->m_displayType))
            for (const auto& r : c->getChildren())
                if (r->m_displayType == DisplayType::TableRow)
                    rows.push_back(r.get());
    }
    size_t n = 0;
    for (UIWidget* row : rows) {
        size_t cells = 0;
        for (const auto& c : row->getChildren())
            cells += c->m_displayType == DisplayType::TableCell ? 1 : 0;
        n = std::max(n, cells);
    }
    if (n == 0)
        return;

    // What the cells of one column ask for, each value being the largest found. A fixed of -1
    // means no pixel cell was seen, and a width of 0 marks a column not yet decided, which the
    // later steps test. The fixed and minimum values include the cell's paddings, the percent does
    // not.
    struct Column
    {
        int fixed{ -1 };
        int percent{ 0 };
        int minimum{ 0 };
        int width{ 0 };
    };
    // Every row's cells with their column; cells past the last column are left out.
    const auto forEachCell = [&rows, n](const auto& visit) {
        for (UIWidget* row : rows) {
            size_t i = 0;
            for (const auto& c : row->getChildren()) {
                if (c->m_displayType != DisplayType::TableCell)
                    continue;
                if (i >= n)
                    break;
                visit(*c, i++);
            }
        }
    };
    std::vector<Column> columns(n);
    forEachCell([&columns](UIWidget& c, size_t i) {
        Column& col = columns[i];
        const int padding = sumClamped(c.m_padding.left, c.m_padding.right);
        if (c.m_cssWidth.unit == CssLength::Px && c.m_cssWidth.value > 0)
            col.fixed = std::max(col.fixed, sumClamped(cssPixels(c.m_cssWidth.value), padding));
        else if (c.m_cssWidth.unit == CssLength::Percent && c.m_cssWidth.value > 0)
            col.percent = std::max(col.percent, cssPixels(c.m_cssWidth.value));
        else {
            int widest = 0;
            for (const auto& content : c.getChildren())
                widest = std::max(widest, intrinsicWidth(content.get(), 0));
            // Without a known content width the minimum stays 0, so paddings alone claim no space.
            if (widest > 0)
                col.minimum = std::max(col.minimum, sumClamped(widest, padding));
        }
    });

    int64_t remaining = avail;
    for (Column& col : columns)
        if (col.fixed >= 0) {
            col.width = col.fixed;
            // This can drop below 0 when the pixel columns ask for more than there is; the shares
            // below are clamped for that case.
            remaining -= col.fixed;
        }
    for (Column& col : columns)
        if (col.width == 0 && col.percent > 0) {
            // Taken from the whole content width, not from what the pixel columns left: 25% of 400
            // is 100 either way.
            col.width = static_cast<int>(std::max<int64_t>(0, static_cast<int64_t>(col.percent) * avail / 100));
            remaining -= col.width;
        }
    const auto zeros = [&] {
        int64_t count = 0;
        for (const Column& col : columns)
            count += col.width == 0 ? 1 : 0;
        return count;
    };
    // Repeats because each column that takes its minimum lowers the share of the others. With 300
    // and minimums of 200, 60 and 10, the share is 100 and the first takes 200; it drops to 50 and
    // the second takes 60; then 40 covers the third. Each further round needs a newly decided
    // column, so the loop ends.
    for (bool setSome = true; setSome;) {
        setSome = false;
        const int64_t z = zeros();
        if (z == 0)
            break;
        const int64_t share = std::max<int64_t>(0, remaining / z);
        for (Column& col : columns)
            if (col.width == 0 && col.minimum > share) {
                col.width = col.minimum;
                remaining -= col.minimum;
                setSome = true;
            }
    }
    if (const int64_t z = zeros(); z > 0) {
        const int64_t q = remaining / z;
        const int64_t share = std::max<int64_t>(0, q);
        // Splitting 100 over three columns gives 34, 33 and 33. With 2 pixels for three columns
        // the quotient is 0, and the first two get 1 each.
        int64_t extra = std::max<int64_t>(0, q > 0 ? remaining % z : remaining);
        for (Column& col : columns)
            if (col.width == 0) {
                col.width = static_cast<int>(share + (extra > 0 ? 1 : 0));
                if (extra > 0)
                    --extra;
            }
    }
    int64_t total = 0;
    for (const Column& col : columns)
        total += col.width;
    // Runs only when the columns ask for too much; if they need less than the table offers and all
    // are decided, the rest stays unused.
    if (total > avail) {
        int64_t newTotal = 0;
        for (Column& col : columns) {
            col.width = std::max(1, static_cast<int>(std::floor(static_cast<double>(col.width) * avail / static_cast<double>(total))));
            newTotal += col.width;
        }
        // Rounding down leaves pixels over, which go to the first columns. Raising tiny columns to
        // 1 can overshoot instead, and then the first columns give one back each without going
        // below 1.
        int64_t diff = avail - newTotal;
        for (size_t i = 0; i < n && diff > 0; ++i, --diff)
            ++columns[i].width;
        for (size_t i = 0; i < n && diff < 0; ++i, ++diff)
            columns[i].width = std::max(1, columns[i].width - 1);
    }

    // Only the rectangle is set. The cells' CSS lengths stay unresolved by this step, unlike in
    // layoutTable.
    forEachCell([&columns](UIWidget& c, size_t i) {
        c.setRectWidth(std::max(0, lessPaddings(columns[i].width, c.m_padding.left, c.m_padding.right)));
    });
}
