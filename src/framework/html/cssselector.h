#pragma once

#include "htmlnode.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace css {

// Selectors with more compounds than this compile to the empty selector, which matches nothing;
// matching recurses once per compound.
inline constexpr size_t kMaxSelectorSteps = 64;

enum class AttributeOperator : int32_t
{
    Exists = 0,
    Equals = 1,
    Includes = 2,
    Prefix = 3,
    Suffix = 4,
    Substring = 5,
    DashMatch = 6,
};

struct AttributeSelector
{
    std::string name;
    std::string value;
    AttributeOperator op{ AttributeOperator::Exists };
};

struct CompoundSelector
{
    std::string tag;
    std::string id;
    std::vector<std::string> classes;
    std::vector<AttributeSelector> attributes;
    // Without the leading ":"; a functional one with its parenthesised argument.
    std::vector<std::string> pseudoClasses;
};

enum class Combinator : int32_t
{
    Descendant = 0,
    Child = 1,
    Adjacent = 2,
    Sibling = 3,
};

struct SelectorStep
{
    CompoundSelector compound;
    // How this step's node relates to the node of the next step (the compound written to its left).
    Combinator combinator{ Combinator::Descendant };
};

// Subject first: the rightmost compound is step 0. Empty matches nothing.
using ComplexSelector = std::vector<SelectorStep>;

std::vector<std::string> splitSelectorList(std::string_view text);
// Compiled once per distinct text; the reference stays valid for the life of the process.
const ComplexSelector& compileSelector(std::string_view text);

std::vector<std::string> tokenizeSelector(std::string_view text);
CompoundSelector parseCompound(std::string_view token);
ComplexSelector parseComplexSelector(std::string_view text);
bool isNodeSelector(const CompoundSelector& compound);

// Candidates for a selector in the subtree of `scope`: a superset of its matches there.
void collectCandidates(const HtmlNodePtr& scope, const ComplexSelector& selector, HtmlNodeList& out);
HtmlNodeList matchAll(const HtmlNodePtr& scope, const ComplexSelector& selector);

bool matchNode(const HtmlNode* node, const ComplexSelector& selector, size_t step = 0);
bool matchCompound(const HtmlNode* node, const CompoundSelector& compound);
bool matchPseudoClass(const HtmlNode* node, std::string_view text);
bool matchNth(int64_t position, std::string_view formula);

// Steps selector matching has taken on the calling thread: one per compound tested and per node
// passed in a walk. Tests bound the cost of a query with it.
uint64_t matchSteps();

// The node a query of the calling thread runs on (":scope"); null outside a query.
HtmlNode* queryScope();

// Sets the calling thread's query scope for its lifetime and restores the previous one after.
class QueryScopeGuard
{
public:
    explicit QueryScopeGuard(HtmlNode* scope);
    ~QueryScopeGuard();
    QueryScopeGuard(const QueryScopeGuard&) = delete;
    QueryScopeGuard& operator=(const QueryScopeGuard&) = delete;

private:
    HtmlNode* m_previous;
};

}
