#include "framework/lua/luaeventname.h"

#include <functional>
#include <mutex>
#include <unordered_map>

#include "framework/core/hash.h"

namespace {

struct EventNameTable
{
    std::mutex mutex;
    std::unordered_map<std::string, int, stdext::string_hash, std::equal_to<>> slots;
};

// Names are entered from static initialisers and from the Lua thread alike.
EventNameTable& table()
{
    static EventNameTable instance;
    return instance;
}

} // namespace

LuaEventName::LuaEventName(std::string_view name) :
    m_name(name), m_slot(slotOf(name, true)) { }

int LuaEventName::slotOf(std::string_view name, bool enter)
{
    EventNameTable& names = table();
    const std::lock_guard lock(names.mutex);
    if (const auto it = names.slots.find(name); it != names.slots.end())
        return it->second;
    // A script may write any number of "on" fields: the table stays bounded.
    if (!enter || names.slots.size() >= static_cast<size_t>(SLOTS))
        return -1;
    const int slot = static_cast<int>(names.slots.size());
    names.slots.emplace(std::string(name), slot);
    return slot;
}
