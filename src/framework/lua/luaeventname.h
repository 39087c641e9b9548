#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The name of an object event with its slot in the process-wide table of event names: the
// per-object caches then test one bit instead of hashing the name at every call. Names past
// the table's capacity get no slot and use the per-object maps.
class LuaEventName
{
public:
    // One bit of an object's 64-bit event mask stays for LuaObject's own use.
    static constexpr int SLOTS = 63;

    explicit LuaEventName(std::string_view name);

    const std::string& name() const { return m_name; }
    // -1 when the table was full.
    int slot() const { return m_slot; }

    // The slot of a name, entered into the table when `enter` is set and there is room; -1
    // otherwise. Any thread.
    static int slotOf(std::string_view name, bool enter);

private:
    std::string m_name;
    int m_slot;
};
