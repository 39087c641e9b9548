#pragma once

// The game's data (the repository's small asset set) and scripting, loaded once for a
// benchmark program, with the map centred on a position.

#include <cerrno>

#include <physfs.h>

#include "bindings/luaapi.h"
#include "client/data/gameconfig.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/world/model/map.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"

// False when the asset set did not load; later calls answer the first one's result.
inline bool loadBenchWorld(const Position& center)
{
    static const bool ready = [&center] {
        PHYSFS_init(program_invocation_name);
        if (!g_resources.addSearchPath(VEMRIX_ASSETS_DIR))
            return false;
        g_dispatcher.init(1);
        g_mapDispatcher.init(1);
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_gameConfig.setLastSupportedVersion(1500);
        g_game.setClientVersion(860);
        g_things.init();
        if (!g_things.loadDat("/things") || !g_sprites.loadSpr("/things"))
            return false;
        g_map.init();
        g_map.setCentralPosition(center);
        return true;
    }();
    return ready;
}

inline void drainDispatchers()
{
    g_dispatcher.poll();
    g_mapDispatcher.poll();
}
