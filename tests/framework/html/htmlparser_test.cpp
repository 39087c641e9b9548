/*
 * Feeds HTML strings to the parser and checks the resulting node trees, mostly by comparing a
 * compact dump or the serialised text with an expected string. Further tests decode character
 * references, look nodes up by id, class and tag, and parse serialised output again to see that it
 * gives the same tree. The last ones use very deep or very large input, where the nesting bound
 * and walking without recursion matter. Each test builds its own trees, so their order is free.
 */
#include "htmltesthelpers.h"

#include <framework/html/cssselector.h>

#include <gtest/gtest.h>

namespace {

struct StructureCase
{
    const char* html;
    // Expected dump of the root's children: quotes hold a text node, square brackets hold
    // children, an equals sign gives the element's own text, and braces hold an expression.
    const char* tree;
};

TEST(HtmlParser, BuildsTheTreeByItsFixedRules)
{
    // Some rules are easy to miss. A div closes an open p, but a tr outside a table does not close
    // the td it stands in. Script and style elements move to the front of the root, keeping their
    // order. Their end tag must match in case, so an upper-case STYLE end tag is swallowed with
    // the rest of the input. A textarea joins its text around child elements: "a<b " and "d"
    // become "a<b d", with the i element as a child.
    const StructureCase cases[] = {
        { "", "" },
        { " \n\t ", "" },
        { "<p>a<p>b", "p['a'] p['b']" },
        { "<p>a<div>b</div>", "p['a'] div['b']" },
        { "<ul><li>a<li>b</ul>", "ul[li['a'] li['b']]" },
        { "<table><tr><td>1<td>2</td><tr><td>3</table>", "table[tr[td['1'] td['2']] tr[td['3']]]" },
        { "<tr><td>1<tr>", "tr[td['1' tr]]" },
        { "<dl><dt>a<dd>b<dt>c</dl>", "dl[dt['a'] dd['b'] dt['c']]" },
        { "<select><option>A<option>B</select>", "select[option=\"A\" option=\"B\"]" },
        { "<select><optgroup><option>A<optgroup><option>B</select>", "select[optgroup[option=\"A\"] optgroup[option=\"B\"]]" },
        { "<div><span>x</div>y", "div[span['x']] 'y'" },
        { "<div>x</section>y", "div['x'] 'y'" },
        { "<br>a<br/>b<img src=a.png>c<div/>d", "br 'a' br 'b' img 'c' div 'd'" },
        { "<P CLASS=x>t</P>", "p['t']" },
        { "a<!--x-->b", "'a' <!--x--> 'b'" },
        { "<!DOCTYPE html><p>", "<!DOCTYPE html> p" },
        { "<!-- never closed <p>", "<!-- never closed <p>-->" },
        { "<!doctype", "<!doctype>" },
        { "<p>a</p>\n  <p>b</p>", "p['a'] p['b']" },
        { "<p>a <b>b</b> c</p>", "p['a ' b['b'] ' c']" },
        { "<p>a<!--c--> </p>", "p['a' <!--c-->]" },
        { "<p>a <!--c-->b</p>", "p['a ' <!--c--> 'b']" },
        { "<div><script>var a = '<b>';</script></div>", "script=\"var a = '<b>';\" div" },
        { "<p>x</p><div><style>a{}</style><script>s</script></div>", "style=\"a{}\" script=\"s\" p['x'] div" },
        { "<style>a{}</STYLE><p>", "style=\"a{}</STYLE><p>\"" },
        { "<textarea>a&lt;b <i>c</i>d</textarea>", "textarea=\"a<b d\"[i['c']]" },
        { "<p>Hello {{ name }}!</p>", "p['Hello ' {name} '!']" },
        { "<p>{{ }}</p>", "p" },
        { "<p>a {{ b</p>", "p['a {{ b']" },
        { "<p>{{a}}{{b}}</p>", "p[{a} {b}]" },
        { "< b>x</>y", "['x'] 'y'" },
        { "<div><p>unclosed", "div[p['unclosed']]" },
        { "<a title=\"never closed>x", "a" },
    };
    for (const StructureCase& c : cases) {
        const HtmlNodePtr root = parseHtml(c.html);
        EXPECT_EQ(root->tag, "root");
        EXPECT_EQ(dumpChildren(*root), c.tree) << c.html;
        EXPECT_TRUE(linksConsistent(root)) << c.html;
    }
}

TEST(HtmlParser, ReadsAttributesQuotedUnquotedAndBare)
{
    const HtmlNodePtr root = parseHtml("<a href=x/y><p class='a  b' class=c><input Disabled VALUE=\"a&amp;b\" data-x='1\"2' data-y = z>");
    const HtmlNodePtr a = root->children.at(0);
    // A slash ends an unquoted value, so x/y gives href the value x and leaves y as a bare
    // attribute.
    EXPECT_EQ(a->getAttribute("href"), "x");
    EXPECT_TRUE(a->hasAttribute("y"));
    const HtmlNodePtr p = a->children.at(0);
    // With class given twice, the attribute keeps the last value while classes gathers the names
    // of both; the double space adds no empty name.
    EXPECT_EQ(p->getAttribute("class"), "c");
    EXPECT_EQ(p->classes, (std::vector<std::string>{ "a", "b", "c" }));
    const HtmlNodePtr input = p->children.at(0);
    EXPECT_TRUE(input->children.empty());
    EXPECT_EQ(input->attributes.size(), 4u);
    EXPECT_TRUE(input->hasAttribute("disabled"));
    EXPECT_EQ(input->getAttribute("disabled"), "");
    EXPECT_EQ(input->getAttribute("value"), "a&b");
    EXPECT_EQ(input->getAttribute("data-x"), "1\"2");
    EXPECT_EQ(input->getAttribute("data-y"), "z");

    // The indexes of the top node know what the parser made.
    const HtmlNodePtr doc = parseHtml("<div id=x class='u v'><span class=u></span><script id=s></script></div>");
    // The script was moved ahead of the div, so the div is child 1 although it comes first in the
    // source.
    EXPECT_EQ(doc->findById("x"), doc->children.at(1));
    EXPECT_EQ(doc->findById("s"), doc->children.at(0));
    EXPECT_EQ(doc->findByClass("u").size(), 2u);
    EXPECT_EQ(doc->findByTag("SPAN").size(), 1u);
    EXPECT_TRUE(doc->findByTag("root").empty());
}

TEST(HtmlParser, DecodesCharacterReferences)
{
    // Named nbsp becomes the single byte A0, whereas numeric references become UTF-8: 233 gives C3
    // A9. Digits are read up to the first character that does not fit, so 12ab yields 12, which is
    // 0C. Zero, negative, empty or missing numbers, values above 10FFFF, unknown names and
    // references without a semicolon stay as written.
    const std::pair<std::string, std::string> cases[] = {
        { "a &amp; b &lt;c&gt; &#65;&#x42; &nbsp;", "a & b <c> AB \xA0" },
        { "&quot;&apos;", "\"'" },
        { "&bogus; &#0; &amp", "&bogus; &#0; &amp" },
        { "&#12ab;", "\x0C" },
        { "&#X263A;&#x1F600;&#233;", "\xE2\x98\xBA\xF0\x9F\x98\x80\xC3\xA9" },
        { "&#x110000; &#99999999999; &#-5; &#;&;", "&#x110000; &#99999999999; &#-5; &#;&;" },
        { "& amp;", "& amp;" },
        { "&&amp;", "&&" },
        { "&#x0x41;", "A" },
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(decodeHtmlEntities(input), expected) << input;

    // A text full of "&" without ";" decodes in one pass; a quadratic scan would not finish.
    const std::string ampersands(2'000'000, '&');
    EXPECT_EQ(decodeHtmlEntities(ampersands), ampersands);
}

TEST(HtmlParser, SerialisesEscapedSoThatTheTextParsesBack)
{
    // The textarea holds an escaped end tag; written back unescaped, it would close the element
    // early on the second parse.
    const std::string source = "<p title=\"a&quot;b&lt;\">x &lt;y&gt; &amp;amp; <b>z</b>{{ a &lt; b }}</p>"
                               "<textarea>&lt;/textarea&gt;</textarea><br><!--c--><script>if (a < b) x();</script>";
    const HtmlNodePtr root = parseHtml(source);
    const std::string html = root->toHtml();
    EXPECT_EQ(html.find("<y>"), std::string::npos) << html;
    EXPECT_NE(html.find("if (a < b) x();"), std::string::npos) << html; // raw text stays raw
    EXPECT_NE(html.find("<br />"), std::string::npos) << html;
    const HtmlNodePtr again = parseHtml(html);
    // Trees are compared, not strings, because the serialiser normalises spelling: br gains a
    // slash and blanks inside double braces are dropped.
    EXPECT_EQ(dumpChildren(*again), dumpChildren(*root)) << html;
    EXPECT_EQ(again->querySelector("p")->getAttribute("title"), "a\"b<");

    // A node made by code: text that looks like markup stays text.
    const HtmlNodePtr div = HtmlNode::create();
    div->tag = "div";
    div->attributes["data-v"] = "\"><script>";
    const HtmlNodePtr text = HtmlNode::create();
    text->type = HtmlNodeType::Text;
    text->text = "<img src=x>";
    HtmlNode::appendChild(div, text);
    div->text = "own";
    // The element's own text is written after its children, so own follows the escaped image text.
    EXPECT_EQ(div->toHtml(), "<div data-v=\"&quot;&gt;&lt;script&gt;\">&lt;img src=x&gt;own</div>");

    const HtmlNodePtr empty = HtmlNode::create();
    empty->tag = "span";
    EXPECT_EQ(empty->toHtml(), "<span />");
    EXPECT_EQ(parseHtml("<p>Hello {{ name }}!</p>")->toHtml(), "<p>Hello {{name}}!</p>");
}

TEST(HtmlParser, BoundsNestingAndSurvivesHugeInput)
{
    constexpr size_t depth = 100'000;
    std::string html;
    for (size_t i = 0; i < depth; ++i)
        html += "<div>";
    html += "x";
    for (size_t i = 0; i < depth; ++i)
        html += "</div>";
    const HtmlNodePtr root = parseHtml(html);

    size_t levels = 0;
    // Counts the steps down the chain of first children, from the root to a node that has none.
    for (HtmlNodePtr at = root; !at->children.empty(); at = at->children.front())
        ++levels;
    EXPECT_EQ(levels, kMaxHtmlDepth);
    // Nothing is lost: every element exists and the text is kept.
    EXPECT_EQ(root->findByTag("div").size(), depth);
    EXPECT_EQ(root->getText(), "x");
    EXPECT_EQ(HtmlNode::querySelectorAll(root, "div div div span").size(), 0u);
    EXPECT_FALSE(root->toHtml().empty());

    // Unclosed start tags, stray "<" and ampersands in bulk.
    std::string junk;
    for (int i = 0; i < 200'000; ++i)
        junk += (i % 3 == 0) ? "<p class=a" : (i % 3 == 1) ? "<<&"
                                                           : "<li>t";
    const HtmlNodePtr messy = parseHtml(junk);
    EXPECT_FALSE(messy->children.empty());
}

// A document to be built stops being read at the first element that would open at the bound; up
// to there it reads as parseHtml reads it.
TEST(HtmlParser, ADocumentToBuildIsRefusedWhereItsNestingPassesTheBound)
{
    const auto nested = [](size_t depth, std::string_view inner) {
        std::string html;
        for (size_t i = 0; i < depth; ++i)
            html += "<div>";
        return html + std::string(inner);
    };
    // With this many divs open, a child lands exactly on level kMaxHtmlDepth. Text, br and img may
    // sit there, but a p or div would open and is refused, even if it is closed at once.
    const size_t deepest = kMaxHtmlDepth - 1;
    struct Case
    {
        std::string html;
        bool refused;
    };
    const Case cases[] = {
        { nested(deepest, "x"), false },
        // Elements that do not open may still sit at the bound.
        { nested(deepest, "<br><img src=a.png/><script>s()</script>y"), false },
        { nested(deepest, "<p>"), true },
        { nested(deepest, "<div></div>"), true },
        { nested(100'000, "x"), true },
    };
    for (const Case& c : cases) {
        const HtmlNodePtr root = parseHtmlWithinDepth(c.html);
        if (c.refused) {
            // Prints the size because the input itself can be hundreds of thousands of characters
            // long.
            EXPECT_EQ(root, nullptr) << c.html.size();
            continue;
        }
        ASSERT_NE(root, nullptr) << c.html.size();
        EXPECT_EQ(root->toHtml(), parseHtml(c.html)->toHtml());
    }
}

TEST(HtmlParser, DeepTreesMadeByCodeAreWalkedAndReleasedWithoutRecursion)
{
    // Linked by hand: the parser would bound the depth.
    const HtmlNodePtr root = HtmlNode::create();
    root->tag = "root";
    HtmlNodePtr at = root;
    for (int i = 0; i < 200'000; ++i) {
        const HtmlNodePtr child = HtmlNode::create();
        child->tag = "div";
        // Both directions must be set by hand: getRoot() and the selector match below climb
        // through parent, while getText() and toHtml() go down through children.
        child->parent = at;
        at->children.push_back(child);
        at = child;
    }
    const HtmlNodePtr text = HtmlNode::create();
    text->type = HtmlNodeType::Text;
    text->text = "deep";
    HtmlNode::appendChild(at, text);
    EXPECT_EQ(root->getText(), "deep");
    // Each div costs 5 characters for its start tag and 6 for its end tag, and the text adds 4, so
    // 2,200,004 in total; the root writes no tag of its own.
    EXPECT_EQ(root->toHtml().size(), 200'000 * (5 + 6) + 4);
    EXPECT_EQ(at->getRoot(), root);
    // The match starts at the deepest div and has to find root 200,000 levels up. When the test
    // ends, root is the last local released and the whole chain goes with it, which would exhaust
    // the stack if each node freed its children recursively.
    EXPECT_TRUE(css::matchNode(at.get(), css::compileSelector("root div div div")));
}

}
