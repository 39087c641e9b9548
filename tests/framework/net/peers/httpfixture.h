#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>
#include <physfs.h>

#include "bindings/luaapi.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/certificates.h"
#include "framework/net/http.h"
#include "framework/resources/resourcemanager.h"
#include "nginxpeer.h"

// g_http running with a fresh Lua state whose g_http events are recorded in the order they run.
class HttpFixture : public ::testing::Test
{
protected:
    static constexpr auto HANG_GUARD = std::chrono::seconds(30);

    void SetUp() override
    {
        // The executable's environment has made the logic dispatcher and the virtual file system, where
        // the client looks for its CA bundle.
        ASSERT_TRUE(PHYSFS_isInit());
        g_lua.init();
        luaapi::registerHttp();
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogError)
                m_errors.emplace_back(text);
        });
        run(R"(
            events = {}
            local SEP = '\31'
            for _, name in ipairs({ 'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload',
                                    'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsError', 'onWsClose' }) do
                g_http[name] = function(...)
                    local args = { name }
                    for i = 1, select('#', ...) do args[#args + 1] = tostring((select(i, ...))) end
                    events[#events + 1] = table.concat(args, SEP)
                end
            end
        )");
        g_http.init();
    }

    void TearDown() override
    {
        g_http.terminate();
        pumpFor(std::chrono::milliseconds(20));
        g_logger.setOnLog(nullptr);
        g_lua.terminate();
    }

    // Restarts g_http with the tests' CA in its bundle, from a search path of its own under `folder`.
    static void restartTrustingTheTestCa(const std::filesystem::path& folder)
    {
        const std::filesystem::path bundle = folder / std::string(CA_BUNDLE_PATH).substr(1);
        std::filesystem::create_directories(bundle.parent_path());
        std::ofstream(bundle) << NginxPeer::get().caPem();
        ASSERT_TRUE(g_resources.addSearchPath(folder.string()));
        g_http.terminate();
        g_http.init();
        g_resources.removeSearchPath(folder.string());
    }

    // Runs a chunk; its one result as text ("nil", "true", "false" for those); a Lua error fails the test.
    static std::string run(const std::string& code)
    {
        lua_State* L = g_lua.getLuaState();
        std::string result;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
            ADD_FAILURE() << "Lua error: " << lua_tostring(L, -1);
        } else if (lua_isboolean(L, -1)) {
            result = lua_toboolean(L, -1) ? "true" : "false";
        } else if (lua_isnil(L, -1)) {
            result = "nil";
        } else if (lua_isstring(L, -1)) {
            size_t length = 0;
            const char* data = lua_tolstring(L, -1, &length);
            result.assign(data, length);
        }
        lua_settop(L, 0);
        return result;
    }

    static int runInt(const std::string& code) { return std::stoi(run(code)); }

    // Every recorded event so far, its name and arguments as texts.
    static std::vector<std::vector<std::string>> events()
    {
        std::vector<std::vector<std::string>> all;
        const int count = std::stoi(run("return #events"));
        for (int i = 1; i <= count; ++i) {
            const std::string line = run("return events[" + std::to_string(i) + "]");
            std::vector<std::string> fields;
            size_t start = 0;
            for (size_t at; (at = line.find('\x1f', start)) != std::string::npos; start = at + 1)
                fields.push_back(line.substr(start, at - start));
            fields.push_back(line.substr(start));
            all.push_back(std::move(fields));
        }
        return all;
    }

    // The events of one operation, in order.
    static std::vector<std::vector<std::string>> eventsOf(int id)
    {
        std::vector<std::vector<std::string>> result;
        for (auto& event : events())
            if (event.size() > 1 && event[1] == std::to_string(id))
                result.push_back(std::move(event));
        return result;
    }

    // Polls the logic dispatcher until the operation has an event of that name; its arguments after
    // the name, or a failed test when the hang guard passes.
    static std::vector<std::string> waitFor(const std::string& name, int id)
    {
        const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
        for (;;) {
            for (auto& event : eventsOf(id))
                if (event[0] == name)
                    return { event.begin() + 1, event.end() };
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no " << name << " for operation " << id;
                return {};
            }
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Only the dispatcher: the frame clock stays where the test put it.
    static void pumpFor(std::chrono::milliseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) {
            g_dispatcher.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::vector<std::string> m_errors;
};
