#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"

#include "client/outfitpalette.h"
#include "framework/core/position.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameGlobals()
{
    g_lua.exposeGlobalFunction("getOutfitColor", [](int index) { return getOutfitColor(index); });
    g_lua.exposeGlobalFunction("getAngleFromPos",
        [](const Position& from, const Position& to) { return getAngleFromPositions(from, to); });
    // Scripts have always received east for two positions on the same square: the angle of -1
    // falls in the sector that ends at 22.5 degrees.
    g_lua.exposeGlobalFunction("getDirectionFromPos", [](const Position& from, const Position& to) {
        const Lmc::Direction direction = getDirectionFromPositions(from, to);
        return direction == Lmc::InvalidDirection ? Lmc::East : direction;
    });
}
