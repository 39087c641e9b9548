#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"
#include "framework/lua/luaobject.h"

// One open container window of the session: the items of the page shown, the page's first
// absolute slot and the container's total size. The server's messages change it through the
// on* operations with absolute slot numbers; scripts follow it through its Lua events, whose
// slots count from the page's first slot. Logic thread only.
class Container : public LuaObject
{
public:
    explicit Container(uint8_t id) :
        m_id(id) { }
    Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent, bool isUnlocked,
        bool hasPages, uint16_t containerSize, uint16_t firstIndex);

    uint8_t getId() const { return m_id; }
    uint8_t getCapacity() const { return m_capacity; }
    const ItemPtr& getContainerItem() const { return m_containerItem; }
    const std::string& getName() const { return m_name; }
    bool hasParent() const { return m_hasParent; }
    bool isClosed() const { return m_closed; }
    bool isUnlocked() const { return m_unlocked; }
    bool hasPages() const { return m_hasPages; }
    uint16_t getSize() const { return m_size; }
    uint16_t getFirstIndex() const { return m_firstIndex; }

    // The item at that index of the page (not shifted by the first index), or null.
    ItemPtr getItem(int slot) const { return slot >= 0 && slot < int(m_items.size()) ? m_items[size_t(slot)] : nullptr; }
    const std::deque<ItemPtr>& getItems() const { return m_items; }
    int getItemsCount() const { return int(m_items.size()); }
    // (65535, 64 | id, slot): where an item in this container lies.
    Position getSlotPosition(int slot) const { return Position(0xFFFF, m_id | 0x40, static_cast<uint8_t>(slot)); }

    // The server added an item at an absolute slot.
    void onAddItem(const ItemPtr& item, int slot);
    // The server removed the item at an absolute slot; lastItem (may be null) moves up from the
    // next page into the page's last slot.
    void onRemoveItem(int slot, const ItemPtr& lastItem);
    // The server replaced the item at an absolute slot; "slot not found" when not on the page.
    void onUpdateItem(int slot, const ItemPtr& item);

    // Filled once by the session when the container is opened, before "onOpen".
    void onAddItems(const std::vector<ItemPtr>& items);
    // Fires "onOpen" with the container this one replaced (may be null).
    void onOpen(const ContainerPtr& previousContainer);
    // Marks the container closed and fires "onClose": replaced, closed by the server or the
    // session's reset.
    void onClose();

private:
    // The size saturates at both ends of its 16-bit range, with a log line.
    void growSize();
    void shrinkSize();

    void updateItemsPositions();

    uint8_t m_id;
    uint8_t m_capacity{ 0 };
    ItemPtr m_containerItem;
    std::string m_name;
    bool m_hasParent{ false };
    bool m_closed{ false };
    bool m_unlocked{ true };
    bool m_hasPages{ false };
    uint16_t m_size{ 0 };
    // A size held at either end of its range is logged once per container: a full page's add
    // drops and regains a count, so the size leaves its end between two adds.
    bool m_sizeFullLogged{ false };
    bool m_sizeEmptyLogged{ false };
    uint16_t m_firstIndex{ 0 };
    std::deque<ItemPtr> m_items;
};
