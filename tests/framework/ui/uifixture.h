#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

// A fresh Lua state and UI manager per test, with every logged message kept. Widgets are made
// with make() (as scripts get them); Lua sees them as objects of the class UIWidget.
using StyleProperties = std::vector<std::pair<std::string, std::string>>;

// A style node named `tag` with one child per property; children read from `source` when given.
inline ZTMLNodePtr makeStyleNode(const std::string& tag, const StyleProperties& properties, const std::string& source = {})
{
    auto node = ZTMLNode::create(tag);
    for (const auto& [name, value] : properties) {
        auto child = ZTMLNode::create(name);
        child->setValue(value);
        if (!source.empty())
            child->setSource(source);
        node->addChild(child);
    }
    return node;
}

class UIFixture : public ::testing::Test
{
protected:
    struct LoggedMessage
    {
        Fw::LogLevel level;
        std::string text;
    };

    void SetUp() override
    {
        static const bool dispatcherReady = (g_dispatcher.init(1), true);
        (void)dispatcherReady;
        // A hang guard only: a larger budget overflows the dispatcher's deadline.
        g_dispatcher.setDeferBudgetMicros(60'000'000);
        g_lua.init();
        g_lua.declareClass<UIWidget, LuaObject>();
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) { logs.push_back({ level, std::string(text) }); });
        g_ui.init();
    }

    void TearDown() override
    {
        g_ui.terminate();
        poll();
        g_logger.setOnLog({});
        g_lua.terminate();
    }

    static UIWidgetPtr make(std::string_view id = {})
    {
        auto widget = std::make_shared<UIWidget>();
        if (!id.empty())
            widget->setId(std::string(id));
        return widget;
    }

    // Runs every event and deferred event queued so far (and those they queue).
    static void poll() { g_dispatcher.poll(); }

    lua_State* L() { return g_lua.getLuaState(); }

    // Runs a snippet through g_lua, as the program runs scripts; a Lua error fails the test.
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

    // Makes a widget reachable from Lua as the global `name`.
    void expose(std::string_view name, const UIWidgetPtr& widget)
    {
        g_lua.pushObject(widget);
        g_lua.setGlobal(name);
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
