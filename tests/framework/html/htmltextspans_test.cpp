// Text-event span areas of HTML text widgets follow the layout the passes give the text: a
// relayout that rewraps the text rebuilds them for the new lines.
#include <gmock/gmock.h>

#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/lua/luainterface.h"
#include "htmllayoutfixture.h"

namespace {

class TextWidget : public UIWidget
{
public:
    using UIWidget::drawText;
    void useFont(const BitmapFontPtr& font) { m_font = font; }
    size_t areaCount() const { return m_textEventRegions.size(); }
};

class TextSpanTest : public HtmlLayoutFixture
{
protected:
    void SetUp() override
    {
        HtmlLayoutFixture::SetUp();
        g_lua.declareClass<TextWidget, UIWidget>();
    }
};

TEST_F(TextSpanTest, SpanAreasFollowTheWidthTheSizePassGives)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto parent = htmlWidget(DisplayType::Block, top, "parent");
    parent->setWidth("200px");
    parent->setHeight("60px");

    const auto text = gridTextWidget<TextWidget>();
    text->setEventListener(EVENT_TEXT_CLICK);
    parent->addChild(text);
    text->setRect(Rect(0, 0, 45, 30));
    text->setColoredText("[text-event]aaa bbb[/text-event]");
    text->drawText(text->getRect());
    ASSERT_EQ(text->getDrawText(), "aaa \nbbb");
    ASSERT_EQ(text->areaCount(), 2u);

    // The size pass gives the text its parent's width: one line, one area, over both words.
    text->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();
    EXPECT_EQ(text->getWidth(), parent->getWidth());
    text->drawText(text->getRect());
    EXPECT_EQ(text->getDrawText(), "aaa bbb");
    EXPECT_EQ(text->areaCount(), 1u);
    const Point secondWord(text->getX() + 45, text->getY() + 5);
    EXPECT_EQ(text->getTextByPos(secondWord), "aaa bbb");

    // And again narrower: the areas split again instead of keeping the old line.
    parent->setWidth("45px");
    text->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();
    text->drawText(text->getRect());
    EXPECT_EQ(text->getDrawText(), "aaa \nbbb");
    EXPECT_EQ(text->areaCount(), 2u);
    EXPECT_EQ(text->getTextByPos(secondWord), "");
}

TEST_F(TextSpanTest, TextSharingALineIsNarrowedToItsTextAndFitContentParentsFollowTheText)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto makeText = [](const UIWidgetPtr& parent, const char* text) {
        const auto widget = std::make_shared<TextWidget>();
        auto node = HtmlNode::create();
        node->type = HtmlNodeType::Text;
        widget->setHtmlNode(node);
        widget->useFont(fonttest::gridFont(10, 12));
        parent->addChild(widget);
        widget->setText(text);
        return widget;
    };

    // Beside another inline element the text keeps its own width instead of the parent's.
    const auto line = htmlWidget(DisplayType::Block, top, "line");
    line->setWidth("200px");
    const auto icon = htmlWidget(DisplayType::Inline, line, "icon");
    icon->setWidth("16px");
    icon->setHeight("16px");
    const auto shared = makeText(line, "abcd");
    shared->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();
    EXPECT_EQ(shared->getWidth(), shared->getTextSize().width());
    EXPECT_LT(shared->getWidth(), 200);

    // In a fit-content parent the text sizes itself (horizontal auto-resize).
    const auto fit = htmlWidget(DisplayType::InlineBlock, top, "fit");
    fit->setWidth("fit-content");
    const auto alone = makeText(fit, "abcdef");
    alone->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
    poll();
    EXPECT_TRUE(alone->hasFlag(UIWidget::FlagTextHorizontalAutoResize));
    EXPECT_EQ(alone->getWidth(), alone->getTextSize().width());
}

} // namespace
