/*
 * Adds the movement calls to the g_game table, which registerGameSession has declared before
 * calling this. The lambdas forward to the global g_game object.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/game.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameWalking()
{
    // Only walk reports a result to the script; autoWalk, forceWalk, turn and stop return nothing.
    g_lua.exposeSingletonMethod("g_game", "walk", [](Lmc::Direction direction) { return g_game.walk(direction); });
    g_lua.exposeSingletonMethod("g_game", "autoWalk", [](const std::vector<Lmc::Direction>& directions, const Position& startPos) {
        g_game.autoWalk(directions, startPos);
    });
    g_lua.exposeSingletonMethod("g_game", "forceWalk", [](Lmc::Direction direction) { g_game.forceWalk(direction); });
    g_lua.exposeSingletonMethod("g_game", "turn", [](Lmc::Direction direction) { g_game.turn(direction); });
    g_lua.exposeSingletonMethod("g_game", "stop", [] { g_game.stop(); });

    g_lua.exposeSingletonMethod("g_game", "getWalkMaxSteps", [] { return g_game.getWalkMaxSteps(); });
    // The uint8_t parameter limits the setting to 0 to 255.
    g_lua.exposeSingletonMethod("g_game", "setWalkMaxSteps", [](uint8_t steps) { g_game.setWalkMaxSteps(steps); });
}
