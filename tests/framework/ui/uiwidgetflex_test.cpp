// Flex properties: keyword tables, gap and basis readers, the "flex" shorthand, the setters'
// clamping and relayouts, the snapshot, and the style reader's flex properties.
#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/ui/uifixture.h"
#include "framework/ui/uiflexvalues.h"
#include "framework/ui/uilayout.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// A layout that places nothing and only counts how often it is run, so a test can tell whether a
// setter caused a relayout.
class CountingLayout : public UILayout
{
public:
    using UILayout::UILayout;
    // Grows until a test sets it back to 0, so a test resets it right before the calls it wants to
    // measure.
    int runs{ 0 };

protected:
    bool internalUpdate() override
    {
        ++runs;
        return true;
    }
};

// The using-declaration makes parseBaseStyle callable from outside the widget, which applyZtui
// needs.
class FlexStyledWidget : public UIWidget
{
public:
    using UIWidget::parseBaseStyle;
};

// Widgets built by countedWidget are recorded here and destroyed at the end. Those the tests get
// from make() directly are not recorded.
class FlexPropertiesTest : public UIFixture
{
protected:
    // The widgets go before the base fixture is torn down, and the list is emptied after the loop
    // so that no reference outlives the test.
    void TearDown() override
    {
        for (const auto& widget : m_made)
            widget->destroy();
        m_made.clear();
        UIFixture::TearDown();
    }

    // A widget whose own layout counts its runs.
    std::shared_ptr<CountingLayout> countedWidget(UIWidgetPtr& widget)
    {
        // The widget is handed back through the parameter, the layout as the result, because a
        // test needs both: one to call setters on, one to read the count from.
        widget = make();
        auto layout = std::make_shared<CountingLayout>(widget);
        widget->setLayout(layout);
        // Attaching the layout may already run it, so counting starts only after that.
        layout->runs = 0;
        m_made.push_back(widget);
        return layout;
    }

    // Applies the properties of the first node of a ztui text with the base style reader.
    static void applyZtui(FlexStyledWidget& widget, const std::string& text)
    {
        // The text is parsed from memory; "flex.ztui" is only the name passed along with it.
        std::istringstream in(text);
        const ZTMLDocumentPtr document = ZTMLDocument::parse(in, "flex.ztui");
        // Only the first top-level node is applied, so a text must hold at least one node, with
        // the properties indented below it.
        widget.parseBaseStyle(document->atIndex(0));
    }

    std::vector<UIWidgetPtr> m_made;
};

// The three flex item properties flattened into four plain values, so that one EXPECT_EQ checks
// them together and a failure prints them together.
struct FlexSetting
{
    float grow;
    float shrink;
    FlexBasis::Unit unit;
    float basis;
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as FlexSetting.
void PrintTo(const FlexSetting& s, std::ostream* os) { *os << "grow " << s.grow << ", shrink " << s.shrink << ", basis " << int(s.unit) << "/" << s.basis; }

// Exact comparison is fine for the values used here, such as 2.5, 30 and 50, which a float holds
// without rounding. A NaN in any field would make two settings unequal.
bool operator==(const FlexSetting& a, const FlexSetting& b)
{
    return a.grow == b.grow && a.shrink == b.shrink && a.unit == b.unit && a.basis == b.basis;
}

// Reads back through the getters, so it shows what was stored after clamping: "-2 -3" appears as
// grow 0 and shrink 0.
FlexSetting settingOf(const UIWidget& widget) { return { widget.getFlexGrow(), widget.getFlexShrink(), widget.getFlexBasis().unit, widget.getFlexBasis().value }; }

} // namespace

// Each reader is wrapped to return an int, which lets six different enum types share one table.
// The codes are the enumerators' numeric values, so changing those values fails this test.
TEST(FlexValues, KeywordTablesLowerCaseButDoNotTrim)
{
    using Translate = std::function<int(std::string_view)>;
    const Translate direction = [](std::string_view t) { return int(uistyle::translateFlexDirection(t)); };
    const Translate wrap = [](std::string_view t) { return int(uistyle::translateFlexWrap(t)); };
    const Translate justify = [](std::string_view t) { return int(uistyle::translateJustifyContent(t)); };
    const Translate items = [](std::string_view t) { return int(uistyle::translateAlignItems(t)); };
    const Translate content = [](std::string_view t) { return int(uistyle::translateAlignContent(t)); };
    const Translate self = [](std::string_view t) { return int(uistyle::translateAlignSelf(t)); };
    // An unknown word gives 0 in the first five tables but 1 (stretch) for align-self, where 0
    // already means "auto". A stray blank is enough to make a word unknown: "column " falls back
    // to 0 and " auto" to 1.
    const struct
    {
        const Translate& translate;
        std::string text;
        int code;
    } cases[] = {
        { direction, "COLUMN", 2 },
        { direction, "column ", 0 },
        { direction, "row-reverse", 1 },
        { direction, "Column-Reverse", 3 },
        { direction, "row", 0 },
        { wrap, "wrap", 1 },
        { wrap, "WRAP-REVERSE", 2 },
        { wrap, "nowrap", 0 },
        { justify, "right", 1 },
        { justify, "flex-end", 1 },
        { justify, "end", 1 },
        { justify, "center", 2 },
        { justify, "space-between", 3 },
        { justify, "space-around", 4 },
        { justify, "space-evenly", 5 },
        { justify, "left", 0 },
        { items, "top", 1 },
        { items, "flex-end", 2 },
        { items, "center", 3 },
        { items, "baseline", 4 },
        { items, "stretch", 0 },
        { items, "middle", 0 },
        { content, "start", 1 },
        { content, "bottom", 2 },
        { content, "center", 3 },
        { content, "space-between", 4 },
        { content, "space-around", 5 },
        { content, "space-evenly", 6 },
        { content, "nonsense", 0 },
        { self, "auto", 0 },
        { self, "stretch", 1 },
        { self, "nonsense", 1 },
        { self, " auto", 1 },
        { self, "flex-start", 2 },
        { self, "END", 3 },
        { self, "center", 4 },
        { self, "baseline", 5 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.translate(c.text), c.code) << '"' << c.text << '"';
}

TEST(FlexValues, GapLengthsAndBases)
{
    // Blanks around the text are dropped, unlike in the keyword tables, and fractions are rounded:
    // 2.5px gives 3, 2.4 gives 2. Text without a number gives 0. A negative gap passes through as
    // -5, since clamping is left to the setters.
    const std::vector<std::pair<std::string, int>> gaps = {
        { "10px", 10 },
        { " 10px ", 10 },
        { "7", 7 },
        { "2.5px", 3 },
        { "2.4", 2 },
        { "-5", -5 },
        { "normal", 0 },
        { "NORMAL", 0 },
        { "", 0 },
        { "px", 0 },
        { "abc", 0 },
    };
    for (const auto& [text, gap] : gaps)
        EXPECT_EQ(uistyle::parseGapLength(text), gap) << '"' << text << '"';

    // A percent sign at the end decides first, and then leading digits are enough: "7abc%" is 7
    // percent. Without it the whole text must be a number with an optional px, so "12abc" falls
    // back to auto.
    const struct
    {
        std::string text;
        FlexBasis::Unit unit;
        float value;
    } bases[] = {
        { "auto", FlexBasis::Auto, 0 },
        { " CONTENT ", FlexBasis::Content, 0 },
        { "50%", FlexBasis::Percent, 50 },
        { "12.5%", FlexBasis::Percent, 12.5f },
        { "7abc%", FlexBasis::Percent, 7 },
        { "30px", FlexBasis::Px, 30 },
        { "30PX", FlexBasis::Px, 30 },
        { "42", FlexBasis::Px, 42 },
        { "12abc", FlexBasis::Auto, 0 },
        { "", FlexBasis::Auto, 0 },
    };
    for (const auto& c : bases) {
        const FlexBasis basis = uistyle::parseFlexBasis(c.text);
        EXPECT_EQ(basis.unit, c.unit) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(basis.value, c.value) << '"' << c.text << '"';
    }
}

TEST_F(FlexPropertiesTest, FlexShorthand)
{
    // A lone number is the grow factor and brings shrink 1 and a basis of 0 pixels, while a lone
    // length is the basis and leaves grow at 0. In "1 2 3 4" the third number becomes a basis of 3
    // pixels and the fourth is ignored. Negative factors end up as 0.
    const struct
    {
        std::string text;
        FlexSetting expected;
    } cases[] = {
        { "auto", { 1, 1, FlexBasis::Auto, 0 } },
        { "AUTO", { 1, 1, FlexBasis::Auto, 0 } },
        { "none", { 0, 0, FlexBasis::Auto, 0 } },
        { "1 2 30px", { 1, 2, FlexBasis::Px, 30 } },
        { "30px", { 0, 1, FlexBasis::Px, 30 } },
        { "2", { 2, 1, FlexBasis::Px, 0 } },
        { "  3    50%  ", { 3, 1, FlexBasis::Percent, 50 } },
        { "1 content", { 1, 1, FlexBasis::Content, 0 } },
        { "-2 -3", { 0, 0, FlexBasis::Px, 0 } },
        { "1 2 3 4", { 1, 2, FlexBasis::Px, 3 } },
    };
    for (const auto& c : cases) {
        auto widget = make();
        // Not the defaults, so that every field must be written.
        widget->setFlexGrow(9);
        widget->setFlexShrink(9);
        widget->setFlexBasis({ FlexBasis::Percent, 9 });
        widget->setFlex(c.text);
        EXPECT_EQ(settingOf(*widget), c.expected) << '"' << c.text << '"';
    }

    auto widget = make();
    widget->setFlex("2 3 4px");
    // Blank text is no value at all: it must leave the earlier 2, 3 and 4px in place rather than
    // reset them.
    widget->setFlex("   ");
    EXPECT_EQ(settingOf(*widget), (FlexSetting{ 2, 3, FlexBasis::Px, 4 }));
}

TEST_F(FlexPropertiesTest, ContainerSettersClampAndRelayoutOnlyOnChange)
{
    UIWidgetPtr widget;
    // The counting layout sits on the widget itself, because a container's properties rearrange
    // its own content.
    auto layout = countedWidget(widget);

    // Each value has to differ from the default, or the first call would change nothing and the
    // count would stay 0. The gaps of 4 and 6 set here are the starting point of the checks after
    // the loop.
    const std::vector<std::pair<std::string, std::function<void()>>> setters = {
        { "direction", [&] { widget->setFlexDirection(FlexDirection::Column); } },
        { "wrap", [&] { widget->setFlexWrap(FlexWrap::WrapReverse); } },
        { "justify", [&] { widget->setJustifyContent(JustifyContent::SpaceAround); } },
        { "align items", [&] { widget->setAlignItems(AlignItems::Baseline); } },
        { "align content", [&] { widget->setAlignContent(AlignContent::End); } },
        { "row gap", [&] { widget->setRowGap(4); } },
        { "column gap", [&] { widget->setColumnGap(6); } },
    };
    for (const auto& [name, set] : setters) {
        layout->runs = 0;
        set();
        set();
        // The setter ran twice with the same value: the first call changes it and runs the layout,
        // the second must find it unchanged.
        EXPECT_EQ(layout->runs, 1) << name;
    }

    layout->runs = 0;
    widget->setGap(-5, 6); // row gap 4 → 0, column gap unchanged
    EXPECT_EQ(widget->getRowGap(), 0);
    EXPECT_EQ(widget->getColumnGap(), 6);
    // Clamping comes before the comparison: -1 and -20 both become the stored 0, so neither call
    // counts as a change and the count stays at 1.
    widget->setGap(-1, 6);
    widget->setRowGap(-20);
    EXPECT_EQ(layout->runs, 1);
    // Both gaps change here, yet the layout runs once for the pair, not once for each gap.
    widget->setGap(8, 9);
    EXPECT_EQ(layout->runs, 2);
}

TEST_F(FlexPropertiesTest, ItemSettersClampAndRelayoutTheParentOnlyOnChange)
{
    UIWidgetPtr parent;
    // This time the parent carries the counting layout, because an item's flex properties affect
    // how its parent places it.
    auto layout = countedWidget(parent);
    auto child = make();
    parent->addChild(child);

    // Grow 1.5, shrink 2 and a basis of 25 percent remain set after the loop, and the checks below
    // build on them.
    const std::vector<std::pair<std::string, std::function<void()>>> setters = {
        { "order", [&] { child->setOrder(-1); } },
        { "grow", [&] { child->setFlexGrow(1.5f); } },
        { "shrink", [&] { child->setFlexShrink(2); } },
        { "basis", [&] { child->setFlexBasis({ FlexBasis::Percent, 25 }); } },
        { "align self", [&] { child->setAlignSelf(AlignSelf::Center); } },
    };
    for (const auto& [name, set] : setters) {
        layout->runs = 0;
        set();
        set();
        EXPECT_EQ(layout->runs, 1) << name;
    }

    // Changes below a millionth are noise; negative factors store 0.
    layout->runs = 0;
    // Floats near 1.5 are about 1.2e-7 apart, so this really is another number, just too close to
    // count as a change.
    child->setFlexGrow(1.5f + 5e-7f);
    child->setFlexBasis({ FlexBasis::Percent, 25.0000001f });
    EXPECT_EQ(layout->runs, 0);
    // The number stays 25 and only the unit changes, which must still count as a change.
    child->setFlexBasis({ FlexBasis::Px, 25 });
    EXPECT_EQ(layout->runs, 1);
    // Grow drops from 1.5 to 0 and shrink from 2 to 0, two real changes that take the count from 1
    // to 3.
    child->setFlexGrow(-1);
    child->setFlexShrink(NAN);
    EXPECT_EQ(child->getFlexGrow(), 0);
    EXPECT_EQ(child->getFlexShrink(), 0);
    EXPECT_EQ(layout->runs, 3);
    // Clamped to the 0 that is already stored, so no further run.
    child->setFlexGrow(-7);
    EXPECT_EQ(layout->runs, 3);

    // Unbounded input stays finite.
    child->setFlexGrow(INFINITY);
    child->setFlexBasis({ FlexBasis::Px, NAN });
    // Only finiteness is checked, so the bound that replaces infinity may change without breaking
    // this test.
    EXPECT_TRUE(std::isfinite(child->getFlexGrow()));
    EXPECT_EQ(child->getFlexBasis().value, 0);
}

TEST_F(FlexPropertiesTest, SnapshotCopiesTheCurrentValues)
{
    auto widget = make();
    widget->setDisplay(DisplayType::InlineFlex);
    widget->setFlexDirection(FlexDirection::ColumnReverse);
    widget->setGap(3, 4);
    widget->setOrder(5);
    widget->setFlex("2 0.5 10%");
    widget->setAlignSelf(AlignSelf::End);
    // The snapshot keeps the width as written, unit percent and value 40, not as a pixel size.
    widget->setWidth("40%");
    widget->setMinSize(Size(1, 2));
    widget->setMaxSize(Size(300, 400));
    widget->setMarginLeftAuto();

    const FlexStyle& style = widget->snapshotFlexStyle();
    EXPECT_EQ(style.display, DisplayType::InlineFlex);
    EXPECT_EQ(style.direction, FlexDirection::ColumnReverse);
    EXPECT_EQ(style.rowGap, 3);
    EXPECT_EQ(style.columnGap, 4);
    EXPECT_EQ(style.order, 5);
    EXPECT_FLOAT_EQ(style.grow, 2);
    EXPECT_FLOAT_EQ(style.shrink, 0.5f);
    EXPECT_EQ(style.basis.unit, FlexBasis::Percent);
    EXPECT_EQ(style.alignSelf, AlignSelf::End);
    EXPECT_EQ(style.width.unit, CssLength::Percent);
    EXPECT_FLOAT_EQ(style.width.value, 40);
    EXPECT_EQ(style.height.unit, CssLength::Auto);
    // Each size pair was set with two different numbers, so mixing up width and height would show
    // here: 1 instead of 2, or 400 instead of 300 below.
    EXPECT_EQ(style.minHeight, 2);
    EXPECT_EQ(style.maxWidth, 300);
    EXPECT_TRUE(style.marginLeftAuto);
    EXPECT_FALSE(style.marginRightAuto);

    // Refreshed on every call.
    widget->setOrder(-2);
    // The order was 5 in the first snapshot; a copy kept from then would still say so.
    EXPECT_EQ(widget->snapshotFlexStyle().order, -2);
}

TEST_F(FlexPropertiesTest, StyleReaderSetsTheFlexProperties)
{
    auto widget = std::make_shared<FlexStyledWidget>();
    // Several lines overlap on purpose. "gap" sets both gaps to 3 and column-gap then replaces one
    // of them with 10; "flex" sets grow to 1 and flex-grow then replaces it with 4. In flex-flow
    // the unknown word is skipped and the words around it still count.
    applyZtui(*widget, "Box\n"
                       "  flex-flow: column-reverse bogus WRAP\n"
                       "  justify-content: right\n"
                       "  align-items: center\n"
                       "  align-content: space-between\n"
                       "  align-self: stretch\n"
                       "  gap: 2.5px\n"
                       "  column-gap: 10px\n"
                       "  flex: 1 2 30px\n"
                       "  flex-grow: 4\n"
                       "  order: -1\n");
    EXPECT_EQ(widget->getFlexDirection(), FlexDirection::ColumnReverse);
    EXPECT_EQ(widget->getFlexWrap(), FlexWrap::Wrap);
    EXPECT_EQ(widget->getJustifyContent(), JustifyContent::End);
    EXPECT_EQ(widget->getAlignItems(), AlignItems::Center);
    EXPECT_EQ(widget->getAlignContent(), AlignContent::SpaceBetween);
    EXPECT_EQ(widget->getAlignSelf(), AlignSelf::Stretch);
    EXPECT_EQ(widget->getRowGap(), 3);
    EXPECT_EQ(widget->getColumnGap(), 10);
    EXPECT_EQ(settingOf(*widget), (FlexSetting{ 4, 2, FlexBasis::Px, 30 }));
    EXPECT_EQ(widget->getOrder(), -1);

    // Applied to the same widget, so properties named here must replace the earlier values: the
    // column gap falls from 10 to 0 through "gap: -5", and the unreadable basis turns 30 pixels
    // back into auto. The quoted number is read like a bare one.
    applyZtui(*widget, "Box\n"
                       "  flex-direction: row\n"
                       "  flex-wrap: nowrap\n"
                       "  gap: -5\n"
                       "  row-gap: normal\n"
                       "  flex-basis: 12abc\n"
                       "  flex-shrink: -1\n"
                       "  flex-grow: \"2.5\"\n");
    EXPECT_EQ(widget->getFlexDirection(), FlexDirection::Row);
    EXPECT_EQ(widget->getFlexWrap(), FlexWrap::NoWrap);
    EXPECT_EQ(widget->getRowGap(), 0);
    EXPECT_EQ(widget->getColumnGap(), 0);
    EXPECT_EQ(settingOf(*widget), (FlexSetting{ 2.5f, 0, FlexBasis::Auto, 0 }));

    // A value that is no number at all is the node's conversion error; nothing else changes.
    EXPECT_THROW(applyZtui(*widget, "Box\n  flex-grow: lots\n"), ZTMLException);
    EXPECT_FLOAT_EQ(widget->getFlexGrow(), 2.5f);
    EXPECT_THROW(applyZtui(*widget, "Box\n  order: first\n"), ZTMLException);
    // Still the value from the first text, as the second one did not mention the order.
    EXPECT_EQ(widget->getOrder(), -1);
}
