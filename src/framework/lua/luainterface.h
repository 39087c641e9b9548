#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "framework/core/thread.h"
#include "framework/lua/declarations.h"
#include "framework/lua/luaobject.h"

struct lua_State;

// The program's one Lua state (g_lua): its stack interface, weak references, class tables,
// scripts, protected calls and the calls from native code into Lua.
//
// Threads: the Lua thread only. That is the main thread before and after the frame loops and
// the logic thread while they run (g_luaThreadId, see isOnLuaThread).
class LuaInterface
{
public:
    // Nesting of tables that the conversions follow; a deeper (or self-containing) table fails
    // to convert instead of exhausting the native stack.
    static constexpr int MAX_TABLE_DEPTH = 256;

    void init();
    void terminate();
    // Two full collections; a call made while one runs (from a finaliser) does nothing.
    void collectGarbage();

    bool hasState() const { return m_luaState != nullptr; }
    // The state (or coroutine) that the stack operations act on now.
    lua_State* getLuaState() const { return m_luaState; }
    int getNativeCallDepth() const { return m_nativeCallDepth; }
    int getLiveObjectCount() const { return m_liveObjectCount; }
    int getLiveFunctionCount() const { return m_liveFunctionCount; }

    // The thread rule: true when g_luaThreadId records no thread or records the caller's.
    // Any thread may ask. In line: every object event asks it first.
    static bool isOnLuaThread()
    {
        const int16_t luaThread = g_luaThreadId.load(std::memory_order_relaxed);
        return luaThread < 0 || luaThread == static_cast<int16_t>(stdext::getThreadId());
    }

    // Stack operations. Nothing here checks indexes or types: the caller guarantees them.
    int stackSize();
    void clearStack();
    void insert(int index);
    void remove(int index);
    bool next(int index = -2);
    void getField(std::string_view key, int index = -1);
    void setField(std::string_view key, int index = -2);
    void getGlobal(std::string_view key);
    void setGlobal(std::string_view key);
    void rawGet(int index = -2);
    void rawGeti(int n, int index = -1);
    void rawSet(int index = -3);
    void rawSeti(int n, int index = -2);
    void newTable();
    void createTable(int narr, int nrec);
    void pop(int n = 1);
    int popInteger();
    std::string popString();
    bool popBoolean();
    void pushNil();
    void pushInteger(int32_t value);
    void pushNumber(double value);
    void pushBoolean(bool value);
    void pushString(std::string_view value);
    void pushValue(int index);
    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isUserdata(int index = -1);
    bool toBoolean(int index = -1);
    int64_t toInteger(int index = -1);
    double toNumber(int index = -1);
    std::string toString(int index = -1);
    const char* typeName(int index = -1);

    // Registry references: ref() takes the top value (nil gives the engine's nil reference).
    int ref();
    void unref(int ref);
    void getRef(int ref);

    // Weak references: the stored value disappears once nothing else holds it.
    int weakReference();
    void getWeakRef(int id);

    void setGlobalEnvironment(int ref);
    void resetGlobalEnvironment();

    // Declarations; each leaves the stack as it found it and replaces an earlier one. Exposing
    // into a table that was never declared throws stdext::exception naming the table.
    void declareSingleton(std::string_view name);
    void exposeSingletonMethod(std::string_view global, std::string_view name, const LuaNativeFunction& function);
    void exposeGlobalFunction(std::string_view name, const LuaNativeFunction& function);
    void declareClass(std::string_view name, std::string_view baseName);
    template<class C>
    void exposeClassMethod(std::string_view name, const LuaNativeFunction& function)
    {
        setClassField(className(typeid(C)), name, function);
    }
    template<class C>
    void exposeClassFunction(std::string_view name, const LuaNativeFunction& function)
    {
        setClassField(className(typeid(C)), name, function);
    }

    // The registration templates (bodies in luabinder.h). Each wraps what it is given in the
    // binder's call step and stores it like the forms above.
    // C becomes a Lua class derived from Base; Base is declared first.
    template<class C, class Base>
    void declareClass();
    // A member of C or of a base of C, stored in C's table; scripts call it with a colon.
    template<class C, typename Member>
    requires std::is_member_function_pointer_v<Member>
    void exposeClassMethod(std::string_view name, Member member);
    // A plain function or a functor in C's table; scripts call it with a dot (a functor whose
    // first parameter is the object works as a method).
    template<class C, typename F>
    requires(!std::same_as<F, LuaNativeFunction>) void exposeClassFunction(std::string_view name, const F& function);
    // A member called on one service object of static lifetime.
    template<typename Member, typename Instance>
    requires std::is_member_function_pointer_v<Member>
    void exposeSingletonMethod(std::string_view global, std::string_view name, Member member, Instance* instance);
    template<typename F>
    requires(!std::same_as<F, LuaNativeFunction>) void exposeSingletonMethod(std::string_view global, std::string_view name, const F& function);
    template<typename F>
    requires(!std::same_as<F, LuaNativeFunction>) void exposeGlobalFunction(std::string_view name, const F& function);

    // The name under which a class is declared and by which pushObject finds its metatable.
    static std::string className(const std::type_info& type);

    // Native objects and functions.
    void pushObject(const LuaObjectPtr& object);
    LuaObjectPtr toObject(int index = -1);
    // The shared pointer held by the object userdata at index (it may be null once collected);
    // null when the value is no object userdata.
    LuaObjectPtr* toObjectHolder(int index = -1);
    void pushCppFunction(const LuaNativeFunction& function);

    // Scripts and protected calls.
    bool runScriptFile(const std::string& fileName);
    void loadScriptChunk(const std::string& fileName);
    void loadFunction(std::string_view code, const std::string& source);
    void evalLuaExpression(std::string_view expression, const std::string& source);
    std::string getCurrentSourcePath();
    std::string getSourceLocation(int level);
    int protectedCall(int numArgs, int numRets);
    // The same call without the error line: a failure pops the error message (with its
    // traceback) into `error` and gives -1.
    int tryProtectedCall(int numArgs, int numRets, std::string& error);
    int broadcastCall(int numArgs, int numRets);
    // Only from inside a Lua call: its failures are raised as Lua errors.
    void loadFiles(const std::string& folder, bool recursive, const std::string& filter);
    // The text of debug.traceback(message, level).
    std::string traceback(std::string_view message, int level);

    // Strict read of the top value: pops it, or throws LuaBadValueCastException and leaves it.
    template<typename T>
    T readValue();
    // Strict read of the value at index, which stays on the stack.
    template<typename T>
    T readValueAt(int index);
    // Throws LuaBadValueCastException for the value at index (or "no value" outside the stack).
    [[noreturn]] void throwBadValueCast(int index, const std::string& nativeTypeName);
    // Pushes each value with luavalue_push, the first first; the number of values pushed.
    template<typename... T>
    int pushValues(const T&... values);

    // Global events. The raw call returns the number of results left on the stack (0 when
    // nothing was called); the plain form applies the thread rule and drops the results; the
    // value form reads the topmost result as R (R's default when there is none).
    template<typename... T>
    int luaCallGlobalField(std::string_view global, std::string_view field, const T&... args);
    // The leading int keeps an explicit result type from selecting this form.
    template<int = 0, typename... T>
    void callGlobalField(std::string_view global, std::string_view field, const T&... args);
    template<typename R, typename... T>
    requires(!std::is_void_v<R>)
        R callGlobalField(std::string_view global, std::string_view field, const T&... args);

private:
    friend class LuaObject;
    friend class LuaStateSwitch;
    friend class NativeCallScope;

    // Replaces the value on top by its field `key`, read under protection (metamethods apply);
    // a Lua error is logged and clears the frame, and the result is false.
    bool readField(std::string_view key);
    // True when an object of this class without Lua fields of its own reads nil for the event
    // field `field` (slot `slot` of LuaEventName): neither a getter nor a method of its class
    // chain holds it. The answer is kept per class and slot until Lua may have run (a script
    // may have changed a class table in any way) or the event caches are invalidated; false when
    // only a call into Lua could tell.
    bool isClassEventAbsent(const std::type_info& type, int slot, std::string_view field)
    {
        // The class asked last, with its answer still valid: the common case, in line.
        if (m_lastClassType == &type && m_lastClass->luaRuns == m_luaRuns
            && m_lastClass->eventGeneration == g_eventCacheGeneration && (m_lastClass->checkedSlots >> slot & 1u))
            return m_lastClass->absentSlots >> slot & 1u;
        return lookUpClassEvent(type, slot, field);
    }
    bool lookUpClassEvent(const std::type_info& type, int slot, std::string_view field);
    void setClassField(const std::string& className, std::string_view name, const LuaNativeFunction& function);
    void loadBuffer(std::string_view buffer, const std::string& chunkName);
    // Drops the anchored strings after the first `keep`.
    void releaseAnchors(int keep);
    void warnOutsideLuaThread(std::string_view global, std::string_view field);

    static int nativeCallTrampoline(lua_State* L);
    static int nativeFunctionCollector(lua_State* L);
    static int tracebackHandler(lua_State* L);
    static int fieldReader(lua_State* L);
    static int scriptLoader(lua_State* L);
    static int luaDofile(lua_State* L);
    static int luaDofiles(lua_State* L);
    static int luaLoadfile(lua_State* L);

    static int objectIndex(LuaInterface* lua);
    static int objectNewIndex(LuaInterface* lua);
    static int objectEquals(LuaInterface* lua);
    static int objectCollect(LuaInterface* lua);

    lua_State* m_luaState{ nullptr };
    int m_weakTableRef{ -1 };
    int m_nativeCallDepth{ 0 };
    int m_liveObjectCount{ 0 };
    int m_liveFunctionCount{ 0 };
    int m_globalsEnvRef{ -1 };
    // Strings whose views readValueAt<std::string_view> handed out, kept alive until the native
    // call that read them returns.
    int m_tracebackHandlerRef{ -1 };
    int m_fieldReaderRef{ -1 };
    int m_anchorTableRef{ -1 };
    int m_anchorCount{ 0 };
    // What is kept of each concrete class: the registry reference of its metatable, filled on
    // its first use, and the event fields its look-ups found absent (see isClassEventAbsent).
    struct ClassRecord
    {
        int metatableRef{ -1 };
        uint32_t luaRuns{ 0 };
        uint32_t eventGeneration{ 0 };
        uint64_t checkedSlots{ 0 };
        uint64_t absentSlots{ 0 };
    };
    ClassRecord& classRecord(const std::type_info& type);
    // True when the class chain of the metatable gives nil for `field`; false when it does not or
    // only Lua could tell.
    bool lookUpClassField(const ClassRecord& record, std::string_view field);
    // True when the table under the registry reference reads nil for `field` of its field `key`,
    // with no Lua run to find out.
    bool readsNilWithoutLua(int tableRef, std::string_view key, std::string_view field);
    // Replaces the value on top by its field `key` as a Lua read gives it, when the read runs no
    // Lua: tables chained through their metatables' __index tables. Otherwise pops the value and
    // gives false.
    bool readWithoutLua(std::string_view key);
    // Lua code may run from here on: answers read from the Lua tables so far are void.
    void noteLuaMayRun() { ++m_luaRuns; }

    // Keyed by the type's identity object: hashing its name would cost more than the push itself.
    std::unordered_map<const std::type_info*, ClassRecord> m_classes;
    // The class asked last: an area's creatures ask the same one again and again.
    const std::type_info* m_lastClassType{ nullptr };
    ClassRecord* m_lastClass{ nullptr };
    // Raised wherever Lua code may run: at each call into Lua and its return, each native
    // function that Lua calls and its return, each read or write that may reach a metamethod, each
    // collection. While it stands still no script can have changed a table.
    uint32_t m_luaRuns{ 0 };
};

extern LuaInterface g_lua;

// Process-wide values of the Lua state: the last weak-reference id handed out.
extern int32_t g_weakRefIdCounter;

// Must come after g_lua: the value conversions and the call templates use it.
#include "framework/lua/luavaluecasts.h"
