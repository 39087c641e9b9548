#pragma once

#include <framework/core/hash.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace css {

// Deepest nesting of at-rule blocks that still yields rules; deeper blocks are dropped.
inline constexpr int kMaxAtRuleDepth = 16;
// Deepest nesting of functional pseudo-classes (":not(:is(...))") that selectors are reduced,
// collected and matched through; deeper arguments are treated as unrecognised.
inline constexpr int kMaxSelectorNesting = 16;

struct StateCondition
{
    std::string state;
    bool negated{ false };

    bool operator==(const StateCondition&) const = default;
};

struct Declaration
{
    std::string property;
    std::string value;
    bool important{ false };

    bool operator==(const Declaration&) const = default;
};

struct Rule
{
    // Base selectors (structure only), one per selector of the rule's list; "*" when empty.
    std::vector<std::string> selectors;
    // The interaction states each selector names, in the same order.
    std::vector<std::vector<StateCondition>> states;
    std::vector<Declaration> declarations;
    int32_t sequence{ 0 };
};

struct StyleSheet
{
    std::vector<Rule> rules;
};

namespace detail {

// The CSS name (letters, digits, "-" and "_") that starts at `pos`, which moves past it.
std::string_view readIdent(std::string_view text, size_t& pos);

// How deep a position lies in (), [] and {}; a closer without its opener counts as nothing.
struct Nesting
{
    int parens{ 0 }, brackets{ 0 }, braces{ 0 };

    void step(char c)
    {
        switch (c) {
        case '(':
            ++parens;
            break;
        case ')':
            parens = parens > 0 ? parens - 1 : 0;
            break;
        case '[':
            ++brackets;
            break;
        case ']':
            brackets = brackets > 0 ? brackets - 1 : 0;
            break;
        case '{':
            ++braces;
            break;
        case '}':
            braces = braces > 0 ? braces - 1 : 0;
            break;
        default:
            break;
        }
    }
    bool atTop() const { return parens == 0 && brackets == 0 && braces == 0; }
};

struct RawBlock
{
    std::string selectorText;
    std::string body;
    bool isAtRule{ false };
    std::string atPrelude;
};

}

using NameSet = std::unordered_set<std::string, stdext::string_hash, std::equal_to<>>;

// The interaction-state pseudo-classes that the widget system evaluates.
const NameSet& stateNames();

// Never fails; what cannot be used is skipped.
StyleSheet parse(std::string_view text);

std::string stripComments(std::string_view text);
std::vector<detail::RawBlock> splitBlocks(std::string_view text);
std::vector<std::string> splitRuleSelectors(std::string_view text);
void collectStates(std::string_view selector, bool negated, std::vector<StateCondition>& out);
std::string baseSelector(std::string_view selector);
std::string baseSelectorList(std::string_view selectors);
std::vector<Declaration> parseDeclarations(std::string_view body);
bool isNthPseudo(std::string_view name);
bool isStructuralPseudo(std::string_view name);

}
