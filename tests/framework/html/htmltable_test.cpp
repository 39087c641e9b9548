// Table layout: the cell grid with spans, column widths widened to the table or narrowed into
// the parent, row and cell heights, captions, and the second column pass.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "htmllayoutfixture.h"
#include "support/csspx.h"

namespace {

class TableTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 2000, 2000));
        container = htmlWidget(DisplayType::Block, top, "container");
        container->setWidth("1000px");
        table = htmlWidget(DisplayType::Table, container, "table");
    }

    UIWidgetPtr row(const UIWidgetPtr& parent = nullptr) { return htmlWidget(DisplayType::TableRow, parent ? parent : table); }

    // A cell with a CSS width (0: auto, with that current width) and its attributes.
    UIWidgetPtr cell(const UIWidgetPtr& row, int cssWidth, int currentWidth = 0, std::vector<std::pair<std::string, std::string>> attributes = {})
    {
        const auto c = htmlWidget(DisplayType::TableCell, row);
        for (const auto& [name, value] : attributes)
            c->getHtmlNode()->attributes[name] = value;
        if (cssWidth > 0)
            c->setWidth(px(cssWidth));
        else
            c->setRect(Rect(0, 0, currentWidth, 0));
        return c;
    }

    UIWidgetPtr top;
    UIWidgetPtr container;
    UIWidgetPtr table;
};

TEST_F(TableTest, SpanAttributesAreReadLeniently)
{
    const auto node = HtmlNode::create();
    const std::pair<const char*, int> cases[] = { { "", 1 }, { "3", 3 }, { "5000", 1000 }, { "0", 1 }, { "-2", 1 }, { "x", 1 }, { "2.5", 3 } };
    for (const auto& [text, span] : cases) {
        SCOPED_TRACE(text);
        node->attributes["colspan"] = text;
        EXPECT_EQ(HtmlLayout::readSpanAttribute(1000, node, "colspan", {}), span);
    }
    node->attributes.clear();
    node->attributes["colrows"] = "2";
    EXPECT_EQ(HtmlLayout::readSpanAttribute(1000, node, "rowspan", "colrows"), 2);
    EXPECT_EQ(HtmlLayout::readSpanAttribute(1000, nullptr, "rowspan", "colrows"), 1);
}

TEST_F(TableTest, SpansShapeTheGrid)
{
    // A cell spanning three columns needs a third of its width in each of them.
    const auto r1 = row();
    cell(r1, 90, 0, { { "colspan", "3" } });
    const auto r2 = row();
    for (int i = 0; i < 3; ++i)
        cell(r2, 10);
    HtmlLayout::layoutTable(*table);
    EXPECT_EQ(table->getWidth(), 90);
    EXPECT_EQ(r1->getWidth(), 90);
    EXPECT_EQ(r2->getWidth(), 90);
}

TEST_F(TableTest, ARowSpanPushesTheNextRowsCellsAside)
{
    // Without the span the second row's cell would share the first column (60 + 50).
    const auto r1 = row();
    cell(r1, 40, 0, { { "rowspan", "2" } });
    cell(r1, 50);
    const auto r2 = row();
    cell(r2, 60);
    // A row span past the last row counts as 1.
    const auto r3 = row();
    cell(r3, 10, 0, { { "rowspan", "5" } });
    HtmlLayout::layoutTable(*table);
    EXPECT_EQ(table->getWidth(), 40 + 60);
}

TEST_F(TableTest, ColumnsWidenToTheTableAndNarrowIntoTheParent)
{
    struct Case
    {
        const char* name;
        int tableWidth; // 0: auto
        int parentWidth;
        std::vector<int> cssWidths; // 0: auto with the current width below
        std::vector<int> currentWidths;
        std::vector<int> expectedWidths; // of every cell's rectangle
        int expectedTableWidth;
    };
    const Case cases[] = {
        // 200 needed in 300: the 100 go to the columns without a CSS width, the first first.
        { "widening shares the rest among flexible columns", 300, 1000, { 50, 0, 0 }, { 0, 70, 81 }, { 50, 120, 130 }, 300 },
        // 600 in 400: the fixed column keeps its width, the others shrink proportionally.
        { "narrowing shrinks flexible columns", 0, 400, { 200, 0, 0 }, { 0, 100, 300 }, { 200, 50, 150 }, 400 },
        { "a table that fits keeps its columns", 0, 400, { 0, 0 }, { 100, 150 }, { 100, 150 }, 250 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        container->setWidth(px(c.parentWidth));
        if (c.tableWidth > 0)
            table->setWidth(px(c.tableWidth));
        const auto r = row();
        std::vector<UIWidgetPtr> cells;
        for (size_t i = 0; i < c.cssWidths.size(); ++i)
            cells.push_back(cell(r, c.cssWidths[i], c.currentWidths[i]));
        HtmlLayout::layoutTable(*table);
        for (size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(cells[i]->getWidth(), c.expectedWidths[i]) << "cell " << i;
        EXPECT_EQ(table->getWidth(), c.expectedTableWidth);
        // A fresh table for the next case.
        table->destroy();
        table = htmlWidget(DisplayType::Table, container, "table");
    }
}

TEST_F(TableTest, RowsTakeTheirTallestCellAndTheTableItsRows)
{
    const auto caption = htmlWidget(DisplayType::TableCaption, table);
    const auto group = htmlWidget(DisplayType::TableRowGroup, table);
    const auto r = row(group);
    const auto a = cell(r, 30);
    a->setHeight("20px");
    const auto b = cell(r, 40);
    b->setPaddingTop(2);
    b->setPaddingBottom(3);
    const auto content = htmlWidget(DisplayType::Block, b);
    content->setHeight("45px");
    HtmlLayout::layoutTable(*table);
    // b: 45 of content and 5 of padding.
    EXPECT_EQ(r->getHeight(), 50);
    EXPECT_EQ(b->getHeight(), 45);
    EXPECT_EQ(a->getHeight(), 20) << "a pixel height stays";
    EXPECT_EQ(group->getHeight(), 50);
    EXPECT_EQ(group->getWidth(), 70);
    EXPECT_EQ(caption->getWidth(), 70);
    EXPECT_EQ(table->getHeight(), 50 + caption->getHeight());
}

TEST_F(TableTest, TheColumnPassSharesTheContentWidth)
{
    table->setWidth("500px");
    const auto r = row();
    const auto a = htmlWidget(DisplayType::TableCell, r);
    a->setWidth("40%");
    const auto b = htmlWidget(DisplayType::TableCell, r);
    HtmlLayout::computeAndApplyTableColumns(*table);
    EXPECT_EQ(a->getWidth(), 200);
    EXPECT_EQ(b->getWidth(), 300);

    // A cell's content (350) sets a minimum above the column's share (300); the columns then
    // no longer fit and all scale down to the content width: 200 → 182, 350 → 318.
    const auto r2 = row();
    htmlWidget(DisplayType::TableCell, r2);
    const auto wide = htmlWidget(DisplayType::TableCell, r2);
    htmlWidget(DisplayType::Block, wide)->setWidth("350px");
    HtmlLayout::computeAndApplyTableColumns(*table);
    EXPECT_EQ(a->getWidth(), 182);
    EXPECT_EQ(b->getWidth(), 318);
    EXPECT_EQ(wide->getWidth(), 318);
}

TEST_F(TableTest, TheSizePassLaysOutTheTable)
{
    const auto r = row();
    cell(r, 30);
    cell(r, 50);
    table->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();
    EXPECT_EQ(table->getWidth(), 80);
    EXPECT_EQ(r->getWidth(), 80);
}

} // namespace
