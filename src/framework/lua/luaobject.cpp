#include "framework/lua/luaobject.h"

#include <typeinfo>

#include "framework/lua/luainterface.h"

uint32_t g_eventCacheGeneration = 1;

void invalidateEventCache() { ++g_eventCacheGeneration; }

LuaObject::~LuaObject()
{
    // After the state is closed the reference has gone with it.
    if (m_fieldsTableRef != -1 && g_lua.hasState())
        g_lua.unref(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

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
    g_lua.insert(-2);
    g_lua.setField(key);
    g_lua.pop();
}

void LuaObject::clearLuaField(std::string_view key)
{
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
    if (m_fieldsTableRef != -1 && g_lua.hasState())
        g_lua.unref(m_fieldsTableRef);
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

int LuaObject::getUseCount() const { return static_cast<int>(weak_from_this().use_count()); }

void LuaObject::markEventPresent(std::string_view field)
{
    auto it = m_presentEvents.find(field);
    if (it != m_presentEvents.end()) {
        // A field marked present is never marked absent as well.
        if (it->second)
            return;
        it->second = true;
    } else {
        m_presentEvents.emplace(std::string(field), true);
    }
    if (auto absent = m_absentEvents.find(field); absent != m_absentEvents.end())
        m_absentEvents.erase(absent);
}

void LuaObject::markEventAbsent(std::string_view field)
{
    auto it = m_absentEvents.find(field);
    if (it != m_absentEvents.end())
        it->second = g_eventCacheGeneration;
    else
        m_absentEvents.emplace(std::string(field), g_eventCacheGeneration);
}

bool LuaObject::isEventPresent(std::string_view field) const
{
    const auto it = m_presentEvents.find(field);
    return it != m_presentEvents.end() && it->second;
}

bool LuaObject::isEventAbsent(std::string_view field) const
{
    const auto it = m_absentEvents.find(field);
    return it != m_absentEvents.end() && it->second == g_eventCacheGeneration;
}
