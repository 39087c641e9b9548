/*
 * Keeps an object's own Lua fields in a registry table made on first use, tells who owns the
 * object, and remembers which event fields were found or missing. Marks for names with a slot are
 * bits, the rest go into two maps. A present mark has no stamp, while an absent one counts only in
 * the generation it was made in, so invalidateEventCache needs just one increment.
 */
#include "framework/lua/luaobject.h"

#include <typeinfo>

#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

// Starts at 1 because a new object's stamp is 0, so its absent bits do not count until one is set.
uint32_t g_eventCacheGeneration = 1;

void invalidateEventCache() { ++g_eventCacheGeneration; }

void LuaObject::ensureFieldsTable()
{
    if (m_fieldsTableRef != -1)
        return;
    g_lua.newTable();
    m_fieldsTableRef = g_lua.ref();
}

void LuaObject::setLuaField(std::string_view key)
{
    ensureFieldsTable();
    g_lua.getRef(m_fieldsTableRef);
    // Puts the table under the value, at -2, where setField expects it.
    g_lua.insert(-2);
    g_lua.setField(key);
    g_lua.pop();
}

void LuaObject::clearLuaField(std::string_view key)
{
    // Assigning nil removes the key, though it creates the fields table if there was none.
    g_lua.pushNil();
    setLuaField(key);
}

bool LuaObject::hasLuaField(std::string_view key) const
{
    if (m_fieldsTableRef == -1 || !g_lua.hasState())
        return false;
    g_lua.getRef(m_fieldsTableRef);
    g_lua.getField(key);
    const bool present = !g_lua.isNil();
    g_lua.pop(2);
    return present;
}

void LuaObject::releaseLuaFieldsTable()
{
    // After the state is closed the reference has gone with it.
    if (m_fieldsTableRef != -1 && g_lua.hasState())
        g_lua.unref(m_fieldsTableRef);
    // The registry may hand the freed slot to another value, so the old number must not be used
    // again; -1 lets the next setLuaField make a new table.
    m_fieldsTableRef = -1;
}

void LuaObject::pushFieldsTable()
{
    if (m_fieldsTableRef != -1)
        g_lua.getRef(m_fieldsTableRef);
    else
        g_lua.pushNil();
}

std::string LuaObject::getClassName() const { return LuaInterface::className(typeid(*this)); }

int LuaObject::getUseCount() const
{
    if (const std::weak_ptr<LuaObject>* owner = adoptedOwner())
        return static_cast<int>(owner->use_count());
    return static_cast<int>(weak_from_this().use_count());
}

LuaObjectPtr LuaObject::asLuaObject()
{
    // Building the shared pointer from an expired owner throws, as shared_from_this does; lock()
    // would give null instead.
    if (const std::weak_ptr<LuaObject>* owner = adoptedOwner())
        return LuaObjectPtr(*owner);
    return shared_from_this();
}

LuaObject::UnslottedEvents& LuaObject::unslotted()
{
    if (!m_unslotted)
        m_unslotted = std::make_unique<UnslottedEvents>();
    return *m_unslotted;
}

void LuaObject::markEventPresent(std::string_view field)
{
    if (const int slot = LuaEventName::slotOf(field, true); slot >= 0) {
        // A field marked present is never marked absent as well.
        m_presentSlots |= uint64_t{ 1 } << slot;
        m_absentSlots &= ~(uint64_t{ 1 } << slot);
        return;
    }
    UnslottedEvents& events = unslotted();
    auto it = events.present.find(field);
    if (it != events.present.end()) {
        if (it->second)
            return;
        it->second = true;
    } else {
        events.present.emplace(std::string(field), true);
    }
    if (auto absent = events.absent.find(field); absent != events.absent.end())
        events.absent.erase(absent);
}

void LuaObject::markEventAbsent(std::string_view field)
{
    if (const int slot = LuaEventName::slotOf(field, true); slot >= 0) {
        markSlotAbsent(slot);
        return;
    }
    UnslottedEvents& events = unslotted();
    auto it = events.absent.find(field);
    // Marking again renews the stamp: a mark made in generation 4 stops counting in 5 until this
    // sets it to 5.
    if (it != events.absent.end())
        it->second = g_eventCacheGeneration;
    else
        events.absent.emplace(std::string(field), g_eventCacheGeneration);
}

void LuaObject::markUnslottedOutcome(std::string_view field, bool found)
{
    // A name marked present does not become absent here, so a missing result for it is not
    // remembered.
    if (found)
        markEventPresent(field);
    else if (!isEventPresent(field))
        markEventAbsent(field);
}

void LuaObject::warnOffLuaThread(std::string_view field)
{
    g_logger.warning("LuaCallLuaField(" + std::string(field) + ") is being called outside the context of the lua call.");
}

bool LuaObject::hasAdoptedOwner() const
{
    // An object without an adopted owner, such as one made with the link, gives false even while
    // shared pointers own it.
    const std::weak_ptr<LuaObject>* owner = adoptedOwner();
    return owner && !owner->expired();
}

bool LuaObject::isEventPresent(std::string_view field) const
{
    if (const int slot = LuaEventName::slotOf(field, false); slot >= 0)
        return m_presentSlots >> slot & 1u;
    if (!m_unslotted)
        return false;
    const auto it = m_unslotted->present.find(field);
    return it != m_unslotted->present.end() && it->second;
}

bool LuaObject::isEventAbsent(std::string_view field) const
{
    if (const int slot = LuaEventName::slotOf(field, false); slot >= 0)
        return isSlotAbsent(slot);
    if (!m_unslotted)
        return false;
    const auto it = m_unslotted->absent.find(field);
    return it != m_unslotted->absent.end() && it->second == g_eventCacheGeneration;
}
