#pragma once

#include <framework/html/htmlnode.h>

#include <fstream>
#include <sstream>
#include <string>

// Compact picture of a subtree for table-driven checks: an element is its tag, then ="text"
// when it owns text, then its children in brackets; a text node is 'text', an expression
// {expr}, a comment <!--text-->, a declaration <!text>. Siblings are separated by spaces.
inline std::string dumpChildren(const HtmlNode& node);

inline std::string dumpNode(const HtmlNode& node)
{
    switch (node.type) {
    case HtmlNodeType::Text:
        return node.isExpression ? "{" + node.text + "}" : "'" + node.text + "'";
    case HtmlNodeType::Comment:
        return "<!--" + node.text + "-->";
    case HtmlNodeType::Declaration:
        return "<!" + node.text + ">";
    case HtmlNodeType::Element:
        break;
    }
    std::string out = node.tag;
    if (!node.text.empty())
        out += "=\"" + node.text + "\"";
    if (!node.children.empty())
        out += "[" + dumpChildren(node) + "]";
    return out;
}

inline std::string dumpChildren(const HtmlNode& node)
{
    std::string out;
    for (const HtmlNodePtr& child : node.children) {
        if (!out.empty())
            out += ' ';
        out += dumpNode(*child);
    }
    return out;
}

// Parent and sibling links of every node below `node` agree with the child lists.
inline bool linksConsistent(const HtmlNodePtr& node)
{
    std::vector<HtmlNodePtr> stack{ node };
    while (!stack.empty()) {
        const HtmlNodePtr at = stack.back();
        stack.pop_back();
        for (size_t i = 0; i < at->children.size(); ++i) {
            const HtmlNodePtr& child = at->children[i];
            if (child->parent.lock() != at)
                return false;
            if (child->previousSibling.lock() != (i > 0 ? at->children[i - 1] : nullptr))
                return false;
            if (child->nextSibling.lock() != (i + 1 < at->children.size() ? at->children[i + 1] : nullptr))
                return false;
            stack.push_back(child);
        }
    }
    return true;
}

// A real style sheet to parse: Debian's libjs-bootstrap4. Empty when the package is missing.
inline constexpr const char* BOOTSTRAP_CSS = "/usr/share/javascript/bootstrap4/css/bootstrap.css";

inline std::string readBootstrapCss()
{
    std::ifstream file(BOOTSTRAP_CSS);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
