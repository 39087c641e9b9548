/*
 * Checks how Position and Light cross between C++ and Lua, and what the scripts' angle and
 * direction helpers return. Outbound values are pushed, stored in the global "value" and rendered
 * as text by the script function show; inbound ones are Lua expressions cast back to a Position.
 * Both routes use the shared g_lua, which each test initialises, registers and terminates anew.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "framework/services/modulemanager.h"
#include "framework/lua/luainterface.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

// Positions and lights as scripts see them, and the position helpers of the game's globals.
class GameValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        runLuaChunk(LUA_SHOW_FUNCTION);
    }
    void TearDown() override
    {
        g_modules.clear();
        g_lua.terminate();
    }

    template<typename T>
    static std::string shown(const T& value)
    {
        luavalue_push(value);
        g_lua.setGlobal("value");
        return runLuaChunk("return show(value)");
    }

    // The expression read back as a Position; empty when the read refuses it.
    static std::optional<Position> read(const std::string& expression)
    {
        g_lua.evalLuaExpression(expression, "test");
        // Starts from ones instead of zeros, so a case expecting 0 for an absent or unusable field
        // proves that the cast wrote it.
        Position position(1, 1, 1);
        const bool read = luavalue_cast(-1, position);
        // The cast leaves the value on the stack, so it is popped here whether the read succeeded
        // or not.
        g_lua.pop();
        return read ? std::optional(position) : std::nullopt;
    }
};

TEST_F(GameValues, PositionsBecomeTablesAndTheInvalidOneNil)
{
    EXPECT_EQ(shown(Position(100, 200, 7)), "{x=100,y=200,z=7}");
    EXPECT_EQ(shown(Position(-5, 0, 0)), "{x=-5,y=0,z=0}");
    EXPECT_EQ(shown(Position()), "nil");
    // Only the exact invalid marker is nil.
    EXPECT_EQ(shown(Position(65535, 65535, 7)), "{x=65535,y=65535,z=7}");
}

TEST_F(GameValues, PositionsAreReadFromTablesOnly)
{
    // x and y keep their sign and drop fractions, while z wraps to eight bits: 300 becomes 300 -
    // 256 = 44 and -1 becomes 255. Numeric text such as '3' counts as a number; a field of another
    // type gives 0.
    const struct
    {
        std::string expression;
        std::optional<Position> expected;
    } cases[] = {
        { "{x = 100, y = 200, z = 7}", Position(100, 200, 7) },
        { "{x = 100, y = 200}", Position(100, 200, 0) },
        { "{}", Position(0, 0, 0) },
        { "{x = 1.9, y = '3', z = 300}", Position(1, 3, 44) },
        { "{x = -5, y = -6, z = -1}", Position(-5, -6, 255) },
        { "{x = 'far', y = {}, z = true}", Position(0, 0, 0) },
        { "nil", std::nullopt },
        { "5", std::nullopt },
        { "'100,200,7'", std::nullopt },
    };
    for (const auto& [expression, expected] : cases)
        EXPECT_EQ(read(expression), expected) << expression;
}

TEST_F(GameValues, LightsBecomeColourAndIntensity)
{
    EXPECT_EQ(shown(Light{}), "{color=215,intensity=0}");
    // The initialiser takes intensity first, then colour.
    EXPECT_EQ(shown(Light{ 3, 12 }), "{color=12,intensity=3}");
}

TEST_F(GameValues, AngleAndDirectionBetweenPositions)
{
    // Angles are compared inside Lua with ==, so they must match exactly and not just in printed
    // form. Going from y=0 to y=1 gives -pi/2 plus a full turn, with the turn rounded to single
    // precision.
    const struct
    {
        std::string call;
        std::string expected;
    } cases[] = {
        { "getAngleFromPos({x=5,y=5,z=7}, {x=5,y=5,z=7})", "-1" },
        { "getAngleFromPos({x=5,y=5,z=7}, {x=5,y=5,z=6})", "-1" },
        { "getAngleFromPos({x=0,y=0,z=7}, {x=0,y=1,z=7}) == -math.pi / 2 + 6.2831854820251465", "true" },
        { "getAngleFromPos({x=0,y=0,z=7}, {x=-1,y=0,z=7}) == math.pi", "true" },
        // The same square gives east to scripts.
        { "getDirectionFromPos({x=5,y=5,z=7}, {x=5,y=5,z=7})", "1" },
        { "getDirectionFromPos({x=5,y=5,z=7}, {x=5,y=5,z=6})", "1" },
        { "getDirectionFromPos({x=0,y=0,z=7}, {x=0,y=-1,z=7})", "0" },
        { "getDirectionFromPos({x=0,y=0,z=7}, {x=1,y=0,z=7})", "1" },
        { "getDirectionFromPos({x=0,y=0,z=7}, {x=1,y=-1,z=7})", "4" },
        { "getDirectionFromPos({x=0,y=0,z=7}, {x=0,y=1,z=7})", "2" },
        { "getDirectionFromPos({x=0,y=0,z=7}, {x=-1,y=1,z=7})", "6" },
    };
    for (const auto& [call, expected] : cases)
        EXPECT_EQ(runLuaChunk("return show(" + call + ")"), expected) << call;

    EXPECT_NE(runLuaChunk("return getDirectionFromPos({x=0,y=0,z=7}, nil)").find("error: "), std::string::npos);
    EXPECT_NE(runLuaChunk("return getAngleFromPos(5, {x=0,y=0,z=7})").find("error: "), std::string::npos);
}

} // namespace
