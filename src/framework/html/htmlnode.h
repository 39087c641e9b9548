#pragma once

#include <framework/core/hash.h>
#include <framework/html/htmlnodeindex.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class UIWidget;
class HtmlNode;

using HtmlNodePtr = std::shared_ptr<HtmlNode>;
using HtmlNodeWeakPtr = std::weak_ptr<HtmlNode>;
using HtmlNodeList = std::vector<HtmlNodePtr>;

// Text-keyed maps of the HTML/CSS layer hash with FNV-1a.
template<typename T>
using HtmlStringMap = std::unordered_map<std::string, T, stdext::string_hash, std::equal_to<>>;

// Deepest element nesting the parser builds; start tags below it are kept as childless
// elements so that the recursive passes over the tree (builder, layout) stay bounded.
inline constexpr size_t kMaxHtmlDepth = 256;

enum class HtmlNodeType : int32_t
{
    Element = 0,
    Text = 1,
    Comment = 2,
    Declaration = 3,
};

// One cascaded value of a property on a node.
struct CssStyleValue
{
    std::string value;
    // HTML id of the widget whose element passed the value down; empty for an own declaration.
    std::string inheritedFrom;
    bool important{ false };
    // Written by a rule whose whole selector is "*".
    bool universal{ false };

    bool operator==(const CssStyleValue&) const = default;
};

using CssStyleGroup = std::map<std::string, CssStyleValue, std::less<>>;
using CssValueMap = std::map<std::string, std::string, std::less<>>;

class HtmlNode : public std::enable_shared_from_this<HtmlNode>
{
    // Only create() makes nodes; the constructor is public for make_shared.
    struct CreateKey
    {
        explicit CreateKey() = default;
    };

public:
    static HtmlNodePtr create();
    explicit HtmlNode(CreateKey) { }
    ~HtmlNode();

    HtmlNode(const HtmlNode&) = delete;
    HtmlNode& operator=(const HtmlNode&) = delete;

    // Subtree as HTML text; text and attribute values are escaped so that the output parses
    // back to the same tree.
    std::string toHtml() const;

    // Access
    std::string getAttribute(std::string_view name) const;
    bool hasAttribute(std::string_view name) const;
    bool removeAttribute(std::string_view name);
    // Own text followed by the text of every descendant, in document order.
    std::string getText() const;
    const std::string& getOwnText() const { return text; }
    HtmlNodePtr getParent() const { return parent.lock(); }
    // Throws std::bad_weak_ptr for a node without a shared owner.
    HtmlNodePtr getRoot();
    static bool isInside(const HtmlNodePtr& node, const HtmlNodePtr& ancestor);

    // Index lookups, on a top node.
    HtmlNodePtr findById(std::string_view id) const;
    HtmlNodeList findByClass(std::string_view className) const;
    HtmlNodeList findByTag(std::string_view tag) const;

    // Edits; they keep the indexes of the trees involved current.
    static void insertChild(const HtmlNodePtr& parent, const HtmlNodePtr& child, size_t index);
    static void appendChild(const HtmlNodePtr& parent, const HtmlNodePtr& child) { insertChild(parent, child, parent->children.size()); }
    static void removeChild(const HtmlNodePtr& parent, const HtmlNodePtr& child);
    static void detach(HtmlNode& node);
    static void removeAllChildren(const HtmlNodePtr& node);
    static void unindexSubtree(HtmlNode& anyNodeOfTree, const HtmlNodePtr& subtree);

    // Selector queries (the scope node itself is never a result).
    static HtmlNodeList querySelectorAll(const HtmlNodePtr& scope, std::string_view selectors);
    HtmlNodePtr querySelector(std::string_view selectors);

    // The inline value of a property, else the first cascaded value (the plain group first,
    // then the state groups), else empty. The reference holds until the node's styles change.
    const std::string& getStyle(std::string_view property) const;
    // Whether the styles lay the node out as text of its parent ("inherit-text: true"). Every
    // size pass asks, so the answer is kept until styles change: code that writes `styles` or
    // `inlineStyle` calls stylesChanged().
    bool inheritsText() const;
    static void stylesChanged() { ++s_stylesGeneration; }

    bool hovered{ false };
    bool focused{ false };
    bool active{ false };
    HtmlNodeType type{ HtmlNodeType::Element };

private:
    // Beside the type: a size pass reads both for every widget.
    mutable bool m_inheritsText{ false };
    mutable uint64_t m_inheritsTextGeneration{ 0 };

public:
    std::string tag;
    HtmlStringMap<std::string> attributes;
    std::vector<std::string> classes;
    HtmlNodeList children;
    std::string text;
    HtmlNodeWeakPtr parent;
    HtmlNodeWeakPtr previousSibling;
    HtmlNodeWeakPtr nextSibling;
    // Top node only. Every element with an id is listed under it; the last one indexed answers,
    // so removing one of two elements with the same id leaves the other one findable.
    HtmlNodeIndex idIndex;
    HtmlNodeIndex classIndex;
    HtmlNodeIndex tagIndex;
    // Renewed whenever the node leaves a tree's indexes; see HtmlNodeIndex.
    uint64_t indexStamp{ 0 };
    HtmlStringMap<CssStyleGroup> styles;
    HtmlStringMap<CssValueMap> inheritedStyles;
    CssValueMap inlineStyle;
    std::shared_ptr<UIWidget> widget;
    int32_t elementIndex{ -1 };
    int32_t typeIndex{ -1 };
    bool isExpression{ false };
    bool stylesApplied{ false };

private:
    // Logic thread only, like the widget tree.
    static inline uint64_t s_stylesGeneration = 1;
};

namespace htmldetail {
// Enters one element, or every element of a subtree, into a top node's indexes.
void indexElement(HtmlNode& top, const HtmlNodePtr& element);
void indexSubtree(HtmlNode& top, const HtmlNodePtr& subtree);
}

// Set by the widget layer: called with the widget of a node that received a child, so that
// the widget can check the HTML ids below it.
using HtmlChildInsertedHook = void (*)(const std::shared_ptr<UIWidget>& widget);
void setHtmlChildInsertedHook(HtmlChildInsertedHook hook);

// Never fails; returns a top node with tag "root".
HtmlNodePtr parseHtml(std::string_view text);
// parseHtml for a document to be built into widgets, which no widget tree could hold nested as
// deep as kMaxHtmlDepth: reading stops at the first element that would open that deep, and the
// result is null.
HtmlNodePtr parseHtmlWithinDepth(std::string_view text);
std::string decodeHtmlEntities(std::string_view text);
// Escapes "&", "<", ">" and the double quote as character references.
std::string escapeHtml(std::string_view text);
