#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

// A fresh Lua state per test, with every logged message kept for inspection. The virtual file
// system serves tests/framework/lua/data (mounted once by the test environment).
class LuaFixture : public ::testing::Test
{
protected:
    struct LoggedMessage
    {
        Fw::LogLevel level;
        std::string text;
    };

    void SetUp() override
    {
        g_lua.init();
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) { logs.push_back({ level, std::string(text) }); });
    }

    void TearDown() override
    {
        g_logger.setOnLog({});
        g_lua.terminate();
    }

    lua_State* L() { return g_lua.getLuaState(); }

    // Runs a snippet the way the program runs scripts, through g_lua; a Lua error fails the test.
    void run(std::string_view code)
    {
        std::string error;
        if (luaL_loadbuffer(L(), code.data(), code.size(), "=test") != 0)
            error = g_lua.popString();
        else if (g_lua.tryProtectedCall(0, -1, error) >= 0)
            return;
        ADD_FAILURE() << "Lua error: " << error;
        lua_settop(L(), 0);
    }

    // Runs a snippet that must fail and returns its error message.
    std::string errorOf(std::string_view code)
    {
        if (luaL_loadbuffer(L(), code.data(), code.size(), "=test") != 0)
            return g_lua.popString();
        if (lua_pcall(L(), 0, 0, 0) == 0) {
            ADD_FAILURE() << "no Lua error from: " << code;
            return {};
        }
        return g_lua.popString();
    }

    // The value of a global as text ("nil" for nil, "true"/"false" for booleans).
    std::string global(std::string_view name)
    {
        g_lua.getGlobal(name);
        if (g_lua.isBoolean())
            return g_lua.popBoolean() ? "true" : "false";
        if (g_lua.isNil()) {
            g_lua.pop();
            return "nil";
        }
        return g_lua.popString();
    }

    std::vector<std::string> logged(Fw::LogLevel level) const
    {
        std::vector<std::string> texts;
        for (const auto& message : logs)
            if (message.level == level)
                texts.push_back(message.text);
        return texts;
    }

    std::vector<LoggedMessage> logs;
};
