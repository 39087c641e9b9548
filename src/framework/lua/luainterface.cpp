/*
 * Opens and closes the one Lua state and wraps its C API, so that other code works through g_lua
 * on the current stack frame. init must run first: it creates the registry references that weak
 * references, field reads and environment resets rely on, and terminate voids them. Reads, writes
 * and collections that may run script code call noteLuaMayRun, which voids the cached answers
 * about class tables.
 */
#include "framework/lua/luainterface.h"

#include <lua.hpp>

#include "framework/core/demangle.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/thread.h"
#include "framework/resources/resourcemanager.h"

LuaInterface g_lua;
int32_t g_weakRefIdCounter = 0;

namespace {

bool g_collectingGarbage = false;

// Stack indexes that stay valid while values are pushed above them.
int absoluteIndex(lua_State* L, int index)
{
    // Positive indexes and pseudo-indexes do not depend on the top; with three values on the
    // stack, -1 becomes 3 + -1 + 1 = 3.
    if (index > 0 || index <= LUA_REGISTRYINDEX)
        return index;
    return lua_gettop(L) + index + 1;
}

// The hooks run on whatever thread logs or resolves a path. Before the loops record a Lua
// thread only the main thread owns the state, so no other thread may look into it then.
bool ownsLuaState()
{
    const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
    if (luaThread >= 0)
        return luaThread == static_cast<int16_t>(stdext::getThreadId());
    return stdext::getThreadId() == g_mainThreadId;
}

} // namespace

void LuaInterface::init()
{
    m_luaState = luaL_newstate();
    if (!m_luaState) {
        g_logger.fatal("Unable to create lua state");
        return;
    }
    lua_State* L = m_luaState;
    luaL_openlibs(L);

    // The first table will hold the weak values and the second is its metatable: mode "v" lets the
    // collector drop a value that nothing else holds.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    lua_setmetatable(L, -2);
    m_weakTableRef = ref();

    newTable();
    m_anchorTableRef = ref();
    lua_pushcfunction(L, &LuaInterface::tracebackHandler);
    m_tracebackHandlerRef = ref();
    lua_pushcfunction(L, &LuaInterface::fieldReader);
    m_fieldReaderRef = ref();
    m_anchorCount = 0;

    // Slot 5 follows the four standard loaders of Lua 5.1, so require asks scriptLoader only after
    // they found nothing.
    getGlobal("package");
    getField("loaders");
    lua_pushcfunction(L, &LuaInterface::scriptLoader);
    rawSeti(5);
    pop(2);

    lua_pushcfunction(L, &LuaInterface::luaDofile);
    setGlobal("dofile");
    lua_pushcfunction(L, &LuaInterface::luaDofiles);
    setGlobal("dofiles");
    lua_pushcfunction(L, &LuaInterface::luaLoadfile);
    setGlobal("loadfile");

    // The environment of the main thread is its globals table; kept here, it can be put back by
    // resetGlobalEnvironment. ref() takes the table and the pop removes the thread.
    lua_pushthread(L);
    lua_getfenv(L, -1);
    m_globalsEnvRef = ref();
    pop();

    declareClass("LuaObject", "LuaObject");
    exposeClassMethod<LuaObject>("getClassName", &LuaObject::getClassName);
    exposeClassMethod<LuaObject>("getFieldsTable", [](LuaInterface* lua) {
        if (lua->stackSize() == 0) {
            lua->pushNil();
            return 1;
        }
        // The shared pointer keeps the object alive after its userdata leaves the stack. What a
        // script gets is the object's own table, not a copy, so its changes there change the
        // object's fields.
        const LuaObjectPtr object = lua->toObject(-1);
        lua->pop();
        if (object)
            object->pushFieldsTable();
        else
            lua->pushNil();
        return 1;
    });

    g_logger.setTracebackProvider([] {
        if (!g_lua.hasState() || !ownsLuaState() || g_lua.getNativeCallDepth() <= 0)
            return std::string();
        return g_lua.traceback("", 1);
    });
    g_resources.setSourcePathProvider([] {
        if (g_luaThreadId.load(std::memory_order_relaxed) < 0 && !ownsLuaState())
            return std::string();
        return g_lua.getCurrentSourcePath();
    });
}

void LuaInterface::terminate()
{
    if (!m_luaState)
        return;
    // The providers call into g_lua, so they go before the state does. m_luaState stays set during
    // lua_close, because finalisers run in it and may still use the interface.
    g_logger.setTracebackProvider(nullptr);
    g_resources.setSourcePathProvider(nullptr);
    lua_close(m_luaState);
    m_luaState = nullptr;
    m_weakTableRef = -1;
    m_globalsEnvRef = -1;
    m_tracebackHandlerRef = -1;
    m_fieldReaderRef = -1;
    m_anchorTableRef = -1;
    m_anchorCount = 0;
    // The records hold metatable references of the closed state, and m_lastClass points into this
    // map, so all of them must be reset together.
    m_classes.clear();
    m_lastClassType = nullptr;
    m_lastClass = nullptr;
}

void LuaInterface::collectGarbage()
{
    if (g_collectingGarbage)
        return;
    g_collectingGarbage = true;
    // A native call in progress may still use views of the anchored strings, so the anchors are
    // dropped only at depth 0.
    if (m_nativeCallDepth == 0)
        releaseAnchors(0);
    // Finalisers of scripts run in a collection.
    noteLuaMayRun();
    lua_gc(m_luaState, LUA_GCCOLLECT, 0);
    // Lua frees a userdata only in the collection after the one that ran its finaliser, so the
    // second pass reclaims what the first one finalised.
    lua_gc(m_luaState, LUA_GCCOLLECT, 0);
    // Voids answers that were cached while finalisers ran.
    noteLuaMayRun();
    g_collectingGarbage = false;
}

void LuaInterface::warnOutsideLuaThread(std::string_view global, std::string_view field)
{
    g_logger.warning("CallGlobalField(" + std::string(global) + ", " + std::string(field) + ") is being called outside the context of the lua call.");
}

int LuaInterface::stackSize() { return lua_gettop(m_luaState); }

void LuaInterface::clearStack() { lua_settop(m_luaState, 0); }

void LuaInterface::insert(int index) { lua_insert(m_luaState, index); }

void LuaInterface::remove(int index) { lua_remove(m_luaState, index); }

bool LuaInterface::next(int index) { return lua_next(m_luaState, index) != 0; }

// A read or write through lua_gettable or lua_settable may call a metamethod of a script.
void LuaInterface::getField(std::string_view key, int index)
{
    noteLuaMayRun();
    // The index is resolved before the key goes on top: with the table at position 2 as the top
    // value, -1 becomes 2, whereas after the push -1 would name the key.
    index = absoluteIndex(m_luaState, index);
    lua_pushlstring(m_luaState, key.data(), key.size());
    lua_gettable(m_luaState, index);
}

void LuaInterface::setField(std::string_view key, int index)
{
    noteLuaMayRun();
    index = absoluteIndex(m_luaState, index);
    // lua_settable wants the key under the value, and the value is already on top, so the key is
    // pushed and then moved below it. Both are popped; the table stays.
    lua_pushlstring(m_luaState, key.data(), key.size());
    lua_insert(m_luaState, -2);
    lua_settable(m_luaState, index);
}

void LuaInterface::getGlobal(std::string_view key) { getField(key, LUA_GLOBALSINDEX); }

void LuaInterface::setGlobal(std::string_view key) { setField(key, LUA_GLOBALSINDEX); }

void LuaInterface::rawGet(int index) { lua_rawget(m_luaState, index); }

void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(m_luaState, index, n); }

void LuaInterface::rawSet(int index) { lua_rawset(m_luaState, index); }

void LuaInterface::rawSeti(int n, int index) { lua_rawseti(m_luaState, index, n); }

void LuaInterface::newTable() { lua_newtable(m_luaState); }

void LuaInterface::createTable(int narr, int nrec) { lua_createtable(m_luaState, narr, nrec); }

void LuaInterface::pop(int n)
{
    // A count of -1 would reach Lua as lua_settop(0) and empty the whole frame.
    if (n > 0)
        lua_pop(m_luaState, n);
}

int LuaInterface::popInteger()
{
    const int64_t value = toInteger(-1);
    pop();
    // Keeps the low 32 bits instead of clamping: 4294967295 becomes -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

std::string LuaInterface::popString()
{
    std::string value = toString(-1);
    pop();
    return value;
}

bool LuaInterface::popBoolean()
{
    const bool value = toBoolean(-1);
    pop();
    return value;
}

void LuaInterface::pushNil() { lua_pushnil(m_luaState); }

void LuaInterface::pushInteger(int32_t value) { lua_pushinteger(m_luaState, value); }

void LuaInterface::pushNumber(double value) { lua_pushnumber(m_luaState, value); }

void LuaInterface::pushBoolean(bool value) { lua_pushboolean(m_luaState, value); }

void LuaInterface::pushString(std::string_view value) { lua_pushlstring(m_luaState, value.data(), value.size()); }

void LuaInterface::pushValue(int index) { lua_pushvalue(m_luaState, index); }

bool LuaInterface::isNil(int index) { return lua_isnil(m_luaState, index); }

bool LuaInterface::isBoolean(int index) { return lua_isboolean(m_luaState, index); }

bool LuaInterface::isNumber(int index) { return lua_isnumber(m_luaState, index) != 0; }

bool LuaInterface::isString(int index) { return lua_isstring(m_luaState, index) != 0; }

bool LuaInterface::isTable(int index) { return lua_istable(m_luaState, index); }

bool LuaInterface::isFunction(int index) { return lua_isfunction(m_luaState, index); }

bool LuaInterface::isUserdata(int index) { return lua_isuserdata(m_luaState, index) != 0; }

bool LuaInterface::toBoolean(int index) { return lua_toboolean(m_luaState, index) != 0; }

int64_t LuaInterface::toInteger(int index)
{
    if (!lua_isnumber(m_luaState, index))
        return 0;
    return luaNumberToInteger(lua_tonumber(m_luaState, index));
}

double LuaInterface::toNumber(int index) { return lua_tonumber(m_luaState, index); }

std::string LuaInterface::toString(int index)
{
    // The explicit length keeps embedded zero bytes. Lua turns a number into a string in its own
    // stack slot, so calling this on a numeric key would confuse a traversal with next().
    size_t length = 0;
    const char* text = lua_isstring(m_luaState, index) ? lua_tolstring(m_luaState, index, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}

const char* LuaInterface::typeName(int index) { return lua_typename(m_luaState, lua_type(m_luaState, index)); }

void LuaInterface::throwBadValueCast(int index, const std::string& nativeTypeName)
{
    // A negative index below the frame must not reach lua_type: with two values on the stack, -3
    // gives "no value" here.
    const bool onStack = index > 0 || -index <= stackSize();
    throw LuaBadValueCastException(onStack ? typeName(index) : "no value", nativeTypeName);
}

int LuaInterface::ref() { return luaL_ref(m_luaState, LUA_REGISTRYINDEX); }

void LuaInterface::unref(int ref)
{
    if (ref >= 0 && m_luaState)
        luaL_unref(m_luaState, LUA_REGISTRYINDEX, ref);
}

void LuaInterface::getRef(int ref) { lua_rawgeti(m_luaState, LUA_REGISTRYINDEX, ref); }

int LuaInterface::weakReference()
{
    // Ids run from 1 up to 2147483646 and then go on from 0, so the counter cannot overflow.
    ++g_weakRefIdCounter;
    if (g_weakRefIdCounter == INT32_MAX)
        g_weakRefIdCounter = 0;
    const int id = g_weakRefIdCounter;
    getRef(m_weakTableRef);
    insert(-2);
    rawSeti(id);
    pop();
    return id;
}

void LuaInterface::getWeakRef(int id)
{
    getRef(m_weakTableRef);
    rawGeti(id);
    remove(-2);
}

void LuaInterface::setGlobalEnvironment(int ref)
{
    // Changing the thread's environment changes which table getGlobal and setGlobal use and which
    // globals chunks loaded later see; functions already loaded keep theirs.
    lua_pushthread(m_luaState);
    getRef(ref);
    lua_setfenv(m_luaState, -2);
    pop();
}

void LuaInterface::resetGlobalEnvironment() { setGlobalEnvironment(m_globalsEnvRef); }

void LuaInterface::declareSingleton(std::string_view name)
{
    newTable();
    setGlobal(name);
}

void LuaInterface::exposeSingletonMethod(std::string_view global, std::string_view name, const LuaNativeFunction& function)
{
    getGlobal(global);
    if (!isTable()) {
        pop();
        throw stdext::exception("cannot expose '{}': the table '{}' was never declared", name, global);
    }
    pushCppFunction(function);
    setField(name);
    pop();
}

void LuaInterface::exposeGlobalFunction(std::string_view name, const LuaNativeFunction& function)
{
    pushCppFunction(function);
    setGlobal(name);
}

void LuaInterface::setClassField(const std::string& className, std::string_view name, const LuaNativeFunction& function)
{
    exposeSingletonMethod(className, name, function);
}

std::string LuaInterface::className(const std::type_info& type) { return stdext::demangleName(type.name()); }

std::string LuaInterface::traceback(std::string_view message, int level)
{
    lua_State* L = m_luaState;
    getGlobal("debug");
    // Scripts can remove debug or its traceback function; the plain message is returned then, and
    // the pop keeps the stack balanced.
    if (!isTable()) {
        pop();
        return std::string(message);
    }
    getField("traceback");
    remove(-2);
    if (!isFunction()) {
        pop();
        return std::string(message);
    }
    pushString(message);
    lua_pushinteger(L, level);
    // A script may have replaced debug.traceback: its failure must not escape unprotected.
    noteLuaMayRun();
    const int status = lua_pcall(L, 2, 1, 0);
    noteLuaMayRun();
    if (status != 0) {
        pop();
        return std::string(message);
    }
    return popString();
}

bool LuaInterface::readField(std::string_view key)
{
    getRef(m_fieldReaderRef);
    // The reader goes below the value already on the stack, which makes that value its argument 1
    // and the key its argument 2.
    insert(-2);
    pushString(key);
    try {
        protectedCall(2, 1);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error("Protected lua call failed: {}", e.what());
        return false;
    }
}

int LuaInterface::fieldReader(lua_State* L)
{
    // The key on top is replaced by the field's value. An error in a metamethod unwinds to the
    // protected call in readField instead of reaching Lua's panic function.
    lua_gettable(L, 1);
    return 1;
}
