#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "client/declarations.h"
#include "framework/core/position.h"

// Game features that the client reads; feature n is bit n of the session's feature set.
enum GameFeature : uint8_t
{
    GameMounts = 12,
    GameSpritesU32 = 18,
    GameNpcInformationColor = 33,
    GameSpeedFormula = 36,
    GamePlayerAddons = 44,
    GameNewFluids = 47,
    GameSpritesAlphaChannel = 56,
    GameAnimationBlock = 59,
    GameCreatureFrameGroups = 71,
    GameKeepUnawareTiles = 72,
    GameMapDrawGroundFirst = 80,
    GameNoLargeCorpseOverlap = 81,
    GameLegacyAssets = 100,
    GameElevationFollowsStep = 115,
    // Signed displacements in the thing-type file; creatures are then drawn without their displacement.
    GameSignedDisplacement = 116,
    GameWingsAurasEffectsShaders = 118,
    GameFamiliars = 123,
    GameBiggerMapCaches = 125,
    GameHarmony = 130,
    GameProficiency = 135,
};

// The game session. For now what the game data and the world model read of it: the versions
// that decide the file layouts, the game-feature bits, the local player, open containers and the
// targets. Login and the protocol come later; until then the session is never online.
class Game
{
public:
    static constexpr int LAST_FEATURE = 138;

    // Protobuf assets are used from this protocol version on, unless the legacy assets are on.
    static constexpr uint16_t PROTOBUF_PROTOCOL_VERSION = 1281;

    uint16_t getClientVersion() const { return m_clientVersion; }
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    // Throw stdext::exception: while online, or for a version other than 0 outside
    // 740 .. the setup's last supported version.
    void setClientVersion(uint16_t version);
    void setProtocolVersion(uint16_t version);

    // Out of range numbers throw std::out_of_range("invalid bitset position").
    bool getFeature(uint8_t feature) const { return m_features[checkedFeature(feature)]; }
    void enableFeature(uint8_t feature) { m_features[checkedFeature(feature)] = true; }
    void disableFeature(uint8_t feature) { m_features[checkedFeature(feature)] = false; }
    void setFeature(uint8_t feature, bool enabled) { m_features[checkedFeature(feature)] = enabled; }

    bool isUsingProtobuf() const
    {
        return m_protocolVersion >= PROTOBUF_PROTOCOL_VERSION && !getFeature(GameLegacyAssets);
    }

    bool isOnline() const { return false; }
    bool isDead() const { return m_dead; }

    // While on, tiles fire "onAddThing" and "onRemoveThing" (tile, thing).
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }
    void enableTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }

    // Milliseconds; the login sets it.
    uint16_t getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }

    // Speed-formula factors that the login delivers when the session uses the speed formula.
    double getSpeedFactorK1() const { return m_speedFactors[0]; }
    double getSpeedFactorK2() const { return m_speedFactors[1]; }
    double getSpeedFactorK3() const { return m_speedFactors[2]; }
    void setSpeedFactors(double k1, double k2, double k3) { m_speedFactors[0] = k1, m_speedFactors[1] = k2, m_speedFactors[2] = k3; }

    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    // The session sets it when a world is entered; tests set it directly.
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }

    ContainerPtr getContainer(int id) const;

    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }

    const std::string& getWorldName() const { return m_worldName; }

    // The session opens and closes containers; tests open them directly. Null closes.
    void setContainer(int id, const ContainerPtr& container)
    {
        if (container)
            m_containers[id] = container;
        else
            m_containers.erase(id);
    }

    // ---- walking and movement actions ----

    // ---- item actions and containers ----
    // Each action does nothing unless the session is ready for actions, or with an empty thing.
    void look(const ThingPtr& thing, bool isBattleList = false);
    void move(const ThingPtr& thing, const Position& toPos, int count);
    void moveToParentContainer(const ThingPtr& thing, int count);
    void rotate(const ThingPtr& thing);
    void wrap(const ThingPtr& thing);
    void use(const ThingPtr& thing);
    void useWith(const ItemPtr& item, const ThingPtr& toThing);
    void useInventoryItem(uint16_t itemId);
    void useInventoryItemWith(uint16_t itemId, const ThingPtr& toThing);
    // subType -1 matches any sub type.
    ItemPtr findItemInContainers(uint32_t itemId, int subType, uint8_t tier);
    // The container id the server is asked to open the item in; -1 when nothing was sent.
    int open(const ItemPtr& item, const ContainerPtr& previousContainer);
    void openParent(const ContainerPtr& container);
    void close(const ContainerPtr& container);
    void refreshContainer(const ContainerPtr& container);
    void seekInContainer(uint8_t containerId, uint16_t index);
    void equipItem(const ItemPtr& item);
    void equipItemId(uint16_t itemId, uint8_t tier);
    void requestItemInfo(const ItemPtr& item, uint8_t index);
    void browseField(const Position& position);
    void stashWithdraw(uint16_t itemId, uint32_t count, uint8_t stackPos);
    void stashStowItem(const Position& position, uint16_t itemId, uint32_t count, uint8_t stackPos, uint8_t action);
    // The item may be empty.
    void sendQuickLoot(uint8_t variant, const ItemPtr& item);
    void requestQuickLootBlackWhiteList(uint8_t filter, uint16_t size, const std::vector<uint16_t>& itemIds);
    void openContainerQuickLoot(uint8_t action, uint8_t category, const Position& position, uint16_t itemId,
                                uint8_t stackPos, bool useMainAsFallback);

    // The lowest container id without an open container.
    int findEmptyContainerId();

    // Called by the server messages; slots are absolute, as the server sends them.
    void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
                              bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
                              int containerSize, int firstIndex);
    void processCloseContainer(int containerId);
    void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item);
    // A null item clears the slot.
    void processInventoryChange(int slot, const ItemPtr& item);

    // ---- combat, talk, party, VIP, outfit, trade, market, store and progression actions ----
    // Set or clear the target; the session also tells the server.
    void attack(const CreaturePtr& creature);
    void follow(const CreaturePtr& creature);

private:
    static size_t checkedFeature(uint8_t feature)
    {
        if (feature >= LAST_FEATURE)
            throw std::out_of_range("invalid bitset position");
        return feature;
    }
    void checkVersion(uint16_t version, std::string_view what, std::string_view What) const;

    std::bitset<LAST_FEATURE> m_features;
    uint16_t m_clientVersion{ 0 };
    uint16_t m_protocolVersion{ 0 };
    uint16_t m_serverBeat{ 50 };
    bool m_dead{ false };
    bool m_tileThingLuaCallback{ false };
    double m_speedFactors[3]{ 0, 0, 0 };
    LocalPlayerPtr m_localPlayer;
    std::map<int, ContainerPtr> m_containers;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    std::string m_worldName;

    // ---- walking and movement state ----

    // ---- item and container state ----

    // ---- combat, talk and social state ----
};

extern Game g_game;
