/*
 * Turns selector text into compiled steps and tests nodes of an HTML tree against them, one node
 * at a time or for whole queries. A query splits its list at top-level commas, takes each part
 * from a process-wide cache, gathers candidates for the rightmost compound from the root's indexes
 * or by a walk, and then checks each candidate from right to left. Functional pseudo-classes
 * re-enter the same matching from inside a compound. What is learnt on the way sits in a
 * per-thread context, so the tree, the node flags and the scope must stay unchanged while that
 * context is in use. The scope has to be set before candidates are gathered, because the indexes
 * are narrowed by it.
 */
#include "cssselector.h"

#include "cssparser.h"

#include <climits>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <absl/container/flat_hash_map.h>

#include "framework/core/stringutils.h"

namespace css {

namespace {

using detail::readIdent;
using stdext::lowered;

// Null while no scope guard is active: ":scope" then matches nothing, and inQueryScope() lets
// every node through.
thread_local HtmlNode* t_queryScope = nullptr;
// Depth of functional pseudo-classes being matched on this thread.
thread_local int t_pseudoNesting = 0;
// Work done on this thread, in nodes visited and compounds tried. It only grows, so the cost of
// one piece of work is the difference between two readings of matchSteps().
thread_local uint64_t t_matchSteps = 0;

using stdext::isWhiteSpace;

void countStep() { ++t_matchSteps; }

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// parseCompound() leaves the tag empty for "*" as well as for a compound without a type, so both
// spellings have to count as unrestricted.
bool anyTag(const std::string& tag) { return tag.empty() || tag == "*"; }

HtmlNode* parentOf(const HtmlNode* node)
{
    // The tree's owner keeps every ancestor alive while a query runs.
    return node->parent.lock().get();
}

bool isElement(const HtmlNode* node) { return node->type == HtmlNodeType::Element; }

// ---- what one query remembers ------------------------------------------------------------------

// Facts that hold while the tree, the node flags and the query scope stay as they are, that is for
// one query. Without them nested ":has()", chains of descendant or sibling combinators and the
// counting pseudo-classes redo the same walks from every node they are tried on, and a query's
// cost multiplies with the nesting instead of growing with the document.
enum class Fact : uint8_t
{
    AncestorChain, // the node or one of its ancestors matches from the step
    SiblingChain,  // the node or one of its earlier element siblings matches from the step
    HasBelow,      // an element below the node matches (":has()")
    HasSubtree,    // the node or an element below it matches (":has()")
    Relative,      // the node matches the step of a relative selector and the steps after it
    RelativeBelow, // an element below the node does so
    RelativeSubtree,
    RelativeFollowing, // the node or one of its later element siblings does so
    FocusBelow,        // an element below the node is focused
    FocusSubtree,
    InScope, // the node lies in the subtree of the query's scope
};

// Names one remembered answer. The selector is told apart by address, not by text, which works
// because compileSelector() hands out the same object for the same text. Facts without a selector
// put null or the scope node there instead.
struct FactKey
{
    const HtmlNode* node;
    const void* selector;
    uint32_t step;
    Fact fact;
    // How deeply nested the selector is matched: past the nesting bound pseudo-classes restrict
    // nothing, so the same selector may give another answer deeper down.
    uint8_t nesting;

    bool operator==(const FactKey&) const = default;
};

struct FactKeyHash
{
    size_t operator()(const FactKey& key) const noexcept
    {
        uint64_t h = reinterpret_cast<uintptr_t>(key.node) * 0x9E3779B97F4A7C15ULL;
        h ^= reinterpret_cast<uintptr_t>(key.selector) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        // The fact and the nesting each get a byte of their own below the step, so the three
        // cannot overlap; the step is widened first so that the shift loses none of its bits.
        h ^= (uint64_t{ key.step } << 16 | uint64_t{ static_cast<uint8_t>(key.fact) } << 8 | key.nesting) * 0xC2B2AE3D27D4EB4FULL;
        // Folds the high bits, where the multiplications leave most of the mixing, back into the
        // low ones.
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Element children of one parent, in total and by tag; the per-tag counts add up to the total.
// Text nodes are in neither.
struct ChildCounts
{
    int64_t elements{ 0 };
    HtmlStringMap<int64_t> perTag;
};

class MatchContext
{
public:
    // Hands back a copy of the answer, not a reference into the map: matching recurses and adds
    // facts, which may move the entries.
    std::optional<bool> find(const FactKey& key) const
    {
        const auto it = m_facts.find(key);
        return it == m_facts.end() ? std::nullopt : std::optional<bool>(it->second);
    }
    void remember(const FactKey& key, bool value) { m_facts[key] = value; }

    int64_t elementCount(const HtmlNode& parent) { return childCounts(parent).elements; }
    int64_t sameTagCount(const HtmlNode& parent, const std::string& tag)
    {
        const ChildCounts& counts = childCounts(parent);
        const auto it = counts.perTag.find(tag);
        return it == counts.perTag.end() ? 0 : it->second;
    }

private:
    // Counts a parent's children on the first request and answers later ones from the map. The
    // reference holds only until another parent is added, as a flat_hash_map moves its entries
    // when it grows, so both callers read from it at once.
    const ChildCounts& childCounts(const HtmlNode& parent)
    {
        const auto [it, added] = m_counts.try_emplace(&parent);
        if (added) {
            for (const HtmlNodePtr& child : parent.children) {
                countStep();
                if (!isElement(child.get()))
                    continue;
                ++it->second.elements;
                ++it->second.perTag[child->tag];
            }
        }
        return it->second;
    }

    absl::flat_hash_map<FactKey, bool, FactKeyHash> m_facts;
    absl::flat_hash_map<const HtmlNode*, ChildCounts> m_counts;
};

// Points at a context owned by a QueryContext or ContextScope further up this thread's stack, and
// is null when neither is alive.
thread_local MatchContext* t_context = nullptr;

// Needs a context in place. The entry points that lead here set up a ContextScope first, which is
// why the helpers in this namespace can call it without a check.
MatchContext& context() { return *t_context; }

// Gives matching called from outside a query a context for the length of the call.
class ContextScope
{
public:
    ContextScope()
    {
        // Only the outermost scope creates a context. One opened inside a query or inside another
        // scope leaves m_own empty and shares what is already known, so recursion through
        // pseudo-classes keeps its facts.
        if (!t_context) {
            m_own.emplace();
            t_context = &*m_own;
        }
    }
    ~ContextScope()
    {
        // Only the scope that installed the context takes it away; a nested one clearing it would
        // leave the outer matching with a null pointer.
        if (m_own)
            t_context = nullptr;
    }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    std::optional<MatchContext> m_own;
};

// A query starts afresh: what an earlier one learnt may no longer hold.
class QueryContext
{
public:
    // Replaces a context that is already there instead of sharing it, and puts it back at the end,
    // so a query run within another gets its own facts and the outer one keeps its own.
    QueryContext() :
        m_previous(std::exchange(t_context, &m_context))
    {
    }
    ~QueryContext() { t_context = m_previous; }
    QueryContext(const QueryContext&) = delete;
    QueryContext& operator=(const QueryContext&) = delete;

private:
    // Declared before m_previous, so it is already constructed when the exchange publishes its
    // address.
    MatchContext m_context;
    MatchContext* m_previous;
};

FactKey factKey(const void* selector, size_t step, Fact fact)
{
    // The node stays null here; the walks fill it in for each node they ask about. The current
    // nesting is taken at this moment, so the key has to be built at the depth where the matching
    // happens.
    return { nullptr, selector, static_cast<uint32_t>(step), fact, static_cast<uint8_t>(t_pseudoNesting) };
}

// Whether `first` or a node after it along the chain that `next` walks passes the test; every
// node passed learns the answer, so that later walks through it stop there.
template<typename Next, typename Test>
bool anyInChain(const HtmlNode* first, FactKey key, Next next, Test test)
{
    MatchContext& memo = context();
    // Nodes whose answer was unknown when the walk reached them. They all get the final result: if
    // the walk from a passes b and stops at a match on c, then a, b and c each have a match at or
    // after themselves.
    std::vector<const HtmlNode*> visited;
    bool found = false;
    for (const HtmlNode* at = first; at; at = next(at)) {
        countStep();
        key.node = at;
        // A known answer covers the rest of the chain from this node on, so it also settles the
        // nodes visited before it.
        if (const std::optional<bool> known = memo.find(key)) {
            found = *known;
            break;
        }
        visited.push_back(at);
        if (test(at)) {
            found = true;
            break;
        }
    }
    for (const HtmlNode* at : visited) {
        key.node = at;
        memo.remember(key, found);
    }
    return found;
}

// Whether an element below `anchor` passes the test, depth first over element children. Each
// subtree walked to its end learns that it holds none, and every node on the path to a hit that
// it holds one, so that the walks from all nodes of a tree together pass each node once.
template<typename Test>
bool anyElementBelow(const HtmlNode* anchor, FactKey below, Fact subtreeFact, Test test)
{
    MatchContext& memo = context();
    // The same question with the node itself included. The two need separate facts: a node that
    // passes while nothing under it does is true for the subtree and false for below.
    FactKey subtree = below;
    subtree.fact = subtreeFact;
    const auto learn = [&](const HtmlNode* node, bool hit, bool withSubtree) {
        below.node = node;
        memo.remember(below, hit);
        if (withSubtree) {
            subtree.node = node;
            memo.remember(subtree, hit);
        }
    };
    below.node = anchor;
    if (const std::optional<bool> known = memo.find(below))
        return *known;

    // A node whose children are being searched, and the index of the child to look at next. An
    // explicit stack keeps the depth of the tree from using up the call stack.
    struct Frame
    {
        const HtmlNode* node;
        size_t next;
    };
    // Take an anchor A with the children B and D, where B holds C and only D passes. C and then B
    // are left with nothing found, D is a hit, and A learns true. A later walk from B ends at its
    // first lookup.
    std::vector<Frame> stack{ { anchor, 0 } };
    while (!stack.empty()) {
        // This reference dies with the push_back further down, so the index is advanced before it
        // and the loop starts over right after it.
        Frame& frame = stack.back();
        if (frame.next == frame.node->children.size()) {
            // Its subtree holds no hit; it does not pass itself, or it would not have been entered.
            learn(frame.node, false, stack.size() > 1);
            stack.pop_back();
            continue;
        }
        const HtmlNode* child = frame.node->children[frame.next++].get();
        countStep();
        if (!isElement(child))
            continue;
        // Ask first for the answer that includes the child, then test the child itself, and only
        // then look below it.
        subtree.node = child;
        std::optional<bool> hit = memo.find(subtree);
        if (!hit && test(child)) {
            hit = true;
            memo.remember(subtree, true);
        }
        // The child itself has failed here, so its subtree holds a hit exactly when something
        // below it does. That is why the one answer can be stored as the other.
        if (!hit) {
            below.node = child;
            hit = memo.find(below);
            if (!hit) {
                stack.push_back({ child, 0 });
                continue;
            }
            memo.remember(subtree, *hit);
        }
        if (*hit) {
            // Every node on the stack is an ancestor of the hit. The anchor at index 0 learns only
            // the fact about what lies below it, as the test was never run on the anchor itself.
            for (size_t i = 0; i < stack.size(); ++i)
                learn(stack[i].node, true, i > 0);
            return true;
        }
    }
    return false;
}

// For the child combinator. It remembers nothing itself; matchRelative(), which its callers pass
// as the test, keeps the answer for each child.
template<typename Test>
bool anyElementChild(const HtmlNode* node, Test test)
{
    for (const HtmlNodePtr& child : node->children) {
        countStep();
        if (isElement(child.get()) && test(child.get()))
            return true;
    }
    return false;
}

// Through the sibling links: a step per node between the two, not a search of the parent's list.
const HtmlNode* elementSibling(const HtmlNode* node, HtmlNodeWeakPtr HtmlNode::*link)
{
    // A node without a parent has no siblings, whatever its links hold.
    if (!parentOf(node))
        return nullptr;
    // The member pointer picks the direction, so one loop serves both. Text and other non-element
    // nodes are stepped over, which lets "a + b" match across the whitespace between two tags.
    for (HtmlNodePtr at = (node->*link).lock(); at; at = (at.get()->*link).lock()) {
        countStep();
        if (isElement(at.get()))
            return at.get();
    }
    return nullptr;
}

const HtmlNode* previousElementSibling(const HtmlNode* node) { return elementSibling(node, &HtmlNode::previousSibling); }

const HtmlNode* nextElementSibling(const HtmlNode* node) { return elementSibling(node, &HtmlNode::nextSibling); }

// Fills the position caches of every element child of `parent` in one pass.
void computePositions(const HtmlNode& parent)
{
    // For the children p, text, div, p the element positions are 1, 2, 3 and the type positions 1,
    // 1, 2. Both start at 1, which leaves values below 1 to mean not computed yet.
    HtmlStringMap<int32_t> perTag;
    int32_t position = 0;
    for (const HtmlNodePtr& child : parent.children) {
        countStep();
        if (!isElement(child.get()))
            continue;
        child->elementIndex = ++position;
        child->typeIndex = ++perTag[child->tag];
    }
}

// One-based position among the parent's element children. A node without a parent counts as the
// first. The first request under a parent fills the cache of every sibling, so a query over n
// children makes one pass, not n.
int64_t elementPosition(HtmlNode* node)
{
    const HtmlNode* parent = parentOf(node);
    if (!parent)
        return 1;
    if (node->elementIndex < 1)
        computePositions(*parent);
    return node->elementIndex;
}

// As elementPosition(), but among the siblings with the same tag. The same pass fills both caches.
int64_t typePosition(HtmlNode* node)
{
    const HtmlNode* parent = parentOf(node);
    if (!parent)
        return 1;
    if (node->typeIndex < 1)
        computePositions(*parent);
    return node->typeIndex;
}

// An exact comparison: "True" or "yes" is not a true flag.
bool isTrueFlag(const std::string& value) { return value == "true" || value == "1"; }

// A decimal integer with an optional sign; what follows the digits is ignored.
bool readInteger(std::string_view text, int64_t& result)
{
    // "+7" gives 7, "-12px" gives -12, and "-" or "x3" fails for want of digits. On failure the
    // result is left untouched.
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        digits = true;
        // Stopping here keeps the 64-bit value from overflowing on long digit runs. The bound is
        // one above INT32_MAX because the sign is applied later and -2147483648 is still in range.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    // Catches the one value the bound in the loop lets through without a minus sign, 2147483648.
    if (!digits || value > INT32_MAX || value < INT32_MIN)
        return false;
    result = value;
    return true;
}

// The text between the prefix, which includes the opening parenthesis, and the final ")". For
// "nth-child(2n+1)" the prefix has 10 of the 15 characters, so 4 remain: "2n+1". The view points
// into the caller's text.
std::string_view functionArgument(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size() + 1 || !text.starts_with(prefix) || text.back() != ')')
        return {};
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

// The strict size comparison makes the ")" a character of its own after the prefix. "not()" passes
// and has an empty argument.
bool hasPrefixAndParen(std::string_view text, std::string_view prefix) { return text.size() > prefix.size() && text.starts_with(prefix) && text.back() == ')'; }

// Right to left from the subject, as the queries match.
bool matchFrom(const HtmlNode* node, const ComplexSelector& selector, size_t step)
{
    // A null node means the walk has run out of parents or siblings while steps were still left,
    // which is a failed match. An empty selector fails here too.
    if (!node || step >= selector.size())
        return false;
    if (!matchCompound(node, selector[step].compound))
        return false;
    if (step + 1 == selector.size())
        return true;
    // "a > b c" is stored as c, b, a. From c, any ancestor may serve as b, because c carries the
    // descendant combinator; b carries the child combinator, so only its direct parent may be a.
    const size_t next = step + 1;
    const auto matchesNext = [&selector, next](const HtmlNode* at) { return matchFrom(at, selector, next); };
    switch (selector[step].combinator) {
    case Combinator::Descendant:
        // The fact belongs to the chain that starts at the parent, not to this node, so all
        // children of one parent share it.
        return anyInChain(parentOf(node), factKey(&selector, next, Fact::AncestorChain), parentOf, matchesNext);
    case Combinator::Child:
        return matchFrom(parentOf(node), selector, next);
    case Combinator::Adjacent:
        return matchFrom(previousElementSibling(node), selector, next);
    case Combinator::Sibling:
        return anyInChain(previousElementSibling(node), factKey(&selector, next, Fact::SiblingChain), previousElementSibling, matchesNext);
    }
    return false;
}

// A relative selector (":has(> a b)") left to right: whether `node` matches the step and the
// steps written after it find their nodes below it or after it. Such a match never leaves the
// anchor's subtree, so it is looked for there, not from every node below.
bool matchRelative(const HtmlNode* node, const ComplexSelector& selector, size_t step)
{
    if (!node)
        return false;
    // Looked up before any work, since the same node can be reached from many anchors when
    // ":has()" is tried on a whole tree.
    FactKey key = factKey(&selector, step, Fact::Relative);
    key.node = node;
    if (const std::optional<bool> known = context().find(key))
        return *known;
    bool matches = matchCompound(node, selector[step].compound);
    // Step 0 is the rightmost compound, so the index runs down to it, the opposite way to
    // matchFrom(). At step 0 nothing is left to find and the compound alone decides.
    if (matches && step > 0) {
        const size_t next = step - 1;
        const auto matchesNext = [&selector, next](const HtmlNode* at) { return matchRelative(at, selector, next); };
        // The combinator of the step written after this one tells how its node relates to ours.
        switch (selector[next].combinator) {
        case Combinator::Descendant:
            matches = anyElementBelow(node, factKey(&selector, next, Fact::RelativeBelow), Fact::RelativeSubtree, matchesNext);
            break;
        case Combinator::Child:
            matches = anyElementChild(node, matchesNext);
            break;
        case Combinator::Adjacent:
            matches = matchRelative(nextElementSibling(node), selector, next);
            break;
        case Combinator::Sibling:
            matches = anyInChain(nextElementSibling(node), factKey(&selector, next, Fact::RelativeFollowing), nextElementSibling, matchesNext);
            break;
        }
    }
    // Failures are stored as well as hits; they are what spares the repeated searches.
    context().remember(key, matches);
    return matches;
}

bool matchHas(const HtmlNode* node, const ComplexSelector& inner)
{
    // "> x": the leftmost compound is a child of the node, and the rest lies below that child.
    if (inner.back().combinator == Combinator::Child) {
        // For ":has(> a b)" the selector is stored as b, a, with the leading ">" on a, the last
        // entry. Each element child is tried as a, and b is then looked for below that child.
        const size_t leftmost = inner.size() - 1;
        return anyElementChild(node, [&inner, leftmost](const HtmlNode* child) { return matchRelative(child, inner, leftmost); });
    }
    return anyElementBelow(node, factKey(&inner, 0, Fact::HasBelow), Fact::HasSubtree, [&inner](const HtmlNode* at) { return matchFrom(at, inner, 0); });
}

bool focusedBelow(const HtmlNode* node)
{
    // Focus does not depend on a selector, so the key has a null one, and all ":focus-within"
    // tests of a query share the same facts.
    return anyElementBelow(node, factKey(nullptr, 0, Fact::FocusBelow), Fact::FocusSubtree, [](const HtmlNode* at) { return at->focused; });
}

bool inQueryScope(const HtmlNode* node)
{
    if (!t_queryScope)
        return true;
    // The scope node takes the selector's place in the key, so answers for different scopes cannot
    // mix. The scope itself counts as inside.
    return anyInChain(node, factKey(t_queryScope, 0, Fact::InScope), parentOf, [](const HtmlNode* at) { return at == t_queryScope; });
}

// Visits children last to first, as the walk the queries' candidate order is defined by.
template<typename Visit>
void walkSubtree(const HtmlNodePtr& scope, Visit visit)
{
    // The scope is visited first. With the children a and c, where a holds b, the order is scope,
    // c, a, b: the children go onto the stack in document order and come off from its end.
    std::vector<HtmlNodePtr> stack{ scope };
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        countStep();
        stack.insert(stack.end(), node->children.begin(), node->children.end());
        visit(node);
    }
}

// Adds the indexed elements that lie in the query's scope and, if a tag is given, have that tag.
// The result counts the elements before the tag test, so zero means the index knows nothing here
// and the caller must look elsewhere.
size_t addIndexed(const HtmlNodeList& indexed, HtmlNodeList& out, const std::string* tag)
{
    size_t found = 0;
    for (const HtmlNodePtr& node : indexed) {
        countStep();
        if (!isElement(node.get()) || !inQueryScope(node.get()))
            continue;
        // With the tag "li" and two div elements in the index, the result is 2 while nothing is
        // added. The caller then knows that no match exists and saves itself the walk.
        ++found;
        if (!tag || node->tag == *tag)
            out.push_back(node);
    }
    return found;
}

// Tracks how deep functional pseudo-classes nest while they are matched.
struct NestingGuard
{
    // Undone in the destructor because matching returns from many places while the guard is alive.
    NestingGuard() { ++t_pseudoNesting; }
    ~NestingGuard() { --t_pseudoNesting; }
};

} // namespace

HtmlNode* queryScope() { return t_queryScope; }

// Guards nest like the queries that own them: each puts back the scope it found, so they have to
// be destroyed in reverse order of creation.
QueryScopeGuard::QueryScopeGuard(HtmlNode* scope) :
    m_previous(t_queryScope)
{
    t_queryScope = scope;
}

QueryScopeGuard::~QueryScopeGuard() { t_queryScope = m_previous; }

// Splits at commas outside brackets: ":is(a,b), c" gives ":is(a,b)" and " c". Spaces are kept,
// since the tokenizer drops them later, and empty pieces such as the middle of "a,,b" are left
// out.
std::vector<std::string> splitSelectorList(std::string_view text)
{
    std::vector<std::string> parts;
    detail::Nesting nesting;
    size_t start = 0;
    // Runs one position past the end, so that the last part, which has no comma after it, is
    // stored by the same code.
    for (size_t pos = 0; pos <= text.size(); ++pos) {
        if (pos < text.size()) {
            const char c = text[pos];
            nesting.step(c);
            if (c != ',' || !nesting.atTop())
                continue;
        }
        if (pos > start)
            parts.emplace_back(text.substr(start, pos - start));
        start = pos + 1;
    }
    return parts;
}

// Cuts a selector into compounds and combinators: "ul>li.a b" gives "ul", ">", "li.a", "b". A
// descendant combinator has no token; two compounds in a row imply it.
std::vector<std::string> tokenizeSelector(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    detail::Nesting nesting;
    const auto finish = [&] {
        if (!current.empty())
            tokens.push_back(std::move(current));
        // A moved-from string has an unspecified value, so it is cleared before the next token
        // starts.
        current.clear();
    };
    for (const char c : text) {
        // Only outside brackets do these characters separate. "li:nth-child(2n + 1)" and
        // "[rel~=x]" each stay in one piece despite the space, "+" and "~" in them.
        if (nesting.atTop()) {
            if (c == '+' || c == '>' || c == '~') {
                finish();
                tokens.emplace_back(1, c);
                continue;
            }
            if (isWhiteSpace(c)) {
                finish();
                continue;
            }
        }
        nesting.step(c);
        current += c;
    }
    finish();
    return tokens;
}

// Reads one compound from left to right. Every round takes at least one character, so odd input is
// skipped instead of stalling the loop. Tag and attribute names are lowered, while classes and ids
// keep their case.
CompoundSelector parseCompound(std::string_view token)
{
    CompoundSelector compound;
    size_t pos = 0;
    if (pos < token.size() && token[pos] == '*')
        ++pos;
    else if (pos < token.size() && isLetter(token[pos]))
        compound.tag = lowered(readIdent(token, pos));

    const auto skipSpace = [&] {
        while (pos < token.size() && isWhiteSpace(token[pos]))
            ++pos;
    };
    while (pos < token.size()) {
        const char c = token[pos++];
        if (c == '.') {
            const std::string_view name = readIdent(token, pos);
            if (!name.empty())
                compound.classes.emplace_back(name);
        } else if (c == '#') {
            // With several ids in one compound the last one stands.
            compound.id = std::string(readIdent(token, pos));
        } else if (c == '[') {
            AttributeSelector attribute;
            skipSpace();
            // The name runs up to whitespace, the closing bracket or any character that may begin
            // an operator.
            const size_t nameStart = pos;
            while (pos < token.size() && !isWhiteSpace(token[pos]) && std::string_view("]=~^$*|").find(token[pos]) == std::string_view::npos)
                ++pos;
            attribute.name = lowered(token.substr(nameStart, pos - nameStart));
            skipSpace();
            if (pos < token.size() && std::string_view("=~^$*|").find(token[pos]) != std::string_view::npos) {
                // Two-character operators are tried before the single "=", so "==" ends up in the
                // switch and not as an equality with a value starting with "=".
                if (pos + 1 < token.size() && token[pos + 1] == '=') {
                    switch (token[pos]) {
                    case '~':
                        attribute.op = AttributeOperator::Includes;
                        break;
                    case '^':
                        attribute.op = AttributeOperator::Prefix;
                        break;
                    case '$':
                        attribute.op = AttributeOperator::Suffix;
                        break;
                    case '*':
                        attribute.op = AttributeOperator::Substring;
                        break;
                    case '|':
                        attribute.op = AttributeOperator::DashMatch;
                        break;
                    default:
                        // Only the presence of the attribute is tested then, and the value read
                        // below plays no part.
                        attribute.op = AttributeOperator::Exists;
                        break; // "=="
                    }
                    pos += 2;
                } else if (token[pos] == '=') {
                    attribute.op = AttributeOperator::Equals;
                    ++pos;
                }
            }
            skipSpace();
            if (pos < token.size() && (token[pos] == '"' || token[pos] == '\'')) {
                const char quote = token[pos++];
                const size_t end = token.find(quote, pos);
                // Inside quotes a "]" belongs to the value. Without a closing quote the value
                // takes the rest of the token.
                attribute.value = std::string(token.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
                pos = end == std::string_view::npos ? token.size() : end + 1;
            } else {
                // The minimum turns a missing "]" into the end of the token, as find() then
                // returns npos.
                const size_t end = std::min(token.find(']', pos), token.size());
                std::string_view value = token.substr(pos, end - pos);
                while (!value.empty() && isWhiteSpace(value.back()))
                    value.remove_suffix(1);
                attribute.value = std::string(value);
                pos = end;
            }
            const size_t close = token.find(']', pos);
            // Whatever stands between the value and the bracket is skipped.
            pos = close == std::string_view::npos ? token.size() : close + 1;
            compound.attributes.push_back(std::move(attribute));
        } else if (c == ':') {
            // The name, and a parenthesised argument right after it; what follows (a class, an
            // attribute, another pseudo-class) belongs to the compound again.
            const size_t start = pos;
            // Stored without the colon. For "::before" the first colon is followed by no name and
            // adds nothing; the second one adds "before".
            readIdent(token, pos);
            if (pos < token.size() && token[pos] == '(') {
                // Counting the depth finds the parenthesis that closes this pseudo-class: for
                // ":not(:is(.a)).b" the argument ends at the second ")" and ".b" is read as a
                // class.
                int depth = 0;
                for (; pos < token.size(); ++pos) {
                    if (token[pos] == '(')
                        ++depth;
                    else if (token[pos] == ')' && --depth == 0) {
                        ++pos;
                        break;
                    }
                }
            }
            if (pos > start)
                compound.pseudoClasses.emplace_back(token.substr(start, pos - start));
        }
    }
    return compound;
}

// Builds the steps in reading order and reverses them, so that index 0 is the subject. A selector
// with too many compounds comes back empty, which the callers treat as matching nothing.
ComplexSelector parseComplexSelector(std::string_view text)
{
    ComplexSelector selector;
    char pending = ' ';
    for (const std::string& token : tokenizeSelector(text)) {
        if (token == ">" || token == "+" || token == "~") {
            // A combinator before the first compound is kept as well. After the reversal it sits
            // on the last step, where matchHas() looks for it.
            pending = token[0];
            continue;
        }
        if (selector.size() == kMaxSelectorSteps)
            return {};
        SelectorStep step;
        step.compound = parseCompound(token);
        step.combinator = pending == '>' ? Combinator::Child : pending == '+' ? Combinator::Adjacent
            : pending == '~'                                                  ? Combinator::Sibling
                                                                              : Combinator::Descendant;
        selector.push_back(std::move(step));
        // Back to the descendant combinator, or the next compound would inherit this one's.
        pending = ' ';
    }
    // Each compound carries the combinator written to its left, which after the reversal is
    // its relation to the next step.
    std::reverse(selector.begin(), selector.end());
    return selector;
}

// Whether the compound asks for text nodes too. Both the choice of candidates and matchCompound()
// depend on it, so the two accept the same names.
bool isNodeSelector(const CompoundSelector& compound)
{
    for (const std::string& pseudo : compound.pseudoClasses) {
        if (pseudo == "node-all" || pseudo == "all-node" || pseudo == "nodes")
            return true;
    }
    return false;
}

// Returns the compiled form, parsing each text once per process. The entries are neither changed
// nor erased, so the reference may be used after the lock is released, and its address can serve
// as the selector's identity in fact keys.
const ComplexSelector& compileSelector(std::string_view text)
{
    static std::mutex mutex;
    static HtmlStringMap<ComplexSelector> cache;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = cache.find(text); it != cache.end())
            return it->second;
    }
    // Parsed without the lock, so two threads may compile the same text at once. try_emplace()
    // keeps the entry that came first and drops the other, and both threads get the same object.
    ComplexSelector compiled = parseComplexSelector(text);
    const std::lock_guard lock(mutex);
    // Elements of an unordered map keep their address when it grows.
    return cache.try_emplace(std::string(text), std::move(compiled)).first->second;
}

// Whether a one-based position fits "odd", "even", a plain number or "an+b". Spaces are removed
// and letters lowered first, so "2N + 1" reads as "2n+1". A formula that cannot be read matches no
// position.
bool matchNth(int64_t position, std::string_view formula)
{
    std::string text;
    for (const char c : formula) {
        if (!isWhiteSpace(c))
            text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The keywords come before the search for "n": "even" contains one and would be taken for a
    // formula with the unreadable factor "eve".
    if (text == "odd")
        return position % 2 != 0;
    if (text == "even")
        return position % 2 == 0;
    const size_t n = text.find('n');
    if (n == std::string::npos) {
        int64_t value = 0;
        return readInteger(text, value) && value == position;
    }
    const std::string_view aPart = std::string_view(text).substr(0, n);
    const std::string_view bPart = std::string_view(text).substr(n + 1);
    int64_t a = 0, b = 0;
    // A bare sign or nothing before the "n" stands for a factor of one: "n+2", "+n+2" and "-n+2".
    if (aPart.empty() || aPart == "+")
        a = 1;
    else if (aPart == "-")
        a = -1;
    else if (!readInteger(aPart, a))
        return false;
    if (!bPart.empty() && !readInteger(bPart, b))
        return false;
    // "0n+3" means position 3 alone, and the remainder below must not divide by zero.
    if (a == 0)
        return position == b;
    // The position fits if some whole n >= 0 gives a*n+b. For "2n+1" and position 5 the difference
    // is 4, so n is 2. For "-n+3", position 2 gives -1 / -1 = 1 and fits, while position 4 gives 1
    // / -1 = -1 and does not.
    const int64_t delta = position - b;
    return delta % a == 0 && delta / a >= 0;
}

// Takes the pseudo-class without its colon. A name it does not recognise returns true, so it does
// not restrict the compound.
bool matchPseudoClass(const HtmlNode* node, std::string_view text)
{
    // Callable from outside a query, and the counts and walks below need a context. Within a query
    // this shares the one in place.
    const ContextScope scope;
    auto* mutableNode = const_cast<HtmlNode*>(node); // position caches only
    const HtmlNode* parent = parentOf(node);

    if (text == "node-all" || text == "all-node" || text == "nodes")
        return true;
    if (text == "hover")
        return node->hovered;
    if (text == "focus")
        return node->focused;
    if (text == "active")
        return node->active;
    if (text == "focus-visible")
        return node->focused;
    if (text == "focus-within")
        return node->focused || focusedBelow(node);
    if (text == "disabled")
        return node->hasAttribute("disabled") || isTrueFlag(node->getAttribute("aria-disabled"));
    if (text == "enabled")
        return !node->hasAttribute("disabled") && !isTrueFlag(node->getAttribute("aria-disabled"));
    if (text == "checked")
        return isTrueFlag(node->getAttribute("aria-checked")) || node->hasAttribute("checked");
    if (text == "root")
        return !parent;
    if (text == "scope")
        return t_queryScope && t_queryScope == node;
    // Positions come from the node's caches and counts from the query's: one pass over a
    // parent's children serves all of them.
    if (text == "first-child")
        return parent && elementPosition(mutableNode) == 1;
    if (text == "last-child")
        return parent && elementPosition(mutableNode) == context().elementCount(*parent);
    if (text == "only-child")
        return parent && context().elementCount(*parent) == 1;
    if (text == "only-of-type")
        return parent && context().sameTagCount(*parent, node->tag) == 1;
    // Text counts as content even when it is only whitespace. Nodes that are neither elements nor
    // text do not.
    if (text == "empty") {
        for (const HtmlNodePtr& child : node->children) {
            countStep();
            if (isElement(child.get()) || (child->type == HtmlNodeType::Text && !child->text.empty()))
                return false;
        }
        return true;
    }
    if (hasPrefixAndParen(text, "nth-child("))
        return matchNth(elementPosition(mutableNode), functionArgument(text, "nth-child("));
    if (hasPrefixAndParen(text, "nth-last-child(")) {
        // Counted from the end: of 5 elements the one at position 4 is second to last, 5 - 4 + 1 =
        // 2. A node without a parent is first from either side.
        const int64_t position = parent ? context().elementCount(*parent) - elementPosition(mutableNode) + 1 : 1;
        return matchNth(position, functionArgument(text, "nth-last-child("));
    }
    if (text == "first-of-type")
        return parent && typePosition(mutableNode) == 1;
    if (text == "last-of-type")
        return parent && typePosition(mutableNode) == context().sameTagCount(*parent, node->tag);
    if (hasPrefixAndParen(text, "nth-of-type("))
        return matchNth(typePosition(mutableNode), functionArgument(text, "nth-of-type("));
    if (hasPrefixAndParen(text, "nth-last-of-type(")) {
        const int64_t position = parent ? context().sameTagCount(*parent, node->tag) - typePosition(mutableNode) + 1 : 1;
        return matchNth(position, functionArgument(text, "nth-last-of-type("));
    }

    const bool isNot = hasPrefixAndParen(text, "not(");
    const bool isIs = hasPrefixAndParen(text, "is(");
    const bool isWhere = hasPrefixAndParen(text, "where(");
    const bool isHas = hasPrefixAndParen(text, "has(");
    if (!isNot && !isIs && !isWhere && !isHas)
        return true;
    // Too deep a nesting counts as an unrecognised pseudo-class.
    if (t_pseudoNesting >= kMaxSelectorNesting)
        return true;
    // Raised before the arguments are matched, so the facts learnt in there carry the deeper
    // nesting in their keys.
    const NestingGuard nesting;
    if (isHas) {
        const ComplexSelector& inner = compileSelector(functionArgument(text, "has("));
        return !inner.empty() && matchHas(node, inner);
    }
    const std::string_view argument = functionArgument(text, isNot ? "not(" : isIs ? "is("
                                                                                   : "where(");
    // One matching list entry decides, for ":not()" as a refusal. An empty argument yields no
    // entries, so ":is()" matches nothing and ":not()" everything.
    bool any = false;
    for (const std::string& part : splitSelectorList(argument)) {
        const ComplexSelector& inner = compileSelector(part);
        if (!inner.empty() && matchCompound(node, inner.front().compound)) {
            any = true;
            break;
        }
    }
    return isNot ? !any : any;
}

// Every condition of the compound must hold. The tag, id, class and attribute checks look at the
// node alone and come first; the pseudo-classes, which may walk other parts of the tree, are tried
// last.
bool matchCompound(const HtmlNode* node, const CompoundSelector& compound)
{
    if (!node)
        return false;
    countStep();
    // A text node matches only through one of the node pseudo-classes, and only if the compound
    // names no tag, id, class or attribute, which text cannot have.
    if (!isElement(node)) {
        return node->type == HtmlNodeType::Text && isNodeSelector(compound) && anyTag(compound.tag) && compound.id.empty() && compound.classes.empty()
            && compound.attributes.empty();
    }
    if (!anyTag(compound.tag) && compound.tag != node->tag)
        return false;
    if (!compound.id.empty() && node->getAttribute("id") != compound.id)
        return false;
    for (const std::string& className : compound.classes) {
        if (std::find(node->classes.begin(), node->classes.end(), className) == node->classes.end())
            return false;
    }
    for (const AttributeSelector& attribute : compound.attributes) {
        if (attribute.op == AttributeOperator::Exists) {
            if (!node->hasAttribute(attribute.name))
                return false;
            continue;
        }
        const std::string value = node->getAttribute(attribute.name);
        const std::string& wanted = attribute.value;
        bool holds = false;
        switch (attribute.op) {
        case AttributeOperator::Equals:
            holds = value == wanted;
            break;
        case AttributeOperator::Includes:
            // Compares whole whitespace-separated words: "b" is found in "a b c" but not in "a
            // bc". An empty wanted value is no word and never matches.
            if (!wanted.empty()) {
                size_t pos = 0;
                while (!holds && pos < value.size()) {
                    while (pos < value.size() && isWhiteSpace(value[pos]))
                        ++pos;
                    const size_t start = pos;
                    while (pos < value.size() && !isWhiteSpace(value[pos]))
                        ++pos;
                    // The start test covers trailing whitespace, after which no word is left.
                    holds = pos > start && std::string_view(value).substr(start, pos - start) == wanted;
                }
            }
            break;
        case AttributeOperator::Prefix:
            holds = value.starts_with(wanted);
            break;
        case AttributeOperator::Suffix:
            holds = value.ends_with(wanted);
            break;
        case AttributeOperator::Substring:
            holds = value.find(wanted) != std::string::npos;
            break;
        case AttributeOperator::DashMatch:
            // "en" matches "en" and "en-US" but not "english". The size test comes first so that
            // the character after the prefix exists when it is read.
            holds = value == wanted || (value.size() > wanted.size() && value.starts_with(wanted) && value[wanted.size()] == '-');
            break;
        case AttributeOperator::Exists:
            break;
        }
        if (!holds)
            return false;
    }
    for (const std::string& pseudo : compound.pseudoClasses) {
        if (!matchPseudoClass(node, pseudo))
            return false;
    }
    return true;
}

// Matches the steps from the given one onwards against the node and its ancestors or siblings; 0
// starts at the subject. A call outside a query gets a context that lasts for this call alone.
bool matchNode(const HtmlNode* node, const ComplexSelector& selector, size_t step)
{
    const ContextScope scope;
    return matchFrom(node, selector, step);
}

uint64_t matchSteps() { return t_matchSteps; }

// Gathers nodes that could match, judged by the subject compound only, so the caller still has to
// run matchNode() on each. The indexes are tried from id to class to tag, and the full walk comes
// last.
void collectCandidates(const HtmlNodePtr& scope, const ComplexSelector& selector, HtmlNodeList& out)
{
    if (!scope || selector.empty())
        return;
    const ContextScope facts;
    const CompoundSelector& subject = selector.front().compound;
    // The indexes are read from the root and reach beyond the given scope. addIndexed() cuts them
    // down by the thread's query scope, so a QueryScopeGuard for the same node must be active.
    const HtmlNodePtr top = scope->getRoot();
    const auto walkElements = [&] {
        walkSubtree(scope, [&out](const HtmlNodePtr& node) {
            if (isElement(node.get()))
                out.push_back(node);
        });
    };

    // This comes before the indexes because the subject may be a text node, and addIndexed()
    // passes on elements only.
    if (isNodeSelector(subject)) {
        walkSubtree(scope, [&out](const HtmlNodePtr& node) {
            if ((isElement(node.get()) || node->type == HtmlNodeType::Text) && inQueryScope(node.get()))
                out.push_back(node);
        });
        return;
    }
    if (!subject.id.empty()) {
        // A subtree that left its document has no index of its own: walk it instead.
        if (addIndexed(top->idIndex.find(subject.id), out, nullptr) == 0)
            walkElements();
        return;
    }
    if (!subject.classes.empty()) {
        // One class is enough to narrow the search; the remaining ones are checked in
        // matchCompound().
        const std::string* tag = anyTag(subject.tag) ? nullptr : &subject.tag;
        if (addIndexed(top->classIndex.find(subject.classes.front()), out, tag) > 0)
            return;
    }
    // Also reached when the class index had no element in scope; a tag index without one leads on
    // to the walk.
    if (!anyTag(subject.tag)) {
        if (addIndexed(top->tagIndex.find(lowered(subject.tag)), out, nullptr) > 0)
            return;
    }
    walkElements();
}

// Returns the candidates as they are gathered, not yet matched against the whole selector.
HtmlNodeList matchAll(const HtmlNodePtr& scope, const ComplexSelector& selector)
{
    HtmlNodeList candidates;
    collectCandidates(scope, selector, candidates);
    return candidates;
}

}

// All nodes below the scope that match any selector of the list, each once. The result follows the
// order of the list and, within one selector, the order of its candidates, so it need not be
// document order.
HtmlNodeList HtmlNode::querySelectorAll(const HtmlNodePtr& scope, std::string_view selectors)
{
    HtmlNodeList result;
    const std::vector<std::string> parts = css::splitSelectorList(selectors);
    if (parts.empty() || !scope)
        return result;
    const css::QueryScopeGuard guard(scope.get());
    // One context serves the whole list. The facts of different selectors stay apart because the
    // selector's address is part of the key.
    const css::QueryContext facts;
    std::unordered_set<const HtmlNode*> seen;
    for (const std::string& part : parts) {
        const css::ComplexSelector& selector = css::compileSelector(part);
        if (selector.empty())
            continue;
        for (HtmlNodePtr& candidate : css::matchAll(scope, selector)) {
            // The scope can be among the candidates, but a query finds only what lies below it.
            // Nodes found already are skipped before the costlier match.
            if (candidate == scope || seen.contains(candidate.get()) || !css::matchNode(candidate.get(), selector, 0))
                continue;
            // Has to come before the move, which leaves the candidate null.
            seen.insert(candidate.get());
            result.push_back(std::move(candidate));
        }
    }
    return result;
}

// Returns the first match of the earliest selector in the list that has one: "b, a" yields a b
// even if an a comes earlier in the document. Null if nothing matches.
HtmlNodePtr HtmlNode::querySelector(std::string_view selectors)
{
    // The node must already be owned by a shared pointer, or this throws std::bad_weak_ptr.
    const HtmlNodePtr self = shared_from_this();
    const std::vector<std::string> parts = css::splitSelectorList(selectors);
    if (parts.empty())
        return nullptr;
    const css::QueryScopeGuard guard(self.get());
    const css::QueryContext facts;
    for (const std::string& part : parts) {
        const css::ComplexSelector& selector = css::compileSelector(part);
        if (selector.empty())
            continue;
        // All candidates of this selector are gathered before the first is tested; stopping early
        // saves the matching, not the gathering.
        for (HtmlNodePtr& candidate : css::matchAll(self, selector)) {
            if (candidate != self && css::matchNode(candidate.get(), selector, 0))
                return std::move(candidate);
        }
    }
    return nullptr;
}
