#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "bindings/luaapi.h"
#include "framework/services/modulemanager.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// A Lua state with the framework's and the game's registration.
class GameGlobals : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        run(LUA_SHOW_FUNCTION);
    }
    void TearDown() override
    {
        g_modules.clear();
        g_lua.terminate();
    }

    // The chunk's one result as text, or the error prefixed with "error: ".
    static std::string run(const std::string& code)
    {
        return runLuaChunk(code);
    }
};

TEST_F(GameGlobals, GetOutfitColorGivesThePaletteColourAsAColourTable)
{
    EXPECT_EQ(run("return show(getOutfitColor(1))"), "{a=255,b=191,g=212,r=255}");
    EXPECT_EQ(run("return show(getOutfitColor(132))"), "{a=255,b=0,g=0,r=127}");
    EXPECT_EQ(run("return show(getOutfitColor(1000))"), "{a=255,b=255,g=255,r=255}");
    EXPECT_THAT(run("return getOutfitColor('red')"), ::testing::StartsWith("error: "));
}

} // namespace
