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
#include "client/lua/recordfields.h"
#include "client/protocolsettings.h"
#include "client/session/gameenums.h"
#include "framework/core/position.h"

struct Outfit;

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

template<>
struct RecordFields<UnjustifiedPoints>
{
    using U = UnjustifiedPoints;
    static constexpr auto fields = std::tuple{ record::field("killsDay", &U::killsDay), record::field("killsDayRemaining", &U::killsDayRemaining),
        record::field("killsWeek", &U::killsWeek), record::field("killsWeekRemaining", &U::killsWeekRemaining),
        record::field("killsMonth", &U::killsMonth), record::field("killsMonthRemaining", &U::killsMonthRemaining),
        record::field("skullTime", &U::skullTime) };
};

// The game session: versions and game features, the login to a world or the playback of a
// recording, the start, entry and end of the game, the ping and connection watch, and what the
// session holds (the protocol, the local player, open containers, targets, modes, VIPs). Server
// messages update it through the process* operations; player actions read it and send through
// its protocol. Logic thread only.
class Game
{
public:
    Game();
    ~Game();

    // ---- versions, features and OS ----
    // The session's side of g_protocolSettings: the checks and the events of a change.
    uint16_t getClientVersion() const { return g_protocolSettings.clientVersion(); }
    uint16_t getProtocolVersion() const { return g_protocolSettings.protocolVersion(); }
    // Throw stdext::exception: while online, or for a version other than 0 outside
    // 740 .. the setup's last supported version. A new client version clears every feature.
    void setClientVersion(uint16_t version);
    void setProtocolVersion(uint16_t version);

    // Features by number, as scripts name them; out of range numbers throw
    // std::out_of_range("invalid bitset position").
    bool getFeature(uint8_t feature) const { return g_protocolSettings.has(checkedFeature(feature)); }
    void enableFeature(uint8_t feature) { g_protocolSettings.setFeature(checkedFeature(feature), true); }
    void disableFeature(uint8_t feature) { g_protocolSettings.setFeature(checkedFeature(feature), false); }
    void setFeature(uint8_t feature, bool enabled) { g_protocolSettings.setFeature(checkedFeature(feature), enabled); }

    bool isUsingProtobuf() const { return g_protocolSettings.usesProtobuf(); }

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
    // Kept by the world session, which tiles ask.
    bool isTileThingLuaCallbackEnabled() const;
    void enableTileThingLuaCallback(bool enabled);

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

    // Called by the server messages; slots are absolute, as the server sends them.
    void processOpenContainer(int containerId, const ItemPtr& containerItem, const std::string& name, int capacity,
        bool hasParent, const std::vector<ItemPtr>& items, bool isUnlocked, bool hasPages,
        int containerSize, int firstIndex);
    void processCloseContainer(int containerId);
    void processContainerUpdateItem(int containerId, int slot, const ItemPtr& item);
    // A null item clears the slot.
    void processInventoryChange(int slot, const ItemPtr& item);

    // ---- combat, talk, party, VIP, outfit, trade, market, store and progression actions ----
    // Every action does nothing unless the session is ready for actions.
    // Attack and follow toggle: the current target again clears it. Each cancels the other.
    void attack(CreaturePtr creature);
    void follow(CreaturePtr creature);
    void cancelAttack() { attack(nullptr); }
    void cancelFollow() { follow(nullptr); }
    void cancelAttackAndFollow();
    void setFightMode(Lmc::FightModes mode);
    void setChaseMode(Lmc::ChaseModes mode);
    void setSafeFight(bool on);
    void setPVPMode(Lmc::PVPModes mode);

    void talk(std::string_view message);
    void talkChannel(Lmc::MessageMode mode, uint16_t channelId, std::string_view message);
    void talkPrivate(Lmc::MessageMode mode, std::string_view receiver, std::string_view message);
    void openPrivateChannel(std::string_view receiver);
    void requestChannels();
    void joinChannel(uint16_t channelId);
    void leaveChannel(uint16_t channelId);
    void closeNpcChannel();
    void openOwnChannel();
    void inviteToOwnChannel(std::string_view name);
    void excludeFromOwnChannel(std::string_view name);

    void partyInvite(uint32_t creatureId);
    void partyJoin(uint32_t creatureId);
    void partyRevokeInvitation(uint32_t creatureId);
    void partyPassLeadership(uint32_t creatureId);
    void partyLeave();
    void partyShareExperience(bool active);
    void sendPartyAnalyzerReset();
    void sendPartyAnalyzerPriceType();
    void sendPartyAnalyzerPriceValue();

    void requestOutfit();
    void changeOutfit(const Outfit& outfit);
    void mount(bool mount);
    void addVip(std::string_view name);
    void removeVip(uint32_t playerId);
    void editVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin, const std::vector<uint8_t>& groupIds);
    void editVipGroups(Lmc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view name);

    void openRuleViolation(std::string_view reporter);
    void closeRuleViolation(std::string_view reporter);
    void cancelRuleViolation();
    void reportBug(std::string_view comment);
    void reportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment,
        std::string_view statement, uint16_t statementId, bool ipBanishment);
    // Needs only a protocol: it also reports from a dead or half-connected session.
    void debugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
    void requestQuestLog();
    void requestQuestLine(uint16_t questId);
    void answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice);

    void inspectNpcTrade(const ItemPtr& item);
    void buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack);
    void sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped);
    void closeNpcTrade();
    void requestTrade(const ItemPtr& item, const CreaturePtr& creature);
    void inspectTrade(bool counterOffer, uint8_t index);
    void acceptTrade();
    void rejectTrade();
    void editText(uint32_t id, std::string_view text);
    void editList(uint32_t id, uint8_t doorId, std::string_view text);

    void openStore(uint8_t serviceType, std::string_view category);
    void sendRequestStoreHome();
    void sendRequestStorePremiumBoost();
    void requestStoreOffers(std::string_view category, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestUsefulThings(uint8_t offerId);
    void sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType);
    void sendRequestStoreSearch(std::string_view text, uint8_t sortOrder, uint8_t serviceType);
    void buyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t option, std::string_view location);
    void openTransactionHistory(uint8_t entriesPerPage);
    void requestTransactionHistory(uint32_t page, uint32_t entriesPerPage);
    void transferCoins(std::string_view recipient, uint16_t amount);

    void leaveMarket();
    void browseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier);
    void createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous);
    void cancelMarketOffer(uint32_t timestamp, uint16_t counter);
    void acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount);

    void applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm);
    void clearImbuement(uint8_t slot);
    void closeImbuingWindow();
    void selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackPos);
    void selectImbuementScroll();
    void imbuementDurations(bool open);
    void requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType,
        uint8_t battlEye, uint16_t page, uint8_t entriesPerPage);
    void requestBless();
    void inspectionNormalObject(const Position& position);
    void inspectionObject(Lmc::InspectObjectTypes type, uint16_t itemId, uint8_t index);
    void inspectCharacter(uint32_t creatureId, uint8_t type);
    void sendGmTeleport(const Position& position);

    void preyAction(uint8_t slot, uint8_t action, uint16_t index);
    void preyRequest();
    void openPortableForgeRequest() { preyRequest(); }
    void bountyTaskAction(uint8_t type, uint16_t value);
    void weeklyTaskAction(uint8_t type, uint16_t value);
    void taskHuntingShopRequest();
    void taskHuntingShopPurchase(uint8_t offer);
    void bountyTalismanUpgrade(uint8_t pathIndex);
    void bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second);
    void soulsealFightAction(uint16_t value);
    void sendStartOfflineTraining(uint8_t skill);
    void sendTutorialChangeVocation(uint8_t vocation);
    void forgeRequest(Lmc::ForgeAction_t action, bool flag, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
        bool option1, bool option2);
    void sendForgeBrowseHistoryRequest(uint16_t page);
    void sendExivaOptions(bool flag1, bool flag2, bool flag3, bool flag4, bool flag5, bool flag6,
        const std::vector<std::string>& list1, const std::vector<std::string>& list2,
        const std::vector<std::string>& list3, const std::vector<std::string>& list4);
    void requestBestiary();
    void requestBestiaryOverview(std::string_view category, bool search, const std::vector<uint16_t>& raceIds);
    void requestBestiarySearch(uint16_t raceId);
    void BuyCharmRune(uint8_t action, uint8_t runeId, uint16_t raceId);
    void requestCharacterInfo(uint32_t playerId, Lmc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page);
    void sendCyclopediaHouseAuction(Lmc::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t value, uint64_t amount,
        std::string_view text);
    void requestBosstiaryInfo();
    void requestBossSlootInfo();
    void requestBossSlotAction(uint8_t action, uint32_t raceId);
    void sendStatusTrackerBestiary(uint16_t raceId, bool status);
    void sendOpenRewardWall();
    void requestOpenRewardHistory();
    void requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items);
    void sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool flag1, bool flag2, uint8_t value);
    void openWheel(uint32_t playerId);
    void gemAction(uint8_t actionType, uint16_t param, uint8_t pos);
    void sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem,
        uint16_t purpleGem);
    void sendWeaponProficiencyAction(uint8_t action, uint16_t value);
    void sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second);

    // The interface's difficulty 1..4 as the server's byte 0..3; 0 is logged and gives 1.
    static uint8_t toServerDifficulty(uint16_t difficulty);

private:
    static GameFeature checkedFeature(uint8_t feature)
    {
        if (feature >= GAME_FEATURE_COUNT)
            throw std::out_of_range("invalid bitset position");
        return static_cast<GameFeature>(feature);
    }
    // Lets the world model reach the session through its WorldSession.
    static void linkWorld();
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
    uint32_t m_pingsSent{ 0 };
    uint32_t m_pingsReceived{ 0 };
    uint32_t m_actionSequence{ 0 };
    std::string m_characterName;
    std::string m_worldName;
    std::vector<uint8_t> m_gmActions;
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
    // The protocol to send an action through; null unless the session is ready for actions.
    ProtocolGamePtr actionProtocol();
    // An action whose message is its opcode alone.
    void sendOpcodeAction(uint8_t opcode);
    // 0xA1 or 0xA2 with the target (none: 0) and, where the protocol has one, the sequence.
    void sendTargetRequest(uint8_t opcode, const CreaturePtr& creature);
    void sendFightModes();
};

extern Game g_game;
