#pragma once

// Tiles on the small asset set, with the flags that the set lacks given to chosen types, the
// warnings logged, the clock frozen and the setup's tile limits changeable per test.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypetestaccess.h"
#include "client/session/game.h"
#include "client/world/model/creature.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "client/world/worldfixture.h"
#include "client/world/worldtestvalues.h"

namespace tiletest {

// Ids of the asset set.
constexpr uint16_t WATER = 107;
constexpr uint16_t WALL2 = 109;
constexpr uint16_t TREE = 110;
constexpr uint16_t BAG = 114;
constexpr uint16_t POTION = 116;
constexpr uint16_t SIGN = 117;
constexpr uint16_t STAIRS = 118;
constexpr uint16_t TABLE = 119;
constexpr uint16_t SHIELD = 121;
constexpr uint16_t APPLE = 122;
constexpr uint16_t ROOF = 123;

constexpr int64_t START_MILLIS = 1'000'000;

class TileFixture : public WorldFixture
{
protected:
    void SetUp() override
    {
        // The map and the things post to both dispatchers; made once per test program.
        static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), true);
        (void)dispatchersReady;
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Things and creatures call into their Lua objects.
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_map.init();
        g_app.forceEffectOptimization(false);
        g_app.optimize(false);
        setMillis(START_MILLIS);
    }

    void TearDown() override
    {
        g_game.setLocalPlayer(nullptr);
        g_game.enableTileThingLuaCallback(false);
        g_map.clean();
        g_app.forceEffectOptimization(true);
        g_app.setDrawEffectOnTop(false);
        if (m_setupChanged)
            useTileSetup(10, 24);
        WorldFixture::TearDown();
    }

    static void setMillis(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }

    // Reads a setup file with these tile limits into g_gameConfig.
    void useTileSetup(int maxThings, int maxElevation)
    {
        std::filesystem::create_directories(m_root / "data");
        writeFile("data/setup.ztml", "game\n  tile\n    max-things: " + std::to_string(maxThings) + "\n    max-elevation: " + std::to_string(maxElevation) + "\n");
        g_gameConfig.init();
        m_setupChanged = true;
    }

    // Replaces the flags of a type of the set, for the kinds of thing the set does not have.
    static void giveFlags(uint16_t id, std::initializer_list<ThingFlag> flags, ThingCategory category = ThingCategoryItem)
    {
        uint64_t bits = 0;
        for (const ThingFlag flag : flags)
            bits |= uint64_t{ 1 } << flag;
        ThingTypeTestAccess::setFlags(*g_things.getThingType(id, category), bits);
    }
    static void addFlag(uint16_t id, ThingFlag flag, ThingCategory category = ThingCategoryItem)
    {
        ThingType& type = *g_things.getThingType(id, category);
        ThingTypeTestAccess::setFlags(type, type.getFlags() | (uint64_t{ 1 } << flag));
    }

    static ItemPtr item(uint16_t id) { return Item::create(id); }
    static CreaturePtr creature(uint32_t id = 1)
    {
        auto c = std::make_shared<Creature>();
        c->setId(id);
        return c;
    }
    static EffectPtr effect(uint16_t id)
    {
        auto e = std::make_shared<Effect>();
        e->setId(id);
        return e;
    }

    // A tile of the map holding these things, added in order by stack priority.
    static TilePtr tileAt(const Position& pos, const std::vector<ThingPtr>& things = {})
    {
        const TilePtr tile = g_map.getOrCreateTile(pos);
        for (const ThingPtr& thing : things)
            tile->addThing(thing, -1);
        return tile;
    }

    bool hasLogged(const std::string& part)
    {
        for (const std::string& line : warnings()) {
            if (line.find(part) != std::string::npos)
                return true;
        }
        return false;
    }

    bool m_setupChanged{ false };
};

} // namespace tiletest
