#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "framework/core/hash.h"
#include "framework/lua/declarations.h"
#include "framework/lua/luaeventname.h"

// Raised by invalidateEventCache; an absent mark counts only while its stamp equals it.
extern uint32_t g_eventCacheGeneration;

// Voids every absent mark of every object at once (the scripts' invalidateEventCache).
void invalidateEventCache();

// Base of every native object that scripts can see. Owned through shared pointers, from
// native code and from Lua alike; in Lua it is a userdata of its class (see LuaInterface).
// Lua thread only, except construction and destruction.
class LuaObject : public std::enable_shared_from_this<LuaObject>
{
public:
    LuaObject() = default;
    // A copy is a new object: no Lua fields, no event marks.
    LuaObject(const LuaObject&) :
        std::enable_shared_from_this<LuaObject>() { }
    LuaObject& operator=(const LuaObject&) { return *this; }
    // In line: objects that never reached Lua, most of them, have no table to let go.
    virtual ~LuaObject()
    {
        if (m_fieldsTableRef != -1)
            releaseLuaFieldsTable();
    }

    // The bodies of the three calls into Lua are in luacalls.h, included by the callers only.
    // Object events without a result. A field found missing is not looked up again until a
    // script assigns it on this object or invalidateEventCache is called.
    // The leading int keeps an explicit result type from selecting this form.
    template<int = 0, typename... T>
    void callLuaField(std::string_view field, const T&... args);
    // The same for a name interned once: the cache test is one bit.
    template<int = 0, typename... T>
    void callLuaField(const LuaEventName& event, const T&... args);

    // Object events with a result, read from the handler's topmost result; no cache.
    template<typename R, typename... T>
    requires(!std::is_void_v<R>)
        R callLuaField(std::string_view field, const T&... args);

    // The call itself: the number of results left on the stack, -1 when the field is nil or
    // the object has no owner yet, 0 when the thread rule refused the call.
    template<typename... T>
    int luaCallLuaField(std::string_view field, const T&... args);
    template<typename... T>
    int luaCallLuaField(const LuaEventName& event, const T&... args);

    // Pops the top value into the object's Lua field `key`.
    void setLuaField(std::string_view key);
    void clearLuaField(std::string_view key);
    bool hasFieldsTable() const { return m_fieldsTableRef != -1; }
    // True when the object's own fields table holds a non-nil value under `key`.
    bool hasLuaField(std::string_view key) const;
    // Drops the fields table: the object's own fields stop resolving (a destroyed widget).
    void releaseLuaFieldsTable();
    // Pushes the object's table of Lua fields, or nil when it has none.
    void pushFieldsTable();

    std::string getClassName() const;
    // Shared pointers that own the object; 0 when none does (yet).
    int getUseCount() const;
    // A shared pointer that owns the object; throws std::bad_weak_ptr when none does.
    LuaObjectPtr asLuaObject();

    // Objects that hot paths make by the hundred may be made without the link from the object to
    // its shared owner (the link costs locked instructions to make and to release). Such an
    // object learns its owner here, which LuaInterface::pushObject calls for every object that
    // reaches Lua; objects made with the link ignore the call.
    virtual void adoptOwner(const LuaObjectPtr& /*owner*/) { }

    // The event-field caches. Names with a slot in the event name table are bits; the others
    // are kept by name.
    void markEventPresent(std::string_view field);
    bool isEventPresent(std::string_view field) const;
    bool isEventAbsent(std::string_view field) const;
    bool isEventAbsent(const LuaEventName& event) const
    {
        if (event.slot() < 0)
            return isEventAbsent(std::string_view(event.name()));
        return isSlotAbsent(event.slot());
    }

protected:
    // The owner adoptOwner kept; none for objects made with the link.
    virtual const std::weak_ptr<LuaObject>* adoptedOwner() const { return nullptr; }

private:
    friend class LuaInterface;

    // Marks without a slot in the event name table.
    struct UnslottedEvents
    {
        std::unordered_map<std::string, bool, stdext::string_hash, std::equal_to<>> present;
        std::unordered_map<std::string, uint32_t, stdext::string_hash, std::equal_to<>> absent;
    };

    // The raw call with the field's slot in the event name table (-1 when it has none); the
    // second form runs on the Lua thread; the third asks Lua.
    template<typename... T>
    int callField(int slot, std::string_view field, const T&... args);
    template<typename... T>
    int callFieldOnLuaThread(int slot, std::string_view field, const T&... args);
    template<typename... T>
    int callFieldInLua(std::string_view field, const T&... args);
    // callLuaField for an interned name past the answers it gives in line.
    template<typename... T>
    void callEventField(const LuaEventName& event, const T&... args);
    // On the Lua thread: true when a call of the slot's event would find it absent by the
    // object's mark or, for an object whose owner was seen, by its class's answer (marked then).
    bool isSlotAnsweredAbsent(int slot, std::string_view field);
    // Creates the table of Lua fields on first use; leaves the stack as it was.
    void ensureFieldsTable();
    void markEventAbsent(std::string_view field);
    // The marks of a call's outcome: present when the field was found, absent otherwise.
    // In line for a slot: a new object's events each end here once.
    void markEventOutcome(int slot, std::string_view field, bool found)
    {
        if (slot < 0) {
            markUnslottedOutcome(field, found);
            return;
        }
        const uint64_t bit = uint64_t{ 1 } << slot;
        if (found) {
            m_presentSlots |= bit;
            m_absentSlots &= ~bit;
        } else if (!(m_presentSlots & bit)) {
            markSlotAbsent(slot);
        }
    }
    void markUnslottedOutcome(std::string_view field, bool found);
    void markSlotAbsent(int slot)
    {
        // Bits from an older generation are void: they go all at once.
        if (m_absentGeneration != g_eventCacheGeneration) {
            m_absentSlots = 0;
            m_absentGeneration = g_eventCacheGeneration;
        }
        m_absentSlots |= uint64_t{ 1 } << slot;
    }
    // The warning of a call made off the Lua thread; out of line, as it is rare.
    static void warnOffLuaThread(std::string_view field);
    // True when the call would find the field nil without asking Lua: the object has no fields
    // of its own and its class holds no such event (LuaInterface::isClassEventAbsent). An object
    // without an owner, or one whose call is timed, takes the full call, which reports it. The
    // body is in luacalls.h.
    bool isClassEventAbsent(int slot, std::string_view field);
    bool hasAdoptedOwner() const;
    bool isSlotAbsent(int slot) const { return m_absentGeneration == g_eventCacheGeneration && (m_absentSlots >> slot & 1u); }
    UnslottedEvents& unslotted();

    int m_fieldsTableRef{ -1 };
    // The absent bits count only while their stamp equals g_eventCacheGeneration.
    uint32_t m_absentGeneration{ 0 };
    // Above the slots, OWNER_SEEN: an owner was seen at an event look-up (see isClassEventAbsent).
    uint64_t m_presentSlots{ 0 };
    static constexpr uint64_t OWNER_SEEN = uint64_t{ 1 } << LuaEventName::SLOTS;
    uint64_t m_absentSlots{ 0 };
    std::unique_ptr<UnslottedEvents> m_unslotted;
};
