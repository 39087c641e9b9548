#pragma once

#include <cstdint>
#include <deque>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/lua/luaobject.h"

// An open container of the session. For now the part that items in containers need: its id and
// its items; the session opens, pages and closes containers.
class Container : public LuaObject
{
public:
    explicit Container(uint8_t id) :
        m_id(id) { }

    uint8_t getId() const { return m_id; }
    // The item at that index of the item list, or null.
    ItemPtr getItem(int slot) const { return slot >= 0 && slot < int(m_items.size()) ? m_items[size_t(slot)] : nullptr; }
    const std::deque<ItemPtr>& getItems() const { return m_items; }
    // (65535, 64 | id, slot): where an item in this container lies.
    Position getSlotPosition(int slot) const { return Position(0xFFFF, m_id | 0x40, static_cast<uint8_t>(slot)); }

private:
    uint8_t m_id;
    std::deque<ItemPtr> m_items;
};
