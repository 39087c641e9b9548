#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bindings/luaapi.h"
#include "client/session/game.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "framework/services/eventdispatcher.h"
#include "client/world/worldfixture.h"

// The world's asset set with an initialised map centred on (100, 100, 7), emptied after each test.
class MapFixture : public WorldFixture
{
protected:
    static inline const Position CENTER{ 100, 100, 7 };

    void SetUp() override
    {
        WorldFixture::SetUp();
        if (HasFatalFailure())
            return;
        static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), true);
        (void)dispatchersReady;
        // Creatures reach scripts as soon as they appear.
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_map.init();
        g_map.setFloatingEffect(true);
        g_map.setCentralPosition(CENTER);
        poll();
    }

    void TearDown() override
    {
        g_game.setLocalPlayer(nullptr);
        g_map.clean();
        g_map.setFloatingEffect(true);
        poll();
        WorldFixture::TearDown();
    }

    static void poll()
    {
        g_dispatcher.poll();
        g_mapDispatcher.poll();
    }

    // The errors of the spectator pattern reader (creatures log their own when no images exist).
    std::vector<std::string> patternErrors()
    {
        std::vector<std::string> out;
        for (const auto& line : errors()) {
            if (line.find("getSpectatorsByPattern") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }

    static ItemPtr item(int id) { return Item::create(id); }

    static CreaturePtr creatureAt(uint32_t id, const Position& pos)
    {
        auto creature = std::make_shared<Creature>();
        creature->setId(id);
        g_map.addCreature(creature);
        g_map.addThing(creature, pos);
        return creature;
    }
};
