#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/ztml/declarations.h"

// One node of a ZTML tree. Nodes have no parent pointer and are always held by shared pointer.
// No locking: a tree is used by one thread at a time.
class ZTMLNode : public std::enable_shared_from_this<ZTMLNode>
{
public:
    virtual ~ZTMLNode() = default;

    static ZTMLNodePtr create();
    static ZTMLNodePtr create(std::string_view tag, bool unique = false);

    const std::string& tag() const { return m_tag; }
    void setTag(std::string_view tag) { m_tag = tag; }

    std::string rawValue() const { return m_value; }
    bool hasValue() const { return !m_value.empty(); }
    void setValue(std::string_view value) { m_value = value; }

    // Stores the value's text form (instantiated for std::string).
    template<typename T>
    void write(const T& value);

    // The value with enclosing double quotes removed and their escapes replaced.
    std::string value() const;
    // What value() gives for that raw value.
    static std::string valueOf(std::string_view raw);
    // A raw value that value() reads as the text: the text itself, or in quotes when it is
    // enclosed in double quotes already.
    static std::string rawOf(std::string_view value);

    // Typed conversion of the raw value; throws ZTMLException when it does not convert (the
    // message names the type through the shared type-name buffer: logic thread for failures).
    // Instantiated for int, bool, double, float, TSize<int>, TPoint<int>, TPoint<float>, TRect<int> and Color.
    template<typename T>
    T value() const;

    const std::string& source() const { return m_source; }
    void setSource(std::string_view source) { m_source = source; }

    bool isUnique() const { return m_unique; }
    void setUnique(bool unique) { m_unique = unique; }

    bool isNull() const { return m_null; }
    void setNull(bool null) { m_null = null; }

    // Counts null-flagged children too.
    size_t size() const { return m_children.size(); }
    // Only the children whose null flag is clear.
    std::vector<ZTMLNodePtr> children() const;
    // The same children, each handed to `visit`, without copying the list: the walk goes by
    // position, so a child added or removed meanwhile shifts what it sees but never breaks it.
    template<typename Visit>
    void forEachChild(Visit&& visit) const
    {
        for (size_t i = 0; i < m_children.size(); ++i) {
            const ZTMLNodePtr child = m_children[i];
            if (!child->m_null)
                visit(child);
        }
    }
    bool hasChildren() const;

    ZTMLNodePtr get(std::string_view tag) const;
    ZTMLNodePtr at(std::string_view tag) const;
    ZTMLNodePtr atIndex(int index) const;

    // The child's value, or the default when the child is missing or null-flagged.
    // Instantiated for std::string, bool and int.
    template<typename T>
    T valueAt(std::string_view tag, const T& def) const;

    void addChild(const ZTMLNodePtr& newChild);
    void merge(const ZTMLNodePtr& other);
    ZTMLNodePtr clone() const;
    // Appends a text that two nodes share exactly when clone() would make equal trees of them:
    // every tag, value, source and flag below. With `withRoot` false only the children count,
    // which is what merging the node into another one reads.
    void appendContentKey(std::string& key, bool withRoot) const;

    void writeAt(std::string_view tag, const std::string& value);
    void writeIn(const std::string& value);

    void removeChild(const ZTMLNodePtr& child);
    // Removes every child `drop` answers true for, in one pass over the list.
    template<typename Drop>
    void removeChildrenIf(Drop&& drop)
    {
        std::erase_if(m_children, std::forward<Drop>(drop));
    }
    void clear() { m_children.clear(); }

    virtual std::string emit() const;

protected:
    ZTMLNode() = default;

private:
    friend class ZTMLEmitter;
    friend class ZTMLParser;
    class ChildIndex;

    // level counts the nesting below the node the public call started from; it bounds the recursion.
    void addChildAt(const ZTMLNodePtr& newChild, int level);
    // addChildAt for each, in order.
    void addChildrenAt(const std::vector<ZTMLNodePtr>& newChildren, int level);
    // What the unique rule does to a new child that replaces the child `old`.
    static void takeOver(const ZTMLNode& old, ZTMLNode& newChild, int level);
    void mergeAt(const ZTMLNode& other, int level);
    ZTMLNodePtr cloneAt(int level) const;
    void appendContentKeyAt(std::string& key, bool withRoot, int level) const;
    void copyFrom(const ZTMLNode& other, int level);

    std::vector<ZTMLNodePtr> m_children;
    std::string m_tag;
    std::string m_value;
    std::string m_source;
    bool m_unique{ false };
    bool m_null{ false };
};
