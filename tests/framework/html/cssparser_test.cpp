/*
 * Checks the parser's output at each level: a sheet into blocks and rules, a body into
 * declarations, a selector into a structural base and its states. The table tests compare text,
 * with the describe overloads turning a result into one compact string, so a failing row shows the
 * whole difference. Other tests try extreme nesting, random characters and a full style sheet from
 * disk. Position matters throughout: a rule's sequence is its place in the sheet, and its states
 * are matched to its selectors by index.
 */
#include <framework/html/cssparser.h>

#include <gtest/gtest.h>

#include "htmltesthelpers.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// "prop=value" per declaration, "!" after an important one, joined with ";".
std::string describe(const std::vector<css::Declaration>& declarations)
{
    std::string out;
    for (const css::Declaration& d : declarations)
        out += (out.empty() ? "" : ";") + d.property + "=" + d.value + (d.important ? "!" : "");
    return out;
}

std::string describe(const std::vector<css::StateCondition>& states)
{
    std::string out;
    for (const css::StateCondition& s : states)
        out += (out.empty() ? "" : ",") + std::string(s.negated ? "!" : "") + s.state;
    return out;
}

// One line per rule: "sequence: base selectors joined with | [states per selector] {declarations}".
std::string describe(const css::StyleSheet& sheet)
{
    std::string out;
    for (const css::Rule& rule : sheet.rules) {
        out += std::to_string(rule.sequence) + ":";
        for (size_t i = 0; i < rule.selectors.size(); ++i)
            out += (i ? "|" : "") + rule.selectors[i];
        std::string states;
        for (const auto& s : rule.states)
            states += "[" + describe(s) + "]";
        // "a, b" gives "[][]", which is left out; "a:hover, b" gives "[hover][]", where the empty
        // pair keeps the place of b.
        if (states.find_first_not_of("[]") != std::string::npos)
            out += " " + states;
        out += " {" + describe(rule.declarations) + "}\n";
    }
    return out;
}

TEST(CssParser, SplitsSheetsIntoRules)
{
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { " \n\t", "" },
        { "/* only */ /* comments */", "" },
        { "a{color:red", "0:a {color=red}\n" },
        { "a,,b{x:1}", "0:a|b {x=1}\n" },
        { ",{x:1} a{y:2}", "0:a {y=2}\n" },
        { "@media screen{a{x:1}} b{y:2}", "0:a {x=1}\n1:b {y=2}\n" },
        { "@supports (x){@media y{a{x:1}}}", "0:a {x=1}\n" },
        { "@import url(x.css); @charset \"utf-8\"; a{}", "0:a {}\n" },
        { "@font-face{font-family:x;src:url(a)} a{}", "0:a {}\n" },
        { "@import never ending", "" },
        { "a:hover, b{color:red}", "0:a|b [hover][] {color=red}\n" },
        { "a:not(:focus){}", "0:a [!focus] {}\n" },
        { ":hover{}", "0:* [hover] {}\n" },
        { "p::before{}", "0:pbefore {}\n" },
        { "a{} /* b{} never closed", "0:a {}\n" },
        { "a{content:'}'} b{}", "0:a {content='}'}\n1:b {}\n" },
        { "a{x:\"\\\"}\"} b{}", "0:a {x=\"\\\"}\"}\n1:b {}\n" },
        { "a/**/b{x:1/**/2}", "0:ab {x=12}\n" },
        { "a{b{c:d}} e{f:g}", "0:a {}\n1:e {f=g}\n" },
        { "A > B:First-Child:HOVER , C{}", "0:A > B:first-child|C [hover][] {}\n" },
        { "garbage without braces", "" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(css::parse(text)), expected) << text;

    // At this level bodies stay raw: inner blocks aren't split and outer spaces are kept. The
    // selector keeps its trailing space too, whereas atPrelude loses it.
    const std::vector<css::detail::RawBlock> blocks = css::splitBlocks(" a { x } @media q { b{} } ");
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].selectorText, "a ");
    EXPECT_EQ(blocks[0].body, " x ");
    EXPECT_TRUE(blocks[1].isAtRule);
    EXPECT_EQ(blocks[1].atPrelude, "@media q");
    EXPECT_EQ(blocks[1].body, " b{} ");
}

TEST(CssParser, ReadsDeclarationsWithoutCuttingValues)
{
    // A ";" ends a declaration only outside quotes, parentheses and brackets, and the first ":"
    // splits it, so url(a:b) stays whole. Names are lowercased, values keep their case.
    // "!important" counts in either case but only without a gap; otherwise it stays in the value.
    // A piece without a name or colon is dropped, an empty value is kept.
    const std::pair<std::string, std::string> cases[] = {
        { "color: red; width:10px;", "color=red;width=10px" },
        { "COLOR: RED !IMPORTANT", "color=RED!" },
        { "color: red!important;", "color=red!" },
        { "color: red ! important", "color=red ! important" },
        { "background: url(a:b)", "background=url(a:b)" },
        { "background: url(data:image/png;base64,AAA); color: red", "background=url(data:image/png;base64,AAA);color=red" },
        { "content: \"!\"", "content=\"!\"" },
        { "content: \"!\" !important", "content=\"!\"!" },
        { "content: 'a!b' !important", "content='a!b'!" },
        { "content: ';'; x: y", "content=';';x=y" },
        { "content: \"a\\\";b\"; x: y", "content=\"a\\\";b\";x=y" },
        { "grid: [a;b] 1fr; x: y", "grid=[a;b] 1fr;x=y" },
        { ": red; color: blue", "color=blue" },
        { "junk; color: blue", "color=blue" },
        { "--main-Color: #fff", "main-color=#fff" },
        { "color:", "color=" },
        { "color: red; width", "color=red" },
        { "  ", "" },
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(describe(css::parseDeclarations(body)), expected) << body;
}

TEST(CssParser, SeparatesStructureFromStates)
{
    // State pseudo-classes go, structural ones stay. A function that held only states goes whole,
    // as in a:not(:hover), while a:is(:hover, .b , :focus) keeps .b. Quoted attribute values are
    // left alone, and a selector with nothing left becomes "*".
    const std::pair<std::string, std::string> bases[] = {
        { "a:hover", "a" },
        { "li:first-child:hover", "li:first-child" },
        { "a:not(:hover)", "a" },
        { "a:not(.x)", "a:not(.x)" },
        { "a:is(:hover, .b , :focus)", "a:is(.b)" },
        { ":hover", "*" },
        { "p::before", "pbefore" },
        { "a[title=':hover']", "a[title=':hover']" },
        { "a[x='a]b']:focus", "a[x='a]b']" },
        { "li:nth-child( 2n+1 )", "li:nth-child( 2n+1 )" },
        { "a:lang(en)", "a" },
        { "A:FIRST-CHILD", "A:first-child" },
        { "div > a:focus ~ b", "div > a ~ b" },
        { "a:", "a:" },
    };
    for (const auto& [selector, expected] : bases)
        EXPECT_EQ(css::baseSelector(selector), expected) << selector;
    // In a list, a member made of states alone drops out, where the same selector by itself gives
    // "*".
    EXPECT_EQ(css::baseSelectorList("a:hover, :focus ,b"), "a,b");

    // States come out lowercased and in source order. A nested :not stays negated, so
    // :not(:not(:hover)) gives !hover, and neither quoted text nor the argument of :lang counts as
    // a state.
    const std::pair<std::string, std::string> states[] = {
        { "a:hover", "hover" },
        { "a:HOVER:checked", "hover,checked" },
        { "a:not(:focus)", "!focus" },
        { "a:not(:not(:hover))", "!hover" },
        { ":is(:hover, :not(:disabled))", "hover,!disabled" },
        { "a[x=':hover']", "" },
        { "a:first-child::dragging", "dragging" },
        { "a:lang(hover)", "" },
    };
    for (const auto& [selector, expected] : states) {
        std::vector<css::StateCondition> out;
        css::collectStates(selector, false, out);
        EXPECT_EQ(describe(out), expected) << selector;
    }
}

TEST(CssParser, BoundsNestingAndSurvivesJunk)
{
    // The rule lies deeper than kMaxAtRuleDepth and is dropped, so the depth of the input does not
    // decide how deep the parser goes.
    std::string nested;
    for (int i = 0; i < 100'000; ++i)
        nested += "@media x{";
    nested += "a{x:1}";
    EXPECT_TRUE(css::parse(nested).rules.empty());
    std::string shallow;
    // Exactly kMaxAtRuleDepth levels are still allowed: the limit is inclusive.
    for (int i = 0; i < css::kMaxAtRuleDepth; ++i)
        shallow += "@media x{";
    EXPECT_EQ(css::parse(shallow + "a{x:1}").rules.size(), 1u);

    // The "{" opens the body although the parentheses never close, so one rule remains, with plain
    // "a" as its base.
    std::string pseudo = "a";
    for (int i = 0; i < 100'000; ++i)
        pseudo += ":not(";
    pseudo += ":hover{x:1}";
    const css::StyleSheet sheet = css::parse(pseudo);
    ASSERT_EQ(sheet.rules.size(), 1u);
    EXPECT_EQ(sheet.rules[0].selectors[0], "a");

    // Ten megabytes of CSS-looking noise, from a fixed seed.
    std::mt19937 random(20261214);
    const std::string alphabet = "abc-_#.:>+~*()[]{}@;,'\"!/\\= \n";
    std::string junk(10 * 1024 * 1024, ' ');
    // mt19937 gives the same numbers on every platform, while the library's distributions need
    // not, so its raw output is used.
    for (char& c : junk)
        c = alphabet[random() % alphabet.size()];
    const css::StyleSheet parsed = css::parse(junk);
    for (const css::Rule& rule : parsed.rules) {
        // The two vectors are parallel: states[i] belongs to selectors[i], and code that indexes
        // both, like the loop in the next test, depends on equal lengths.
        EXPECT_EQ(rule.selectors.size(), rule.states.size());
        for (const std::string& selector : rule.selectors)
            EXPECT_FALSE(selector.empty());
    }
}

TEST(CssParser, ParsesARealStyleSheet)
{
    const std::string css = readBootstrapCss();
    if (css.empty())
        GTEST_SKIP() << BOOTSTRAP_CSS << " is missing: install the Debian package libjs-bootstrap4";
    const css::StyleSheet sheet = css::parse(css);
    EXPECT_GT(sheet.rules.size(), 1000u);

    bool sawButton = false, sawHover = false;
    for (size_t i = 0; i < sheet.rules.size(); ++i) {
        const css::Rule& rule = sheet.rules[i];
        // No gaps are allowed, not even where rules come out of @media blocks.
        EXPECT_EQ(rule.sequence, static_cast<int32_t>(i));
        for (size_t s = 0; s < rule.selectors.size(); ++s) {
            // .btn and .btn:hover share this base, so states[s] has to tell them apart below.
            if (rule.selectors[s] != ".btn")
                continue;
            for (const css::Declaration& d : rule.declarations) {
                sawButton = sawButton || (rule.states[s].empty() && d.property == "display" && d.value == "inline-block");
                sawHover = sawHover || (describe(rule.states[s]) == "hover" && d.property == "text-decoration");
            }
        }
    }
    EXPECT_TRUE(sawButton);
    EXPECT_TRUE(sawHover);
}

}
