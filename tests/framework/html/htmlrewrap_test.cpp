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
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto root = htmlWidget(DisplayType::Block, top, "root");
    root->setWidth("400px");
    root->setHeight("auto");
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

} // namespace
