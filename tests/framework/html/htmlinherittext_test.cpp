// Widgets whose styles say "inherit-text" are laid out as text of their parent; the size pass
// keeps that answer between passes until styles change.
#include <gmock/gmock.h>

#include "framework/html/csscascade.h"
#include "htmllayoutfixture.h"

namespace {

using InheritTextTest = HtmlLayoutFixture;

TEST_F(InheritTextTest, AStyleGivenAfterASizePassIsSeenByTheNextOne)
{
    const auto top = htmlWidget(DisplayType::Block, nullptr, "top");
    top->setRect(Rect(0, 0, 1000, 1000));
    const auto parent = htmlWidget(DisplayType::Block, top, "parent");
    parent->setWidth("200px");
    parent->setHeight("100px");
    const auto child = htmlWidget(DisplayType::InlineBlock, parent, "child");
    child->setWidth("50px");
    child->setHeight("10px");
    const auto refresh = [&] {
        child->scheduleHtmlUpdate(UIWidget::HtmlSizePending);
        poll();
    };
    refresh();
    ASSERT_EQ(child->getWidth(), 50);
    ASSERT_FALSE(child->hasFlag(UIWidget::FlagTextVerticalAutoResize));

    // Inherited from the parent, as the cascade passes it down: the child now takes the
    // parent's width as text does.
    inheritDeclaration("test", *parent->getHtmlNode(), "styles", "inherit-text", "true");
    refresh();
    EXPECT_EQ(child->getWidth(), 200);
    EXPECT_TRUE(child->hasFlag(UIWidget::FlagTextVerticalAutoResize));

    // A resize through the width setter changes no such answer and keeps the text layout.
    parent->setWidth("150px");
    refresh();
    EXPECT_EQ(child->getWidth(), 150);
}

} // namespace
