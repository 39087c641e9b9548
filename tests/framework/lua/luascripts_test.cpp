#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include <gmock/gmock.h>
#include <physfs.h>

#include "framework/core/thread.h"
#include "framework/lua/luaexception.h"
#include "luafixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaScriptTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        g_lua.exposeGlobalFunction("currentSourcePath", [](LuaInterface* lua) {
            lua->pushString(lua->getCurrentSourcePath());
            return 1;
        });
    }

    // Runs a snippet and keeps its results in globals r1, r2, ...
    void runKeepingResults(std::string_view code)
    {
        run(std::string("local results = { (function() ") + std::string(code) + " end)() } for i = 1, #results do _G['r' .. i] = results[i] end");
    }
};

TEST_F(LuaScriptTest, RunScriptFileWithoutRunningLuaLoadsFromTheRoot)
{
    EXPECT_TRUE(g_lua.runScriptFile("init.lua"));
    EXPECT_EQ(global("initLoaded"), "1");
    EXPECT_TRUE(g_lua.runScriptFile("/init"));
    EXPECT_EQ(global("initLoaded"), "2");
}

TEST_F(LuaScriptTest, DofileResolvesAgainstTheRunningScript)
{
    runKeepingResults("return dofile('/modules/a/main.lua')");
    EXPECT_EQ(global("r1"), "lib of a");
    runKeepingResults("return dofile('/modules/a/absolute')");
    EXPECT_EQ(global("r1"), "lib of b");
    runKeepingResults("return dofile('/modules/x/where.lua')");
    EXPECT_EQ(global("r1"), "/modules/x");
}

TEST_F(LuaScriptTest, LoadfileCompilesWithoutRunning)
{
    run("chunk = loadfile('/modules/a/counter.lua')");
    EXPECT_EQ(global("counter"), "nil");
    run("first = chunk(); second = chunk()");
    EXPECT_EQ(global("first"), "1");
    EXPECT_EQ(global("second"), "2");
}

TEST_F(LuaScriptTest, RequireFallsBackToTheScriptLoader)
{
    runKeepingResults("return dofile('/req/main.lua').name");
    EXPECT_EQ(global("r1"), "helper");

    const std::string error = errorOf("dofile('/req/missing.lua')");
    EXPECT_THAT(error, HasSubstr("module 'nosuchmodule_xyz' not found"));
    EXPECT_THAT(error, HasSubstr("\n\tunable to open file '/req/nosuchmodule_xyz.lua'"));
}

TEST_F(LuaScriptTest, DofilesRunsMatchingLuaFilesInOrder)
{
    run("dofiles('/scripts', true, '_test')");
    run("list = table.concat(ran, ',')");
    EXPECT_EQ(global("list"), "a_test,sub/c_test");

    run("ran = nil; dofiles()");
    EXPECT_EQ(global("ran"), "nil");
    run("ran = nil; dofiles('/scripts')");
    run("list = table.concat(ran, ',')");
    EXPECT_EQ(global("list"), "a_test,b");
}

TEST_F(LuaScriptTest, LoadFailuresOfTheGlobalsAreLuaErrors)
{
    EXPECT_THAT(errorOf("dofile('/nothing/here.lua')"), HasSubstr("unable to open file '/nothing/here.lua'"));
    EXPECT_THAT(errorOf("loadfile('/errors/syntax.lua')"), StartsWith("LUA ERROR: /errors/syntax.lua:1:"));
    EXPECT_THAT(errorOf("dofile('/errors/runtime.lua')"), StartsWith("/errors/runtime.lua:1: runtime boom"));
    EXPECT_THAT(errorOf("dofiles('/errors')"), HasSubstr("precompiled bytecode is not accepted"));
}

TEST_F(LuaScriptTest, RunScriptFileReportsEveryKindOfFailure)
{
    struct Case
    {
        const char* file;
        const char* loggedText;
    };
    const Case cases[] = {
        { "/nothing/here.lua", "Failed to load script '/nothing/here.lua': unable to open file '/nothing/here.lua'" },
        { "/errors/syntax.lua", "Failed to load script '/errors/syntax.lua': LUA ERROR: /errors/syntax.lua:1:" },
        { "/errors/bytecode.lua",
            "Failed to load script '/errors/bytecode.lua': LUA ERROR: /errors/bytecode.lua: precompiled bytecode is not accepted" },
    };
    for (const auto& c : cases) {
        logs.clear();
        EXPECT_FALSE(g_lua.runScriptFile(c.file)) << c.file;
        const auto errors = logged(Fw::LogError);
        ASSERT_EQ(errors.size(), 1u) << c.file;
        EXPECT_THAT(errors[0], StartsWith(c.loggedText));
        EXPECT_EQ(g_lua.stackSize(), 0);
    }

    logs.clear();
    EXPECT_FALSE(g_lua.runScriptFile("/errors/runtime.lua"));
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], StartsWith("Lua exception: /errors/runtime.lua:1: runtime boom\nstack traceback:"));
    EXPECT_THAT(errors[1], StartsWith("Failed to load script '/errors/runtime.lua': LUA ERROR:\n/errors/runtime.lua:1: runtime boom"));
}

TEST_F(LuaScriptTest, RealBytecodeIsRefused)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("vemrix_lua_bytecode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "compiled");
    run("bytecode = string.dump(function() compiledRan = true end)");
    {
        std::ofstream out(dir / "compiled" / "chunk.lua", std::ios::binary);
        out << global("bytecode");
    }
    ASSERT_NE(PHYSFS_mount(dir.c_str(), nullptr, 1), 0);

    EXPECT_FALSE(g_lua.runScriptFile("/compiled/chunk.lua"));
    EXPECT_THAT(errorOf("dofile('/compiled/chunk.lua')"), HasSubstr("precompiled bytecode is not accepted"));
    EXPECT_EQ(global("compiledRan"), "nil");
    PHYSFS_unmount(dir.c_str());
    std::filesystem::remove_all(dir);
}

TEST_F(LuaScriptTest, LoadFunctionMakesHandlersOfSelf)
{
    g_lua.loadFunction("self.hidden = true", "@handler");
    run("");
    g_lua.setGlobal("handler");
    run("local widget = {}; handler(widget); hidden = widget.hidden");
    EXPECT_EQ(global("hidden"), "true");

    g_lua.loadFunction("function(a, b) return a + b end", "@sum");
    g_lua.setGlobal("sum");
    run("total = sum(2, 3)");
    EXPECT_EQ(global("total"), "5");
    EXPECT_EQ(global("__func"), "nil");

    g_lua.loadFunction("", "@empty");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();

    EXPECT_THROW(g_lua.loadFunction("self:(", "@broken"), LuaException);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaScriptTest, EvalLuaExpressionPushesItsValue)
{
    g_lua.evalLuaExpression("1 + 2", "@expression");
    EXPECT_EQ(g_lua.popInteger(), 3);
    g_lua.evalLuaExpression("", "@empty");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_EQ(global("__exp"), "nil");
}

TEST_F(LuaScriptTest, SourcePathComesFromTheInnermostLuaFunction)
{
    // Not a tail call: a tail-called function replaces its caller's frame.
    const char* code = "local path = currentSourcePath() return path";
    ASSERT_EQ(luaL_loadbuffer(L(), code, std::strlen(code), "@/modules/x/y.lua:12"), 0);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0);
    EXPECT_EQ(g_lua.popString(), "/modules/x");

    EXPECT_EQ(g_lua.getCurrentSourcePath(), "");
    EXPECT_EQ(g_lua.getSourceLocation(5), ":0");
    g_lua.exposeGlobalFunction("sourceLocation", [](LuaInterface* lua) {
        lua->pushString(lua->getSourceLocation(1));
        return 1;
    });
    run("\nlocation = sourceLocation()");
    EXPECT_EQ(global("location"), "test:2");
}

TEST_F(LuaScriptTest, SourcePathRefusedOutsideTheLuaThread)
{
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    std::string fromWorker = "unset";
    std::thread([&] { fromWorker = g_lua.getCurrentSourcePath(); }).join();
    g_luaThreadId = -1;
    EXPECT_EQ(fromWorker, "");
    EXPECT_THAT(logged(Fw::LogWarning), ElementsAre("GetCurrentSourcePath is being called outside the context of the lua call."));
}

TEST_F(LuaScriptTest, ProtectedCallAdjustsResultsAndFormatsErrors)
{
    run("function three() return 1, 2, 3 end; function fail() error('bad') end; function traced() error('x\\nstack traceback:\\n\\tmine') end");
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, 5), 5);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.clearStack();
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, 1), 1);
    EXPECT_EQ(g_lua.popInteger(), 1);
    g_lua.getGlobal("three");
    EXPECT_EQ(g_lua.protectedCall(0, -1), 3);
    g_lua.clearStack();

    g_lua.pushInteger(7);
    g_lua.getGlobal("fail");
    try {
        g_lua.protectedCall(0, 0);
        ADD_FAILURE() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_THAT(e.what(), StartsWith("LUA ERROR:\ntest:1: bad\nstack traceback:"));
    }
    EXPECT_EQ(g_lua.stackSize(), 0);

    logs.clear();
    g_lua.getGlobal("traced");
    EXPECT_THROW(g_lua.protectedCall(0, 0), LuaException);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Lua exception: test:1: x\nstack traceback:\n\tmine");
}

TEST_F(LuaScriptTest, BroadcastCallStopsAtTheFirstTrueHandler)
{
    run("calls = 0; function counted(result) return function() calls = calls + 1; return result end end");
    struct Case
    {
        const char* handlers;
        int calls;
        bool result;
    };
    const Case cases[] = {
        { "{ counted(nil), counted(true), counted(nil) }", 2, true },
        { "{ counted(false), counted(nil), counted(false) }", 3, false },
        { "{}", 0, false },
    };
    for (const auto& c : cases) {
        run(std::string("calls = 0; handlers = ") + c.handlers);
        g_lua.getGlobal("handlers");
        g_lua.pushInteger(1);
        EXPECT_EQ(g_lua.broadcastCall(1, 1), 1) << c.handlers;
        EXPECT_EQ(g_lua.popBoolean(), c.result) << c.handlers;
        EXPECT_EQ(global("calls"), std::to_string(c.calls)) << c.handlers;
        EXPECT_EQ(g_lua.stackSize(), 0);
    }
}

TEST_F(LuaScriptTest, BroadcastCallOnNilOrNonFunctions)
{
    g_lua.pushNil();
    EXPECT_EQ(g_lua.broadcastCall(0, 1), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    EXPECT_TRUE(logs.empty());

    struct Case
    {
        const char* callee;
        const char* error;
    };
    const Case cases[] = {
        { "12", "Protected lua call failed: LUA ERROR: attempt to call a non function value" },
        { "{ function() end, 5 }", "Protected lua call failed: LUA ERROR: attempt to call a non function" },
        { "{ function() return 1, 2 end }", "Protected lua call failed: LUA ERROR: function call didn't return the expected number of results" },
        { "function() error('inside') end", "Protected lua call failed: LUA ERROR:\ntest:1: inside" },
    };
    for (const auto& c : cases) {
        logs.clear();
        run(std::string("callee = ") + c.callee);
        g_lua.getGlobal("callee");
        g_lua.pushString("argument");
        EXPECT_EQ(g_lua.broadcastCall(1, 2), 2) << c.callee;
        EXPECT_EQ(g_lua.stackSize(), 2);
        EXPECT_TRUE(g_lua.isNil(-1) && g_lua.isNil(-2));
        g_lua.clearStack();
        const auto errors = logged(Fw::LogError);
        ASSERT_FALSE(errors.empty()) << c.callee;
        EXPECT_THAT(errors.back(), StartsWith(c.error));
    }
}

TEST_F(LuaScriptTest, LuaExceptionTexts)
{
    g_lua.pushInteger(1);
    const LuaException traced("broken", 0);
    EXPECT_THAT(traced.what(), StartsWith("LUA ERROR: broken\nstack traceback:"));
    EXPECT_EQ(g_lua.stackSize(), 0);

    const LuaException plain("already traced", -1);
    EXPECT_STREQ(plain.what(), "LUA ERROR:\nalready traced");
    const LuaException copy = plain;
    EXPECT_STREQ(copy.what(), plain.what());

    run("debug.traceback = function() error('no traceback today') end");
    const LuaException withoutTraceback("still reported", 0);
    EXPECT_STREQ(withoutTraceback.what(), "LUA ERROR: still reported");

    g_lua.pushInteger(1);
    const LuaBadValueCastException cast("nil", "int");
    EXPECT_THAT(cast.what(), StartsWith("LUA ERROR: attempt to cast a 'nil' lua value to 'int'"));
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

} // namespace
