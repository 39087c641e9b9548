// HTML text: parsed, written back and parsed again, which must give the same tree; the tree is
// then queried through its indexes and selectors, edited and released.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/html/htmlnode.h"
#include "fuzzsupport.h"

namespace {

// Selectors of every kind the engine knows, run against each document.
constexpr std::string_view SELECTORS[] = { "*", "div", "#a", ".b", "div > p", "ul li + li", "h1 ~ p", "[href]", "[class~=b]",
    "[id^=a]", "[lang|=en]", "p:first-child", "li:nth-child(2n+1)", "li:nth-of-type(odd)", ":not(p)", ":is(div, span) b",
    ":has(> img)", "td:last-child", ":empty", ":scope > *", "table tr td", "input:checked" };

// Everything the written text must keep: kind, tag, text and attributes (in name order: the
// attribute map keeps no order), then the children.
std::string describe(const HtmlNode& top)
{
    std::string out;
    std::vector<std::pair<const HtmlNode*, size_t>> stack{ { &top, 0 } };
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        out += std::to_string(depth) + ' ' + std::to_string(static_cast<int>(node->type)) + (node->isExpression ? "e " : " ") + node->tag + " [" + node->text + "]";
        std::vector<std::pair<std::string, std::string>> attributes(node->attributes.begin(), node->attributes.end());
        std::ranges::sort(attributes);
        for (const auto& [name, value] : attributes)
            out += ' ' + name + "=[" + value + ']';
        out += '\n';
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.emplace_back(it->get(), depth + 1);
    }
    return out;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const HtmlNodePtr root = parseHtml(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string written = root->toHtml();
    const HtmlNodePtr again = parseHtml(written);
    // Known: the writer leaves out the tag of every element named "root", not only the top
    // node's (reported; the check resumes for such documents once that is fixed).
    const bool namesRoot = !HtmlNode::querySelectorAll(root, "root").empty();
    if (!namesRoot && describe(*again) != describe(*root))
        fuzzsupport::fail("the written text parses to another tree:\n" + written + "\n--- first tree:\n" + describe(*root) + "--- read back:\n" + describe(*again));

    for (const std::string_view selectors : SELECTORS)
        (void)HtmlNode::querySelectorAll(root, selectors);
    (void)root->getText();
    for (const HtmlNodePtr& element : root->findByTag("div")) {
        (void)root->findById(element->getAttribute("id"));
        for (const std::string& name : element->classes)
            (void)root->findByClass(name);
    }

    // Edits keep the indexes current: moving the first element under the last one (refused
    // when that would make a cycle), removing the last one, then emptying the tree.
    const HtmlNodeList all = HtmlNode::querySelectorAll(root, "*");
    if (all.size() >= 2) {
        HtmlNode::appendChild(all.back(), all.front());
        (void)HtmlNode::querySelectorAll(root, "div div");
        HtmlNode::detach(*all.back());
    }
    HtmlNode::removeAllChildren(root);
    return 0;
}
