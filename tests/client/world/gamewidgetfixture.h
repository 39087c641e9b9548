#pragma once

// The game widgets as scripts get them: the world's asset set, the real Lua registration, the UI
// manager, and a test clock that drives the logic dispatcher.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/gltestsupport.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"
#include "support/luarun.h"
#include "support/luashow.h"
#include "client/world/thingtestsupport.h"
#include "client/world/worldfixture.h"

class GameWidgetFixture : public WorldFixture
{
protected:
    static constexpr int64_t T0_MILLIS = 4'000'000;

    void SetUp() override
    {
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        initWorldForTests();
        setClock(T0_MILLIS);
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_ui.init();
        run(LUA_SHOW_FUNCTION);
    }

    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        g_map.clean();
        WorldFixture::TearDown();
    }

    static void setClock(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }

    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }

    static void expectAll(const std::vector<std::tuple<const char*, std::string, const char*>>& cases)
    {
        for (const auto& [what, code, expected] : cases)
            EXPECT_EQ(run(code), expected) << what;
    }

    // A style node named after the class with one child per property.
    static ZTMLNodePtr style(const std::string& name, const std::vector<std::pair<std::string, std::string>>& properties)
    {
        auto node = ZTMLNode::create(name);
        for (const auto& [tag, value] : properties) {
            auto child = ZTMLNode::create(tag);
            child->setValue(value);
            node->addChild(child);
        }
        return node;
    }

    // Log notifications arrive through the logic dispatcher.
    bool logged(std::string_view part)
    {
        g_dispatcher.poll();
        for (const auto& warning : m_warnings)
            if (warning.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// The same with fresh pools over the shared OpenGL context: widgets drawn into the foreground
// pool and read back from the screen.
class GameWidgetDrawFixture : public GameWidgetFixture
{
protected:
    void SetUp() override
    {
        REQUIRE_GL_CONTEXT();
        GameWidgetFixture::SetUp();
        if (HasFatalFailure())
            return;
        startPainterAndPools();
        g_drawPool.get(DrawPoolType::FOREGROUND)->resize(Size(GlTestContext::WIDTH, GlTestContext::HEIGHT));
    }

    void TearDown() override
    {
        if (g_painter)
            stopPainterAndPools();
        GameWidgetFixture::TearDown();
    }

    static void clearScreen()
    {
        glClearColor(0.f, 0.f, 0.f, 1.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // Records the widget's own drawing as one frame of the foreground pool and replays it.
    // `between` runs after the recording and before the replay; `asked` is the pool type the
    // widget is asked to draw.
    static Picture draw(const UIWidgetPtr& widget, const std::function<void()>& between = nullptr,
        DrawPoolType asked = DrawPoolType::FOREGROUND)
    {
        clearScreen();
        const Rect screen(0, 0, GlTestContext::WIDTH, GlTestContext::HEIGHT);
        g_drawPool.preDraw(
            DrawPoolType::FOREGROUND, [&] { widget->drawSelf(asked); }, nullptr, screen, screen, Color::alpha);
        if (between)
            between();
        g_drawPool.draw();
        return Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);
    }
};
