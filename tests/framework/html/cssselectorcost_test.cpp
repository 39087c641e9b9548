#include <framework/html/cssselector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

// What selector queries cost, counted in the engine's steps (compounds tested, nodes passed),
// and that the engine's answers are those of matching by the definition, walk for walk.
namespace {

uint64_t stepsOf(const HtmlNodePtr& document, const std::string& selector)
{
    const uint64_t before = css::matchSteps();
    (void)HtmlNode::querySelectorAll(document, selector);
    return css::matchSteps() - before;
}

std::string repeated(std::string_view part, size_t times)
{
    std::string out;
    out.reserve(part.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// Paragraphs left open, closed by the next paragraph, rule or heading: they all end up side by
// side in one long list.
constexpr std::string_view kUnclosed = "<p>x<hr><p>y<img><h1>z</h1><p>w<br><h2>v</h2>";

// Documents of a given size: the parser keeps nesting within its depth bound, so the deep ones
// are a chain as deep as it goes over a long list of childless elements at the bottom.
struct Shape
{
    const char* name;
    std::function<std::string(size_t)> text;
};

const Shape kShapes[] = {
    // Nested divs that never close, then divs with an img each.
    { "nested divs", [](size_t n) { return repeated("<div>", n / 2) + repeated("<div><img>", n / 4); } },
    // Unclosed elements of mixed kinds: paragraphs, list items, cells and headings close some of
    // each other and nest in others.
    { "unclosed mixed elements", [](size_t n) { return repeated("<p>x<li>y<td>z<h1>w<span><img><dt>q<option>o<a href=x>l", n / 10); } },
    { "unclosed paragraphs", [](size_t n) { return repeated(kUnclosed, n / 8); } },
    // One long list of siblings with text and comments between them.
    { "flat list", [](size_t n) { return "<ul>" + repeated("<li class=a>t<!--c--><p>p<img>", n / 3) + "</ul>"; } },
    // Short chains side by side.
    { "chains", [](size_t n) { return repeated("<div><div><p><span><img></span></p></div></div>", n / 5); } },
};

// Every kind of step whose cost could multiply with nesting or scan more than it needs.
const char* const kCostlySelectors[] = {
    "div:has(div:has(div:has(span)))",
    "div:has(div:has(div:has(div:has(div:has(div:has(div:has(div:has(span))))))))",
    "div:has(> img)",
    ":has(> div > img)",
    ":has(> div img)",
    ":has(> p + img)",
    ":has(> li ~ img)",
    ":has(img)",
    ":has(+ img)",
    ":has(~ p)",
    "div:not(:has(span))",
    ":is(div:has(> span), p)",
    "div div div div img",
    "div > div > div span",
    "ul li + li",
    "h1 ~ p",
    "li ~ p ~ img",
    "p + img + li",
    ":focus-within",
    "img:nth-last-child(2)",
    "img:nth-last-of-type(1)",
    "li:last-of-type",
    "img:first-of-type",
    "p:last-child",
    ":only-child",
    "p:only-of-type",
    "div :empty",
    ":scope div > *",
};

TEST(CssSelectorCost, QueriesGrowWithTheDocumentNotFaster)
{
    for (const Shape& shape : kShapes) {
        const HtmlNodePtr small = parseHtml(shape.text(1000));
        const HtmlNodePtr large = parseHtml(shape.text(10000));
        for (const char* selector : kCostlySelectors) {
            const uint64_t smallSteps = stepsOf(small, selector);
            const uint64_t largeSteps = stepsOf(large, selector);
            // Ten times the document, at most about ten times the work (and never none on the
            // small one, or the ratio would prove nothing).
            ASSERT_GT(smallSteps, 0u) << shape.name << ": " << selector;
            ASSERT_LE(largeSteps, smallSteps * 12) << shape.name << ": " << selector;
        }
    }
}

TEST(CssSelectorCost, NestedHasStaysLinearAtEveryLevel)
{
    // Divs nested as deep as the parser builds, with the list at the bottom: each level of
    // ":has()" multiplied the work by the depth.
    const HtmlNodePtr small = parseHtml(repeated("<div>", 1000));
    const HtmlNodePtr large = parseHtml(repeated("<div>", 10000));
    std::string selector = "div:has(span)";
    for (int level = 2; level <= 8; ++level) {
        selector = "div:has(" + selector + ")";
        const uint64_t smallSteps = stepsOf(small, selector);
        ASSERT_LE(stepsOf(large, selector), smallSteps * 12) << level << " levels";
        // The whole query, not only its growth, stays within a few steps per node and level.
        ASSERT_LE(smallSteps, 1000u * 8 * static_cast<uint64_t>(level)) << level << " levels";
    }
}

TEST(CssSelectorCost, HasWithAChildCombinatorLooksAtTheChildrenOnly)
{
    // A hundred thousand nested divs: the chain the parser builds holds a long list at its end.
    const HtmlNodePtr document = parseHtml(repeated("<div>", 100000) + "<img>");
    const HtmlNodeList found = HtmlNode::querySelectorAll(document, "div:has(> img)");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front()->children.back()->tag, "img");
    EXPECT_LE(stepsOf(document, "div:has(> img)"), 100000u * 10);

    const HtmlNodePtr page = parseHtml("<div id=a><p id=b><img></p></div><div id=c><img></div>");
    const auto ids = [&](const char* selector) {
        std::set<std::string> out;
        for (const HtmlNodePtr& node : HtmlNode::querySelectorAll(page, selector))
            out.insert(node->getAttribute("id"));
        return out;
    };
    EXPECT_EQ(ids("div:has(> img)"), (std::set<std::string>{ "c" }));
    EXPECT_EQ(ids("div:has(> p > img)"), (std::set<std::string>{ "a" }));
    EXPECT_EQ(ids(":has(> p img)"), (std::set<std::string>{ "a" }));
    // Without the leading ">", any element below counts.
    EXPECT_EQ(ids("div:has(img)"), (std::set<std::string>{ "a", "c" }));
}

TEST(CssSelectorCost, SiblingCombinatorsOnALargePageOfUnclosedElements)
{
    // 420 KB of them: sibling combinators try each element against the ones before it.
    const std::string text = repeated(kUnclosed, 420 * 1024 / kUnclosed.size());
    const HtmlNodePtr page = parseHtml(text);
    size_t nodes = 0;
    for (std::vector<const HtmlNode*> stack{ page.get() }; !stack.empty();) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        ++nodes;
        for (const HtmlNodePtr& child : node->children)
            stack.push_back(child.get());
    }
    for (const char* selector : { "p + hr", "h1 ~ p", "hr ~ p ~ h2", "p + hr + p", "h1 ~ :last-child", "p:nth-last-of-type(2)" })
        EXPECT_LE(stepsOf(page, selector), nodes * 16) << selector;
}

// ---- the engine against matching by the definition ---------------------------------------------

// Matching as the selectors define it, with no memory: every ancestor and every earlier sibling
// is tried from every node, and ":has()" walks everything below. With an anchor, the leftmost
// compound must be a child of it (":has(> ...)").
class DefinitionMatcher
{
public:
    bool matches(const HtmlNode* node, const css::ComplexSelector& selector, size_t step, const HtmlNode* anchor = nullptr)
    {
        if (!node || step >= selector.size() || !matchesCompound(node, selector[step].compound))
            return false;
        if (step + 1 == selector.size())
            return !anchor || node->parent.lock().get() == anchor;
        const auto next = [&](const HtmlNode* at) { return matches(at, selector, step + 1, anchor); };
        switch (selector[step].combinator) {
        case css::Combinator::Descendant:
            for (const HtmlNode* at = parentOf(node); at; at = parentOf(at)) {
                if (next(at))
                    return true;
            }
            return false;
        case css::Combinator::Child:
            return next(parentOf(node));
        case css::Combinator::Adjacent: {
            const std::vector<const HtmlNode*> before = earlierElements(node);
            return !before.empty() && next(before.back());
        }
        case css::Combinator::Sibling:
            for (const HtmlNode* at : earlierElements(node)) {
                if (next(at))
                    return true;
            }
            return false;
        }
        return false;
    }

private:
    static const HtmlNode* parentOf(const HtmlNode* node) { return node->parent.lock().get(); }

    static std::vector<const HtmlNode*> earlierElements(const HtmlNode* node)
    {
        std::vector<const HtmlNode*> out;
        const HtmlNode* parent = parentOf(node);
        if (!parent)
            return out;
        for (const HtmlNodePtr& child : parent->children) {
            if (child.get() == node)
                break;
            if (child->type == HtmlNodeType::Element)
                out.push_back(child.get());
        }
        return out;
    }

    static void below(const HtmlNode* node, std::vector<const HtmlNode*>& out)
    {
        for (const HtmlNodePtr& child : node->children) {
            if (child->type == HtmlNodeType::Element) {
                out.push_back(child.get());
                below(child.get(), out);
            }
        }
    }

    bool matchesCompound(const HtmlNode* node, const css::CompoundSelector& compound)
    {
        // The pseudo-classes that look below the node are matched here; the others by the engine.
        const auto walksBelow = [](const std::string& pseudo) { return pseudo.starts_with("has(") || pseudo == "focus-within"; };
        css::CompoundSelector plain = compound;
        std::erase_if(plain.pseudoClasses, walksBelow);
        if (!css::matchCompound(node, plain))
            return false;
        std::vector<const HtmlNode*> descendants;
        below(node, descendants);
        for (const std::string& pseudo : compound.pseudoClasses) {
            if (pseudo == "focus-within") {
                if (!node->focused && std::none_of(descendants.begin(), descendants.end(), [](const HtmlNode* at) { return at->focused; }))
                    return false;
                continue;
            }
            if (!walksBelow(pseudo))
                continue;
            const css::ComplexSelector& inner = css::compileSelector(std::string_view(pseudo).substr(4, pseudo.size() - 5));
            const bool anchored = !inner.empty() && inner.back().combinator == css::Combinator::Child;
            if (std::none_of(descendants.begin(), descendants.end(), [&](const HtmlNode* at) { return matches(at, inner, 0, anchored ? node : nullptr); }))
                return false;
        }
        return true;
    }
};

// Small random documents: a few tags and classes, text and comments between elements, some
// nodes focused.
HtmlNodePtr randomDocument(std::mt19937& random)
{
    static const char* const tags[] = { "div", "p", "span", "img" };
    std::string html;
    int open = 0;
    const int elements = 4 + static_cast<int>(random() % 20);
    for (int i = 0; i < elements; ++i) {
        switch (random() % 6) {
        case 0:
            html += "t";
            break;
        case 1:
            html += "<!--c-->";
            break;
        default:
            break;
        }
        if (open > 0 && random() % 3 == 0) {
            html += "</x>"; // closes everything that is open
            open = 0;
        }
        const std::string tag = tags[random() % 4];
        html += "<" + tag + (random() % 3 == 0 ? " class=k" : "") + ">";
        if (tag != "img")
            ++open;
    }
    HtmlNodePtr document = parseHtml(html);
    for (const HtmlNodePtr& node : HtmlNode::querySelectorAll(document, "*"))
        node->focused = random() % 7 == 0;
    return document;
}

std::string randomSelector(std::mt19937& random, int depth)
{
    static const char* const compounds[] = { "div", "p", "span", "img", "*", ".k", "div.k" };
    static const char* const pseudos[] = { "", "", "", ":first-child", ":last-of-type", ":only-child", ":nth-last-child(2)", ":empty",
        ":focus-within", ":not(p)" };
    static const char* const combinators[] = { " ", " > ", " + ", " ~ " };
    std::string selector;
    const int steps = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < steps; ++i) {
        if (i > 0)
            selector += combinators[random() % 4];
        selector += compounds[random() % 7];
        selector += pseudos[random() % 10];
        if (depth < 2 && random() % 3 == 0) {
            static const char* const leading[] = { "", "", "> ", "+ ", "~ " };
            selector += ":has(" + std::string(leading[random() % 5]) + randomSelector(random, depth + 1) + ")";
        }
    }
    return selector;
}

TEST(CssSelectorCost, AnswersAreThoseOfMatchingByTheDefinition)
{
    std::mt19937 random(20240611);
    DefinitionMatcher definition;
    for (int round = 0; round < 300; ++round) {
        const HtmlNodePtr document = randomDocument(random);
        const HtmlNodeList elements = HtmlNode::querySelectorAll(document, "*");
        for (int query = 0; query < 10; ++query) {
            const std::string text = randomSelector(random, 0);
            const css::ComplexSelector& selector = css::compileSelector(text);
            std::set<const HtmlNode*> expected;
            for (const HtmlNodePtr& element : elements) {
                if (definition.matches(element.get(), selector, 0))
                    expected.insert(element.get());
            }
            std::set<const HtmlNode*> got;
            for (const HtmlNodePtr& node : HtmlNode::querySelectorAll(document, text))
                got.insert(node.get());
            ASSERT_EQ(got, expected) << text << " on " << document->toHtml();
        }
    }
}

}
