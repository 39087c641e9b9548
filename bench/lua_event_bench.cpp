/*
 * Times an event's way from a C++ object to its Lua handler through callLuaField, beside an event
 * whose field was never set and a bare lua_pcall of the same handler. SetUp keeps that handler
 * both as the object's field and as a registry reference, so both calls run one function on one
 * object.
 */
#include <cstring>
#include <memory>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "framework/lua/luacalls.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"

namespace {

class BenchTarget : public LuaObject
{ };

// One Lua state with a declared class and an object whose "onEvent" field holds a handler.
class LuaEventFixture : public benchmark::Fixture
{
public:
    void SetUp(const benchmark::State&) override
    {
        g_lua.init();
        g_lua.declareClass(LuaInterface::className(typeid(BenchTarget)), "LuaObject");
        target = std::make_shared<BenchTarget>();
        const char* handler = "return function(self, value) counter = (counter or 0) + value end";
        luaL_loadbuffer(g_lua.getLuaState(), handler, std::strlen(handler), "=bench");
        // Running the chunk leaves the handler it returns on the stack.
        lua_call(g_lua.getLuaState(), 0, 1);
        // One copy goes into the reference, the other stays for setLuaField.
        lua_pushvalue(g_lua.getLuaState(), -1);
        handlerRef = g_lua.ref();
        target->setLuaField("onEvent");
        g_lua.pushObject(target);
        objectRef = g_lua.ref();
    }

    void TearDown(const benchmark::State&) override
    {
        // The fixture lets go of the object while the Lua state still exists.
        target.reset();
        g_lua.terminate();
    }

protected:
    std::shared_ptr<BenchTarget> target;
    int handlerRef{ -1 };
    int objectRef{ -1 };
};

BENCHMARK_F(LuaEventFixture, EventWithLuaHandler)
(benchmark::State& state)
{
    for (auto _ : state)
        target->callLuaField("onEvent", 1);
}

BENCHMARK_F(LuaEventFixture, EventWithoutHandler)
(benchmark::State& state)
{
    for (auto _ : state)
        target->callLuaField("onMissing", 1);
}

// The same handler called straight through the engine, with the object and the argument.
BENCHMARK_F(LuaEventFixture, RawProtectedCall)
(benchmark::State& state)
{
    lua_State* L = g_lua.getLuaState();
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handlerRef);
        lua_rawgeti(L, LUA_REGISTRYINDEX, objectRef);
        lua_pushinteger(L, 1);
        // Two arguments and no results: a successful call leaves the stack level for the next
        // pass.
        if (lua_pcall(L, 2, 0, 0) != 0)
            state.SkipWithError(lua_tostring(L, -1));
    }
}

} // namespace
