/*
 * Publishes the global ThingTypeManager to Lua as g_things, covering both the loading of game data
 * and the lookups made on it. Every entry is a direct member binding, so script arguments and
 * results follow the C++ signatures. The ThingType class itself is registered by
 * registerThingType, not here.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

// The binder converts arguments and results between Lua and their C++ types, so binding a member
// that uses a new type also needs a conversion visible in this file.
void luaapi::registerThings()
{
    g_lua.declareSingleton("g_things");
    g_lua.exposeSingletonMethod("g_things", "loadAppearances", &ThingTypeManager::loadAppearances, &g_things);
    g_lua.exposeSingletonMethod("g_things", "loadStaticData", &ThingTypeManager::loadStaticData, &g_things);
    g_lua.exposeSingletonMethod("g_things", "resolveProficienciesFile", &ThingTypeManager::resolveProficienciesFile, &g_things);
    g_lua.exposeSingletonMethod("g_things", "loadDat", &ThingTypeManager::loadDat, &g_things);
    g_lua.exposeSingletonMethod("g_things", "loadZtml", &ThingTypeManager::loadZtml, &g_things);
    // Asks the same g_things object that the loaders above work on, so a script can check it
    // before making lookups.
    g_lua.exposeSingletonMethod("g_things", "isDatLoaded", &ThingTypeManager::isDatLoaded, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getDatSignature", &ThingTypeManager::getDatSignature, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getContentRevision", &ThingTypeManager::getContentRevision, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getThingType", &ThingTypeManager::getThingType, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getThingTypes", &ThingTypeManager::getThingTypes, &g_things);
    g_lua.exposeSingletonMethod("g_things", "findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getProficiencyThings", &ThingTypeManager::getProficiencyThings, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getCyclopediaItemName", &ThingTypeManager::getCyclopediaItemName, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getRaceData", &ThingTypeManager::getRaceData, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getRacesByName", &ThingTypeManager::getRacesByName, &g_things);
    g_lua.exposeSingletonMethod("g_things", "getProficienciesFile", &ThingTypeManager::getProficienciesFile, &g_things);
}
