/*
 * Makes the client's Tile class callable from Lua by filling a method table on g_lua, one entry
 * for each script name. It runs as a single registration pass: the class is declared first, then
 * each entry pairs a string with a Tile member pointer, so the work itself stays in Tile. No state
 * is kept here beyond what g_lua records. The strings are the names scripts look up, and the
 * compiler checks only the member pointers, so a changed string shows up only when a script runs.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"

#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/tile.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

void luaapi::registerTile()
{
    // The second type names the base class, so what is bound for AttachableObject need not be
    // repeated in this list. No "create" function is bound for Tile, unlike the widget and layout
    // classes, so this table gives scripts no way to construct a tile.
    g_lua.declareClass<Tile, AttachableObject>();
    g_lua.exposeClassMethod<Tile>("clean", &Tile::clean);
    g_lua.exposeClassMethod<Tile>("addThing", &Tile::addThing);
    g_lua.exposeClassMethod<Tile>("getThing", &Tile::getThing);
    g_lua.exposeClassMethod<Tile>("getThings", &Tile::getThings);
    g_lua.exposeClassMethod<Tile>("getItems", &Tile::getItems);
    g_lua.exposeClassMethod<Tile>("getThingStackPos", &Tile::getThingStackPos);
    g_lua.exposeClassMethod<Tile>("getThingCount", &Tile::getThingCount);
    // The getTop entries each bind a separate Tile member, so the choice of the top thing for
    // looking, using or moving is made in C++ and not by an argument from the script.
    g_lua.exposeClassMethod<Tile>("getTopThing", &Tile::getTopThing);
    g_lua.exposeClassMethod<Tile>("removeThing", &Tile::removeThing);
    g_lua.exposeClassMethod<Tile>("getTopLookThing", &Tile::getTopLookThing);
    g_lua.exposeClassMethod<Tile>("getTopUseThing", &Tile::getTopUseThing);
    g_lua.exposeClassMethod<Tile>("getTopCreature", &Tile::getTopCreature);
    g_lua.exposeClassMethod<Tile>("getTopMoveThing", &Tile::getTopMoveThing);
    g_lua.exposeClassMethod<Tile>("getTopMultiUseThing", &Tile::getTopMultiUseThing);
    g_lua.exposeClassMethod<Tile>("getPosition", &Tile::getPosition);
    g_lua.exposeClassMethod<Tile>("getCreatures", &Tile::getCreatures);
    g_lua.exposeClassMethod<Tile>("getGround", &Tile::getGround);
    g_lua.exposeClassMethod<Tile>("isWalkable", &Tile::isWalkable);
    g_lua.exposeClassMethod<Tile>("hasElevation", &Tile::hasElevation);
    g_lua.exposeClassMethod<Tile>("hasFloorChange", &Tile::hasFloorChange);
    g_lua.exposeClassMethod<Tile>("isCovered", &Tile::isCovered);
    g_lua.exposeClassMethod<Tile>("isCompletelyCovered", &Tile::isCompletelyCovered);
    g_lua.exposeClassMethod<Tile>("isFullGround", &Tile::isFullGround);
    g_lua.exposeClassMethod<Tile>("isFullyOpaque", &Tile::isFullyOpaque);
    g_lua.exposeClassMethod<Tile>("isLookPossible", &Tile::isLookPossible);
    g_lua.exposeClassMethod<Tile>("isEmpty", &Tile::isEmpty);
    g_lua.exposeClassMethod<Tile>("isClickable", &Tile::isClickable);
    g_lua.exposeClassMethod<Tile>("isPathable", &Tile::isPathable);
    g_lua.exposeClassMethod<Tile>("hasCreatures", &Tile::hasCreatures);
    g_lua.exposeClassMethod<Tile>("select", &Tile::select);
    g_lua.exposeClassMethod<Tile>("unselect", &Tile::unselect);
    g_lua.exposeClassMethod<Tile>("isSelected", &Tile::isSelected);
    // Stored a second time on purpose: the registration list keeps these two entries.
    g_lua.exposeClassMethod<Tile>("isCovered", &Tile::isCovered);
    g_lua.exposeClassMethod<Tile>("isCompletelyCovered", &Tile::isCompletelyCovered);
    g_lua.exposeClassMethod<Tile>("setText", &Tile::setText);
    g_lua.exposeClassMethod<Tile>("getText", &Tile::getText);
    g_lua.exposeClassMethod<Tile>("setTimer", &Tile::setTimer);
    g_lua.exposeClassMethod<Tile>("getTimer", &Tile::getTimer);
    g_lua.exposeClassMethod<Tile>("setFill", &Tile::setFill);
    g_lua.exposeClassMethod<Tile>("canShoot", &Tile::canShoot);
}
