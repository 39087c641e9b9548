/*
 * Puts the world map and the minimap within reach of scripts as the globals g_map and g_minimap.
 * Each entry is a direct binding to a member of the one global object, so a call runs on the
 * script's thread with no posting or checking added here. The argument and result conversions
 * follow from the C++ signatures. The model headers are needed although only Map is named, because
 * turning a pointer to a derived class into a pointer to its base takes the complete class.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"

#include "client/world/model/animatedtext.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/statictext.h"
#include "client/world/model/tile.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

// Changing the parameters or the return type of a Map member listed here changes the script
// interface too, and the compiler will not point out the Lua callers that no longer match.
// Renaming a member in C++ is harmless to scripts as long as the string stays the same.
void luaapi::registerMap()
{
    g_lua.declareSingleton("g_map");
    g_lua.exposeSingletonMethod("g_map", "isLookPossible", &Map::isLookPossible, &g_map);
    g_lua.exposeSingletonMethod("g_map", "addThing", &Map::addThing, &g_map);
    // Static and animated texts have their own calls because their Lua classes do not derive from
    // Thing.
    g_lua.exposeSingletonMethod("g_map", "addStaticText", &Map::addStaticText, &g_map);
    g_lua.exposeSingletonMethod("g_map", "addAnimatedText", &Map::addAnimatedText, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getThing", &Map::getThing, &g_map);
    g_lua.exposeSingletonMethod("g_map", "removeThingByPos", &Map::removeThingByPos, &g_map);
    g_lua.exposeSingletonMethod("g_map", "removeThing", &Map::removeThing, &g_map);
    g_lua.exposeSingletonMethod("g_map", "removeThingColor", &Map::removeThingColor, &g_map);
    g_lua.exposeSingletonMethod("g_map", "colorizeThing", &Map::colorizeThing, &g_map);
    g_lua.exposeSingletonMethod("g_map", "clean", &Map::clean, &g_map);
    g_lua.exposeSingletonMethod("g_map", "cleanTile", &Map::cleanTile, &g_map);
    g_lua.exposeSingletonMethod("g_map", "cleanTexts", &Map::cleanTexts, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getTile", &Map::getTile, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getTiles", &Map::getTiles, &g_map);
    g_lua.exposeSingletonMethod("g_map", "setCentralPosition", &Map::setCentralPosition, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getCentralPosition", &Map::getCentralPosition, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getCreatureById", &Map::getCreatureById, &g_map);
    g_lua.exposeSingletonMethod("g_map", "removeCreatureById", &Map::removeCreatureById, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getSpectators", &Map::getSpectators, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getSpectatorsInRange", &Map::getSpectatorsInRange, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx, &g_map);
    g_lua.exposeSingletonMethod("g_map", "findPath", &Map::findPath, &g_map);
    g_lua.exposeSingletonMethod("g_map", "createTile", &Map::createTile, &g_map);
    g_lua.exposeSingletonMethod("g_map", "setWidth", &Map::setWidth, &g_map);
    g_lua.exposeSingletonMethod("g_map", "setHeight", &Map::setHeight, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getSize", &Map::getSize, &g_map);
    // Begin and end are exposed as two separate calls, with nothing here to pair them. A script
    // that begins ghost mode has to end it itself, also when it leaves early.
    g_lua.exposeSingletonMethod("g_map", "beginGhostMode", &Map::beginGhostMode, &g_map);
    g_lua.exposeSingletonMethod("g_map", "endGhostMode", &Map::endGhostMode, &g_map);
    g_lua.exposeSingletonMethod("g_map", "findItemsById", &Map::findItemsById, &g_map);
    g_lua.exposeSingletonMethod("g_map", "setFloatingEffect", &Map::setFloatingEffect, &g_map);
    g_lua.exposeSingletonMethod("g_map", "isDrawingFloatingEffects", &Map::isDrawingFloatingEffects, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getMinimapColor", &Map::getMinimapColor, &g_map);
    g_lua.exposeSingletonMethod("g_map", "isSightClear", &Map::isSightClear, &g_map);
    g_lua.exposeSingletonMethod("g_map", "findEveryPath", &Map::findEveryPath, &g_map);
    g_lua.exposeSingletonMethod("g_map", "getSpectatorsByPattern", &Map::getSpectatorsByPattern, &g_map);
}

void luaapi::registerMinimap()
{
    g_lua.declareSingleton("g_minimap");
    // Acts on g_minimap alone; the clean exposed on g_map is a different member on a different
    // object, and neither binding calls the other.
    g_lua.exposeSingletonMethod("g_minimap", "clean", &Minimap::clean, &g_minimap);
    g_lua.exposeSingletonMethod("g_minimap", "loadImage", &Minimap::loadImage, &g_minimap);
    g_lua.exposeSingletonMethod("g_minimap", "saveImage", &Minimap::saveImage, &g_minimap);
    g_lua.exposeSingletonMethod("g_minimap", "loadZtmm", &Minimap::loadZtmm, &g_minimap);
    g_lua.exposeSingletonMethod("g_minimap", "saveZtmm", &Minimap::saveZtmm, &g_minimap);
}
