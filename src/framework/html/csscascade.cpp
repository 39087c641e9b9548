/*
 * Writes the declarations of a parsed sheet into the style groups of the matching nodes and
 * answers style queries from those groups. applyStyleSheet separates plain selectors from
 * state-bound ones, applyToMatches finds the nodes, and writeDeclaration stores a value if
 * mayReplace lets it, then hands inheritable ones to inheritDeclaration. Rules must come in source
 * order, because a later ordinary declaration replaces an earlier one. getStyle reads the result.
 */
#include "csscascade.h"

#include "cssselector.h"

#include <array>

namespace {

// Key of the group for values that depend on no state. State keys begin with "$", so they cannot
// clash with it.
const std::string kPlainState = "styles";

// Whether a declaration may replace an existing entry of the same state key and property.
bool mayReplace(const CssStyleValue& old, bool important, bool universal)
{
    if (!universal) {
        if (!old.important)
            return true;
        // After "* { color: red !important }", a plain "p { color: blue }" changes nothing, but "p
        // { color: blue !important }" wins.
        return old.universal && important;
    }
    if (old.universal)
        return !old.important || important;
    // Inherited entries are stored as not universal, so "* { color: red }" after "body { color:
    // blue }" leaves the inherited blue on the children of body.
    return important && !old.important;
}

void writeDeclaration(HtmlNode& node, const std::string& stateKey, const css::Declaration& declaration, bool universal, const std::string& htmlId)
{
    CssStyleGroup& group = node.styles[stateKey];
    const auto it = group.find(declaration.property);
    if (it != group.end() && !mayReplace(it->second, declaration.important, universal))
        return;
    group[declaration.property] = CssStyleValue{ declaration.value, std::string(), declaration.important, universal };
    HtmlNode::stylesChanged();
    // Reached only when the value was stored, so a declaration that lost never spreads. A "*" rule
    // selects the descendants itself and needs no passing down.
    if (!universal && isInheritedProperty(declaration.property))
        inheritDeclaration(htmlId, node, stateKey, declaration.property, declaration.value);
}

void applyToMatches(const HtmlNodePtr& root, const std::string& selectors, const std::vector<std::string>& stateKeys, const css::Rule& rule,
    const HtmlWidgetIdResolver& widgetIdOf)
{
    // Only the bare "*" counts, which is also what a selector such as ":hover" is reduced to.
    const bool universal = selectors == "*";
    for (const HtmlNodePtr& node : HtmlNode::querySelectorAll(root, selectors)) {
        if (node->stylesApplied)
            continue;
        const std::optional<std::string> htmlId = widgetIdOf(*node);
        if (!htmlId)
            continue;
        for (const std::string& key : stateKeys) {
            for (const css::Declaration& declaration : rule.declarations)
                writeDeclaration(*node, key, declaration, universal, *htmlId);
        }
    }
}

} // namespace

void css::applyStyleSheet(const HtmlNodeWeakPtr& rootRef, const StyleSheet& sheet, const HtmlWidgetIdResolver& widgetIdOf)
{
    const HtmlNodePtr root(rootRef);
    for (const Rule& rule : sheet.rules) {
        // Each selector of a list carries only its own states: in "a:hover, b" the declarations
        // go to "a" under the hover key and to "b" as plain values, as two rules would.
        std::string plain;
        for (size_t i = 0; i < rule.selectors.size(); ++i) {
            // A selector without an entry in the states list counts as plain, so a rule whose list
            // is shorter still applies.
            if (i < rule.states.size() && !rule.states[i].empty())
                continue;
            if (!plain.empty())
                plain += ',';
            plain += rule.selectors[i];
        }
        if (!plain.empty())
            applyToMatches(root, plain, { kPlainState }, rule, widgetIdOf);
        for (size_t i = 0; i < rule.selectors.size() && i < rule.states.size(); ++i) {
            if (rule.states[i].empty())
                continue;
            // "a:hover:not(:checked)" gives the keys "$hover" and "$!checked", and each one
            // receives all declarations of the rule.
            std::vector<std::string> keys;
            for (const StateCondition& condition : rule.states[i])
                keys.push_back((condition.negated ? "$!" : "$") + condition.state);
            applyToMatches(root, rule.selectors[i], keys, rule, widgetIdOf);
        }
    }
}

void inheritDeclaration(const std::string& source, HtmlNode& node, const std::string& stateKey, const std::string& property, const std::string& value)
{
    HtmlNode::stylesChanged();
    // Iterative: inheritance runs the whole depth of the tree.
    std::vector<HtmlNode*> pending{ &node };
    while (!pending.empty()) {
        HtmlNode* at = pending.back();
        pending.pop_back();
        // The starting node records the value here too, not just its descendants.
        if (at->type == HtmlNodeType::Element)
            at->inheritedStyles[stateKey][property] = value;
        for (const HtmlNodePtr& child : at->children) {
            CssStyleGroup& group = child->styles[stateKey];
            const auto it = group.find(property);
            // An important value or the child's own specific one ends the descent: the child is
            // not queued, so its whole subtree keeps what it has. Values inherited earlier and
            // ordinary "*" values are overwritten.
            if (it != group.end() && (it->second.important || (!it->second.universal && it->second.inheritedFrom.empty())))
                continue;
            // Stored as neither important nor universal, so a later rule that names the child
            // directly can still replace it.
            group[property] = CssStyleValue{ value, source, false, false };
            pending.push_back(child.get());
        }
    }
}

bool isInheritedProperty(std::string_view property)
{
    static const css::NameSet inherited{ "color", "cursor", "direction", "font", "font-family", "font-scale", "font-size", "font-style", "font-variant",
        "font-weight", "letter-spacing", "line-height", "text-align", "text-indent", "text-transform", "unicode-bidi",
        "white-space", "word-spacing", "writing-mode", "hyphens", "text-lang" };
    // The name is compared as written; the parser has already lowered names that come from a
    // sheet.
    if (property.starts_with('*'))
        property.remove_prefix(1);
    return inherited.contains(property);
}

bool HtmlNode::inheritsText() const
{
    // The generation is shared by all nodes, so a style change on one node makes the others look
    // their answer up again as well.
    if (m_inheritsTextGeneration != s_stylesGeneration) {
        m_inheritsText = getStyle("inherit-text") == "true";
        m_inheritsTextGeneration = s_stylesGeneration;
    }
    return m_inheritsText;
}

// Inline style comes first, even before important sheet values. The result refers to a string
// inside the node's maps, or to a shared empty one if nothing is set, so copy it before changing
// styles.
const std::string& HtmlNode::getStyle(std::string_view property) const
{
    static const std::string none;
    if (const auto it = inlineStyle.find(property); it != inlineStyle.end())
        return it->second;
    // The plain group answers before the state groups.
    if (const auto group = styles.find(kPlainState); group != styles.end()) {
        if (const auto it = group->second.find(property); it != group->second.end())
            return it->second.value;
    }
    // The first state group holding the property answers; whether its state currently applies is
    // not tested here.
    for (const auto& [key, group] : styles) {
        if (key == kPlainState)
            continue;
        if (const auto it = group.find(property); it != group.end())
            return it->second.value;
    }
    return none;
}
