// Lines of inline-blocks: a line is as tall as its boxes with their margins, whether it is the
// first line of the run or a later one, and each line is aligned on its own width.
#include <gmock/gmock.h>

#include "htmllayoutfixture.h"

namespace {

class InlineLinesTest : public HtmlLayoutFixture
{
protected:
    // A parent of the given width in a large top widget.
    UIWidgetPtr lineParent(Fw::AlignmentFlag align)
    {
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 1000, 1000));
        const auto parent = htmlWidget(DisplayType::Block, top, "parent");
        parent->setWidth("400px");
        parent->setHeight("500px");
        parent->setTextAlign(align);
        return parent;
    }
};

// 100-px boxes 20 high, put two to a line by a re-flow to 250 px. Each case gives the boxes' top
// margins and the y of each line's first box: a line starts below the one before and its first
// box sits lower by the largest top margin on the line. Every line is 200 wide, so it starts at
// 0, 25 or 50 as the parent aligns it left, centred or right.
TEST_F(InlineLinesTest, WrappedLinesTakeTheTopMarginsOfTheirBoxes)
{
    struct Case
    {
        const char* what;
        Fw::AlignmentFlag align;
        std::vector<int> margins;
        std::vector<int> lineTops; // the y of boxes 0, 2, 4...
    };
    const Case cases[] = {
        // Line 1 ends at 30 (10 + 20): line 2 starts there and its first box sits 10 below.
        { "every box", Fw::AlignLeft, { 10, 10, 10, 10 }, { 10, 40 } },
        { "every box, centred", Fw::AlignCenter, { 10, 10, 10, 10 }, { 10, 40 } },
        { "every box, right", Fw::AlignRight, { 10, 10, 10, 10 }, { 10, 40 } },
        { "every box, right, three lines", Fw::AlignRight, { 4, 4, 4, 4, 4, 4 }, { 4, 28, 52 } },
        { "every box, no text alignment", Fw::AlignTopLeft, { 10, 10, 10, 10 }, { 10, 40 } },
        { "every box, three lines", Fw::AlignLeft, { 4, 4, 4, 4, 4, 4 }, { 4, 28, 52 } },
        { "the box starting line 2", Fw::AlignLeft, { 0, 0, 10, 0 }, { 0, 30 } },
        { "the box starting line 2, centred", Fw::AlignCenter, { 0, 0, 10, 0 }, { 0, 30 } },
        { "the box starting line 2, right", Fw::AlignRight, { 0, 0, 10, 0 }, { 0, 30 } },
        { "the box starting line 3", Fw::AlignLeft, { 0, 0, 0, 0, 7, 0 }, { 0, 20, 47 } },
        { "the middle of line 2", Fw::AlignLeft, { 0, 0, 5, 15 }, { 0, 35 } },
        { "the middle of line 2, centred", Fw::AlignCenter, { 0, 0, 5, 15 }, { 0, 35 } },
        { "the middle of line 2, right", Fw::AlignRight, { 0, 0, 5, 15 }, { 0, 35 } },
        { "the middle of line 2, no text alignment", Fw::AlignTopLeft, { 0, 0, 5, 15 }, { 0, 35 } },
    };
    for (const Case& c : cases) {
        const auto parent = lineParent(c.align);
        std::vector<UIWidgetPtr> boxes;
        for (const int margin : c.margins) {
            const auto box = htmlWidget(DisplayType::InlineBlock, parent, "b" + std::to_string(boxes.size()));
            box->setWidth("100px");
            box->setHeight("20px");
            box->setMarginTop(margin);
            boxes.push_back(box);
        }
        poll();
        parent->setWidth("250px");
        poll();

        ASSERT_EQ(boxes.size(), c.lineTops.size() * 2) << c.what;
        for (size_t line = 0; line < c.lineTops.size(); ++line) {
            const std::string at = std::string(c.what) + ", line " + std::to_string(line);
            const UIWidgetPtr& first = boxes[line * 2];
            const UIWidgetPtr& second = boxes[line * 2 + 1];
            EXPECT_EQ(first->getY() - parent->getY(), c.lineTops[line]) << at;
            // A later line with the margins of the first sits as the first does, lower down.
            if (c.margins[line * 2] == c.margins[0] && c.margins[line * 2 + 1] == c.margins[1]) {
                EXPECT_EQ(second->getY() - first->getY(), boxes[1]->getY() - boxes[0]->getY()) << at;
            }
            const int lineStart = c.align == Fw::AlignRight ? 50 : c.align == Fw::AlignCenter ? 25
                                                                                              : 0;
            EXPECT_EQ(first->getX() - parent->getX(), lineStart) << at;
            EXPECT_EQ(second->getX() - parent->getX(), lineStart + 100) << at;
        }
    }
}

// Boxes 100 wide and 20 high with the given (top, bottom) margins, in a parent of the given width.
// The boxes of a line share its top and sit below it by the largest top margin on the line; the
// next line starts past the bottom margin of the line's tallest box.
TEST_F(InlineLinesTest, TheBoxesOfALineShareItsTop)
{
    struct Case
    {
        const char* what;
        int width;
        std::vector<std::pair<int, int>> margins;
        std::vector<int> tops; // the y of each box
    };
    const Case cases[] = {
        { "one line, the same top margins", 400, { { 10, 0 }, { 10, 0 }, { 10, 0 } }, { 10, 10, 10 } },
        { "one line, different top margins", 400, { { 5, 0 }, { 15, 0 } }, { 15, 15 } },
        { "one line, the larger top margin first", 400, { { 15, 0 }, { 5, 0 } }, { 15, 15 } },
        { "wrapped, the same top margins", 250, { { 10, 0 }, { 10, 0 }, { 10, 0 }, { 10, 0 } }, { 10, 10, 40, 40 } },
        // Line 1 ends at 20 and its bottom margins at 30.
        { "wrapped, bottom margins", 250, { { 0, 10 }, { 0, 10 }, { 0, 10 }, { 0, 10 } }, { 0, 0, 30, 30 } },
        { "wrapped, a bottom margin on the second box", 250, { { 0, 0 }, { 0, 10 }, { 0, 0 }, { 0, 0 } }, { 0, 0, 30, 30 } },
        { "wrapped, both margins", 250, { { 10, 5 }, { 10, 5 }, { 10, 5 }, { 10, 5 } }, { 10, 10, 45, 45 } },
        { "three lines, bottom margins", 150, { { 0, 3 }, { 0, 3 }, { 0, 3 } }, { 0, 23, 46 } },
    };
    for (const Fw::AlignmentFlag align : { Fw::AlignLeft, Fw::AlignCenter, Fw::AlignRight, Fw::AlignTopLeft }) {
        for (const Case& c : cases) {
            const auto parent = lineParent(align);
            std::vector<UIWidgetPtr> boxes;
            for (const auto& [top, bottom] : c.margins) {
                const auto box = htmlWidget(DisplayType::InlineBlock, parent, "b" + std::to_string(boxes.size()));
                box->setWidth("100px");
                box->setHeight("20px");
                box->setMarginTop(top);
                box->setMarginBottom(bottom);
                boxes.push_back(box);
            }
            poll();
            parent->setWidth(std::to_string(c.width) + "px");
            poll();

            ASSERT_EQ(boxes.size(), c.tops.size()) << c.what;
            for (size_t i = 0; i < boxes.size(); ++i)
                EXPECT_EQ(boxes[i]->getY() - parent->getY(), c.tops[i]) << c.what << ", alignment " << align << ", box " << i;
        }
    }
}

// Three inline-blocks 100 wide with 10 px of padding on each side, so 120 wide on screen, plus
// the given side margins. A box's margin box decides whether it fits on the line and how much of
// the line it takes, under every alignment: padding is not counted a second time.
TEST_F(InlineLinesTest, APaddedBoxTakesItsMarginBoxOnTheLine)
{
    struct Case
    {
        const char* what;
        Fw::AlignmentFlag align;
        int width;
        int sideMargin;
        std::vector<int> xs;
        std::vector<int> lines;
    };
    const Case cases[] = {
        { "all fit, left", Fw::AlignLeft, 400, 0, { 0, 120, 240 }, { 0, 0, 0 } },
        { "all fit, centred", Fw::AlignCenter, 400, 0, { 20, 140, 260 }, { 0, 0, 0 } },
        { "all fit, right", Fw::AlignRight, 400, 0, { 40, 160, 280 }, { 0, 0, 0 } },
        { "all fit, no text alignment", Fw::AlignTopLeft, 400, 0, { 0, 120, 240 }, { 0, 0, 0 } },
        // 240 fits in 250 only without the padding counted twice.
        { "two fit, left", Fw::AlignLeft, 250, 0, { 0, 120, 0 }, { 0, 0, 1 } },
        { "two fit, centred", Fw::AlignCenter, 250, 0, { 5, 125, 65 }, { 0, 0, 1 } },
        { "two fit, right", Fw::AlignRight, 250, 0, { 10, 130, 130 }, { 0, 0, 1 } },
        { "two fit, no text alignment", Fw::AlignTopLeft, 250, 0, { 0, 120, 0 }, { 0, 0, 1 } },
        { "two fit with room, centred", Fw::AlignCenter, 330, 0, { 45, 165, 105 }, { 0, 0, 1 } },
        { "two fit with room, right", Fw::AlignRight, 330, 0, { 90, 210, 210 }, { 0, 0, 1 } },
        // Margin boxes 130 wide: two take 260 of 270.
        { "margins, left", Fw::AlignLeft, 270, 5, { 5, 135, 5 }, { 0, 0, 1 } },
        { "margins, right", Fw::AlignRight, 270, 5, { 15, 145, 145 }, { 0, 0, 1 } },
        { "margins, no text alignment", Fw::AlignTopLeft, 270, 5, { 5, 135, 5 }, { 0, 0, 1 } },
    };
    for (const Case& c : cases) {
        const auto parent = lineParent(c.align);
        std::vector<UIWidgetPtr> boxes;
        for (size_t i = 0; i < c.xs.size(); ++i) {
            const auto box = htmlWidget(DisplayType::InlineBlock, parent, "b" + std::to_string(i));
            box->setWidth("100px");
            box->setHeight("20px");
            box->setPaddingLeft(10);
            box->setPaddingRight(10);
            box->setMarginLeft(c.sideMargin);
            box->setMarginRight(c.sideMargin);
            boxes.push_back(box);
        }
        poll();
        parent->setWidth(std::to_string(c.width) + "px");
        poll();

        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i]->getWidth(), 120) << c.what << ", box " << i;
            EXPECT_EQ(boxes[i]->getX() - parent->getX(), c.xs[i]) << c.what << ", box " << i;
            EXPECT_EQ(boxes[i]->getY() - parent->getY(), c.lines[i] * 20) << c.what << ", box " << i;
        }
    }
}

// A block after a line of inline-blocks starts below the line's tallest box. Each case gives the
// boxes' content heights and vertical paddings; the block's y is the line's height on screen.
// The parent sets no text alignment, so the boxes of the line share its top.
TEST_F(InlineLinesTest, ABlockBelowALineStartsBelowItsTallestBoxAsDrawn)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> boxes; // (content height, padding above and below)
        int blockTop;
    };
    const Case cases[] = {
        { "no padding", { { 30, 0 }, { 20, 0 } }, 30 },
        // 20 + 2 * 4 = 28 on screen, shorter than the first box's 30.
        { "a padded box that stays the shorter", { { 30, 0 }, { 20, 4 } }, 30 },
        { "a padded box that becomes the taller", { { 30, 0 }, { 20, 8 } }, 36 },
    };
    for (const Case& c : cases) {
        const auto parent = lineParent(Fw::AlignTopLeft);
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            const auto box = htmlWidget(DisplayType::InlineBlock, parent, "b" + std::to_string(i));
            box->setWidth("100px");
            box->setHeight(std::to_string(c.boxes[i].first) + "px");
            box->setPaddingTop(c.boxes[i].second);
            box->setPaddingBottom(c.boxes[i].second);
        }
        const auto block = htmlWidget(DisplayType::Block, parent, "block");
        block->setWidth("auto");
        block->setHeight("10px");
        poll();

        EXPECT_EQ(block->getY() - parent->getY(), c.blockTop) << c.what;
    }
}

// Boxes of mixed heights on a line under a text-aligned parent: the shorter ones are centred on
// the taller, so their tops differ, yet they share one line and a block after them starts below
// its tallest box. With a re-flow to 250 px two boxes fit on a line, so the block goes below the
// tallest box of the last line.
TEST_F(InlineLinesTest, ABlockBelowBoxesOfMixedHeightsStartsBelowTheLastLinesTallest)
{
    struct Case
    {
        const char* what;
        int width;
        std::vector<int> heights;
        int blockTop;
    };
    const Case cases[] = {
        { "one line, the taller first", 400, { 30, 20 }, 30 },
        { "one line, the taller last", 400, { 20, 30 }, 30 },
        { "one line, the taller in the middle", 400, { 10, 30, 20 }, 30 },
        // Line 1 is 30 high; line 2 holds boxes 20 and 26 high.
        { "wrapped", 250, { 30, 20, 20, 26 }, 56 },
        { "wrapped, the shorter first on line 2", 250, { 20, 30, 26, 20 }, 56 },
        { "wrapped, a lone box on the last line", 250, { 30, 20, 10 }, 40 },
    };
    for (const Fw::AlignmentFlag align : { Fw::AlignLeft, Fw::AlignCenter, Fw::AlignRight, Fw::AlignTopLeft }) {
        for (const Case& c : cases) {
            const auto parent = lineParent(align);
            for (size_t i = 0; i < c.heights.size(); ++i) {
                const auto box = htmlWidget(DisplayType::InlineBlock, parent, "b" + std::to_string(i));
                box->setWidth("100px");
                box->setHeight(std::to_string(c.heights[i]) + "px");
            }
            const auto block = htmlWidget(DisplayType::Block, parent, "block");
            block->setWidth("auto");
            block->setHeight("10px");
            poll();
            parent->setWidth(std::to_string(c.width) + "px");
            poll();

            EXPECT_EQ(block->getY() - parent->getY(), c.blockTop) << c.what << ", alignment " << align;
        }
    }
}

} // namespace
