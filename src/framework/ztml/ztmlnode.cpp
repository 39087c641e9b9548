/*
 * Keeps the children of a node under one unique rule: a tagged child that meets a sibling with its
 * tag, either of them unique, takes that sibling's place, and the others with the tag go. Adding,
 * merging and cloning apply it through addChildAt, which scans the siblings, or for longer runs
 * through ChildIndex, which must decide alike. Merging and replacing in turn clone subtrees, so
 * these methods call each other recursively; the level they pass along bounds that, and cloneAt
 * checks it.
 */
#include "framework/ztml/ztmlnode.h"

#include <algorithm>

#include "framework/core/exception.h"
#include "framework/ztml/ztmlchildindex.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlescape.h"
#include "framework/ztml/ztmlexception.h"

namespace {

// Only such a raw value reads as something else than itself.
bool isQuoted(std::string_view raw) { return !raw.empty() && raw.front() == '"' && raw.back() == '"'; }

// Level 256 still passes, 257 throws.
void checkLevel(const ZTMLNode& node, int level)
{
    if (ztmlTooDeep(level))
        throw ZTMLException(node, ztmlDepthError());
}

}

namespace {
// Lets make_shared reach the protected constructor: one allocation per node instead of two.
struct SharedNode : ZTMLNode
{ };
}

ZTMLNodePtr ZTMLNode::create() { return std::make_shared<SharedNode>(); }

ZTMLNodePtr ZTMLNode::create(std::string_view tag, bool unique)
{
    ZTMLNodePtr node = std::make_shared<SharedNode>();
    node->m_tag = tag;
    node->m_unique = unique;
    return node;
}

std::string ZTMLNode::value() const { return valueOf(m_value); }

std::string ZTMLNode::valueOf(std::string_view raw)
{
    if (!isQuoted(raw))
        return std::string(raw);
    // A lone double quote is its own first and last character, so it counts as quoted; the size
    // test keeps substr in range and gives an empty value.
    return raw.size() >= 2 ? ztmlUnescaped(raw.substr(1, raw.size() - 2)) : std::string();
}

// The text "a" with its quotes is stored as "\"a\"", from which valueOf gives "a" with its quotes
// again; stored as it is, it would lose them.
std::string ZTMLNode::rawOf(std::string_view value)
{
    return isQuoted(value) ? ztmlQuoted(value) : std::string(value);
}

std::vector<ZTMLNodePtr> ZTMLNode::children() const
{
    std::vector<ZTMLNodePtr> result;
    result.reserve(m_children.size());
    for (const auto& child : m_children) {
        if (!child->m_null)
            result.push_back(child);
    }
    return result;
}

bool ZTMLNode::hasChildren() const
{
    return std::any_of(m_children.begin(), m_children.end(), [](const ZTMLNodePtr& child) { return !child->m_null; });
}

// The first match in order wins; a null-flagged child is passed over, so a later sibling with the
// same tag can still be found.
ZTMLNodePtr ZTMLNode::get(std::string_view tag) const
{
    for (const auto& child : m_children) {
        if (child->m_tag == tag && !child->m_null)
            return child;
    }
    return nullptr;
}

ZTMLNodePtr ZTMLNode::at(std::string_view tag) const
{
    if (ZTMLNodePtr child = get(tag))
        return child;
    throw ZTMLException(*this, stdext::format("child node with tag '{}' not found", tag));
}

// The index counts null-flagged children, so it goes with size() and not with positions in
// children().
ZTMLNodePtr ZTMLNode::atIndex(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        throw ZTMLException(*this, stdext::format("child node with index '{}' not found", index));
    return m_children[index];
}

void ZTMLNode::addChild(const ZTMLNodePtr& newChild) { addChildAt(newChild, 0); }

// With plain children a, a, b, adding a unique a replaces the first a and erases the second. A
// plain a would match neither and be appended. Untagged children skip the rule.
void ZTMLNode::addChildAt(const ZTMLNodePtr& newChild, int level)
{
    if (!newChild->m_tag.empty()) {
        for (size_t i = 0; i < m_children.size(); ++i) {
            const ZTMLNodePtr& candidate = m_children[i];
            // Flags first: most children of a big parent are plain, and tags are costlier to compare.
            if ((!candidate->m_unique && !newChild->m_unique) || candidate->m_tag != newChild->m_tag)
                continue;
            // candidate refers into m_children; the temporary pointer keeps the old child alive
            // even if that list changes during the call.
            takeOver(*ZTMLNodePtr(candidate), *newChild, level);
            m_children[i] = newChild;

            const ZTMLNode* kept = newChild.get();
            const std::string& tag = newChild->m_tag;
            // Compared by address, so that another place the new child already holds in the list
            // survives.
            std::erase_if(m_children, [&](const ZTMLNodePtr& child) { return child.get() != kept && child->m_tag == tag; });
            return;
        }
    }
    m_children.push_back(newChild);
}

void ZTMLNode::addChildrenAt(const std::vector<ZTMLNodePtr>& newChildren, int level)
{
    // The index pays only for longer runs: 10 children plus 5 new ones make 15 and are scanned, 11
    // plus 5 reach MIN_CHILDREN.
    if (newChildren.size() < 2 || m_children.size() + newChildren.size() < ChildIndex::MIN_CHILDREN) {
        for (const auto& child : newChildren)
            addChildAt(child, level);
        return;
    }
    // Until the index is destroyed at the end of this method, the list may still hold children the
    // rule has removed.
    ChildIndex index(*this);
    for (const auto& child : newChildren)
        index.add(child, level);
}

// Children are combined only if both nodes have one that is not null; otherwise the new child
// keeps its own list. Old children x: 1, y: 2 and a new y: 3 give x: 1, y: 3. In the combined case
// copyFrom also brings the old node's value and flags, since mergeAt takes over only children, tag
// and source.
void ZTMLNode::takeOver(const ZTMLNode& old, ZTMLNode& newChild, int level)
{
    newChild.m_unique = true;
    if (old.hasChildren() && newChild.hasChildren()) {
        // Merging into a clone leaves the old child as it was for whoever else holds it.
        ZTMLNodePtr merged = old.cloneAt(level + 1);
        merged->mergeAt(newChild, level + 1);
        newChild.copyFrom(*merged, level + 1);
    }
}

// Takes over everything of other, its children as fresh clones.
void ZTMLNode::copyFrom(const ZTMLNode& other, int level)
{
    std::vector<ZTMLNodePtr> clones;
    clones.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        clones.push_back(child->cloneAt(level + 1));

    m_tag = other.m_tag;
    m_value = other.m_value;
    m_unique = other.m_unique;
    m_null = other.m_null;
    m_source = other.m_source;
    m_children.clear();
    addChildrenAt(clones, level);
}

void ZTMLNode::merge(const ZTMLNodePtr& other) { mergeAt(*other, 0); }

void ZTMLNode::mergeAt(const ZTMLNode& other, int level)
{
    // Clone first: other may be this node, and a failed clone must leave this node untouched.
    std::vector<ZTMLNodePtr> clones;
    clones.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        clones.push_back(child->cloneAt(level + 1));

    addChildrenAt(clones, level);
    // This node's value and flags stay as they are.
    m_tag = other.m_tag;
    m_source = other.m_source;
}

ZTMLNodePtr ZTMLNode::clone() const { return cloneAt(0); }

void ZTMLNode::appendContentKey(std::string& key, bool withRoot) const { appendContentKeyAt(key, withRoot, 0); }

// A unique leaf with tag a, value 12 and no source gives 1:a2:120:u-0(). Null-flagged children are
// part of the key.
void ZTMLNode::appendContentKeyAt(std::string& key, bool withRoot, int level) const
{
    checkLevel(*this, level);
    // Each text goes with its length, so that no two trees give the same key.
    const auto text = [&key](std::string_view part) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    };
    if (withRoot) {
        text(m_tag);
        text(m_value);
        text(m_source);
        key += m_unique ? 'u' : '-';
        key += m_null ? 'n' : '-';
    }
    key += std::to_string(m_children.size());
    key += '(';
    for (const auto& child : m_children)
        child->appendContentKeyAt(key, true, level + 1);
    key += ')';
}

// The copy is made by ZTMLNode::create, so cloning a document gives an ordinary node without its
// global variables.
ZTMLNodePtr ZTMLNode::cloneAt(int level) const
{
    checkLevel(*this, level);
    ZTMLNodePtr copy = create(m_tag, m_unique);
    copy->m_value = m_value;
    copy->m_null = m_null;
    copy->m_source = m_source;
    std::vector<ZTMLNodePtr> clones;
    clones.reserve(m_children.size());
    for (const auto& child : m_children)
        clones.push_back(child->cloneAt(level + 1));
    // The unique rule runs again here: if one of two plain siblings with the same tag was made
    // unique after being added, the copy holds a single child for them.
    copy->addChildrenAt(clones, level);
    return copy;
}

// ---- ChildIndex ---------------------------------------------------------------------------------

ZTMLNode::ChildIndex::ChildIndex(ZTMLNode& node) :
    m_node(node)
{
    build();
}

ZTMLNode::ChildIndex::~ChildIndex() { closeGaps(); }

// Places must come in ascending order, since the front of the list and firstUnique stand for the
// earliest sibling. Untagged children are not indexed because the rule passes them over.
void ZTMLNode::ChildIndex::index(uint32_t place)
{
    const ZTMLNode& child = *m_node.m_children[place];
    if (child.m_tag.empty())
        return;
    auto it = m_tags.find(child.m_tag);
    if (it == m_tags.end())
        it = m_tags.emplace(child.m_tag, Entry{}).first;
    it->second.places.push_back(place);
    if (child.m_unique && it->second.firstUnique == NONE)
        it->second.firstUnique = place;
}

// Needs a list without gaps, or children already removed would be indexed again.
void ZTMLNode::ChildIndex::build()
{
    m_tags.clear();
    for (size_t place = 0; place < m_node.m_children.size(); ++place)
        index(static_cast<uint32_t>(place));
}

void ZTMLNode::ChildIndex::closeGaps()
{
    if (m_removed.empty())
        return;
    // Places are collected tag by tag, so they need sorting for the single pass below. With
    // children a, b, c, d and places 1 and 2 removed, d moves to place 1 and the list shrinks to
    // 2.
    std::sort(m_removed.begin(), m_removed.end());
    auto& children = m_node.m_children;
    size_t kept = 0;
    auto removed = m_removed.begin();
    for (size_t place = 0; place < children.size(); ++place) {
        if (removed != m_removed.end() && *removed == place) {
            ++removed;
            continue;
        }
        if (kept != place)
            children[kept] = std::move(children[place]);
        ++kept;
    }
    children.resize(kept);
    m_removed.clear();
}

void ZTMLNode::ChildIndex::add(const ZTMLNodePtr& child, int level)
{
    auto& children = m_node.m_children;
    const auto it = child->m_tag.empty() ? m_tags.end() : m_tags.find(child->m_tag);
    // A unique child replaces the first sibling with its tag, a plain one the first unique
    // sibling, as the scan would. With places 0, 2, 5 and firstUnique 2, a unique child goes to 0
    // and a plain one to 2; the other two places are removed.
    const uint32_t place = it == m_tags.end() ? NONE : child->m_unique ? it->second.places.front()
                                                                       : it->second.firstUnique;
    if (place == NONE) {
        children.push_back(child);
        index(static_cast<uint32_t>(children.size() - 1));
        return;
    }

    const ZTMLNodePtr old = children[place];
    // A node added to itself, or replacing itself among its own children, changes the children
    // the index describes: the plain rule handles it.
    if (child.get() == &m_node || old.get() == &m_node) {
        // The gaps must be closed first, or addChildAt would match children already removed; the
        // places have moved afterwards, hence the rebuild.
        closeGaps();
        m_node.addChildAt(child, level);
        build();
        return;
    }
    takeOver(*old, *child, level);
    children[place] = child;

    // Every other child with the tag goes; the new child itself may stand in more places.
    Entry& entry = it->second;
    std::vector<uint32_t> places;
    for (const uint32_t at : entry.places) {
        if (at == place || children[at] == child)
            places.push_back(at);
        else
            m_removed.push_back(at);
    }
    // Removed places leave the entry, so none enters m_removed twice; a repeated place would stop
    // closeGaps from matching the ones after it.
    entry.places = std::move(places);
    // The flag is read again because takeOver may have given the child the flag of a plain
    // predecessor.
    entry.firstUnique = child->m_unique ? entry.places.front() : NONE;
}

// The child is made unique before it is added, so writing the same tag again replaces the earlier
// child.
void ZTMLNode::writeAt(std::string_view tag, const std::string& value)
{
    ZTMLNodePtr child = create(tag, false);
    child->setUnique(true);
    child->write<std::string>(value);
    addChild(child);
}

// With an empty tag the unique rule does not apply, so repeated calls append one child after
// another.
void ZTMLNode::writeIn(const std::string& value)
{
    ZTMLNodePtr child = create("", false);
    child->write<std::string>(value);
    addChild(child);
}

// Goes by pointer, not content: only the first place holding this very node is erased, and a node
// that is not a child changes nothing.
void ZTMLNode::removeChild(const ZTMLNodePtr& child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

// Depth 0 includes the node's own line, unlike a document's emit, and no line end is added.
std::string ZTMLNode::emit() const { return ZTMLEmitter::emitNode(*this, 0); }
