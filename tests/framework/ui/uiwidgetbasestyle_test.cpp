// The base style reader: Lua bindings, the shorthands and keyword tables, draw orders, anchors
// and the errors that stop a style node.
#include <gmock/gmock.h>

#include <utility>

#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

using ::testing::HasSubstr;

namespace {

// Reaches the reader and the fields it writes without the rest of the style machinery.
class StyledWidget : public UIWidget
{
public:
    using UIWidget::parseBaseStyle;

    // Sets the link in one direction only: the parent is not told and does not list the widget as
    // a child. That is enough for the reader, which looks up to the parent for anchors.
    void setParentDirectly(const UIWidgetPtr& parent) { m_parent = parent; }
    void useAnchorLayout() { m_layout = std::make_shared<UIAnchorLayout>(asUIWidget()); }
    // Lets a test choose between a first and a later application, which decides whether "@"
    // functions are bound and anchors are read.
    void setFirstOnStyle(bool first) { setFlag(FlagFirstOnStyle, first); }
    // A layout and its widget hold each other until destroy, which these tests do not run.
    void unlink()
    {
        m_layout.reset();
        m_parent.reset();
    }
    const Sides<int32_t>& margins() const { return m_margin; }
};

ZTMLNodePtr baseStyle(const StyleProperties& properties)
{
    auto style = makeStyleNode("Style", properties, "/ui/styles/test.ztui");
    style->setSource("/ui/styles/test.ztui");
    return style;
}

// The message of the ZTMLException a node raises, empty when it raises none.
std::string styleError(StyledWidget& widget, const StyleProperties& properties)
{
    // Properties read before the throw stay applied, and callers check them afterwards. Only
    // ZTMLException is turned into text; an exception of another type passes through and fails the
    // test.
    try {
        widget.parseBaseStyle(baseStyle(properties));
    } catch (const ZTMLException& e) {
        return e.what();
    }
    return {};
}

std::shared_ptr<StyledWidget> makeStyled() { return std::make_shared<StyledWidget>(); }

} // namespace

class UIBaseStyle : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        // Declares the class to Lua with UIWidget as its base, so that a test can expose a
        // StyledWidget to scripts.
        g_lua.declareClass<StyledWidget, UIWidget>();
    }
};

// Words may come in any order and are told apart by what they are: a width, a style word or a
// colour. The names thin, medium and thick give 1, 2 and 3, and "1.5" gives 2. A value lacking a
// width or a colour is refused, except for a lone "none" or "hidden" in any case, which means
// width 0.
TEST(UIStyleValues, BorderShorthand)
{
    struct Case
    {
        std::string value;
        // Empty when the value has to be refused; the colour of such a row is not compared.
        std::optional<int> width;
        Color color;
    };
    const std::vector<Case> cases{
        { "1 solid red", 1, Color::red },
        { "red thick", 3, Color::red },
        { "  thin   dashed  #00ff00 ", 1, Color(0xff00ff00u) },
        { "medium blue", 2, Color::blue },
        { "2px dotted red", 2, Color::red },
        { "1.5 red", 2, Color::red },
        { "none", 0, Color::alpha },
        { "HIDDEN", 0, Color::alpha },
        // With more than one token "none" is only a style word.
        { "none red 1", 1, Color::red },
        // The first width wins; a second number is ignored.
        { "1 2 red", 1, Color::red },
        // A second colour word is no width either.
        { "red blue 4", 4, Color::red },
        { "solid 2px", std::nullopt, {} },
        { "red", std::nullopt, {} },
        { "solid", std::nullopt, {} },
        { "", std::nullopt, {} },
    };
    for (const auto& c : cases) {
        const auto border = uistyle::parseBorder(c.value);
        // Has to be an assertion that ends the test: after it both optionals are known to agree,
        // so they can be read below.
        ASSERT_EQ(border.has_value(), c.width.has_value()) << '"' << c.value << '"';
        if (!border)
            continue;
        EXPECT_EQ(border->width, *c.width) << '"' << c.value << '"';
        EXPECT_EQ(border->color.rgba(), c.color.rgba()) << '"' << c.value << '"';
    }
}

// Missing sides are filled from the opposite ones: "1 2 3" has no left side and takes 2 from the
// right. A fifth value is dropped for a margin but makes any other box value invalid.
TEST(UIStyleValues, BoxShorthandSides)
{
    using Sides = std::array<std::string, 4>;
    struct Case
    {
        std::string value;
        bool isMargin;
        std::optional<Sides> sides; // top, right, bottom, left
    };
    const std::vector<Case> cases{
        { "5", true, Sides{ "5", "5", "5", "5" } },
        { "1 2", true, Sides{ "1", "2", "1", "2" } },
        { "1 2 3", true, Sides{ "1", "2", "3", "2" } },
        { "1 2 3 4", false, Sides{ "1", "2", "3", "4" } },
        { "  1   2  ", false, Sides{ "1", "2", "1", "2" } },
        { "1 2 3 4 5", true, Sides{ "1", "2", "3", "4" } },
        { "1 2 3 4 5", false, std::nullopt },
        { "", true, std::nullopt },
        { "   ", false, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(uistyle::parseBoxSides(c.value, c.isMargin), c.sides) << '"' << c.value << "\" margin " << c.isMargin;
}

// Unknown words are handled in two ways. The display table gives an empty optional, which lets the
// reader raise an error, while the other tables fall back to a default value.
TEST(UIStyleValues, KeywordTables)
{
    EXPECT_EQ(uistyle::translateDisplay("flex"), DisplayType::Flex);
    EXPECT_EQ(uistyle::translateDisplay("none"), DisplayType::None);
    EXPECT_EQ(uistyle::translateDisplay("table-cell"), DisplayType::TableCell);
    EXPECT_EQ(uistyle::translateDisplay("inherit"), DisplayType::Inherit);
    EXPECT_EQ(uistyle::translateDisplay("flexbox"), std::nullopt);
    EXPECT_EQ(uistyle::translateDisplay("Flex"), std::nullopt) << "the reader lower-cases, the table does not";

    EXPECT_EQ(uistyle::translatePosition("absolute"), PositionType::Absolute);
    EXPECT_EQ(uistyle::translatePosition("relative"), PositionType::Relative);
    // "fixed" is not among the known words and comes out as the fallback, Static.
    EXPECT_EQ(uistyle::translatePosition("fixed"), PositionType::Static);
    EXPECT_EQ(uistyle::translateFloat("inline-end"), FloatType::InlineEnd);
    EXPECT_EQ(uistyle::translateFloat("center"), FloatType::None);
    EXPECT_EQ(uistyle::translateClear("both"), ClearType::Both);
    EXPECT_EQ(uistyle::translateClear("inline-end"), ClearType::InlineEnd);

    EXPECT_EQ(uistyle::translateJustifyItems("center"), JustifyItemsType::Center);
    // This table compares exactly, so the capital letter gives None.
    EXPECT_EQ(uistyle::translateJustifyItems("Center"), JustifyItemsType::None);
    EXPECT_EQ(uistyle::translateJustifyItems("flex-start"), JustifyItemsType::Start);
    EXPECT_EQ(uistyle::translateJustifyItems("inline-end"), JustifyItemsType::End);

    // Unlike the tables above, this one trims the word and ignores its case by itself.
    EXPECT_EQ(Fw::translateAutoFocusPolicy("  First "), Fw::AutoFocusFirst);
    EXPECT_EQ(Fw::translateAutoFocusPolicy("LAST"), Fw::AutoFocusLast);
    EXPECT_EQ(Fw::translateAutoFocusPolicy("middle"), Fw::AutoFocusNone);

    EXPECT_EQ(uistyle::translateEventListener("text-click"), EVENT_TEXT_CLICK);
    EXPECT_EQ(uistyle::translateEventListener("text-hover"), EVENT_TEXT_HOVER);
    EXPECT_EQ(uistyle::translateEventListener("Text-Hover"), EVENT_NONE);
}

// The value is cut to its low byte first and limited to 4 afterwards. So 258 becomes 2, 256
// becomes 0, and -1 becomes 255 and then 4. Limiting first would turn 258 into 4.
TEST_F(UIBaseStyle, DrawOrdersKeepTheLowByteAndStopAtTheLastList)
{
    const std::vector<std::pair<std::string, uint8_t>> cases{ { "2", 2 }, { "4", 4 }, { "9", 4 }, { "256", 0 }, { "258", 2 }, { "-1", 4 } };
    for (const auto& [value, expected] : cases) {
        auto widget = makeStyled();
        widget->parseBaseStyle(baseStyle({ { "background-draw-order", value }, { "image-draw-order", value },
            { "icon-draw-order", value }, { "border-draw-order", value }, { "text-draw-order", value } }));
        EXPECT_EQ(widget->getBackgroundDrawOrder(), expected) << value;
        EXPECT_EQ(widget->getImageDrawOrder(), expected) << value;
        EXPECT_EQ(widget->getIconDrawOrder(), expected) << value;
        EXPECT_EQ(widget->getBorderDrawOrder(), expected) << value;
        EXPECT_EQ(widget->getTextDrawOrder(), expected) << value;
    }
}

// Each bad property is placed between two good ones. The reader takes properties in order and
// undoes nothing, so the text order is 2 and the icon order is still 0 after the error.
TEST_F(UIBaseStyle, AnErrorStopsTheNodeWhereItStands)
{
    struct Case
    {
        StyleProperties properties;
        std::string message;
    };
    // Numbers must match as a whole: "1a" and the trailing space in "1 2 " are refused, and so is
    // ".5" without a leading digit. The display message shows "flexbox" because the value is
    // lower-cased before it is looked up.
    const std::vector<Case> cases{
        { { { "x", "1a" } }, "failed to cast node value '1a' to type 'int'" },
        { { { "pos", "1 2 " } }, "failed to cast node value '1 2 ' to type" },
        { { { "visible", "yes" } }, "failed to cast node value 'yes' to type 'bool'" },
        { { { "opacity", ".5" } }, "failed to cast node value '.5' to type 'float'" },
        { { { "color", "#12" } }, "failed to cast node value '#12' to type" },
        { { { "border", "solid 2px" } }, "border param must include width and color" },
        { { { "display", "FlexBox" } }, "Invalid display value 'flexbox'" },
        { { { "layout", "table" } }, "cannot determine layout type" },
    };
    for (const auto& c : cases) {
        auto widget = makeStyled();
        StyleProperties properties{ { "text-draw-order", "2" } };
        properties.insert(properties.end(), c.properties.begin(), c.properties.end());
        // Placed last, so its effect would show if reading went on after the error.
        properties.emplace_back("icon-draw-order", "3");
        EXPECT_THAT(styleError(*widget, properties), HasSubstr(c.message));
        EXPECT_EQ(widget->getTextDrawOrder(), 2) << c.message << ": what stands before stays applied";
        EXPECT_EQ(widget->getIconDrawOrder(), 0) << c.message << ": what stands after is not applied";
    }
}

TEST_F(UIBaseStyle, UnknownTagsAndLaterFeaturesAreIgnored)
{
    auto widget = makeStyled();
    // The icon order comes last, so its value of 1 shows that the reader passed over the unknown
    // entries and reached the end.
    EXPECT_EQ(styleError(*widget, { { "no-such-property", "1" }, { "Text-Draw-Order", "3" }, { "flex-direction", "column" }, { "layout", "verticalBox" }, { "position", "sticky" }, { "icon-draw-order", "1" } }),
        "");
    EXPECT_EQ(widget->getTextDrawOrder(), 0) << "tags are compared exactly";
    EXPECT_EQ(widget->getIconDrawOrder(), 1);
    widget->unlink();
}

TEST_F(UIBaseStyle, AtTagsBindOnceAndAmpersandTagsEvaluateEachTime)
{
    auto widget = makeStyled();
    expose("w", widget);
    run("evaluations = 0; function nextValue() evaluations = evaluations + 1; return evaluations * 10 end");

    // An "@" value may be a function body, such as "return 1", or a whole function expression. An
    // "&" value is evaluated as Lua and its result stored, but one that starts with "#" is kept as
    // trimmed text, since "#" is the length operator in Lua. A blank value leaves the field nil.
    const auto style = baseStyle({ { "@onProbe", "return 1" },
        { "@onFull", "function(self, a) return a + 1 end" },
        { "&counted", "nextValue()" },
        { "&colour", "  #abc  " },
        { "&sum", "2 + 3" },
        { "&nothing", "   " } });
    widget->parseBaseStyle(style);
    // The colon passes w as self, so 41 arrives as the second parameter and onFull gives 42.
    run("probe = w:onProbe(); full = w:onFull(41); counted = w.counted; colour = w.colour; colourType = type(w.colour);"
        "sum = w.sum; sumType = type(w.sum); nothing = w.nothing");
    EXPECT_EQ(global("probe"), "1");
    EXPECT_EQ(global("full"), "42");
    EXPECT_EQ(global("counted"), "10");
    EXPECT_EQ(global("colour"), "#abc");
    EXPECT_EQ(global("colourType"), "string");
    EXPECT_EQ(global("sum"), "5");
    EXPECT_EQ(global("sumType"), "number");
    EXPECT_EQ(global("nothing"), "nil");

    // Later applications keep the bound functions but evaluate the expressions again.
    widget->setFirstOnStyle(false);
    // Changes the node after the function was bound. If a later application bound it again, probe
    // would read 2.
    style->at("@onProbe")->setValue("return 2");
    widget->parseBaseStyle(style);
    run("probe = w:onProbe(); counted = w.counted");
    EXPECT_EQ(global("probe"), "1");
    // nextValue gives ten times its call count, so 20 means one more evaluation in this
    // application.
    EXPECT_EQ(global("counted"), "20");
    EXPECT_EQ(global("evaluations"), "2");
}

// The reader goes over the node twice: first the "@" and "&" tags, then the ordinary properties. A
// bad property therefore leaves the Lua fields in place, while a Lua error comes before any
// property is applied.
TEST_F(UIBaseStyle, LuaFieldsExistBeforeAnyPropertyAndLuaErrorsEndTheNode)
{
    auto widget = makeStyled();
    expose("w", widget);
    // The failing property stands first: the fields after it were bound already.
    EXPECT_THROW(widget->parseBaseStyle(baseStyle({ { "x", "bad" }, { "&late", "'here'" } })), ZTMLException);
    run("late = w.late");
    EXPECT_EQ(global("late"), "here");

    EXPECT_THROW(widget->parseBaseStyle(baseStyle({ { "&broken", "1 +" }, { "text-draw-order", "3" } })), stdext::exception);
    EXPECT_THROW(widget->parseBaseStyle(baseStyle({ { "@bad", "end end" } })), stdext::exception);
    // The draw order stood after the broken expression and was valid, yet it was not reached.
    EXPECT_EQ(widget->getTextDrawOrder(), 0);
}

// The checks come in a fixed order: a parent must exist, it must use an anchor layout, the
// description must have the right form, and then the edge must be known. Each step below repairs
// the previous failure to get to the next one.
TEST_F(UIBaseStyle, AnchorErrors)
{
    auto orphan = makeStyled();
    EXPECT_THAT(styleError(*orphan, { { "anchors.top", "parent.top" } }), HasSubstr("cannot create anchor, there is no parent widget!"));
    // With the flag down the same node passes even without a parent, as its anchors are not looked
    // at.
    orphan->setFirstOnStyle(false);
    EXPECT_EQ(styleError(*orphan, { { "anchors.top", "parent.top" } }), "") << "later applications skip the anchors";

    auto parent = makeStyled();
    auto child = makeStyled();
    child->setParentDirectly(parent);
    EXPECT_THAT(styleError(*child, { { "anchors.top", "parent.top" } }), HasSubstr("cannot create anchor, the parent widget doesn't use anchor layout!"));

    parent->useAnchorLayout();
    // A target is exactly a widget and an edge joined by one dot. "parent" has too few parts and
    // "a.b.top" too many.
    EXPECT_THAT(styleError(*child, { { "anchors.top", "parent" } }), HasSubstr("invalid anchor description"));
    EXPECT_THAT(styleError(*child, { { "anchors.top", "a.b.top" } }), HasSubstr("invalid anchor description"));
    EXPECT_THAT(styleError(*child, { { "anchors.middle", "parent.top" } }), HasSubstr("invalid anchor edge"));
    // The word "none" and the fill and centerIn tags need no target edge, so a bare word is valid
    // here.
    EXPECT_EQ(styleError(*child, { { "anchors.top", "none" }, { "anchors.fill", "parent" }, { "anchors.centerIn", "parent" } }), "");
    child->unlink();
    parent->unlink();
}

// StyleProperties that end in setters of the widget's other parts: their effect shows through them.
TEST_F(UIBaseStyle, PropertiesReachTheWidgetSetters)
{
    // Order matters in this list. The margin shorthand sets the left side to 2 from the right one,
    // and margin-left then makes it automatic. The second padding has five values and is dropped
    // without an error, so the first one remains.
    auto widget = makeStyled();
    widget->parseBaseStyle(baseStyle({ { "border", "2 solid red" }, { "margin", "1 2 3" }, { "margin-left", " AUTO " },
        { "padding", "4 5 6 7" }, { "padding", "1 2 3 4 5" }, { "display", "Flex" }, { "justify-items", "center" },
        { "visibility", "Visible" }, { "events", "text-hover no-such-event" }, { "auto-focus", "first" } }));
    EXPECT_EQ(widget->getBorderTopWidth(), 2);
    EXPECT_EQ(widget->getBorderLeftWidth(), 2);
    EXPECT_EQ(widget->getMarginTop(), 1);
    EXPECT_EQ(widget->getMarginRight(), 2);
    EXPECT_EQ(widget->getMarginBottom(), 3);
    // An automatic side holds 0 and is marked by a flag of its own; the 2 from the shorthand is
    // gone.
    EXPECT_EQ(widget->getMarginLeft(), 0);
    EXPECT_TRUE(widget->isMarginLeftAuto());
    EXPECT_FALSE(widget->isMarginRightAuto());
    EXPECT_EQ(widget->getPaddingTop(), 4);
    EXPECT_EQ(widget->getPaddingRight(), 5);
    EXPECT_EQ(widget->getPaddingBottom(), 6);
    EXPECT_EQ(widget->getPaddingLeft(), 7);
    EXPECT_EQ(widget->getDisplay(), DisplayType::Flex);
    EXPECT_FALSE(widget->isVisible()) << "only the exact word shows the widget";
    EXPECT_TRUE(widget->hasEventListener(EVENT_TEXT_HOVER));
    // The unknown word in the events list is skipped, and the known one before it still takes
    // effect.
    EXPECT_FALSE(widget->hasEventListener(EVENT_TEXT_CLICK));
    EXPECT_EQ(widget->getAutoFocusPolicy(), Fw::AutoFocusFirst);

    auto parent = makeStyled();
    // Here the layout comes from a style property and not from useAnchorLayout, so the anchor
    // checks below run on what the reader created.
    parent->parseBaseStyle(baseStyle({ { "layout", "anchor" } }));
    ASSERT_NE(parent->getLayout(), nullptr);
    EXPECT_TRUE(parent->getLayout()->isUIAnchorLayout());

    // Edge names are the anchor layout's.
    auto child = makeStyled();
    child->setParentDirectly(parent);
    // The description has two parts and passes the form check, but its edge is unknown. The
    // message names the target edge, to tell it from a bad edge in the tag.
    EXPECT_THAT(styleError(*child, { { "anchors.top", "parent.middle" } }), HasSubstr("invalid anchor target edge"));
    EXPECT_EQ(styleError(*child, { { "anchors.top", "parent.bottom" } }), "");
    child->unlink();
    parent->unlink();
}
