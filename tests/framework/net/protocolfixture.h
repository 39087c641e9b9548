#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/protocol.h"
#include "nettestsupport.h"
#include "peerframing.h"
#include "testpeer.h"

// A protocol as the game uses it: it asks for the next frame after connecting and after every
// frame, and keeps what it received.
class RecordingProtocol : public Protocol
{
public:
    std::vector<peerframing::Bytes> payloads;
    std::vector<std::error_code> errors;
    int connects{ 0 };
    bool readOn{ true };
    // Leaves out the base protocol's connect step (world name line, sequence numbers).
    bool plainConnect{ false };

protected:
    void onConnect() override
    {
        ++connects;
        if (!plainConnect)
            Protocol::onConnect();
        if (readOn)
            recv();
    }
    void onRecv(const InputMessagePtr& message) override
    {
        const auto unread = message->peekBytes(message->getUnreadSize());
        payloads.emplace_back(unread.begin(), unread.end());
        Protocol::onRecv(message);
        if (readOn)
            recv();
    }
    void onError(const std::error_code& error) override
    {
        errors.push_back(error);
        Protocol::onError(error);
    }
};

// A fresh Lua state with the network classes declared, short of their functions: events on
// objects reach Lua fields that tests assign.
class NetFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        for (const char* name : { "Connection", "Protocol", "InputMessage", "OutputMessage", "Server" })
            g_lua.declareClass(name, "LuaObject");
        g_lua.declareClass("RecordingProtocol", "Protocol");
        nettest::pass();
    }

    void TearDown() override
    {
        // Completions still queued for this test's objects run (and find them closed) before
        // the next test starts.
        nettest::pumpFor(std::chrono::milliseconds(5));
        Connection::setTimeout(Connection::DEFAULT_TIMEOUT);
        g_lua.terminate();
    }

    static std::shared_ptr<RecordingProtocol> makeProtocol() { return std::make_shared<RecordingProtocol>(); }

    static std::shared_ptr<OutputMessage> messageOf(const peerframing::Bytes& payload)
    {
        auto message = std::make_shared<OutputMessage>();
        message->addBytes(std::string(payload.begin(), payload.end()));
        return message;
    }

    // Runs a Lua snippet through g_lua, as the program runs scripts; a Lua error fails the test.
    static void runLua(const std::string& code)
    {
        lua_State* L = g_lua.getLuaState();
        std::string error;
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0)
            error = g_lua.popString();
        else if (g_lua.tryProtectedCall(0, 0, error) >= 0)
            return;
        ADD_FAILURE() << "Lua error: " << error;
        lua_settop(L, 0);
    }

    static void setGlobalObject(const std::string& name, const LuaObjectPtr& object)
    {
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }

    static std::string globalText(const std::string& name)
    {
        g_lua.getGlobal(name);
        if (g_lua.isNil()) {
            g_lua.pop();
            return "nil";
        }
        return g_lua.popString();
    }
};
