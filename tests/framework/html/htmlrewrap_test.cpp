// A width change that rewraps a block's text changes the block's height: the blocks after it
// follow.
#include <gmock/gmock.h>

#include "framework/lua/luainterface.h"
#include "htmllayoutfixture.h"

namespace {

class RewrapTextWidget : public UIWidget
{
public:
    void useFont(const BitmapFontPtr& font) { m_font = font; }
};

class RewrapTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        g_lua.declareClass<RewrapTextWidget, UIWidget>();
    }

    // A block of the given size in a large top widget.
    UIWidgetPtr pageRoot(const char* width, const char* height)
    {
        const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
        top->setRect(Rect(0, 0, 1000, 1000));
        const auto root = htmlWidget(DisplayType::Block, top, "root");
        root->setWidth(width);
        root->setHeight(height);
        return root;
    }

    UIWidgetPtr block(const UIWidgetPtr& parent, std::string_view id, const char* height)
    {
        const auto widget = htmlWidget(DisplayType::Block, parent, id);
        widget->setWidth("auto");
        widget->setHeight(height);
        return widget;
    }
};

TEST_F(RewrapTest, BlocksAfterOneWhoseTextRewrapsMove)
{
    const auto root = pageRoot("400px", "auto");
    const auto first = block(root, "first", "10px");
    const auto wrapping = block(root, "wrapping", "auto");
    const auto after = block(root, "after", "10px");
    const auto last = block(root, "last", "10px");

    // Glyphs 10 wide and 12 high: "aaa bbb ccc ddd" is one line at 400, two at 80, four at 35.
    const auto text = gridTextWidget<RewrapTextWidget>();
    wrapping->addChild(text);
    HtmlNode::appendChild(wrapping->getHtmlNode(), text->getHtmlNode());
    text->setText("aaa bbb ccc ddd");
    text->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();

    struct Step
    {
        const char* width;
        int lines;
    };
    for (const Step step : { Step{ nullptr, 1 }, Step{ "80px", 2 }, Step{ "35px", 4 }, Step{ "400px", 1 } }) {
        if (step.width) {
            root->setWidth(step.width);
            poll();
        }
        const std::string at = step.width ? step.width : "first layout";
        const int y = root->getY();
        const int wrapped = step.lines * 12;
        EXPECT_EQ(text->getHeight(), wrapped) << at;
        EXPECT_EQ(first->getY() - y, 0) << at;
        EXPECT_EQ(wrapping->getY() - y, 10) << at;
        EXPECT_EQ(wrapping->getHeight(), wrapped) << at;
        EXPECT_EQ(after->getY() - y, 10 + wrapped) << at;
        EXPECT_EQ(last->getY() - y, 20 + wrapped) << at;
    }
}

// Inline-blocks are put on lines by the placement pass: a new width of their parent puts them on
// lines again, as many to a line as fit, and a block after them goes below the last line.
TEST_F(RewrapTest, InlineBlocksRewrapWhenTheirParentsWidthChanges)
{
    const auto root = pageRoot("400px", "500px");
    root->setTextAlign(Fw::AlignLeft);
    std::vector<UIWidgetPtr> boxes;
    for (const char* id : { "b0", "b1", "b2", "b3" }) {
        const auto box = htmlWidget(DisplayType::InlineBlock, root, id);
        box->setWidth("100px");
        box->setHeight("20px");
        boxes.push_back(box);
    }
    const auto below = block(root, "below", "10px");
    poll();

    struct Step
    {
        int width;
        int perLine;
    };
    for (const Step step : { Step{ 400, 4 }, Step{ 250, 2 }, Step{ 150, 1 }, Step{ 400, 4 }, Step{ 300, 3 }, Step{ 210, 2 } }) {
        const std::string at = std::to_string(step.width) + "px";
        root->setWidth(at);
        poll();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(boxes[i]->getX() - root->getX(), i % step.perLine * 100) << at << " box " << i;
            EXPECT_EQ(boxes[i]->getY() - root->getY(), i / step.perLine * 20) << at << " box " << i;
        }
        const int lines = (4 + step.perLine - 1) / step.perLine;
        EXPECT_EQ(below->getY() - root->getY(), lines * 20) << at;
        EXPECT_EQ(below->getWidth(), step.width) << at;
    }
}

// In a centred parent every line of wrapped inline-blocks is centred on its own width, in a
// right-aligned one it ends at the right edge; a left-aligned parent keeps its lines at the left
// edge.
TEST_F(RewrapTest, WrappedInlineBlockLinesFollowTheParentsAlignment)
{
    struct Case
    {
        Fw::AlignmentFlag align;
        int width;
        std::vector<std::vector<int>> lines; // the x of each box, line by line
    };
    const Case cases[] = {
        { Fw::AlignCenter, 450, { { 25, 125, 225, 325 } } },
        { Fw::AlignCenter, 250, { { 25, 125 }, { 25, 125 } } },
        { Fw::AlignCenter, 250, { { 25, 125 }, { 25, 125 }, { 25, 125 } } },
        { Fw::AlignCenter, 350, { { 25, 125, 225 }, { 75, 175 } } },
        { Fw::AlignCenter, 250, { { 25, 125 }, { 75 } } },
        { Fw::AlignLeft, 250, { { 0, 100 }, { 0, 100 }, { 0 } } },
        { Fw::AlignRight, 450, { { 50, 150, 250, 350 } } },
        { Fw::AlignRight, 250, { { 50, 150 }, { 50, 150 } } },
        { Fw::AlignRight, 350, { { 50, 150, 250 }, { 150, 250 } } },
        { Fw::AlignRight, 250, { { 50, 150 }, { 50, 150 }, { 150 } } },
    };
    for (const Case& c : cases) {
        const auto root = pageRoot("100px", "500px");
        root->setTextAlign(c.align);
        std::vector<UIWidgetPtr> boxes;
        for (const auto& line : c.lines) {
            for (size_t i = 0; i < line.size(); ++i) {
                const auto box = htmlWidget(DisplayType::InlineBlock, root, "b" + std::to_string(boxes.size()));
                box->setWidth("100px");
                box->setHeight("20px");
                boxes.push_back(box);
            }
        }
        poll();
        // Placed at one width first, so the lines also come from a re-flow.
        root->setWidth(std::to_string(c.width) + "px");
        poll();

        size_t index = 0;
        for (size_t line = 0; line < c.lines.size(); ++line) {
            for (const int x : c.lines[line]) {
                const std::string at = std::to_string(c.width) + "px, " + std::to_string(boxes.size()) + " boxes, box " + std::to_string(index);
                EXPECT_EQ(boxes[index]->getX() - root->getX(), x) << at;
                EXPECT_EQ(boxes[index]->getY() - root->getY(), static_cast<int>(line) * 20) << at;
                ++index;
            }
        }
    }
}

} // namespace
