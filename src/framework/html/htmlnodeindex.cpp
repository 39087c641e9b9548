/*
 * Keeps a list of weak entries per key and hands out only the elements that still exist and still
 * carry the stamp recorded in add(). Stale entries are skipped on lookup and erased later, when
 * add() finds a list full or retire() has counted enough of them.
 */
#include "htmlnodeindex.h"

#include <algorithm>

#include "framework/html/htmlnode.h"

std::shared_ptr<HtmlNode> HtmlNodeIndex::live(const Entry& entry)
{
    std::shared_ptr<HtmlNode> element = entry.element.lock();
    return element && element->indexStamp == entry.stamp ? element : nullptr;
}

void HtmlNodeIndex::compact(List& list)
{
    std::erase_if(list.entries, [](const Entry& entry) { return !live(entry); });
    list.retired = 0;
}

void HtmlNodeIndex::add(const std::string& key, const std::shared_ptr<HtmlNode>& element)
{
    List& list = m_lists[key];
    // Entries of elements that were released without being taken out are dropped before the list
    // grows, so that they cannot pile up. Room for as many entries again keeps that check rare.
    if (!list.entries.empty() && list.entries.size() == list.entries.capacity()) {
        compact(list);
        // After eight full entries of which three were dead, five remain and room for ten is
        // reserved.
        list.entries.reserve(list.entries.size() * 2);
    }
    list.entries.push_back({ element, element->indexStamp });
}

void HtmlNodeIndex::retire(std::string_view key)
{
    const auto it = m_lists.find(key);
    if (it == m_lists.end())
        return;
    List& list = it->second;
    // With four entries the second retirement leaves the list alone (4 > 4 fails) and the third
    // compacts it.
    if (++list.retired * 2 > list.entries.size())
        compact(list);
}

std::vector<std::shared_ptr<HtmlNode>> HtmlNodeIndex::find(std::string_view key) const
{
    std::vector<std::shared_ptr<HtmlNode>> result;
    const auto it = m_lists.find(key);
    if (it == m_lists.end())
        return result;
    // The min keeps this unsigned subtraction from wrapping if retired ever exceeds the entries
    // held.
    result.reserve(it->second.entries.size() - std::min(it->second.retired, it->second.entries.size()));
    for (const Entry& entry : it->second.entries) {
        if (std::shared_ptr<HtmlNode> element = live(entry))
            result.push_back(std::move(element));
    }
    return result;
}

size_t HtmlNodeIndex::entryCount() const
{
    size_t count = 0;
    for (const auto& [key, list] : m_lists)
        count += list.entries.size();
    return count;
}
