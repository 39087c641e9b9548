#include "cssselector.h"

#include "cssparser.h"

#include <climits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "framework/core/stringutils.h"

namespace css {

namespace {

using detail::readIdent;
using stdext::lowered;

thread_local HtmlNode* t_queryScope = nullptr;
// Depth of functional pseudo-classes being matched on this thread.
thread_local int t_pseudoNesting = 0;

using stdext::isWhiteSpace;

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool anyTag(const std::string& tag) { return tag.empty() || tag == "*"; }

HtmlNode* parentOf(const HtmlNode* node)
{
    // The tree's owner keeps every ancestor alive while a query runs.
    return node->parent.lock().get();
}

bool isElement(const HtmlNode* node) { return node->type == HtmlNodeType::Element; }

// Fills the position caches of every element child of `parent` in one pass.
void computePositions(const HtmlNode& parent)
{
    HtmlStringMap<int32_t> perTag;
    int32_t position = 0;
    for (const HtmlNodePtr& child : parent.children) {
        if (!isElement(child.get()))
            continue;
        child->elementIndex = ++position;
        child->typeIndex = ++perTag[child->tag];
    }
}

int64_t elementPosition(HtmlNode* node)
{
    const HtmlNode* parent = parentOf(node);
    if (!parent)
        return 1;
    if (node->elementIndex < 1)
        computePositions(*parent);
    return node->elementIndex;
}

int64_t typePosition(HtmlNode* node)
{
    const HtmlNode* parent = parentOf(node);
    if (!parent)
        return 1;
    if (node->typeIndex < 1)
        computePositions(*parent);
    return node->typeIndex;
}

int64_t countElements(const HtmlNode& parent, const std::string* tag)
{
    int64_t count = 0;
    for (const HtmlNodePtr& child : parent.children) {
        if (isElement(child.get()) && (!tag || child->tag == *tag))
            ++count;
    }
    return count;
}

// Depth-first over the element descendants of `node` (not the node itself).
template<typename Visit>
bool anyElementBelow(const HtmlNode* node, Visit visit)
{
    std::vector<const HtmlNode*> stack;
    for (const HtmlNodePtr& child : node->children)
        stack.push_back(child.get());
    while (!stack.empty()) {
        const HtmlNode* at = stack.back();
        stack.pop_back();
        if (!isElement(at))
            continue;
        if (visit(at))
            return true;
        for (const HtmlNodePtr& child : at->children)
            stack.push_back(child.get());
    }
    return false;
}

bool isTrueFlag(const std::string& value) { return value == "true" || value == "1"; }

// A decimal integer with an optional sign; what follows the digits is ignored.
bool readInteger(std::string_view text, int64_t& result)
{
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        digits = true;
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (!digits || value > INT32_MAX || value < INT32_MIN)
        return false;
    result = value;
    return true;
}

std::string_view functionArgument(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size() + 1 || !text.starts_with(prefix) || text.back() != ')')
        return {};
    return text.substr(prefix.size(), text.size() - prefix.size() - 1);
}

bool hasPrefixAndParen(std::string_view text, std::string_view prefix) { return text.size() > prefix.size() && text.starts_with(prefix) && text.back() == ')'; }

// Remembers, per (node, step), whether the node or one of the nodes before it in a chain
// (its ancestors, or its earlier element siblings) matches from that step. Without it a chain
// of descendant compounds over a deep tree retries every way of choosing the ancestors.
struct ChainMemo
{
    struct Hash
    {
        size_t operator()(const std::pair<const HtmlNode*, size_t>& key) const noexcept
        {
            return std::hash<const void*>()(key.first) ^ (key.second * 0x9E3779B97F4A7C15ULL);
        }
    };
    std::unordered_map<std::pair<const HtmlNode*, size_t>, bool, Hash> known;
};

bool matchFrom(const HtmlNode* node, const ComplexSelector& selector, size_t step, ChainMemo& memo);

const HtmlNode* previousElementSibling(const HtmlNode* node)
{
    const HtmlNode* parent = parentOf(node);
    if (!parent)
        return nullptr;
    const auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [node](const HtmlNodePtr& child) { return child.get() == node; });
    while (it != siblings.begin()) {
        --it;
        if (isElement(it->get()))
            return it->get();
    }
    return nullptr;
}

// Whether `first` or a node after it along the chain matches from `step`.
template<typename Next>
bool anyInChain(const HtmlNode* first, const ComplexSelector& selector, size_t step, size_t kind, ChainMemo& memo, Next next)
{
    std::vector<const HtmlNode*> visited;
    bool found = false;
    for (const HtmlNode* at = first; at; at = next(at)) {
        if (const auto it = memo.known.find({ at, step * 2 + kind }); it != memo.known.end()) {
            found = it->second;
            break;
        }
        visited.push_back(at);
        if (matchFrom(at, selector, step, memo)) {
            found = true;
            break;
        }
    }
    for (const HtmlNode* at : visited)
        memo.known[{ at, step * 2 + kind }] = found;
    return found;
}

bool matchFrom(const HtmlNode* node, const ComplexSelector& selector, size_t step, ChainMemo& memo)
{
    if (!node || step >= selector.size())
        return false;
    if (!matchCompound(node, selector[step].compound))
        return false;
    if (step + 1 == selector.size())
        return true;
    const size_t next = step + 1;
    switch (selector[step].combinator) {
    case Combinator::Descendant:
        return anyInChain(parentOf(node), selector, next, 0, memo, parentOf);
    case Combinator::Child:
        return matchFrom(parentOf(node), selector, next, memo);
    case Combinator::Adjacent:
        return matchFrom(previousElementSibling(node), selector, next, memo);
    case Combinator::Sibling:
        return anyInChain(previousElementSibling(node), selector, next, 1, memo, previousElementSibling);
    }
    return false;
}

bool inQueryScope(const HtmlNode* node)
{
    if (!t_queryScope)
        return true;
    for (const HtmlNode* at = node; at; at = parentOf(at)) {
        if (at == t_queryScope)
            return true;
    }
    return false;
}

// Visits children last to first, as the walk the queries' candidate order is defined by.
template<typename Visit>
void walkSubtree(const HtmlNodePtr& scope, Visit visit)
{
    std::vector<HtmlNodePtr> stack{ scope };
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        stack.insert(stack.end(), node->children.begin(), node->children.end());
        visit(node);
    }
}

size_t addIndexed(const HtmlNodeList& indexed, HtmlNodeList& out, const std::string* tag)
{
    size_t found = 0;
    for (const HtmlNodePtr& node : indexed) {
        if (!isElement(node.get()) || !inQueryScope(node.get()))
            continue;
        ++found;
        if (!tag || node->tag == *tag)
            out.push_back(node);
    }
    return found;
}

// Tracks how deep functional pseudo-classes nest while they are matched.
struct NestingGuard
{
    NestingGuard() { ++t_pseudoNesting; }
    ~NestingGuard() { --t_pseudoNesting; }
};

} // namespace

HtmlNode* queryScope() { return t_queryScope; }

QueryScopeGuard::QueryScopeGuard(HtmlNode* scope) :
    m_previous(t_queryScope)
{
    t_queryScope = scope;
}

QueryScopeGuard::~QueryScopeGuard() { t_queryScope = m_previous; }

std::vector<std::string> splitSelectorList(std::string_view text)
{
    std::vector<std::string> parts;
    detail::Nesting nesting;
    size_t start = 0;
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

std::vector<std::string> tokenizeSelector(std::string_view text)
{
    std::vector<std::string> tokens;
    std::string current;
    detail::Nesting nesting;
    const auto finish = [&] {
        if (!current.empty())
            tokens.push_back(std::move(current));
        current.clear();
    };
    for (const char c : text) {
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
            compound.id = std::string(readIdent(token, pos));
        } else if (c == '[') {
            AttributeSelector attribute;
            skipSpace();
            const size_t nameStart = pos;
            while (pos < token.size() && !isWhiteSpace(token[pos]) && std::string_view("]=~^$*|").find(token[pos]) == std::string_view::npos)
                ++pos;
            attribute.name = lowered(token.substr(nameStart, pos - nameStart));
            skipSpace();
            if (pos < token.size() && std::string_view("=~^$*|").find(token[pos]) != std::string_view::npos) {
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
                attribute.value = std::string(token.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
                pos = end == std::string_view::npos ? token.size() : end + 1;
            } else {
                const size_t end = std::min(token.find(']', pos), token.size());
                std::string_view value = token.substr(pos, end - pos);
                while (!value.empty() && isWhiteSpace(value.back()))
                    value.remove_suffix(1);
                attribute.value = std::string(value);
                pos = end;
            }
            const size_t close = token.find(']', pos);
            pos = close == std::string_view::npos ? token.size() : close + 1;
            compound.attributes.push_back(std::move(attribute));
        } else if (c == ':') {
            // The name, and a parenthesised argument right after it; what follows (a class, an
            // attribute, another pseudo-class) belongs to the compound again.
            const size_t start = pos;
            readIdent(token, pos);
            if (pos < token.size() && token[pos] == '(') {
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

ComplexSelector parseComplexSelector(std::string_view text)
{
    ComplexSelector selector;
    char pending = ' ';
    for (const std::string& token : tokenizeSelector(text)) {
        if (token == ">" || token == "+" || token == "~") {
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
        pending = ' ';
    }
    // Each compound carries the combinator written to its left, which after the reversal is
    // its relation to the next step.
    std::reverse(selector.begin(), selector.end());
    return selector;
}

bool isNodeSelector(const CompoundSelector& compound)
{
    for (const std::string& pseudo : compound.pseudoClasses) {
        if (pseudo == "node-all" || pseudo == "all-node" || pseudo == "nodes")
            return true;
    }
    return false;
}

const ComplexSelector& compileSelector(std::string_view text)
{
    static std::mutex mutex;
    static HtmlStringMap<ComplexSelector> cache;
    {
        const std::lock_guard lock(mutex);
        if (const auto it = cache.find(text); it != cache.end())
            return it->second;
    }
    ComplexSelector compiled = parseComplexSelector(text);
    const std::lock_guard lock(mutex);
    // Elements of an unordered map keep their address when it grows.
    return cache.try_emplace(std::string(text), std::move(compiled)).first->second;
}

bool matchNth(int64_t position, std::string_view formula)
{
    std::string text;
    for (const char c : formula) {
        if (!isWhiteSpace(c))
            text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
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
    if (aPart.empty() || aPart == "+")
        a = 1;
    else if (aPart == "-")
        a = -1;
    else if (!readInteger(aPart, a))
        return false;
    if (!bPart.empty() && !readInteger(bPart, b))
        return false;
    if (a == 0)
        return position == b;
    const int64_t delta = position - b;
    return delta % a == 0 && delta / a >= 0;
}

bool matchPseudoClass(const HtmlNode* node, std::string_view text)
{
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
        return node->focused || anyElementBelow(node, [](const HtmlNode* at) { return at->focused; });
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
    if (text == "first-child" || text == "last-child") {
        if (!parent)
            return false;
        const auto& children = parent->children;
        if (text == "first-child") {
            const auto it = std::find_if(children.begin(), children.end(), [](const HtmlNodePtr& c) { return isElement(c.get()); });
            return it != children.end() && it->get() == node;
        }
        const auto it = std::find_if(children.rbegin(), children.rend(), [](const HtmlNodePtr& c) { return isElement(c.get()); });
        return it != children.rend() && it->get() == node;
    }
    if (text == "only-child")
        return parent && countElements(*parent, nullptr) == 1;
    if (text == "only-of-type")
        return parent && countElements(*parent, &node->tag) == 1;
    if (text == "empty") {
        for (const HtmlNodePtr& child : node->children) {
            if (isElement(child.get()) || (child->type == HtmlNodeType::Text && !child->text.empty()))
                return false;
        }
        return true;
    }
    if (hasPrefixAndParen(text, "nth-child("))
        return matchNth(elementPosition(mutableNode), functionArgument(text, "nth-child("));
    if (hasPrefixAndParen(text, "nth-last-child(")) {
        const int64_t position = parent ? countElements(*parent, nullptr) - elementPosition(mutableNode) + 1 : 1;
        return matchNth(position, functionArgument(text, "nth-last-child("));
    }
    if (text == "first-of-type" || text == "last-of-type") {
        if (!parent)
            return false;
        const auto sameType = [node](const HtmlNodePtr& c) { return isElement(c.get()) && c->tag == node->tag; };
        const auto& children = parent->children;
        if (text == "first-of-type") {
            const auto it = std::find_if(children.begin(), children.end(), sameType);
            return it != children.end() && it->get() == node;
        }
        const auto it = std::find_if(children.rbegin(), children.rend(), sameType);
        return it != children.rend() && it->get() == node;
    }
    if (hasPrefixAndParen(text, "nth-of-type("))
        return matchNth(typePosition(mutableNode), functionArgument(text, "nth-of-type("));
    if (hasPrefixAndParen(text, "nth-last-of-type(")) {
        const int64_t position = parent ? countElements(*parent, &node->tag) - typePosition(mutableNode) + 1 : 1;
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
    const NestingGuard nesting;
    if (isHas) {
        const ComplexSelector& inner = compileSelector(functionArgument(text, "has("));
        if (inner.empty())
            return false;
        return anyElementBelow(node, [&inner](const HtmlNode* at) { return matchNode(at, inner, 0); });
    }
    const std::string_view argument = functionArgument(text, isNot ? "not(" : isIs ? "is("
                                                                                   : "where(");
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

bool matchCompound(const HtmlNode* node, const CompoundSelector& compound)
{
    if (!node)
        return false;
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
            if (!wanted.empty()) {
                size_t pos = 0;
                while (!holds && pos < value.size()) {
                    while (pos < value.size() && isWhiteSpace(value[pos]))
                        ++pos;
                    const size_t start = pos;
                    while (pos < value.size() && !isWhiteSpace(value[pos]))
                        ++pos;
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

bool matchNode(const HtmlNode* node, const ComplexSelector& selector, size_t step)
{
    ChainMemo memo;
    return matchFrom(node, selector, step, memo);
}

void collectCandidates(const HtmlNodePtr& scope, const ComplexSelector& selector, HtmlNodeList& out)
{
    if (!scope || selector.empty())
        return;
    const CompoundSelector& subject = selector.front().compound;
    const HtmlNodePtr top = scope->getRoot();
    const auto walkElements = [&] {
        walkSubtree(scope, [&out](const HtmlNodePtr& node) {
            if (isElement(node.get()))
                out.push_back(node);
        });
    };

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
        const std::string* tag = anyTag(subject.tag) ? nullptr : &subject.tag;
        if (addIndexed(top->classIndex.find(subject.classes.front()), out, tag) > 0)
            return;
    }
    if (!anyTag(subject.tag)) {
        if (addIndexed(top->tagIndex.find(lowered(subject.tag)), out, nullptr) > 0)
            return;
    }
    walkElements();
}

HtmlNodeList matchAll(const HtmlNodePtr& scope, const ComplexSelector& selector)
{
    HtmlNodeList candidates;
    collectCandidates(scope, selector, candidates);
    return candidates;
}

}

HtmlNodeList HtmlNode::querySelectorAll(const HtmlNodePtr& scope, std::string_view selectors)
{
    HtmlNodeList result;
    const std::vector<std::string> parts = css::splitSelectorList(selectors);
    if (parts.empty() || !scope)
        return result;
    const css::QueryScopeGuard guard(scope.get());
    std::unordered_set<const HtmlNode*> seen;
    for (const std::string& part : parts) {
        const css::ComplexSelector& selector = css::compileSelector(part);
        if (selector.empty())
            continue;
        for (HtmlNodePtr& candidate : css::matchAll(scope, selector)) {
            if (candidate == scope || seen.contains(candidate.get()) || !css::matchNode(candidate.get(), selector, 0))
                continue;
            seen.insert(candidate.get());
            result.push_back(std::move(candidate));
        }
    }
    return result;
}

HtmlNodePtr HtmlNode::querySelector(std::string_view selectors)
{
    const HtmlNodePtr self = shared_from_this();
    const std::vector<std::string> parts = css::splitSelectorList(selectors);
    if (parts.empty())
        return nullptr;
    const css::QueryScopeGuard guard(self.get());
    for (const std::string& part : parts) {
        const css::ComplexSelector& selector = css::compileSelector(part);
        if (selector.empty())
            continue;
        for (HtmlNodePtr& candidate : css::matchAll(self, selector)) {
            if (candidate != self && css::matchNode(candidate.get(), selector, 0))
                return std::move(candidate);
        }
    }
    return nullptr;
}
