/*
 * Publishes the global configuration object to Lua as the table g_gameConfig. Each entry pairs a
 * script name with a member function pointer and the address of the one g_gameConfig object, so
 * scripts call straight into that object and no wrapper changes arguments or results. Apart from
 * loadFonts and setLastSupportedVersion, the entries are queries.
 */
#include "bindings/luaapi.h"

#include "client/data/gameconfig.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameConfig()
{
    // The table is declared before anything is attached to it. The same string is repeated in each
    // call below, because that name alone ties a method to this table.
    g_lua.declareSingleton("g_gameConfig");
    g_lua.exposeSingletonMethod("g_gameConfig", "loadFonts", &GameConfig::loadFonts, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getSpriteSize", &GameConfig::getSpriteSize, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "isDrawingInformationByWidget", &GameConfig::isDrawingInformationByWidget, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "isAdjustCreatureInformationBasedCropSize",
        &GameConfig::isAdjustCreatureInformationBasedCropSize, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "isUseCropSizeForUIDraw", &GameConfig::isUseCropSizeForUIDraw, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "isExtendedViewUI", &GameConfig::isExtendedViewUI, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getShieldBlinkTicks", &GameConfig::getShieldBlinkTicks, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getCreatureNameFontName", &GameConfig::getCreatureNameFontName, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getAnimatedTextFontName", &GameConfig::getAnimatedTextFontName, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getStaticTextFontName", &GameConfig::getStaticTextFontName, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "getWidgetTextFontName", &GameConfig::getWidgetTextFontName, &g_gameConfig);
    g_lua.exposeSingletonMethod("g_gameConfig", "setLastSupportedVersion", &GameConfig::setLastSupportedVersion, &g_gameConfig);
}
