#include "client/session/container.h"

#include <utility>

#include "client/lua/luagamevalues.h"
#include "client/world/model/item.h"
#include "framework/core/logger.h"
#include "framework/lua/luacalls.h"

Container::Container(uint8_t id, uint8_t capacity, std::string name, ItemPtr containerItem, bool hasParent,
    bool isUnlocked, bool hasPages, uint16_t containerSize, uint16_t firstIndex) :
    m_id(id),
    m_capacity(capacity),
    m_containerItem(std::move(containerItem)),
    m_name(std::move(name)),
    m_hasParent(hasParent),
    m_unlocked(isUnlocked),
    m_hasPages(hasPages),
    m_size(containerSize),
    m_firstIndex(firstIndex)
{
}

void Container::onAddItems(const std::vector<ItemPtr>& items)
{
    for (const auto& item : items)
        m_items.push_back(item);
    updateItemsPositions();
}

void Container::onOpen(const ContainerPtr& previousContainer)
{
    callLuaField("onOpen", previousContainer);
}

void Container::growSize()
{
    // The size is a 16-bit count on the wire: beyond it the server cannot say more, and a wrap
    // to 0 would tell the scripts the container emptied.
    if (m_size == UINT16_MAX) {
        if (!m_sizeFullLogged)
            g_logger.warning("Container {} ({}): the size stays at {}, items beyond it are not counted", m_id, m_name, m_size);
        m_sizeFullLogged = true;
        return;
    }
    ++m_size;
}

void Container::shrinkSize()
{
    if (m_size == 0) {
        if (!m_sizeEmptyLogged)
            g_logger.warning("Container {} ({}): the size stays at 0, a removal from an empty container is not counted", m_id, m_name);
        m_sizeEmptyLogged = true;
        return;
    }
    --m_size;
}

void Container::onClose()
{
    m_closed = true;
    callLuaField("onClose");
}

void Container::onAddItem(const ItemPtr& item, int slot)
{
    const int pageSlot = slot - int(m_firstIndex);
    if (m_hasPages && pageSlot >= int(m_capacity)) {
        // It lies on a later page: only the total grows.
        growSize();
        callLuaField("onSizeChange", m_size);
        return;
    }
    // The server only adds within the page; anything else cannot be placed and would index
    // past the page, so it is counted and not shown.
    if (pageSlot < 0 || pageSlot > int(m_items.size())) {
        growSize();
        callLuaField("onSizeChange", m_size);
        return;
    }

    if (m_capacity > 0 && int(m_items.size()) >= int(m_capacity)) {
        // A full page drops its last item to make room; that item still belongs to the container.
        onRemoveItem(int(m_firstIndex) + int(m_capacity) - 1, nullptr);
        growSize();
    }

    const int insertAt = std::min(pageSlot, int(m_items.size()));
    m_items.insert(m_items.begin() + insertAt, item);
    growSize();
    updateItemsPositions();
    callLuaField("onSizeChange", m_size);
    callLuaField("onAddItem", pageSlot, item);
}

void Container::onRemoveItem(int slot, const ItemPtr& lastItem)
{
    const int pageSlot = slot - int(m_firstIndex);
    if (m_hasPages && pageSlot >= int(m_items.size())) {
        shrinkSize();
        callLuaField("onSizeChange", m_size);
        return;
    }
    if (pageSlot < 0 || pageSlot >= int(m_items.size())) {
        g_logger.traceError("slot not found");
        return;
    }

    const ItemPtr item = m_items[size_t(pageSlot)];
    m_items.erase(m_items.begin() + pageSlot);

    if (lastItem) {
        // The item moving up from the next page was already counted in the size.
        onAddItem(lastItem, int(m_firstIndex) + int(m_capacity) - 1);
        shrinkSize();
    }

    shrinkSize();
    updateItemsPositions();
    callLuaField("onSizeChange", m_size);
    callLuaField("onRemoveItem", pageSlot, item);
}

void Container::onUpdateItem(int slot, const ItemPtr& item)
{
    const int pageSlot = slot - int(m_firstIndex);
    if (pageSlot < 0 || pageSlot >= int(m_items.size())) {
        g_logger.traceError("slot not found");
        return;
    }

    const ItemPtr oldItem = m_items[size_t(pageSlot)];
    m_items[size_t(pageSlot)] = item;
    if (item) {
        const Position oldPos = item->getPosition();
        const Position newPos = getSlotPosition(pageSlot);
        if (oldPos != newPos)
            item->setPosition(newPos);
    }
    callLuaField("onUpdateItem", pageSlot, item, oldItem);
}

void Container::updateItemsPositions()
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item)
            continue;
        const Position wanted = getSlotPosition(int(i));
        if (item->getPosition() != wanted)
            item->setPosition(wanted);
    }
}
