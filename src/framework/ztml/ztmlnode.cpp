#include "framework/ztml/ztmlnode.h"

#include <algorithm>

#include "framework/core/exception.h"
#include "framework/ztml/ztmlemitter.h"
#include "framework/ztml/ztmlexception.h"

namespace {

// One left-to-right pass that never rescans what it inserted; later passes see earlier results.
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos);
    return out;
}

void checkLevel(const ZTMLNode& node, int level)
{
    if (level > ZTML_MAX_DEPTH)
        throw ZTMLException(node, stdext::format("nesting depth exceeds {} levels", ZTML_MAX_DEPTH));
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

std::string ZTMLNode::value() const
{
    std::string text = m_value;
    if (text.empty() || text.front() != '"' || text.back() != '"')
        return text;

    text = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    text = replaceAll(text, "\\\\", "\\");
    text = replaceAll(text, "\\\"", "\"");
    text = replaceAll(text, "\\t", "\t");
    text = replaceAll(text, "\\n", "\n");
    return replaceAll(text, "\\'", "'");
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

ZTMLNodePtr ZTMLNode::atIndex(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_children.size())
        throw ZTMLException(*this, stdext::format("child node with index '{}' not found", index));
    return m_children[index];
}

void ZTMLNode::addChild(const ZTMLNodePtr& newChild) { addChildAt(newChild, 0); }

void ZTMLNode::addChildAt(const ZTMLNodePtr& newChild, int level)
{
    if (!newChild->m_tag.empty()) {
        for (size_t i = 0; i < m_children.size(); ++i) {
            const ZTMLNodePtr& candidate = m_children[i];
            // Flags first: most children of a big parent are plain, and tags are costlier to compare.
            if ((!candidate->m_unique && !newChild->m_unique) || candidate->m_tag != newChild->m_tag)
                continue;
            const ZTMLNodePtr c = candidate;

            newChild->m_unique = true;
            if (c->hasChildren() && newChild->hasChildren()) {
                ZTMLNodePtr merged = c->cloneAt(level + 1);
                merged->mergeAt(*newChild, level + 1);
                newChild->copyFrom(*merged, level + 1);
            }
            m_children[i] = newChild;

            const ZTMLNode* kept = newChild.get();
            const std::string& tag = newChild->m_tag;
            std::erase_if(m_children, [&](const ZTMLNodePtr& child) { return child.get() != kept && child->m_tag == tag; });
            return;
        }
    }
    m_children.push_back(newChild);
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
    for (const auto& clone : clones)
        addChildAt(clone, level);
}

void ZTMLNode::merge(const ZTMLNodePtr& other) { mergeAt(*other, 0); }

void ZTMLNode::mergeAt(const ZTMLNode& other, int level)
{
    // Clone first: other may be this node, and a failed clone must leave this node untouched.
    std::vector<ZTMLNodePtr> clones;
    clones.reserve(other.m_children.size());
    for (const auto& child : other.m_children)
        clones.push_back(child->cloneAt(level + 1));

    for (const auto& clone : clones)
        addChildAt(clone, level);
    m_tag = other.m_tag;
    m_source = other.m_source;
}

ZTMLNodePtr ZTMLNode::clone() const { return cloneAt(0); }

ZTMLNodePtr ZTMLNode::cloneAt(int level) const
{
    checkLevel(*this, level);
    ZTMLNodePtr copy = create(m_tag, m_unique);
    copy->m_value = m_value;
    copy->m_null = m_null;
    copy->m_source = m_source;
    for (const auto& child : m_children)
        copy->addChildAt(child->cloneAt(level + 1), level);
    return copy;
}

void ZTMLNode::writeAt(std::string_view tag, const std::string& value)
{
    ZTMLNodePtr child = create(tag, false);
    child->setUnique(true);
    child->write<std::string>(value);
    addChild(child);
}

void ZTMLNode::writeIn(const std::string& value)
{
    ZTMLNodePtr child = create("", false);
    child->write<std::string>(value);
    addChild(child);
}

void ZTMLNode::removeChild(const ZTMLNodePtr& child)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it != m_children.end())
        m_children.erase(it);
}

std::string ZTMLNode::emit() const { return ZTMLEmitter::emitNode(*this, 0); }
