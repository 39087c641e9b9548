#pragma once

#include <memory>

#include "client/game.h"
#include "client/world/creature.h"
#include "client/world/item.h"
#include "client/world/map.h"
#include "framework/core/services/eventdispatcher.h"
#include "worldfixture.h"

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
