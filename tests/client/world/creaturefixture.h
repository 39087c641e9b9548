#pragma once

// Creatures on the world's asset set with the real Lua registration, so that their events reach
// handlers written in Lua, and a frame clock that only the test moves.
#include <memory>
#include <string>

#include "bindings/luaapi.h"
#include "client/world/model/creature.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "client/world/mapfixture.h"
#include "support/luarun.h"
#include "support/luashow.h"

class CreatureFixture : public MapFixture
{
protected:
    // Ground 100 has speed 150; 105 has speed 100.
    static constexpr int GRASS = 100;
    static constexpr int PERSON = 1;
    static constexpr int RAT = 2;

    void SetUp() override
    {
        // Creatures post and schedule events of their own; once per test program.
        static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), true);
        (void)dispatchersReady;
        MapFixture::SetUp();
        if (HasFatalFailure())
            return;
        registerFrameworkLuaApi();
        registerGameLuaApi();
        runLuaChunk(LUA_SHOW_FUNCTION);
        runLuaChunk("events = {} function record(...) events[#events + 1] = show(...) end");
        setTime(1'000'000);
    }

    void TearDown() override
    {
        // Drain what the creatures scheduled, so that nothing outlives the test's objects.
        setTime(m_now + 60'000);
        poll();
        MapFixture::TearDown();
    }

    void setTime(int64_t millis)
    {
        m_now = millis;
        g_clock.setFrameMicros(millis * 1000);
    }
    // Moves the frame clock on and runs what fell due.
    void advance(int64_t millis)
    {
        setTime(m_now + millis);
        poll();
    }

    static TilePtr groundAt(const Position& pos, int groundId = GRASS)
    {
        const TilePtr tile = g_map.createTile(pos);
        tile->addThing(item(groundId), 0);
        return tile;
    }

    template<typename T = Creature>
    static std::shared_ptr<T> newCreature(uint32_t id, int lookType = PERSON)
    {
        auto creature = std::make_shared<T>();
        creature->setId(id);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.id = static_cast<uint16_t>(lookType);
        creature->setOutfit(outfit, false);
        return creature;
    }

    // The object as a Lua global whose every event of the listed names is recorded as
    // "name args..." in the global list events, which starts empty.
    static void watch(const std::string& global, const LuaObjectPtr& object, std::initializer_list<const char*> events)
    {
        runLuaChunk("events = {}");
        g_lua.pushObject(object);
        g_lua.setGlobal(global);
        for (const char* event : events)
            runLuaChunk(global + "." + event + " = function(self, ...) record('" + event + "', ...) end");
    }
    static std::string recorded()
    {
        const std::string result = runLuaChunk("local r = table.concat(events, '; ') events = {} return r");
        return result;
    }

    int64_t m_now{ 0 };
};
