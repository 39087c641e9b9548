/*
 * Lets the world model query the session and act on it through the WorldSession interface:
 * GameWorldSession forwards its calls to g_game, which holds the state. Game::linkWorld passes the
 * one instance to setWorldSession, and until then the world is not linked to it. The switch for
 * the tiles' Lua callback is the exception: it is kept in the instance, where Game reads and sets
 * it.
 */
#include "client/session/container.h"
#include "client/session/game.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/worldsession.h"

namespace {

// The world's view of g_game.
class GameWorldSession final : public WorldSession
{
public:
    bool isOnline() const override { return g_game.isOnline(); }
    LocalPlayerPtr getLocalPlayer() const override { return g_game.getLocalPlayer(); }
    double getSpeedFactor(int index) const override
    {
        // The index counts from 0 and the factors from 1, so index 2 gives K3. An index outside 0
        // to 2 gives 0.0.
        switch (index) {
        case 0:
            return g_game.getSpeedFactorK1();
        case 1:
            return g_game.getSpeedFactorK2();
        case 2:
            return g_game.getSpeedFactorK3();
        default:
            return 0.0;
        }
    }
    uint16_t getServerBeat() const override { return g_game.getServerBeat(); }
    int getPing() const override { return g_game.getPing(); }
    uint8_t getWalkMaxSteps() const override { return g_game.getWalkMaxSteps(); }
    ContainerPtr getContainer(int id) const override { return g_game.getContainer(id); }
    std::vector<ItemPtr> getOpenContainerItems() const override
    {
        std::vector<ItemPtr> items;
        for (const auto& [id, container] : g_game.getContainers()) {
            if (container)
                items.insert(items.end(), container->getItems().begin(), container->getItems().end());
        }
        return items;
    }

    void forgetCreature(const Creature& creature) override
    {
        // Compared by address: only this very object ends the attack or the follow, not another
        // one with the same id.
        if (g_game.getAttackingCreature().get() == &creature)
            g_game.attack(nullptr);
        else if (g_game.getFollowingCreature().get() == &creature)
            g_game.follow(nullptr);
    }
    void clearWalkDelay() override { g_game.clearWalkDelay(); }
    void stop() override { g_game.stop(); }
    void autoWalk(const std::vector<Lmc::Direction>& directions, const Position& startPos) override { g_game.autoWalk(directions, startPos); }

    // The setting is Game's; the session holds it for the tiles.
    using WorldSession::setTileThingLuaCallbackEnabled;
};

GameWorldSession& gameWorldSession()
{
    static GameWorldSession session;
    return session;
}

}

void Game::linkWorld()
{
    setWorldSession(&gameWorldSession());
}

bool Game::isTileThingLuaCallbackEnabled() const { return gameWorldSession().isTileThingLuaCallbackEnabled(); }

void Game::enableTileThingLuaCallback(bool enabled)
{
    // Stored before the map is told, so that the map finds the new value if it reads the flag.
    gameWorldSession().setTileThingLuaCallbackEnabled(enabled);
    g_map.onTileThingLuaCallbackChanged();
}
