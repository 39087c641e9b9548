#include "framework/ui/uisharedstyles.h"

#include <memory>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

#include "framework/core/hash.h"
#include "framework/ztml/ztmlnode.h"

namespace {

struct Entry
{
    // The tree a merge started from; held weakly, its address cannot be given to another node
    // while the entry stands, so the key's address names it alone.
    std::weak_ptr<ZTMLNode> base;
    std::weak_ptr<ZTMLNode> result;
};

// Widgets are styled on one thread at a time; each thread keeps its own trees.
class Cache
{
public:
    ZTMLNodePtr find(const std::string& key, const ZTMLNodePtr& base)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || it->second.base.lock() != base)
            return nullptr;
        return it->second.result.lock();
    }

    void keep(std::string key, const ZTMLNodePtr& base, const ZTMLNodePtr& result)
    {
        m_entries.insert_or_assign(std::move(key), Entry{ base, result });
        // Entries of trees no widget holds any more go once the cache has doubled, so that it
        // stays within twice what is alive.
        if (m_entries.size() > 2 * m_liveAtLastSweep + 64) {
            std::erase_if(m_entries, [](const auto& entry) { return entry.second.result.expired(); });
            m_liveAtLastSweep = m_entries.size();
        }
    }

    size_t entryCount() const { return m_entries.size(); }
    size_t liveCount() const
    {
        size_t live = 0;
        for (const auto& [key, entry] : m_entries)
            live += entry.result.expired() ? 0 : 1;
        return live;
    }

private:
    std::unordered_map<std::string, Entry, stdext::string_hash, std::equal_to<>> m_entries;
    size_t m_liveAtLastSweep{ 0 };
};

Cache& cache()
{
    thread_local Cache instance;
    return instance;
}

}

namespace UISharedStyles {

ZTMLNodePtr share(const ZTMLNodePtr& style)
{
    if (!style)
        return style;
    std::string key = "=";
    style->appendContentKey(key, true);
    if (ZTMLNodePtr found = cache().find(key, nullptr))
        return found;
    cache().keep(std::move(key), nullptr, style);
    return style;
}

ZTMLNodePtr merged(const ZTMLNodePtr& base, const ZTMLNodePtr& other)
{
    std::string key = fmt::format("+{}", static_cast<const void*>(base.get()));
    other->appendContentKey(key, false);
    if (ZTMLNodePtr found = cache().find(key, base))
        return found;

    const ZTMLNodePtr result = base ? base->clone() : ZTMLNode::create();
    // The widget's style keeps its own name and origin; only the properties are merged.
    const std::string tag = result->tag();
    const std::string source = result->source();
    result->merge(other);
    result->setTag(tag);
    result->setSource(source);
    cache().keep(std::move(key), base, result);
    return result;
}

size_t liveCount() { return cache().liveCount(); }
size_t entryCount() { return cache().entryCount(); }

}
