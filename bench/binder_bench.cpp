/*
 * Measures what one call from Lua into a C++ object costs through the binder, next to hand-written
 * C functions that do the same work. Before a run the fixture starts g_lua, registers one class
 * both ways in the same class table and publishes one instance as the global `object`. Each
 * benchmark has loopOver compile a Lua loop around a single call and keep it as a registry
 * reference, which runLoop then calls once per iteration. Items are counted per inner call, so
 * each figure includes that call's share of the loop.
 */
#include <cstring>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "framework/lua/luabinder.h"

class BinderBenchObject : public LuaObject
{
public:
    int value() const { return m_value; }
    void setValue(int value) { m_value = value; }
    int add3(int a, int b, int c) { return m_value += a + b + c; }

private:
    int m_value{ 0 };
};

namespace {

constexpr int CALLS_PER_RUN = 100;

// The raw functions do what the bound ones do: check that argument 1 is an object of the
// class, read the numbers with the same integer rule, call the member and push the result.
BinderBenchObject* rawObject(lua_State* L)
{
    // A missing holder and an object of another class both end as a null pointer here. luaL_error
    // does not return, so callers can use the result unchecked.
    const LuaObjectPtr* holder = g_lua.toObjectHolder(1);
    BinderBenchObject* object = holder ? dynamic_cast<BinderBenchObject*>(holder->get()) : nullptr;
    if (!object)
        luaL_error(L, "object expected");
    return object;
}

int rawInteger(lua_State* L, int index)
{
    // Nil passes on purpose: lua_tonumber reads it as 0, so an argument left out counts as 0.
    if (!lua_isnumber(L, index) && !lua_isnil(L, index))
        luaL_error(L, "number expected");
    // The step through uint32_t keeps the low 32 bits, so a converted 4294967295 comes out as -1.
    return static_cast<int32_t>(static_cast<uint32_t>(luaNumberToInteger(lua_tonumber(L, index))));
}

int rawValue(lua_State* L)
{
    // Pads missing arguments with nil and drops extra ones, so the fixed indices below stay valid.
    lua_settop(L, 1);
    const int value = rawObject(L)->value();
    lua_pushinteger(L, value);
    return 1;
}

int rawSetValue(lua_State* L)
{
    lua_settop(L, 2);
    BinderBenchObject* object = rawObject(L);
    object->setValue(rawInteger(L, 2));
    return 0;
}

int rawAdd3(lua_State* L)
{
    lua_settop(L, 4);
    BinderBenchObject* object = rawObject(L);
    const int result = object->add3(rawInteger(L, 2), rawInteger(L, 3), rawInteger(L, 4));
    lua_pushinteger(L, result);
    return 1;
}

// One Lua state with the class bound both ways; each run is a Lua loop of CALLS_PER_RUN calls
// through a local reference to the function, so that only the call itself is measured.
class BinderFixture : public benchmark::Fixture
{
public:
    void SetUp(const benchmark::State&) override
    {
        g_lua.init();
        g_lua.declareClass<BinderBenchObject, LuaObject>();
        g_lua.exposeClassMethod<BinderBenchObject>("value", &BinderBenchObject::value);
        g_lua.exposeClassMethod<BinderBenchObject>("setValue", &BinderBenchObject::setValue);
        g_lua.exposeClassMethod<BinderBenchObject>("add3", &BinderBenchObject::add3);
        lua_State* L = g_lua.getLuaState();
        // The raw functions go into the class's own table, so loopOver finds both kinds by the
        // same lookup.
        lua_getglobal(L, "BinderBenchObject");
        lua_pushcfunction(L, &rawValue);
        lua_setfield(L, -2, "rawValue");
        lua_pushcfunction(L, &rawSetValue);
        lua_setfield(L, -2, "rawSetValue");
        lua_pushcfunction(L, &rawAdd3);
        lua_setfield(L, -2, "rawAdd3");
        lua_pop(L, 1);
        object = std::make_shared<BinderBenchObject>();
        g_lua.pushObject(object);
        lua_setglobal(L, "object");
    }

    void TearDown(const benchmark::State&) override
    {
        object.reset();
        g_lua.terminate();
    }

protected:
    // Compiles `return function() local f, o = BinderBenchObject.<name>, object; for i = 1, n do <call> end end`.
    int loopOver(const std::string& name, const std::string& call)
    {
        // The locals are filled once per run, outside the loop: for "add3" the global and field
        // lookups happen once per 100 calls of f(o, i, 2, 3).
        const std::string code = "return function() local f, o = BinderBenchObject." + name + ", object; for i = 1, " + std::to_string(CALLS_PER_RUN) + " do " + call + " end end";
        lua_State* L = g_lua.getLuaState();
        luaL_loadbuffer(L, code.data(), code.size(), "=bench");
        lua_call(L, 0, 1);
        return g_lua.ref();
    }

    void runLoop(benchmark::State& state, int loopRef)
    {
        lua_State* L = g_lua.getLuaState();
        for (auto _ : state) {
            // lua_pcall consumes the function, so it is pushed again for each iteration; with no
            // results asked for, the stack does not grow.
            lua_rawgeti(L, LUA_REGISTRYINDEX, loopRef);
            if (lua_pcall(L, 0, 0, 0) != 0) {
                state.SkipWithError(lua_tostring(L, -1));
                lua_pop(L, 1);
                break;
            }
        }
        state.SetItemsProcessed(state.iterations() * CALLS_PER_RUN);
    }

    std::shared_ptr<BinderBenchObject> object;
};

// loopOver is evaluated as an argument, before runLoop enters the timed loop, so compiling the Lua
// code is not measured.
BENCHMARK_F(BinderFixture, Bound0Arguments)
(benchmark::State& state) { runLoop(state, loopOver("value", "f(o)")); }
BENCHMARK_F(BinderFixture, Raw0Arguments)
(benchmark::State& state) { runLoop(state, loopOver("rawValue", "f(o)")); }
BENCHMARK_F(BinderFixture, Bound1Argument)
(benchmark::State& state) { runLoop(state, loopOver("setValue", "f(o, i)")); }
BENCHMARK_F(BinderFixture, Raw1Argument)
(benchmark::State& state) { runLoop(state, loopOver("rawSetValue", "f(o, i)")); }
BENCHMARK_F(BinderFixture, Bound3Arguments)
(benchmark::State& state) { runLoop(state, loopOver("add3", "f(o, i, 2, 3)")); }
BENCHMARK_F(BinderFixture, Raw3Arguments)
(benchmark::State& state) { runLoop(state, loopOver("rawAdd3", "f(o, i, 2, 3)")); }

} // namespace
