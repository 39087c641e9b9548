#include "htmlnode.h"

#include <algorithm>

#include "framework/core/prefetch.h"
#include "framework/core/stringutils.h"

namespace {

HtmlChildInsertedHook g_childInsertedHook = nullptr;

using stdext::lowered;

// Takes a child out of its parent's list and links its former neighbours with each other.
void takeOut(HtmlNode& parent, const HtmlNode* child)
{
    auto& children = parent.children;
    const auto it = std::find_if(children.begin(), children.end(), [child](const HtmlNodePtr& c) { return c.get() == child; });
    if (it == children.end())
        return;
    const HtmlNodePtr before = it != children.begin() ? *(it - 1) : nullptr;
    const HtmlNodePtr after = it + 1 != children.end() ? *(it + 1) : nullptr;
    if (before)
        before->nextSibling = after;
    if (after)
        after->previousSibling = before;
    children.erase(it);
}

void clearLinks(HtmlNode& node)
{
    node.parent.reset();
    node.previousSibling.reset();
    node.nextSibling.reset();
    node.elementIndex = -1;
    node.typeIndex = -1;
}

// Positions count from the first child: those before `from` stay as they are.
void resetPositionCaches(const HtmlNode& parent, size_t from = 0)
{
    for (size_t at = from; at < parent.children.size(); ++at) {
        parent.children[at]->elementIndex = -1;
        parent.children[at]->typeIndex = -1;
    }
}

} // namespace

namespace htmldetail {

void indexElement(HtmlNode& top, const HtmlNodePtr& element)
{
    if (element->type != HtmlNodeType::Element)
        return;
    if (!element->tag.empty() && element->tag != "root")
        top.tagIndex.add(lowered(element->tag), element);
    if (const std::string id = element->getAttribute("id"); !id.empty())
        top.idIndex.add(id, element);
    for (const std::string& word : element->classes)
        top.classIndex.add(word, element);
}

void indexSubtree(HtmlNode& top, const HtmlNodePtr& subtree)
{
    std::vector<HtmlNodePtr> stack{ subtree };
    while (!stack.empty()) {
        HtmlNodePtr node = std::move(stack.back());
        stack.pop_back();
        indexElement(top, node);
        stack.insert(stack.end(), node->children.begin(), node->children.end());
    }
}

} // namespace htmldetail

void setHtmlChildInsertedHook(HtmlChildInsertedHook hook) { g_childInsertedHook = hook; }

// One allocation for the node and its count: a document's nodes are made and freed by the
// thousand.
HtmlNodePtr HtmlNode::create() { return std::make_shared<HtmlNode>(CreateKey()); }

HtmlNode::~HtmlNode()
{
    // A deep tree would otherwise be released through one nested destructor per level.
    HtmlNodeList pending = std::move(children);
    while (!pending.empty()) {
        HtmlNodePtr node = std::move(pending.back());
        pending.pop_back();
        // A long list's nodes lie apart: the next one is fetched while this one is freed.
        if (!pending.empty())
            prefetchShared(pending.back().get(), sizeof(HtmlNode));
        if (node.use_count() == 1) {
            std::move(node->children.begin(), node->children.end(), std::back_inserter(pending));
            node->children.clear();
        }
    }
}

std::string escapeHtml(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string HtmlNode::toHtml() const
{
    std::string out;
    // Entries with `close` set emit the end of an element whose children were written.
    struct Entry
    {
        const HtmlNode* node;
        bool close;
    };
    std::vector<Entry> stack{ { this, false } };
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const HtmlNode& node = *entry.node;
        if (entry.close) {
            // Raw text of script and style must stay raw; every other text is escaped.
            out += node.tag == "script" || node.tag == "style" ? node.text : escapeHtml(node.text);
            out += "</" + node.tag + ">";
            continue;
        }
        switch (node.type) {
        case HtmlNodeType::Text:
            out += node.isExpression ? "{{" + escapeHtml(node.text) + "}}" : escapeHtml(node.text);
            continue;
        case HtmlNodeType::Comment:
            out += "<!--" + node.text + "-->";
            continue;
        case HtmlNodeType::Declaration:
            out += "<!" + node.text + ">";
            continue;
        case HtmlNodeType::Element:
            break;
        }
        const bool root = node.tag == "root";
        if (!root) {
            out += "<" + node.tag;
            for (const auto& [name, value] : node.attributes) {
                out += " " + name;
                if (!value.empty())
                    out += "=\"" + escapeHtml(value) + "\"";
            }
            if (node.children.empty() && node.text.empty()) {
                out += " />";
                continue;
            }
            out += ">";
            stack.push_back({ &node, true });
        }
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.push_back({ it->get(), false });
    }
    return out;
}

std::string HtmlNode::getAttribute(std::string_view name) const
{
    const auto it = attributes.find(lowered(name));
    return it != attributes.end() ? it->second : std::string();
}

bool HtmlNode::hasAttribute(std::string_view name) const { return attributes.contains(lowered(name)); }

bool HtmlNode::removeAttribute(std::string_view name) { return attributes.erase(lowered(name)) > 0; }

std::string HtmlNode::getText() const
{
    std::string out;
    std::vector<const HtmlNode*> stack{ this };
    while (!stack.empty()) {
        const HtmlNode* node = stack.back();
        stack.pop_back();
        if (node->type == HtmlNodeType::Element || node->type == HtmlNodeType::Text)
            out += node->text;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            stack.push_back(it->get());
    }
    return out;
}

HtmlNodePtr HtmlNode::getRoot()
{
    HtmlNodePtr node = shared_from_this();
    while (HtmlNodePtr up = node->parent.lock())
        node = std::move(up);
    return node;
}

bool HtmlNode::isInside(const HtmlNodePtr& node, const HtmlNodePtr& ancestor)
{
    if (!node || !ancestor)
        return false;
    for (HtmlNodePtr at = node; at; at = at->parent.lock()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

HtmlNodePtr HtmlNode::findById(std::string_view id) const
{
    const HtmlNodeList holders = idIndex.find(id);
    for (auto it = holders.rbegin(); it != holders.rend(); ++it) {
        // An id changed or removed after indexing no longer answers.
        if ((*it)->getAttribute("id") == id)
            return *it;
    }
    return nullptr;
}

HtmlNodeList HtmlNode::findByClass(std::string_view className) const { return classIndex.find(className); }

HtmlNodeList HtmlNode::findByTag(std::string_view tag) const { return tagIndex.find(lowered(tag)); }

void HtmlNode::unindexSubtree(HtmlNode& anyNodeOfTree, const HtmlNodePtr& subtree)
{
    if (!subtree)
        return;
    const HtmlNodePtr top = anyNodeOfTree.getRoot();
    // Entries of the current stamp live only in this tree's indexes: with none left (a whole
    // document going), there is nothing to retire and the subtree need not be walked.
    if (top->tagIndex.empty() && top->idIndex.empty() && top->classIndex.empty())
        return;
    std::vector<HtmlNode*> stack{ subtree.get() };
    while (!stack.empty()) {
        HtmlNode* node = stack.back();
        stack.pop_back();
        for (const HtmlNodePtr& child : node->children)
            stack.push_back(child.get());
        if (node->type != HtmlNodeType::Element)
            continue;
        // Retires the node's entries in every list, also those of an id or class it no longer has.
        ++node->indexStamp;
        if (!node->tag.empty() && node->tag != "root")
            top->tagIndex.retire(lowered(node->tag));
        if (const std::string id = node->getAttribute("id"); !id.empty())
            top->idIndex.retire(id);
        for (const std::string& word : node->classes)
            top->classIndex.retire(word);
    }
}

void HtmlNode::insertChild(const HtmlNodePtr& parent, const HtmlNodePtr& child, size_t index)
{
    // Putting a node below itself would make a cycle that owns itself.
    if (!child || !parent || isInside(parent, child))
        return;

    // A move within the parent shifts the children between the old place and the new one.
    bool movedWithin = false;
    if (const HtmlNodePtr oldParent = child->parent.lock()) {
        movedWithin = oldParent == parent;
        // Out of the old tree's indexes first: a moved node is indexed again below, and an entry
        // left behind in another tree would name a node that tree no longer holds.
        unindexSubtree(*oldParent, child);
        takeOut(*oldParent, child.get());
        if (oldParent != parent)
            resetPositionCaches(*oldParent);
        clearLinks(*child);
    }
    // A former top node's indexes describe a tree it no longer heads.
    child->idIndex.clear();
    child->classIndex.clear();
    child->tagIndex.clear();

    auto& children = parent->children;
    index = std::min(index, children.size());
    if (index < children.size()) {
        child->nextSibling = children[index];
        children[index]->previousSibling = child;
    }
    if (index > 0) {
        child->previousSibling = children[index - 1];
        children[index - 1]->nextSibling = child;
    }
    child->parent = parent;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);

    htmldetail::indexSubtree(*parent->getRoot(), child);
    resetPositionCaches(*parent, movedWithin ? 0 : index);

    if (parent->widget && g_childInsertedHook)
        g_childInsertedHook(parent->widget);
}

void HtmlNode::removeChild(const HtmlNodePtr& parent, const HtmlNodePtr& child)
{
    if (!parent || !child || child->parent.lock() != parent)
        return;
    unindexSubtree(*child, child);
    takeOut(*parent, child.get());
    clearLinks(*child);
    resetPositionCaches(*parent);
}

void HtmlNode::detach(HtmlNode& node)
{
    const HtmlNodePtr self = node.shared_from_this();
    if (const HtmlNodePtr parent = self->parent.lock())
        removeChild(parent, self);
}

void HtmlNode::removeAllChildren(const HtmlNodePtr& node)
{
    if (!node || node->children.empty())
        return;
    for (const HtmlNodePtr& child : node->children) {
        unindexSubtree(*node, child);
        clearLinks(*child);
    }
    node->children.clear();
}
