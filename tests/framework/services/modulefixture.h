#pragma once

#include <string>
#include <string_view>

#include <lua.hpp>

#include <gtest/gtest.h>

#include "framework/core/platform.h"
#include "framework/services/modulemanager.h"
#include "framework/lua/luainterface.h"
#include "workdirfixture.h"

// A work directory of module folders and a fresh Lua state with a global record(text) that
// appends "text;" to the global trace, whatever environment the caller runs in.
class ModuleTest : public WorkDirTest
{
protected:
    void SetUp() override
    {
        WorkDirTest::SetUp();
        m_device = g_platform.getDevice();
        g_lua.init();
        run("trace = '' function record(text) trace = trace .. text .. ';' end");
    }

    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0) << "the Lua stack is left as it was";
        g_modules.clear();
        g_modules.setJobRunner({});
        g_modules.setWindowTitleSetter({});
        g_modules.setApplicationNameProvider({});
        g_lua.terminate();
        g_platform.setDevice(m_device);
        WorkDirTest::TearDown();
    }

    // Between the cases of one test: no module, nothing in package.loaded, no trace, no logs.
    void resetModules()
    {
        g_modules.unloadModules();
        g_modules.clear();
        drainDispatcher();
        m_logs.clear();
        run("trace = ''");
    }

    // Writes "/<folder>/<folder>.ztmod" holding a Module node with the given lines below it.
    void writeModule(const std::string& folder, const std::string& lines)
    {
        makeFile(folder + "/" + folder + ".ztmod", "Module\n" + indent(lines));
    }

    // A module in its own folder with one script that records its name.
    ModulePtr recordingModule(const std::string& name, const std::string& lines = "")
    {
        writeModule(name, "name: " + name + "\nscripts: [ main ]\n" + lines);
        makeFile(name + "/main.lua", "record('" + name + "')");
        return g_modules.discoverModule("/" + name + "/" + name + ".ztmod");
    }

    static std::string indent(const std::string& lines)
    {
        std::string out;
        size_t start = 0;
        while (start < lines.size()) {
            size_t end = lines.find('\n', start);
            if (end == std::string::npos)
                end = lines.size();
            out += "  " + lines.substr(start, end - start) + "\n";
            start = end + 1;
        }
        return out;
    }

    lua_State* L() { return g_lua.getLuaState(); }

    // Runs a snippet in the thread's current environment, through g_lua as the program runs
    // scripts; a Lua error fails the test.
    void run(std::string_view code)
    {
        std::string error;
        if (luaL_loadbuffer(L(), code.data(), code.size(), "=test") != 0)
            error = g_lua.popString();
        else if (g_lua.tryProtectedCall(0, 0, error) >= 0)
            return;
        ADD_FAILURE() << "Lua error: " << error;
        lua_settop(L(), 0);
    }

    // The value of a Lua expression as text ("nil", "true", "false", numbers and strings).
    std::string eval(std::string_view expression)
    {
        run("__result = tostring(" + std::string(expression) + ")");
        g_lua.getGlobal("__result");
        return g_lua.popString();
    }

    std::string trace() { return eval("trace"); }

    Device m_device;
};
