#pragma once

#include <framework/core/hash.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class HtmlNode;

// One of the key → elements indexes of a tree's top node (ids, classes, tags). Entries are weak and
// carry the stamp their element had when it was entered. Taking an element out of its tree renews
// its stamp, which retires all its entries at once without searching the lists for them; a list is
// compacted once retired entries could make up half of it. Taking a subtree out therefore costs
// time linear in the subtree, however long the lists are.
class HtmlNodeIndex
{
public:
    void add(const std::string& key, const std::shared_ptr<HtmlNode>& element);
    // Counts one entry under the key as retired; the caller has renewed the element's stamp.
    void retire(std::string_view key);
    // The live elements under the key, in indexing order.
    std::vector<std::shared_ptr<HtmlNode>> find(std::string_view key) const;
    void clear() { m_lists.clear(); }
    bool empty() const { return m_lists.empty(); }
    // Entries held, retired ones that were not compacted away yet included.
    size_t entryCount() const;

private:
    struct Entry
    {
        std::weak_ptr<HtmlNode> element;
        uint64_t stamp{ 0 };
    };
    struct List
    {
        std::vector<Entry> entries;
        size_t retired{ 0 };
    };

    static std::shared_ptr<HtmlNode> live(const Entry& entry);
    static void compact(List& list);

    std::unordered_map<std::string, List, stdext::string_hash, std::equal_to<>> m_lists;
};
