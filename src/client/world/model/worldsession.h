#pragma once

#include <cstdint>
#include <vector>

#include "client/declarations.h"
#include "framework/core/position.h"

// What the world model asks of the game session above it: the session's state that moves
// creatures and the player's actions that the world starts itself. The session installs itself;
// without one the world is offline. Logic thread only.
class WorldSession
{
public:
    virtual ~WorldSession() = default;

    virtual bool isOnline() const { return false; }
    virtual LocalPlayerPtr getLocalPlayer() const { return nullptr; }
    // The login's three creature speed coefficients; 0 when the server sent none.
    virtual double getSpeedFactor(int index) const
    {
        (void)index;
        return 0.0;
    }
    virtual uint16_t getServerBeat() const { return 0; }
    virtual int getPing() const { return -1; }
    virtual uint8_t getWalkMaxSteps() const { return 0; }
    // Tiles ask for every thing they gain or lose, so the session keeps it here as a plain field.
    // A change calls g_map.onTileThingLuaCallbackChanged.
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }
    virtual ContainerPtr getContainer(int id) const
    {
        (void)id;
        return nullptr;
    }
    // The items of every open container, in no particular order.
    virtual std::vector<ItemPtr> getOpenContainerItems() const { return {}; }

    // A creature that left the world is no longer attacked or followed.
    virtual void forgetCreature(const Creature& creature) { (void)creature; }
    virtual void clearWalkDelay() { }
    virtual void stop() { }
    virtual void autoWalk(const std::vector<Lmc::Direction>& directions, const Position& startPos)
    {
        (void)directions;
        (void)startPos;
    }

protected:
    void setTileThingLuaCallbackEnabled(bool enabled) { m_tileThingLuaCallback = enabled; }

private:
    bool m_tileThingLuaCallback = false;
};

namespace worldsession_detail {
extern WorldSession* current;
}

// The session the world asks; an offline one until the session installs itself.
inline WorldSession& worldSession() { return *worldsession_detail::current; }
// Null brings the offline one back.
void setWorldSession(WorldSession* session);
