#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/hash.h"
#include "framework/ztml/ztmlnode.h"

// The children of one node by tag, for a run of additions to that node that nothing else changes
// meanwhile (its children, or their tags and flags): the unique rule then finds the child an
// addition replaces without scanning the siblings. Children the rule removes stay in place,
// marked, until the run ends, so that the places the index holds do not move; the index closes
// the gaps when it goes.
class ZTMLNode::ChildIndex
{
public:
    // Runs with fewer children than this scan them, as a single addition does.
    static constexpr size_t MIN_CHILDREN = 16;

    explicit ChildIndex(ZTMLNode& node);
    ~ChildIndex();
    ChildIndex(const ChildIndex&) = delete;
    ChildIndex& operator=(const ChildIndex&) = delete;

    // addChild's rule, for the indexed node.
    void add(const ZTMLNodePtr& child, int level);

private:
    static constexpr uint32_t NONE = UINT32_MAX;

    struct Entry
    {
        // The places of the children with the tag, in order.
        std::vector<uint32_t> places;
        uint32_t firstUnique{ NONE };
    };

    void index(uint32_t place);
    void build();
    // Takes the removed children out, which moves the places.
    void closeGaps();

    ZTMLNode& m_node;
    std::unordered_map<std::string, Entry, stdext::string_hash, std::equal_to<>> m_tags;
    std::vector<uint32_t> m_removed;
};
