// LuaInterface: class tables, object userdata and native functions.

#include <exception>
#include <functional>
#include <new>
#include <typeinfo>

#include <lua.hpp>

#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luastateswitch.h"

namespace {

// Its address marks the metatables of object userdata, which alone may be read as objects.
char g_objectMetatableKey;

} // namespace

// Counts one running native function for its duration and drops the string anchors that it
// took, on every way out.
class NativeCallScope
{
public:
    // `anchorCount` is taken by value on entry and serves as the mark to return to, while `depth`
    // refers to the shared counter. Nested calls thus release only what lies above their own mark:
    // a call entered at 2 anchors and left at 5 goes back to 2.
    explicit NativeCallScope(LuaInterface& lua, int& depth, int anchorCount) :
        m_lua(lua), m_depth(depth), m_anchorCount(anchorCount)
    {
        ++m_depth;
    }
    ~NativeCallScope();

    NativeCallScope(const NativeCallScope&) = delete;
    NativeCallScope& operator=(const NativeCallScope&) = delete;

private:
    LuaInterface& m_lua;
    int& m_depth;
    int m_anchorCount;
};

NativeCallScope::~NativeCallScope()
{
    --m_depth;
    if (m_lua.m_anchorCount > m_anchorCount)
        m_lua.releaseAnchors(m_anchorCount);
}

// Creates three global tables for a class: methods under the plain name, getters and setters under
// `_fieldmethods`, and the metatable of its userdata under `_mt`. The base must be declared first,
// because its tables are fetched by global name here.
void LuaInterface::declareClass(std::string_view name, std::string_view baseName)
{
    lua_State* L = m_luaState;
    const std::string className(name);

    auto newClassTable = [&](const std::string& global) {
        newTable();
        pushValue(-1);
        setGlobal(global);
        pushString(name);
        setField("__name");
        pushString(baseName);
        setField("__baseName");
    };

    newClassTable(className);
    newClassTable(className + "_fieldmethods");
    newClassTable(className + "_mt");
    pushCppFunction(&LuaInterface::objectIndex);
    setField("__index");
    pushCppFunction(&LuaInterface::objectNewIndex);
    setField("__newindex");
    pushCppFunction(&LuaInterface::objectEquals);
    setField("__eq");
    pushCppFunction(&LuaInterface::objectCollect);
    setField("__gc");
    // The stack holds methods at -3, getters and setters at -2 and the metatable at -1. The
    // metatable links to both, so objectIndex and objectNewIndex reach them without a global
    // look-up.
    pushValue(-3);
    setField("methods");
    pushValue(-2);
    setField("fieldmethods");
    lua_pushlightuserdata(L, &g_objectMetatableKey);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);

    // A class's method and getter tables read through their base's; the root has no base.
    if (!name.empty() && name != "LuaObject") {
        auto newClassMetatable = [&](const std::string& base) {
            newTable();
            getGlobal(base);
            setField("__index");
        };
        newClassMetatable(std::string(baseName));
        // With the new metatable on top, -4 is the methods table. Setting it pops the metatable,
        // so once the next one is pushed the getter table lies at -3.
        lua_setmetatable(L, -4);
        newClassMetatable(std::string(baseName) + "_fieldmethods");
        lua_setmetatable(L, -3);
    }
    pop(3);
}

// A type's record is made at its first use, and repeated requests for the same type cost one
// address comparison. m_lastClass points into m_classes, so code that removes records must reset
// m_lastClassType as well.
LuaInterface::ClassRecord& LuaInterface::classRecord(const std::type_info& type)
{
    if (m_lastClassType == &type)
        return *m_lastClass;
    auto it = m_classes.find(&type);
    if (it == m_classes.end()) {
        getGlobal(className(type) + "_mt");
        it = m_classes.emplace(&type, ClassRecord{}).first;
        it->second.metatableRef = ref();
    }
    m_lastClassType = &type;
    m_lastClass = &it->second;
    return it->second;
}

// True when the class surely has neither a getter nor a method for the event. For slot 3 the bit
// is 8: the first call sets it in checkedSlots, and also in absentSlots if nothing was found;
// later calls only test it. Both masks are emptied once m_luaRuns or the generation has changed.
// `slot` must lie in 0 to 63, as any other shift is undefined.
bool LuaInterface::lookUpClassEvent(const std::type_info& type, int slot, std::string_view field)
{
    ClassRecord& record = classRecord(type);
    if (record.luaRuns != m_luaRuns || record.eventGeneration != g_eventCacheGeneration) {
        record.luaRuns = m_luaRuns;
        record.eventGeneration = g_eventCacheGeneration;
        record.checkedSlots = 0;
        record.absentSlots = 0;
    }
    const uint64_t bit = uint64_t{ 1 } << slot;
    if (!(record.checkedSlots & bit)) {
        // Marked whatever the outcome: a look-up that only Lua could decide counts as not absent
        // and is not repeated until the masks are emptied.
        record.checkedSlots |= bit;
        if (lookUpClassField(record, field))
            record.absentSlots |= bit;
    }
    return record.absentSlots & bit;
}

bool LuaInterface::lookUpClassField(const ClassRecord& record, std::string_view field)
{
    // What objectIndex reads for an object without fields of its own: the getter, the method.
    // Both reads run no Lua, so the answer holds until Lua runs next.
    const std::string getter = "get_" + std::string(field);
    return readsNilWithoutLua(record.metatableRef, "fieldmethods", getter) && readsNilWithoutLua(record.metatableRef, "methods", field);
}

// False means either that a value was found or that only Lua could tell. The stack is balanced
// both ways, since a failed readWithoutLua has already removed the value it was reading.
bool LuaInterface::readsNilWithoutLua(int tableRef, std::string_view key, std::string_view field)
{
    getRef(tableRef);
    if (!readWithoutLua(key) || !readWithoutLua(field))
        return false;
    const bool nil = isNil();
    pop();
    return nil;
}

// Replaces the table on top of the stack with its value for `key`, following __index links by raw
// reads. On false the top is removed and nothing takes its place.
bool LuaInterface::readWithoutLua(std::string_view key)
{
    lua_State* L = m_luaState;
    // The engine gives up on longer __index chains as well.
    constexpr int MAX_CHAIN = 100;
    for (int step = 0; step < MAX_CHAIN && lua_istable(L, -1); ++step) {
        pushString(key);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1) || !lua_getmetatable(L, -2)) {
            remove(-2);
            return true;
        }
        // Stack: table, nil, its metatable.
        pushString("__index");
        lua_rawget(L, -2);
        if (lua_isnil(L, -1)) {
            pop(2);
            remove(-2);
            return true;
        }
        // The stack is table, nil, metatable, __index value. The link takes the table's place at
        // -4, and the pop leaves it on top for the next step.
        lua_replace(L, -4);
        pop(2);
    }
    // A function, a value of another type, or a chain too long: only Lua can answer.
    pop();
    return false;
}

// Each push of an object makes a new userdata with its own shared pointer, so one object may have
// several. objectEquals makes them compare equal, but as table keys they stay distinct. Null
// becomes nil.
void LuaInterface::pushObject(const LuaObjectPtr& object)
{
    lua_State* L = m_luaState;
    if (!object) {
        lua_pushnil(L);
        return;
    }
    object->adoptOwner(object);
    new (lua_newuserdata(L, sizeof(LuaObjectPtr))) LuaObjectPtr(object);
    ++m_liveObjectCount;

    getRef(classRecord(typeid(*object)).metatableRef);
    if (isNil()) {
        pop();
        g_logger.fatal(stdext::format("Metatable for class '{}' not found, did you bind the C++ class?", object->getClassName()));
        return;
    }
    lua_setmetatable(L, -2);
}

// The result points into the userdata's own memory and is valid only while Lua keeps that userdata
// alive. The holder found may itself be empty, as objectCollect leaves it.
LuaObjectPtr* LuaInterface::toObjectHolder(int index)
{
    lua_State* L = m_luaState;
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(LuaObjectPtr))
        return nullptr;
    if (!lua_getmetatable(L, index))
        return nullptr;
    lua_pushlightuserdata(L, &g_objectMetatableKey);
    lua_rawget(L, -2);
    const bool isObject = lua_toboolean(L, -1);
    // The stack is restored before `index` is used again, so a negative index still means the same
    // value.
    lua_pop(L, 2);
    return isObject ? static_cast<LuaObjectPtr*>(lua_touserdata(L, index)) : nullptr;
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    const LuaObjectPtr* holder = toObjectHolder(index);
    return holder ? *holder : nullptr;
}

// The closure owns the heap copy through the userdata in its upvalue, whose __gc deletes it; the
// copy therefore lives as long as the closure.
void LuaInterface::pushCppFunction(const LuaNativeFunction& function)
{
    lua_State* L = m_luaState;
    auto** slot = static_cast<LuaNativeFunction**>(lua_newuserdata(L, sizeof(LuaNativeFunction*)));
    *slot = nullptr;
    *slot = new LuaNativeFunction(function);
    ++m_liveFunctionCount;
    lua_createtable(L, 0, 1);
    // This has to be a plain C function: one made by pushCppFunction would need a collector of its
    // own, without end.
    lua_pushcfunction(L, &LuaInterface::nativeFunctionCollector);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pushcclosure(L, &LuaInterface::nativeCallTrampoline, 1);
}

// Runs the function in upvalue 1, whose return value is the number of results it left on the
// stack. The Lua error for a C++ exception is raised after the inner block, because lua_error does
// not return and may skip destructors.
int LuaInterface::nativeCallTrampoline(lua_State* L)
{
    auto* function = *static_cast<LuaNativeFunction**>(lua_touserdata(L, lua_upvalueindex(1)));
    std::string error;
    {
        LuaStateSwitch stateSwitch(L);
        // Declared after stateSwitch and so destroyed before it: the anchors are released while
        // the switch is still in force.
        NativeCallScope callScope(g_lua, g_lua.m_nativeCallDepth, g_lua.m_anchorCount);
        try {
            return (*function)(&g_lua);
        } catch (const stdext::exception& e) {
            error = stdext::format("C++ call failed: {}", g_lua.traceback(e.what(), 0));
        } catch (const std::exception& e) {
            error = stdext::format("C++ std::exception: {}", g_lua.traceback(e.what(), 0));
        } catch (...) {
            // A Lua error raised further in is no exception of ours: let it reach its handler.
            if (!std::current_exception())
                throw;
            error = g_lua.traceback("Unknown C++ exception", 0);
        }
    }
    lua_settop(L, 0);
    lua_pushlstring(L, error.data(), error.size());
    // Lua has its own copy of the text by now. The buffer is freed here because lua_error may jump
    // past the string's destructor.
    std::string().swap(error);
    return lua_error(L);
}

int LuaInterface::nativeFunctionCollector(lua_State* L)
{
    LuaStateSwitch stateSwitch(L);
    auto** slot = static_cast<LuaNativeFunction**>(lua_touserdata(L, 1));
    delete *slot;
    *slot = nullptr;
    --g_lua.m_liveFunctionCount;
    return 0;
}

// Reading `name` tries the getter `get_name`, then the object's own field, then the class's
// method, so a getter hides a field of the same name. Anything but an object reads as nil.
int LuaInterface::objectIndex(LuaInterface* lua)
{
    lua_State* L = lua->m_luaState;
    const LuaObjectPtr* holder = lua->toObjectHolder(1);
    if (!holder) {
        lua->clearStack();
        lua->pushNil();
        return 1;
    }
    const std::string key = lua->toString(2);
    lua->pop();

    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    lua->getField("get_" + key);
    if (!lua->isNil()) {
        lua->pushValue(1);
        lua->broadcastCall(1, 1);
        return 1;
    }
    lua->pop(2);

    const LuaObject* object = holder->get();
    // An empty holder skips only this step and can still find the class's methods.
    if (object && object->m_fieldsTableRef != -1) {
        lua->getRef(object->m_fieldsTableRef);
        lua->getField(key);
        if (!lua->isNil())
            return 1;
        lua->pop(2);
    }

    lua->getField("methods");
    lua->getField(key);
    return 1;
}

// A setter `set_<key>` takes the value in place of the fields table; without one the value becomes
// a field of this object alone.
int LuaInterface::objectNewIndex(LuaInterface* lua)
{
    lua_State* L = lua->m_luaState;
    const LuaObjectPtr* holder = lua->toObjectHolder(1);
    if (!holder || !*holder) {
        lua->clearStack();
        return 0;
    }
    LuaObject* object = holder->get();
    const std::string key = lua->toString(2);
    // callLuaField returns early for events remembered as absent, so a handler assigned by a
    // script has to be made known here, whether a setter or the fields table receives it.
    if (key.size() >= 2 && key.starts_with("on"))
        object->markEventPresent(key);

    lua_getmetatable(L, 1);
    lua->getField("fieldmethods");
    lua->getField("set_" + key);
    if (!lua->isNil()) {
        lua->pushValue(1);
        lua->pushValue(3);
        lua->broadcastCall(2, 0);
        return 0;
    }
    lua->pop(3);

    // Once the object has a fields table, isClassEventAbsent no longer answers for it, since the
    // class alone cannot tell.
    object->ensureFieldsTable();
    lua->getRef(object->m_fieldsTableRef);
    lua->pushValue(3);
    lua->setField(key);
    lua->pop();
    return 0;
}

// Compares the objects, not the userdata; two empty holders are equal too.
int LuaInterface::objectEquals(LuaInterface* lua)
{
    const LuaObjectPtr* a = lua->toObjectHolder(1);
    const LuaObjectPtr* b = lua->toObjectHolder(2);
    lua->pushBoolean(a && b && a->get() == b->get());
    return 1;
}

// Resets the holder instead of destroying it, so a second run finds it empty and the live count
// drops once per pushed userdata.
int LuaInterface::objectCollect(LuaInterface* lua)
{
    LuaObjectPtr* holder = lua->toObjectHolder(1);
    if (holder && *holder) {
        holder->reset();
        --lua->m_liveObjectCount;
    }
    return 0;
}
