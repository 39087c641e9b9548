/*
 * Checks UIWidget property setters by writing a value and reading back what was stored, mostly
 * from tables of inputs and expected results. The widgets come from the WidgetTest helpers, and
 * rows share one widget unless a test builds a fresh one, so in shared tables a row starts from
 * what the row before it left. The checked and on test also attaches a small style tree, triggers
 * a rebuild through the setter and reads the colour that results. The sound player is set on the
 * class, not on a widget, so the test that installs one also removes it.
 */
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ztml/ztmlnode.h"
#include "uitestwidget.h"

namespace {

using PropertiesTest = WidgetTest;

// A style whose "$checked" / "$on" nodes change the colour.
ZTMLNodePtr styleWithConditions()
{
    auto style = ZTMLNode::create("Button");
    style->writeAt("color", "white");
    // Both condition nodes name the same property as the base, so ending a condition has a value
    // to go back to: red or blue while it holds, white afterwards.
    auto checked = ZTMLNode::create("$checked");
    checked->writeAt("color", "red");
    style->addChild(checked);
    auto on = ZTMLNode::create("$on");
    on->writeAt("color", "blue");
    style->addChild(on);
    return style;
}

// Tells two failures apart: "no state style" means that nothing was built yet, "none" that a style
// was built but names no colour.
std::string stateColor(const UIWidget& widget)
{
    const auto& stateStyle = widget.getStateStyle();
    return stateStyle ? stateStyle->valueAt<std::string>("color", "none") : "no state style";
}

TEST_F(PropertiesTest, OpacityIsClampedToTheUnitRange)
{
    const std::pair<float, float> cases[] = { { 1.5f, 1.0f }, { -0.2f, 0.0f }, { 0.25f, 0.25f }, { 1.0f, 1.0f } };
    auto widget = node();
    for (const auto& [input, stored] : cases) {
        widget->setOpacity(input);
        EXPECT_FLOAT_EQ(widget->getOpacity(), stored) << input;
    }
}

// The five draw orders share one rule: anything above 4 is stored as 4, so 9 and 255 both give 4.
// The smaller values come after the large ones and show that a capped order can still be lowered
// again.
TEST_F(PropertiesTest, DrawOrdersStopAtFour)
{
    struct Setter
    {
        const char* name;
        // Pointers to member functions let one loop drive the five setter and getter pairs; a new
        // draw order needs just one more row, as long as it uses the same uint8_t signatures.
        void (UIWidget::*set)(uint8_t);
        uint8_t (UIWidget::*get)() const;
    };
    const Setter setters[] = {
        { "background", &UIWidget::setBackgroundDrawOrder, &UIWidget::getBackgroundDrawOrder },
        { "image", &UIWidget::setImageDrawOrder, &UIWidget::getImageDrawOrder },
        { "icon", &UIWidget::setIconDrawOrder, &UIWidget::getIconDrawOrder },
        { "border", &UIWidget::setBorderDrawOrder, &UIWidget::getBorderDrawOrder },
        { "text", &UIWidget::setTextDrawOrder, &UIWidget::getTextDrawOrder },
    };
    const std::pair<uint8_t, uint8_t> values[] = { { 9, 4 }, { 255, 4 }, { 4, 4 }, { 3, 3 }, { 0, 0 } };
    auto widget = node();
    for (const auto& setter : setters) {
        for (const auto& [input, stored] : values) {
            ((*widget).*setter.set)(input);
            // The cast to int matters for the message: a uint8_t would be streamed as a character
            // instead of a number.
            EXPECT_EQ(((*widget).*setter.get)(), stored) << setter.name << " " << int(input);
        }
    }
}

// Edges are inclusive, so the rectangle from 0 to 9 is 10 wide and a width of 4 ends at edge 3.
// Offset x 5 moves the left edge and leaves the right one at 9, which shrinks the width to 5. The
// point form keeps the size, so the same 5 gives edges 5 to 14.
TEST_F(PropertiesTest, BackgroundOffsetsMoveOneEdgeWhileThePointFormTranslates)
{
    struct Case
    {
        const char* name;
        std::function<void(UIWidget&)> change;
        Rect expected;
    };
    const Case cases[] = {
        { "offset x", [](UIWidget& w) { w.setBackgroundOffsetX(5); }, Rect::fromEdges(5, 0, 9, 9) },
        { "offset y", [](UIWidget& w) { w.setBackgroundOffsetY(7); }, Rect::fromEdges(0, 7, 9, 9) },
        { "offset point", [](UIWidget& w) { w.setBackgroundOffset({ 5, 0 }); }, Rect::fromEdges(5, 0, 14, 9) },
        { "width", [](UIWidget& w) { w.setBackgroundWidth(4); }, Rect::fromEdges(0, 0, 3, 9) },
        { "height", [](UIWidget& w) { w.setBackgroundHeight(20); }, Rect::fromEdges(0, 0, 9, 19) },
        { "size", [](UIWidget& w) { w.setBackgroundSize({ 2, 3 }); }, Rect::fromEdges(0, 0, 1, 2) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh widget for each row, because these setters build on the current rectangle and
        // would otherwise add up.
        auto widget = node();
        widget->setBackgroundRect(Rect::fromEdges(0, 0, 9, 9));
        c.change(*widget);
        EXPECT_EQ(widget->getBackgroundRect(), c.expected);
    }

    // Here the changes do build on each other: offset x 5 leaves 9 - 5 + 1 = 5 columns, and the
    // point form then carries that 5 by 10 rectangle to (20, 30).
    auto widget = node();
    widget->setBackgroundRect(Rect::fromEdges(0, 0, 9, 9));
    widget->setBackgroundOffsetX(5);
    EXPECT_EQ(widget->getBackgroundWidth(), 5);
    widget->setBackgroundOffset({ 20, 30 });
    EXPECT_EQ(widget->getBackgroundRect(), Rect(20, 30, 5, 10));
}

// Offset x replaces one coordinate, turning (7, 8) into (4, 8), while width and height resize the
// rectangle from its fixed corner (2, 3). Neither group may leak into the other.
TEST_F(PropertiesTest, IconGeometryKeepsTheOffsetApartFromTheRectangle)
{
    auto widget = node();
    widget->setIconRect(Rect(2, 3, 10, 10));
    widget->setIconOffset({ 7, 8 });
    widget->setIconOffsetX(4);
    widget->setIconWidth(5);
    widget->setIconHeight(6);
    EXPECT_EQ(widget->getIconRect(), Rect(2, 3, 5, 6));
    EXPECT_EQ(widget->getIconOffset(), Point(4, 8));
}

// The setter for the whole border runs before the one for a single side, so that the single side
// overrides it. In the reverse order the left width and the top colour would be overwritten.
TEST_F(PropertiesTest, AllSideBordersSetEverySide)
{
    auto widget = node();
    widget->setBorderWidth(3);
    widget->setBorderWidthLeft(1);
    widget->setBorderColor(Color::red);
    widget->setBorderColorTop(Color::blue);
    EXPECT_EQ(widget->getBorderTopWidth(), 3);
    EXPECT_EQ(widget->getBorderRightWidth(), 3);
    EXPECT_EQ(widget->getBorderBottomWidth(), 3);
    EXPECT_EQ(widget->getBorderLeftWidth(), 1);
    EXPECT_EQ(widget->getBorderTopColor().rgba(), Color::blue.rgba());
    EXPECT_EQ(widget->getBorderRightColor().rgba(), Color::red.rgba());
    EXPECT_EQ(widget->getBorderBottomColor().rgba(), Color::red.rgba());
    EXPECT_EQ(widget->getBorderLeftColor().rgba(), Color::red.rgba());
}

TEST_F(PropertiesTest, SoundsAreMappedAndPlayedPerEventKind)
{
    std::vector<int> played;
    // The player is static and captures a local vector by reference, so it must be taken out again
    // before this test returns.
    UIWidget::setSoundPlayer([&played](int sound) { played.push_back(sound); });

    struct Step
    {
        const char* name;
        std::function<void(UIWidget&)> change;
        std::map<int, int> expected;
    };
    // The steps run in order on one widget and each expected map includes what earlier steps left.
    // Removing kind 1 in the seventh step, for example, leaves kind 3 for the eighth to clear.
    const Step steps[] = {
        { "click sound", [](UIWidget& w) { w.setClickSound(5); }, { { 1, 5 } } },
        { "shown sound", [](UIWidget& w) { w.addSound(2, 7); }, { { 1, 5 }, { 2, 7 } } },
        { "a kind of 0 is ignored", [](UIWidget& w) { w.addSound(0, 9); }, { { 1, 5 }, { 2, 7 } } },
        { "a later sound replaces", [](UIWidget& w) { w.addSound(2, 8); }, { { 1, 5 }, { 2, 8 } } },
        { "sound 0 removes", [](UIWidget& w) { w.addSound(1, 0); }, { { 2, 8 } } },
        { "a negative sound removes", [](UIWidget& w) { w.addSound(2, -1); }, {} },
        { "one kind removed", [](UIWidget& w) { w.addSound(1, 3), w.addSound(3, 4), w.removeSound(1); }, { { 3, 4 } } },
        { "kind 0 removes all", [](UIWidget& w) { w.addSound(1, 3), w.removeSound(0); }, {} },
    };
    auto widget = node();
    for (const auto& step : steps) {
        step.change(*widget);
        // Copying into a std::map gives a sorted, comparable value, whatever order the widget's
        // own container has.
        const std::map<int, int> sounds(widget->getSounds().begin(), widget->getSounds().end());
        EXPECT_EQ(sounds, step.expected) << step.name;
    }

    // The steps ended with an empty mapping, so kind 1 is now the single one with a sound. Kind 2
    // has none, and 0 and -1 are no kinds to play, which leaves one entry in the log.
    widget->setClickSound(11);
    widget->playEventSound(1);
    widget->playEventSound(2);
    widget->playEventSound(0);
    widget->playEventSound(-1);
    EXPECT_EQ(played, std::vector<int>{ 11 });

    UIWidget::setSoundPlayer({});
    widget->playEventSound(1);
    EXPECT_EQ(played, std::vector<int>{ 11 }) << "without a player nothing plays";
}

TEST_F(PropertiesTest, CheckedAndOnRebuildTheStateStyleOnlyOnAChange)
{
    auto widget = node("box");
    widget->setStyleNode(styleWithConditions());
    expose("box", widget);
    // The handler sees the checked look already built.
    std::vector<std::string> seenByHandler;
    // The callback takes a raw pointer and so adds no owner to the widget. Both captures are valid
    // just for the duration of this test.
    g_lua.exposeGlobalFunction("snapshot", [&seenByHandler, raw = widget.get()](bool checked) {
        seenByHandler.push_back(std::string(checked ? "checked " : "unchecked ") + stateColor(*raw));
    });
    run("box.onCheckChange = function(self, checked) snapshot(checked) end");

    widget->setChecked(false);
    EXPECT_EQ(widget->getStateStyle(), nullptr) << "the current value changes nothing";
    widget->setChecked(true);
    EXPECT_TRUE(widget->hasState(Fw::CheckedState));
    // Setting true a second time must not call the handler, which is why the log below holds two
    // entries and not three.
    widget->setChecked(true);
    widget->setChecked(false);
    EXPECT_EQ(seenByHandler, (std::vector<std::string>{ "checked red", "unchecked white" }));

    widget->setOn(true);
    EXPECT_EQ(stateColor(*widget), "blue");
    // This copies the pointer instead of keeping the returned reference; a reference would follow
    // a rebuild and the comparison below could not fail.
    const auto built = widget->getStateStyle();
    widget->setOn(true);
    EXPECT_EQ(widget->getStateStyle(), built);
    widget->setOn(false);
    EXPECT_FALSE(widget->hasState(Fw::OnState));
    EXPECT_EQ(stateColor(*widget), "white");
    EXPECT_EQ(seenByHandler.size(), 2u) << "On fires no Lua event";
}

TEST_F(PropertiesTest, ClippingComesFromTheFlagForWidgetsWithoutHtml)
{
    auto widget = node();
    widget->setOverflow("scroll");
    EXPECT_FALSE(widget->isClipping()) << "overflow clips only widgets built from HTML";
    widget->setClipping(true);
    EXPECT_TRUE(widget->isClipping());
    widget->setClipping(false);
    EXPECT_FALSE(widget->isClipping());
}

// Overflow names ignore case but are not trimmed: "SCROLL" is understood, while " hidden" with its
// leading blank ends as Visible, like the empty text.
TEST_F(PropertiesTest, CssCodesAreStored)
{
    const std::pair<const char*, OverflowType> overflows[] = {
        { "hidden", OverflowType::Hidden },
        { "SCROLL", OverflowType::Scroll },
        { "auto", OverflowType::Auto },
        { "Clip", OverflowType::Clip },
        { "visible", OverflowType::Visible },
        { " hidden", OverflowType::Visible },
        { "", OverflowType::Visible },
    };
    auto widget = node();
    for (const auto& [text, code] : overflows) {
        widget->setOverflow(text);
        EXPECT_EQ(widget->getOverflow(), code) << '"' << text << '"';
    }

    widget->setPositionType(PositionType::Relative);
    EXPECT_EQ(widget->getPositionType(), PositionType::Relative);
}

TEST_F(PropertiesTest, AbsolutePositionResolvesTheCssSizeAgainstTheNewParent)
{
    auto parent = node("parent", Rect(0, 0, 200, 100));
    auto widget = node("w", Rect(0, 0, 10, 10));
    // The first argument picks the axis: true stores the width, false the height.
    widget->applyCssSize(true, "50%");
    widget->applyCssSize(false, "10%");
    EXPECT_EQ(widget->getSize(), Size(10, 10)) << "storing a size does not apply it";
    // Percentages need a parent to refer to, so the widget is attached before it becomes absolute.
    // Then 50% of 200 gives a width of 100 and 10% of 100 a height of 10.
    parent->attach(widget);
    widget->setPositionType(PositionType::Absolute);
    EXPECT_EQ(widget->getSize(), Size(100, 10));
}

// A widget that is not absolute is placed by its direct parent, even a static one. An absolute
// widget climbs to the nearest ancestor with a position type of its own: first root, then middle
// once that is absolute too.
TEST_F(PropertiesTest, PositioningParentSkipsStaticAncestorsForAbsoluteWidgets)
{
    auto root = node("root");
    root->setPositionType(PositionType::Relative);
    auto middle = child(root, "middle");
    auto inner = child(middle, "inner");
    EXPECT_EQ(inner->getPositioningParent(), middle);
    inner->setPositionType(PositionType::Absolute);
    EXPECT_EQ(inner->getPositioningParent(), root);
    middle->setPositionType(PositionType::Absolute);
    EXPECT_EQ(inner->getPositioningParent(), middle);
    EXPECT_EQ(root->getPositioningParent(), nullptr);
}

// One em counts as 16 pixels here, so 2em gives 32 and 1.5EM gives 24. Blanks around a value and
// its case do not matter, and the unknown side "middle" is dropped without an error.
TEST_F(PropertiesTest, CssOffsetsAndLineHeightAreParsed)
{
    auto widget = node();
    widget->setCssOffset("top", "12px");
    widget->setCssOffset("left", "2em");
    widget->setCssOffset("middle", "5px");
    widget->setCssOffset("bottom", "auto");
    widget->parseCssValue(" 1.5EM ");
    EXPECT_TRUE(errors().empty());

    const auto& offsets = widget->cssOffsets();
    EXPECT_TRUE(offsets.top.isSet);
    EXPECT_EQ(offsets.top.unit, CssLength::Px);
    EXPECT_EQ(offsets.top.computed, 12);
    EXPECT_EQ(offsets.left.unit, CssLength::Em);
    EXPECT_EQ(offsets.left.computed, 32);
    EXPECT_FALSE(offsets.bottom.isSet) << "an auto offset is no offset";
    EXPECT_EQ(widget->lineHeight().unit, CssLength::Em);
    EXPECT_EQ(widget->lineHeight().computed, 24);

    // Text that is no length leaves the offset unset and reports the value together with its side.
    // The log was checked to be empty above, so this message must be the only one.
    widget->setCssOffset("right", "soon");
    EXPECT_FALSE(widget->cssOffsets().right.isSet);
    EXPECT_EQ(errors(), (std::vector<std::string>{ "invalid CSS length 'soon' for 'right'" }));
}

}

// Either word order is accepted, as "center-left" and "right-center" show. Blanks are not trimmed,
// so " top-right" counts as unknown and gets the top-left code 5, like "centre". The empty text is
// no such fallback: it gives 0, the same as "auto".
TEST_F(PropertiesTest, PlacementKeywordsIgnoreCaseAndFallBackToTopLeft)
{
    const struct
    {
        const char* text;
        int code;
    } cases[] = {
        { "auto", 0 },
        { "", 0 },
        { "TOP-LEFT", 5 },
        { "top-right", 6 },
        { " top-right", 5 },
        { "bottom-left", 9 },
        { "Bottom-Right", 10 },
        { "center-left", 33 },
        { "right-center", 34 },
        { "center-top", 20 },
        { "bottom-center", 24 },
        { "middle", 48 },
        { "CENTER", 48 },
        { "centre", 5 },
    };
    auto widget = std::make_shared<UIWidget>();
    for (const auto& c : cases) {
        widget->setPlacement(c.text);
        EXPECT_EQ(widget->getPlacement(), c.code) << '"' << c.text << '"';
    }
}
