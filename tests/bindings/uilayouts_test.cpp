// The box and grid layouts as scripts see them: class functions, virtual class tests through
// the Lua bases, and setters that lay the children out.
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

#include "bindings/luaapi.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "support/luashow.h"

namespace {

class UILayoutBindings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        // The widget and the layout base are registered elsewhere; the layouts need them as
        // their Lua bases, with the base's class tests.
        g_lua.declareClass<UIWidget, LuaObject>();
        g_lua.declareClass<UILayout, LuaObject>();
        g_lua.exposeClassMethod<UILayout>("getParentWidget", &UILayout::getParentWidget);
        g_lua.exposeClassMethod<UILayout>("isUIBoxLayout", &UILayout::isUIBoxLayout);
        g_lua.exposeClassMethod<UILayout>("isUIVerticalLayout", &UILayout::isUIVerticalLayout);
        g_lua.exposeClassMethod<UILayout>("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout);
        g_lua.exposeClassMethod<UILayout>("isUIGridLayout", &UILayout::isUIGridLayout);
        luaapi::registerUILayouts();
        g_ui.init();

        parent = std::make_shared<UIWidget>();
        parent->setRect(Rect(0, 0, 100, 100));
        for (int i = 0; i < 2; ++i) {
            auto child = std::make_shared<UIWidget>();
            child->setRect(Rect(0, 0, 20, 10));
            parent->addChild(child);
        }
        g_lua.pushObject(parent);
        g_lua.setGlobal("w");
        run(LUA_SHOW_FUNCTION);
    }

    void TearDown() override
    {
        parent->destroy();
        g_ui.terminate();
        g_dispatcher.poll();
        g_lua.terminate();
    }

    // Through g_lua, as the program runs scripts.
    static void run(const std::string& code)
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

    static std::string global(const std::string& name)
    {
        g_lua.getGlobal(name);
        return g_lua.popString();
    }

    UIWidgetPtr parent;
};

TEST_F(UILayoutBindings, ClassFunctionsAndClassTests)
{
    run(R"lua(
        local v, h, g = UIVerticalLayout.create(w), UIHorizontalLayout.create(nil), UIGridLayout.create(w)
        result = show(v:isUIBoxLayout(), v:isUIVerticalLayout(), v:isUIHorizontalLayout(), v:getParentWidget() == w,
                      h:isUIBoxLayout(), h:isUIHorizontalLayout(), h:getParentWidget(),
                      g:isUIGridLayout(), g:isUIBoxLayout(), v:isUIGridLayout(), g:getParentWidget() == w)
    )lua");
    EXPECT_EQ(global("result"), "true true false true true true nil true false false true");
}

TEST_F(UILayoutBindings, SettersLayTheChildrenOut)
{
    run(R"lua(
        local v = UIVerticalLayout.create(w)
        v:setSpacing(-3)
        v:setAlignBottom(true)
        v:setFitChildren(false)
        local h = UIHorizontalLayout.create(w)
        h:setAlignRight(false)
        local g = UIGridLayout.create(w)
        g:setCellSize({ width = 20, height = 12 })
        g:setCellSpacing(3)
        g:setNumColumns(2)
        g:setNumLines(300)
        g:setFlow(false)
        g:setCellWidth(30)
        g:setCellHeight(14)
        result = show(v:isAlignBottom(), g:getCellSize(), g:getCellSpacing(), g:getNumColumns(), g:getNumLines())
    )lua");
    EXPECT_EQ(global("result"), "true {height=14,width=30} 3 2 300");
    // The grid ran last: two cells side by side.
    EXPECT_EQ(parent->getChildren()[0]->getRect(), Rect(0, 0, 30, 14));
    EXPECT_EQ(parent->getChildren()[1]->getRect(), Rect(33, 0, 30, 14));

    // A signed spacing: the vertical box's children overlap by 3 pixels from the bottom up.
    run("v = UIVerticalLayout.create(w); v:setSpacing(-3); v:setAlignBottom(true)");
    EXPECT_EQ(parent->getChildren()[1]->getRect(), Rect(0, 85, 100, 14));
    EXPECT_EQ(parent->getChildren()[0]->getRect(), Rect(0, 74, 100, 14));
}

} // namespace
