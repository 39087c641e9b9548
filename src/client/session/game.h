#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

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

class ScheduledEvent;
using ScheduledEventPtr = std::shared_ptr<ScheduledEvent>;

// A VIP entry: name, status, description, icon id, notify on login, group ids.
using Vip = std::tuple<std::string, uint32_t, std::string, int, bool, std::vector<uint8_t>>;

// The server's count of unjustified kills and the skull time.
struct UnjustifiedPoints
{
    uint8_t killsDay{ 0 };
    uint8_t killsDayRemaining{ 0 };
    uint8_t killsWeek{ 0 };
    uint8_t killsWeekRemaining{ 0 };
    uint8_t killsMonth{ 0 };
    uint8_t killsMonthRemaining{ 0 };
    uint8_t skullTime{ 0 };

    bool operator==(const UnjustifiedPoints&) const = default;
};

// The game session: versions and game features, the login to a world or the playback of a
// recording, the start, entry and end of the game, the ping and connection watch, and what the
// session holds (the protocol, the local player, open containers, targets, modes, VIPs). Server
// messages update it through the process* operations; player actions read it and send through
// its protocol. Logic thread only.
class Game
{
public:
    static constexpr int LAST_FEATURE = 138;

    // Protobuf assets are used from this protocol version on, unless the legacy assets are on.
    static constexpr uint16_t PROTOBUF_PROTOCOL_VERSION = 1281;

    Game();
    ~Game();

    // ---- versions, features and OS ----
    uint16_t getClientVersion() const { return m_clientVersion; }
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    // Throw stdext::exception: while online, or for a version other than 0 outside
    // 740 .. the setup's last supported version. A new client version clears every feature.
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

    // The OS code of the login packet: the custom code when set, else the platform's.
    uint16_t getOs() const;
    void setCustomOs(uint16_t os) { m_customOs = os; }

    // ---- session: login, playback, logout ----
    // Throw stdext::exception while a protocol exists or online, or without a protocol version.
    void loginWorld(const std::string& account, const std::string& password, const std::string& worldName,
        const std::string& worldHost, uint16_t worldPort, const std::string& characterName,
        const std::string& authenticatorToken, const std::string& sessionKey, const std::string& recordTo);
    void playRecord(const std::string& file);
    void cancelLogin();
    void forceLogout();
    void safeLogout();

    // ---- ping, aware range and permissions ----
    void ping();
    void setPingDelay(uint16_t delay) { m_pingDelay = delay; }
    void changeMapAwareRange(uint8_t xrange, uint8_t yrange);
    bool canReportBugs() const { return m_canReportBugs; }
    bool canExivaOptions() const { return m_exivaOptionsAllowed; }

    // ---- session state ----
    bool isOnline() const { return m_online; }
    bool isLogging() const { return !m_online && m_protocolGame != nullptr; }
    bool isDead() const { return m_dead; }
    bool isAttacking() const;
    bool isFollowing() const;
    bool isConnectionOk() const;
    // Online, a local player, not dead and a connected protocol: every player action checks it.
    bool isReadyForAction() const;
    int getPing() const { return static_cast<int>(m_ping); }
    uint32_t getRecivedPacketsCount() const;
    uint32_t getRecivedPacketsSize() const;
    uint16_t getServerBeat() const { return m_serverBeat; }
    void setServerBeat(uint16_t beat) { m_serverBeat = beat; }
    const std::string& getCharacterName() const { return m_characterName; }
    const std::string& getWorldName() const { return m_worldName; }
    const std::vector<uint8_t>& getGMActions() const { return m_gmActions; }
    bool isGM() const { return !m_gmActions.empty(); }

    // Combat modes as the client keeps them; the fight-mode actions send them.
    uint8_t getFightMode() const { return m_fightMode; }
    uint8_t getChaseMode() const { return m_chaseMode; }
    uint8_t getPVPMode() const { return m_pvpMode; }
    bool isSafeFight() const { return m_safeFight; }
    const UnjustifiedPoints& getUnjustifiedPoints() const { return m_unjustifiedPoints; }
    void setUnjustifiedPoints(const UnjustifiedPoints& points) { m_unjustifiedPoints = points; }
    uint8_t getOpenPvpSituations() const { return m_openPvpSituations; }
    void setOpenPvpSituations(uint8_t situations) { m_openPvpSituations = situations; }
    uint8_t getWalkMaxSteps() const { return m_walkMaxSteps; }
    void setWalkMaxSteps(uint8_t steps) { m_walkMaxSteps = steps; }
    // The attack and follow sequence counter.
    uint32_t getActionSequence() const { return m_actionSequence; }
    uint32_t nextActionSequence() { return ++m_actionSequence; }

    // ---- session objects ----
    const LocalPlayerPtr& getLocalPlayer() const { return m_localPlayer; }
    // The session sets it when a world is entered; tests set it directly.
    void setLocalPlayer(const LocalPlayerPtr& player) { m_localPlayer = player; }
    const ProtocolGamePtr& getProtocolGame() const { return m_protocolGame; }
    // The session sets it at login; tests set it directly. Null drops it.
    void setProtocolGame(const ProtocolGamePtr& protocol) { m_protocolGame = protocol; }

    // The open container of that id, null when none; an unknown id gets an empty entry.
    ContainerPtr getContainer(int id);
    std::map<int, ContainerPtr> getContainers() const { return m_containers; }
    // The session opens and closes containers; tests open them directly. Null closes.
    void setContainer(int id, const ContainerPtr& container)
    {
        if (container)
            m_containers[id] = container;
        else
            m_containers.erase(id);
    }
    // The lowest id without an open container; enters an empty entry for it when it has none.
    int findEmptyContainerId();

    // VIP table: the VIP actions and messages keep it.
    const std::map<uint32_t, Vip>& getVips() const { return m_vips; }
    std::map<uint32_t, Vip>& vips() { return m_vips; }

    const CreaturePtr& getAttackingCreature() const { return m_attackingCreature; }
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    // Store the creature and fire the change event when it differs.
    void setAttackingCreature(const CreaturePtr& creature);
    void setFollowingCreature(const CreaturePtr& creature);

    // With game feature 22, the first letter of each word upper-cased.
    std::string formatCreatureName(std::string_view name) const;

    // While on, tiles fire "onAddThing" and "onRemoveThing" (tile, thing).
    bool isTileThingLuaCallbackEnabled() const { return m_tileThingLuaCallback; }
    void enableTileThingLuaCallback(bool enabled) { m_tileThingLuaCallback = enabled; }

    // Speed-formula factors that the login delivers when the session uses the speed formula.
    double getSpeedFactorK1() const { return m_speedFactors[0]; }
    double getSpeedFactorK2() const { return m_speedFactors[1]; }
    double getSpeedFactorK3() const { return m_speedFactors[2]; }
    void setSpeedFactors(double k1, double k2, double k3) { m_speedFactors[0] = k1, m_speedFactors[1] = k2, m_speedFactors[2] = k3; }

    // ---- processing of server messages ----
    void processGameStart();
    void processGameEnd();
    void processEnterGame();
    void processPingBack();
    void processPlayerModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode);
    void processGMActions(const std::vector<uint8_t>& actions);
    void processLogin(uint16_t serverBeat, bool canReportBugs, bool exivaOptionsAllowed);
    void processDeath();
    // The server asked for the enter-game reply; cleared once the game is entered.
    void processPendingGame() { m_pendingGame = true; }
    bool isPendingGame() const { return m_pendingGame; }
    void setCanReportBugs(bool can) { m_canReportBugs = can; }
    // Start-up, game end and client terminate: back to the reset values of the session.
    void resetSession();
    // Installs the providers through which the networking core reads the session.
    static void installSessionHooks();

    // ---- walking and movement actions ----
    // Each does nothing (walk: false) unless the session is ready for actions.
    bool walk(Lmc::Direction direction);
    void forceWalk(Lmc::Direction direction);
    // At most 127 steps; startPos is where the server will find the player when the path starts.
    void autoWalk(const std::vector<Lmc::Direction>& directions, const Position& startPos);
    void turn(Lmc::Direction direction);
    void stop();
    // The walk-delay measurement: forceWalk starts it, the map description that moves the player
    // finishes it, an unconfirmed pre-walk clears the result, the session reset starts afresh.
    void finishWalkDelayMeasurement();
    void clearWalkDelay() { m_walkDelay = 0; }
    void resetWalkDelayMeasurement();
    uint16_t getWalkDelay() const { return m_walkDelay; }
    int64_t getWalkSendTime() const { return m_walkSendTime; }
    bool isWalkDelayMeasured() const { return m_walkDelayCompleted != 0; }

    // ---- item actions and containers ----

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
    void checkLoginAllowed() const;
    void createProtocol();
    void schedulePing();
    void checkConnection();

    LocalPlayerPtr m_localPlayer;
    CreaturePtr m_attackingCreature;
    CreaturePtr m_followingCreature;
    ProtocolGamePtr m_protocolGame;
    uint8_t m_fightMode{ 2 };
    uint8_t m_chaseMode{ 0 };
    uint8_t m_pvpMode{ 0 };
    uint16_t m_customOs{ 0 };
    UnjustifiedPoints m_unjustifiedPoints;
    ScheduledEventPtr m_pingEvent;
    ScheduledEventPtr m_checkConnectionEvent;
    bool m_tileThingLuaCallback{ false };
    bool m_online{ false };
    bool m_dead{ false };
    bool m_pendingGame{ false };
    bool m_connectionFailing{ false };
    bool m_safeFight{ true };
    bool m_canReportBugs{ false };
    bool m_exivaOptionsAllowed{ false };
    uint8_t m_walkMaxSteps{ 1 };
    uint8_t m_openPvpSituations{ 0 };
    uint16_t m_serverBeat{ 50 };
    uint16_t m_pingDelay{ 1000 };
    uint16_t m_protocolVersion{ 0 };
    uint16_t m_clientVersion{ 0 };
    uint32_t m_pingsSent{ 0 };
    uint32_t m_pingsReceived{ 0 };
    uint32_t m_actionSequence{ 0 };
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
    std::bitset<LAST_FEATURE> m_features;
    std::map<int, ContainerPtr> m_containers;
    std::map<uint32_t, Vip> m_vips;
    int64_t m_pingTimer{ 0 };
    int64_t m_ping{ -1 };
    double m_speedFactors[3]{ 0, 0, 0 };

    // ---- walking and movement state ----
    uint16_t m_walkDelayCompleted{ 1 };
    int64_t m_walkSendTime{ 0 };
    uint16_t m_walkDelay{ 0 };

    // ---- item and container state ----

    // ---- combat, talk and social state ----
};

extern Game g_game;
