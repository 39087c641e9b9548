/*
 * Checks how parsed style sheets end up as values on the nodes of an HTML tree. A test applies a
 * sheet to the fixture's document and reads the result back by element id, property and group:
 * "styles" holds unconditional values, while a state has a group such as "$hover" or "$!focus".
 * Applying adds to what earlier sheets left on the nodes, so a test that needs a clean slate
 * parses a new document first. One test uses a full style sheet from disk and is skipped if that
 * is absent.
 */
#include <framework/html/csscascade.h>

#include <gtest/gtest.h>

#include "htmltesthelpers.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Stands in for the widgets: every element has one whose HTML id is its "id" attribute,
// except elements marked "nowidget".
std::optional<std::string> widgetIdOf(const HtmlNode& node)
{
    if (node.hasAttribute("nowidget"))
        return std::nullopt;
    return "w-" + node.getAttribute("id");
}

class CssCascade : public ::testing::Test
{
protected:
    HtmlNodePtr doc = parseHtml(R"(<html id=h><body id=b>
        <div id=d class=box><p id=p>text <span id=s>x</span></p><em id=e nowidget>y</em></div>
        <a id=a href=x>link</a><b id=bb>b</b>
        </body></html>)");

    void apply(const std::string& css) { css::applyStyleSheet(doc, css::parse(css), widgetIdOf); }

    // Null when the group or the property is absent; the id itself must exist, as node is used
    // unchecked. The pointer leads into the node's own map, so don't keep it after doc is
    // replaced.
    const CssStyleValue* value(const std::string& id, const std::string& property, const std::string& key = "styles")
    {
        const HtmlNodePtr node = doc->findById(id);
        const auto group = node->styles.find(key);
        if (group == node->styles.end())
            return nullptr;
        const auto it = group->second.find(property);
        return it != group->second.end() ? &it->second : nullptr;
    }

    std::string plain(const std::string& id, const std::string& property, const std::string& key = "styles")
    {
        const CssStyleValue* v = value(id, property, key);
        return v ? v->value : "<none>";
    }
};

TEST_F(CssCascade, OrderImportanceAndTheUniversalRuleDecide)
{
    struct Case
    {
        const char* sheet;
        const char* width; // of #p
    };
    // Important beats plain, even from "*". Between two plain claims the later wins, unless just
    // one is universal, which then loses. Between two important ones the earlier stays, so #p does
    // not replace p, but a universal one yields to a specific one.
    const Case cases[] = {
        { "p{width:1} p{width:2}", "2" },
        { "#p{width:1} p{width:2}", "2" }, // no specificity: order alone
        { "p{width:1!important} p{width:2}", "1" },
        { "p{width:1!important} #p{width:2!important}", "1" },
        { "*{width:1} p{width:2}", "2" },
        { "p{width:2} *{width:1}", "2" },
        { "*{width:1!important} p{width:2}", "1" },
        { "p{width:2} *{width:1!important}", "1" },
        { "*{width:1!important} p{width:2!important}", "2" },
        { "*{width:1} *{width:2}", "2" },
        { "*{width:1!important} *{width:2}", "1" },
        { "*, *{width:1} p{width:2}", "2" },
        { "p{width:2} *, *{width:1}", "1" }, // a list of two universal selectors is not universal
    };
    for (const Case& c : cases) {
        // Needed per row: an important width left from one row would hold against the next.
        doc = parseHtml("<div><p id=p></p></div>");
        apply(c.sheet);
        EXPECT_EQ(plain("p", "width"), c.width) << c.sheet;
    }
}

TEST_F(CssCascade, LaterSheetsWinAmongEqualClaims)
{
    // height has two plain claims, so the second sheet's 2 wins; width keeps 1, since the flag
    // stored with the value outlasts the first sheet.
    apply("p{height:1;width:1!important}");
    apply("p{height:2;width:2}");
    EXPECT_EQ(plain("p", "height"), "2");
    EXPECT_EQ(plain("p", "width"), "1");
    EXPECT_TRUE(value("p", "width")->important);
}

TEST_F(CssCascade, StatesApplyOnlyToTheSelectorThatNamesThem)
{
    // Selectors in one list keep their own states: width goes to p under "$hover" but to a without
    // condition. The "!" in "$!focus" marks a state that must be absent.
    apply("p:hover, a {width:1} a:not(:focus) {height:2} :checked{top:3}");
    EXPECT_EQ(plain("p", "width", "$hover"), "1");
    EXPECT_EQ(plain("p", "width"), "<none>");
    EXPECT_EQ(plain("a", "width"), "1");
    EXPECT_EQ(plain("a", "width", "$hover"), "<none>");
    EXPECT_EQ(plain("a", "height", "$!focus"), "2");
    EXPECT_EQ(plain("a", "height"), "<none>");
    // A state alone selects every element and writes as the universal rule.
    EXPECT_EQ(plain("bb", "top", "$checked"), "3");
    EXPECT_TRUE(value("bb", "top", "$checked")->universal);
}

TEST_F(CssCascade, InheritablePropertiesPassDown)
{
    apply("div{color:red; width:5} span{color:blue}");
    EXPECT_EQ(plain("p", "color"), "red");
    // inheritedFrom names the widget the value came from, here that of d. An own value, like blue
    // on s, leaves it empty, and width isn't passed down at all.
    EXPECT_EQ(value("p", "color")->inheritedFrom, "w-d");
    EXPECT_FALSE(value("p", "color")->important);
    EXPECT_EQ(plain("s", "color"), "blue");
    EXPECT_EQ(value("s", "color")->inheritedFrom, "");
    EXPECT_EQ(plain("p", "width"), "<none>");
    EXPECT_EQ(doc->findById("d")->inheritedStyles["styles"]["color"], "red");
    // Text nodes carry inherited values too.
    EXPECT_EQ(doc->findById("p")->children.at(0)->styles["styles"]["color"].value, "red");

    // An own colour blocks the inherited one for its subtree, whichever comes first.
    doc = parseHtml("<div id=d><p id=p><span id=s></span></p></div>");
    apply("p{color:blue} div{color:red}");
    EXPECT_EQ(plain("p", "color"), "blue");
    EXPECT_EQ(plain("s", "color"), "blue");
    EXPECT_EQ(value("s", "color")->inheritedFrom, "w-p");

    // Universal colours do not pass down, and give way to inherited ones.
    doc = parseHtml("<div id=d><p id=p></p></div>");
    apply("*{color:green}");
    EXPECT_TRUE(doc->findById("d")->inheritedStyles.empty());
    EXPECT_EQ(value("p", "color")->inheritedFrom, "");
    EXPECT_TRUE(value("p", "color")->universal);
    apply("div{color:red}");
    EXPECT_EQ(plain("d", "color"), "red");
    EXPECT_EQ(plain("p", "color"), "red");
    EXPECT_EQ(value("p", "color")->inheritedFrom, "w-d");

    // Inheritance in a state group stays in that group.
    apply("div:hover{font-size:9}");
    EXPECT_EQ(plain("p", "font-size", "$hover"), "9");
    // One leading "*", the old star-hack prefix, is overlooked; with two the name no longer counts
    // as inheritable.
    EXPECT_TRUE(isInheritedProperty("*color"));
    EXPECT_FALSE(isInheritedProperty("**color"));
}

TEST_F(CssCascade, FinishedNodesAndNodesWithoutWidgetsAreLeftAlone)
{
    doc->findById("a")->stylesApplied = true;
    apply("a, em, b{width:1}");
    EXPECT_EQ(plain("a", "width"), "<none>");
    EXPECT_EQ(plain("e", "width"), "<none>");
    EXPECT_EQ(plain("bb", "width"), "1");
    EXPECT_TRUE(doc->styles.empty()); // the top node is never a result

    // The temporary is the only owner, so the tree is gone when this statement ends and the weak
    // pointer has expired by the time it is used.
    const HtmlNodeWeakPtr gone = parseHtml("<p></p>");
    EXPECT_THROW(css::applyStyleSheet(gone, css::parse("p{x:1}"), widgetIdOf), std::bad_weak_ptr);
}

TEST_F(CssCascade, GetStylePrefersInlineThenThePlainGroup)
{
    // top is 5 from the inline style over 6 in the plain group; height is 2 from the plain group
    // over 1 under hover; width exists only under hover and is still found, as 1.
    apply("p:hover{width:1; height:1} p{height:2}");
    const HtmlNodePtr p = doc->findById("p");
    p->inlineStyle["top"] = "5";
    p->styles["styles"]["top"] = CssStyleValue{ "6", "", false, false };
    EXPECT_EQ(p->getStyle("top"), "5");
    EXPECT_EQ(p->getStyle("height"), "2");
    EXPECT_EQ(p->getStyle("width"), "1");
    EXPECT_EQ(p->getStyle("left"), "");
}

TEST_F(CssCascade, AppliesARealStyleSheet)
{
    const std::string css = readBootstrapCss();
    if (css.empty())
        GTEST_SKIP() << BOOTSTRAP_CSS << " is missing: install the Debian package libjs-bootstrap4";
    doc = parseHtml("<html><body><div class=container><button id=go class='btn btn-primary'>Go</button><p id=p>t</p></div></body></html>");
    apply(css);
    EXPECT_EQ(plain("go", "display"), "inline-block");
    EXPECT_NE(value("go", "text-decoration", "$hover"), nullptr);
    EXPECT_FALSE(plain("p", "margin-bottom").empty());
}

}
