/*
 * Runs CSS selectors over small parsed HTML documents and compares the matched nodes with expected
 * ones. Most checks go through a table or short queries whose results are flattened into a sorted
 * string of ids, so one string comparison covers a whole result set. Further tests set node flags
 * by hand, query from an inner node, and stress long chains and deep nesting. The last two skip
 * documents altogether and call the selector compiler, the list splitter and the nth-formula
 * matcher directly.
 */
#include "htmltesthelpers.h"

#include <framework/html/cssselector.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The details here carry the expectations below. The comment and bare text between the items must
// not count in sibling or nth positions, l4 has no content at all for `:empty`, and d1 holds p,
// span, p so that position by type differs from position among siblings. Each element has an id,
// which sortedIds needs to report it.
constexpr const char* kDocument = R"(<html id=h>
<body id=body>
  <ul id=list class="menu main">
    <li id=l1 class=item>one</li>
    <!-- note -->
    <li id=l2 class="item sel" data-x="en-US" title="hello world">two</li>
    text
    <li id=l3 class=item aria-disabled=true><a id=a1 href="http://x/y.png">three</a></li>
    <li id=l4 class="item" checked></li>
  </ul>
  <p id=p1 class=sel>para <span id=s1>inner</span></p>
  <div id=d1><p id=p2></p><span id=s2></span><p id=p3></p></div>
</body>
</html>)";

// Ids of the results, sorted: the order of a query is candidate order, not document order.
std::string sortedIds(const HtmlNodeList& nodes)
{
    std::vector<std::string> ids;
    // Text nodes have no id, so they appear as their quoted text. An element without an id adds an
    // empty string, which sorts to the front and leaves no trace in the output, so such a match
    // would go unnoticed.
    for (const HtmlNodePtr& node : nodes)
        ids.push_back(node->type == HtmlNodeType::Text ? "'" + node->text + "'" : node->getAttribute("id"));
    std::sort(ids.begin(), ids.end());
    std::string out;
    for (const std::string& id : ids)
        out += (out.empty() ? "" : " ") + id;
    return out;
}

class CssSelectors : public ::testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so flags set on nodes in one test don't reach
    // another.
    HtmlNodePtr doc = parseHtml(kDocument);
    std::string query(std::string_view selectors) { return sortedIds(HtmlNode::querySelectorAll(doc, selectors)); }
};

TEST_F(CssSelectors, MatchesEveryKindOfSelector)
{
    // Less obvious rows: a missing attribute compares as empty, so `li[title='']` takes the items
    // without a title, while `[title~='']` matches nothing. `li:HOVER` and `li:lang(en)` keep
    // every li, because a pseudo-class that isn't recognised doesn't filter, and `@@` likewise
    // leaves no condition and returns every element. `-n + 2` gives 2 for n = 0 and 1 for n = 1,
    // hence l1 and l2. l3 is disabled through its aria-disabled attribute.
    const std::pair<const char*, const char*> cases[] = {
        { "li", "l1 l2 l3 l4" },
        { "LI", "l1 l2 l3 l4" },
        { "#l2", "l2" },
        { ".item.sel", "l2" },
        { "li.sel", "l2" },
        { ".sel", "l2 p1" },
        { "p.sel", "p1" },
        { ".nothing", "" },
        { "#missing", "" },
        { "ul > li", "l1 l2 l3 l4" },
        { "body > li", "" },
        { "ul li a", "a1" },
        { "body a", "a1" },
        { "html  >  body > ul a", "a1" },
        { "li + li", "l2 l3 l4" },
        { "#l1 + li", "l2" },
        { "#l1+li", "l2" },
        { "#l1 ~ li", "l2 l3 l4" },
        { "#l2 ~ #l1", "" },
        { "p ~ div > p + span", "s2" },
        { "[data-x]", "l2" },
        { "[data-x=en-US]", "l2" },
        { "[ data-x = 'en-US' ]", "l2" },
        { "[data-x|=en]", "l2" },
        { "[data-x|=en-]", "" },
        { "[title~=world]", "l2" },
        { "[title~=wor]", "" },
        { "[title~='']", "" },
        { "[href^=http]", "a1" },
        { "[href$='.png']", "a1" },
        { "[href*=\"x/y\"]", "a1" },
        { "li[title^='']", "l1 l2 l3 l4" },
        { "li[title='']", "l1 l3 l4" },
        { "li[title==x]", "l2" },
        { "li:first-child", "l1" },
        { "li:last-child", "l4" },
        { "li:nth-child(2)", "l2" },
        { "li:nth-child(odd)", "l1 l3" },
        { "li:nth-child(even)", "l2 l4" },
        { "li:nth-child(2n+1)", "l1 l3" },
        { "li:nth-child( -n + 2 )", "l1 l2" },
        { "li:nth-child(x)", "" },
        { "li:nth-child(2n+x)", "" },
        { "li:nth-last-child(1)", "l4" },
        { "li:nth-last-of-type(2)", "l3" },
        { "#d1 :nth-of-type(2)", "p3" },
        { "p:first-of-type", "p1 p2" },
        { "p:last-of-type", "p1 p3" },
        { "span:only-of-type", "s1 s2" },
        { "span:only-child", "s1" },
        { "p:empty", "p2 p3" },
        { "li:empty", "l4" },
        { "li:not(:first-child)", "l2 l3 l4" },
        { "li:not(.sel)", "l1 l3 l4" },
        { "li:not(ul > .sel)", "l1 l3 l4" },
        { "li:not(.sel, #l4)", "l1 l3" },
        { "li:is(.sel, #l3)", "l2 l3" },
        { "li:where(#l4)", "l4" },
        { "li:has(a)", "l3" },
        { "ul:has(> li.sel)", "list" },
        { "div:has(li)", "" },
        { "li:disabled", "l3" },
        { "li:enabled", "l1 l2 l4" },
        { "li:checked", "l4" },
        { "li:hover", "" },
        { "li:not(:hover)", "l1 l2 l3 l4" },
        { "li:HOVER", "l1 l2 l3 l4" },
        { "li:lang(en)", "l1 l2 l3 l4" },
        { "li:first-child.sel", "" },
        { "li:nth-child(2).sel", "l2" },
        { "li:not(:first-child)[title]", "l2" },
        { "li, .item, #l1", "l1 l2 l3 l4" },
        { "#s1 > :nodes", "'inner'" },
        { "p :all-node", "'inner' 'para ' s1" },
        { "span:nodes", "s1 s2" },
        { "", "" },
        { ",,", "" },
        { "> > +", "" },
        { "@@", "a1 body d1 h l1 l2 l3 l4 list p1 p2 p3 s1 s2" },
    };
    for (const auto& [selector, expected] : cases) {
        const std::string got = query(selector);
        EXPECT_EQ(got, expected) << selector;
    }
}

TEST_F(CssSelectors, StatesFollowTheNodeFlags)
{
    const HtmlNodePtr l2 = doc->findById("l2");
    l2->hovered = true;
    doc->findById("a1")->focused = true;
    doc->findById("l4")->active = true;
    EXPECT_EQ(query("li:hover"), "l2");
    EXPECT_EQ(query("li:not(:hover)"), "l1 l3 l4");
    EXPECT_EQ(query(":focus"), "a1");
    EXPECT_EQ(query(":focus-visible"), "a1");
    // l3 matches through its child a1, which holds the focus; plain `:focus` above reports a1
    // alone.
    EXPECT_EQ(query("li:focus-within"), "l3");
    EXPECT_EQ(query(":active"), "l4");
}

TEST_F(CssSelectors, QueriesRespectTheirScope)
{
    const HtmlNodePtr list = doc->findById("list");
    // The scope node is never a result; ancestors above it still satisfy combinators.
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, "ul")), "");
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, "*")), "a1 l1 l2 l3 l4");
    // body lies above the scope node, yet it still serves as the ancestor here.
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, "body li.sel")), "l2");
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, ":scope > li:last-child")), "l4");
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, ".sel")), "l2");
    EXPECT_EQ(sortedIds(HtmlNode::querySelectorAll(list, "#p1")), "");
    EXPECT_EQ(list->querySelector("p"), nullptr);
    EXPECT_EQ(list->querySelector("li:nth-child(3)"), doc->findById("l3"));
    // The scope is set only while a query runs; left behind, it would change what `:scope` means
    // to later matching.
    EXPECT_EQ(css::queryScope(), nullptr);

    // No id, class or tag in the subject: the candidates come from the walk, last child first.
    const HtmlNodePtr page = parseHtml("<html><head id=h></head><body id=b></body></html>");
    // Both head and body satisfy this selector, as `:first` doesn't narrow it, so getting body
    // pins the walk order.
    EXPECT_EQ(page->querySelector("html > :first"), page->findById("b"));
}

TEST_F(CssSelectors, LongDescendantChainsOverDeepTreesStayFast)
{
    // Without remembering failed (node, step) pairs this selector explores every way of
    // choosing eleven ancestors out of two hundred.
    std::string html;
    for (int i = 0; i < 200; ++i)
        html += "<div>";
    const HtmlNodePtr deep = parseHtml(html);
    EXPECT_TRUE(HtmlNode::querySelectorAll(deep, "p div div div div div div div div div div div").empty());
    // Twelve compounds need eleven div ancestors, so the outermost eleven of the 200 divs drop
    // out: 200 - 11 = 189.
    EXPECT_EQ(HtmlNode::querySelectorAll(deep, "div div div div div div div div div div div div").size(), 189u);

    // Nested functional pseudo-classes beyond the bound do not recurse without end.
    std::string nested = "div";
    for (int i = 0; i < 1000; ++i)
        nested += ":not(";
    nested += "p";
    for (int i = 0; i < 1000; ++i)
        nested += ")";
    EXPECT_NO_THROW(HtmlNode::querySelectorAll(deep, nested));
    std::string steps;
    for (int i = 0; i < 10000; ++i)
        steps += "div ";
    // The chain asks for 9,999 ancestors in a tree of 200 divs, so no node can match.
    EXPECT_TRUE(HtmlNode::querySelectorAll(deep, steps).empty());
}

TEST(CssSelectorParts, CompilesSelectorsRightToLeft)
{
    // Entry 0 is the rightmost compound, the one a result must match, and each entry's combinator
    // links it to the next entry, its left neighbour in the text. So `~` is stored with
    // `*:not(:hover)` and `>` with `li#x`.
    const css::ComplexSelector& selector = css::compileSelector("ul.menu > li#x[data-a^='b c' ] + A:first-child ~ *:not(:hover)");
    ASSERT_EQ(selector.size(), 4u);
    // The universal `*` is stored as an empty tag, meaning no tag condition.
    EXPECT_EQ(selector[0].compound.tag, "");
    EXPECT_EQ(selector[0].compound.pseudoClasses, (std::vector<std::string>{ "not(:hover)" }));
    EXPECT_EQ(selector[0].combinator, css::Combinator::Sibling);
    EXPECT_EQ(selector[1].compound.tag, "a");
    EXPECT_EQ(selector[1].combinator, css::Combinator::Adjacent);
    EXPECT_EQ(selector[2].compound.id, "x");
    ASSERT_EQ(selector[2].compound.attributes.size(), 1u);
    EXPECT_EQ(selector[2].compound.attributes[0].name, "data-a");
    EXPECT_EQ(selector[2].compound.attributes[0].value, "b c");
    EXPECT_EQ(selector[2].compound.attributes[0].op, css::AttributeOperator::Prefix);
    EXPECT_EQ(selector[2].combinator, css::Combinator::Child);
    EXPECT_EQ(selector[3].compound.classes, (std::vector<std::string>{ "menu" }));
    // Compiling the same text again must return the same object, not an equal copy, and the
    // reference taken earlier must still be valid.
    EXPECT_EQ(&css::compileSelector("ul.menu > li#x[data-a^='b c' ] + A:first-child ~ *:not(:hover)"), &selector);
    EXPECT_TRUE(css::compileSelector("  ").empty());
    // Commas inside parentheses, brackets or quotes don't split, and the pieces keep their
    // surrounding spaces.
    EXPECT_EQ(css::splitSelectorList("a, b:not(c,d) ,[x=','],"), (std::vector<std::string>{ "a", " b:not(c,d) ", "[x=',']" }));
}

TEST(CssSelectorParts, MatchesNthFormulas)
{
    struct Case
    {
        const char* formula;
        std::vector<int> matches; // among positions 1 to 8
    };
    // A position matches a formula when some n from 0 upwards yields it: `-2n+7` gives 7, 5, 3, 1,
    // and `3n` starts at 3 because positions start at 1. `0n+4` has a zero step and matches 4
    // alone. Text after a plain number is ignored (`3px`), but a bad step or offset matches
    // nothing, as does a number too large for a 32-bit int.
    const Case cases[] = {
        { "odd", { 1, 3, 5, 7 } },
        { "EVEN", { 2, 4, 6, 8 } },
        { "3", { 3 } },
        { "+3", { 3 } },
        { "3px", { 3 } },
        { "2n+1", { 1, 3, 5, 7 } },
        { "2N + 1", { 1, 3, 5, 7 } },
        { "-n+3", { 1, 2, 3 } },
        { "n", { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "3n", { 3, 6 } },
        { "0n+4", { 4 } },
        { "3n-2", { 1, 4, 7 } },
        { "-2n+7", { 1, 3, 5, 7 } },
        { "x", {} },
        { "n+x", {} },
        { "an+1", {} },
        { "", {} },
        { "99999999999", {} },
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        for (int position = 1; position <= 8; ++position) {
            if (css::matchNth(position, c.formula))
                got.push_back(position);
        }
        EXPECT_EQ(got, c.matches) << c.formula;
    }
}

}
