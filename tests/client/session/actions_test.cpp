// The player's combat, chat, party, VIP, outfit, trade, market, store, service and progression
// actions: the client messages they send, byte for byte, and the session state they change.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/data/gameconfig.h"
#include "client/outfit.h"
#include "client/world/model/item.h"
#include "client/world/model/monster.h"
#include "framework/core/logger.h"
#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::bytes;
using sessiontest::Bytes;
using sessiontest::MessageBuilder;

namespace {

// The tests drive g_game through sentBy, which empties the record of outgoing messages, runs one
// action and returns what was recorded, and they compare that with bytes assembled by msg. An
// empty result means the action was refused. g_game, its protocol version and its feature switches
// are shared state that keeps its value from one step of a test to the next, so the steps within a
// test depend on their order. Refusals that are logged are checked through logged, which searches
// the lines a g_logger callback collects between SetUp and TearDown.
class ActionsTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        // The session has to exist before the callback below is installed, so whatever is logged
        // while it is being set up stays out of m_logged.
        SessionFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the rest would run on a half-built session.
        if (HasFatalFailure())
            return;
        m_logged.clear();
        // The callback captures this and is therefore valid only while the fixture lives. The
        // message arrives as a view, so emplace_back builds an owned string that can be read after
        // the call ends.
        g_logger.setOnLog([this](Fw::LogLevel, std::string_view message, int64_t) { m_logged.emplace_back(message); });
    }
    void TearDown() override
    {
        // The logger outlives the fixture object, so the callback that points to it must go first.
        // Lines logged during the base teardown are no longer collected.
        g_logger.setOnLog(nullptr);
        SessionFixture::TearDown();
    }

    // A creature on the map next to the player, so that it counts as present.
    static CreaturePtr monster(uint32_t id)
    {
        auto creature = std::make_shared<Monster>();
        creature->setId(id);
        g_map.addThing(creature, Position(PLAYER_POS.x + 1, PLAYER_POS.y, PLAYER_POS.z), -1);
        return creature;
    }

    // Searches everything logged since SetUp, not just the lines of the latest action. A check
    // that a text is absent must therefore come before the step that logs it.
    bool logged(const std::string& text) const
    {
        // Polling comes before the scan, so that a line that reaches the callback through pending
        // work is counted too.
        poll();
        for (const auto& line : m_logged)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Runs the action and gives what it sent, joined; empty when it sent nothing.
    std::vector<Bytes> sentBy(const std::function<void()>& action)
    {
        // Messages left from setup or from an earlier unchecked call would otherwise be counted as
        // sent by this action.
        clearSent();
        action();
        return sent();
    }

    // Lines in order of arrival; they pile up over the whole test and are not reset by sentBy.
    std::vector<std::string> m_logged;
};

// Starts an expected message with its opcode. Chained calls append the fields in sending order,
// and the finished builder converts to Bytes where a list of messages is expected. Multi-byte
// numbers go low byte first, so u16(0x1234) stands for 0x34, 0x12.
MessageBuilder msg(uint8_t opcode)
{
    return MessageBuilder().u8(opcode);
}

// Attacking and following are one choice: starting either one cancels the other first, and
// attacking the current target again cancels the attack. Each of these steps shows in the
// messages, in the getters and in the Lua callback.
TEST_F(ActionsTest, AttackAndFollowToggleAndExcludeEachOther)
{
    const auto c = monster(0x40000010);
    const auto d = monster(0x40000020);
    // The callback gets nil when there is no new target and the log stores 0 for it, so cancels
    // show up in the list as well.
    runLuaChunk("changes = {} function g_game.onAttackingCreatureChange(new, old) changes[#changes + 1] = new and new:getId() or 0 end");

    // From protocol 963 the sequence is the target's id; with no target it stays.
    EXPECT_EQ(sentBy([&] { g_game.attack(c); }), std::vector<Bytes>{ msg(0xA1).u32(0x40000010).u32(0x40000010) });
    EXPECT_EQ(g_game.getAttackingCreature(), c);
    // The second attack on the same creature sends target 0. The sequence field still holds
    // 0x40000010, the id of the last target, because a cancel brings no new id.
    EXPECT_EQ(sentBy([&] { g_game.attack(c); }), std::vector<Bytes>{ msg(0xA1).u32(0).u32(0x40000010) });
    EXPECT_EQ(g_game.getAttackingCreature(), nullptr);

    // Runs outside sentBy because only the resulting state matters here: the next attack needs a
    // follow to cancel.
    g_game.follow(d);
    EXPECT_EQ(g_game.getFollowingCreature(), d);
    // One call gives two messages, and their order counts: first the follow of d is ended with id
    // 0 and d's id as the sequence, then the attack on c goes out.
    EXPECT_EQ(sentBy([&] { g_game.attack(c); }),
        (std::vector<Bytes>{ msg(0xA2).u32(0).u32(0x40000020), msg(0xA1).u32(0x40000010).u32(0x40000010) }));
    EXPECT_EQ(g_game.getFollowingCreature(), nullptr);
    // The mirror case: the running attack on c is cancelled before the follow of d is sent.
    EXPECT_EQ(sentBy([&] { g_game.follow(d); }),
        (std::vector<Bytes>{ msg(0xA1).u32(0).u32(0x40000010), msg(0xA2).u32(0x40000020).u32(0x40000020) }));
    // The four entries are the attack on c, its cancel by the repeated attack, the second attack,
    // and the cancel caused by following d. The callback is removed in the same chunk, so the
    // attacks further down do not call it.
    EXPECT_EQ(runLuaChunk("g_game.onAttackingCreatureChange = nil return table.concat(changes, ',')"),
        std::to_string(0x40000010) + ",0," + std::to_string(0x40000010) + ",0");

    // The local player is never a target.
    EXPECT_TRUE(sentBy([&] { g_game.attack(m_player); }).empty());

    // Before 963 every request counts up; without game feature 32 there is no sequence at all.
    switchVersion(962);
    // Without this, the attack below could first cancel the follow of d and send two messages. It
    // also comes before the sequence is read, because a cancel request counts up too.
    g_game.cancelFollow();
    const uint32_t before = g_game.getActionSequence();
    EXPECT_EQ(sentBy([&] { g_game.attack(c); }), std::vector<Bytes>{ msg(0xA1).u32(0x40000010).u32(before + 1) });
    // A cancel takes a number of its own: the attack used before + 1, so this one carries before +
    // 2.
    EXPECT_EQ(sentBy([&] { g_game.cancelAttack(); }), std::vector<Bytes>{ msg(0xA1).u32(0).u32(before + 2) });
    // With the feature off, the message is just the opcode and the four bytes of the target id.
    g_game.disableFeature(32);
    EXPECT_EQ(sentBy([&] { g_game.follow(d); }), std::vector<Bytes>{ msg(0xA2).u32(0x40000020) });
}

TEST_F(ActionsTest, CancelAttackAndFollowClearsBothWithOneMessage)
{
    // Only an attack is running, yet the combined cancel sends its own one-byte message instead of
    // an attack cancel with target 0.
    g_game.attack(monster(7));
    EXPECT_TRUE(g_game.isAttacking());
    // Counts the calls, so the check at the end shows that the callback ran exactly once.
    runLuaChunk("cancelled = 0 function g_game.onCancelAttackAndFollow() cancelled = cancelled + 1 end");
    EXPECT_EQ(sentBy([] { g_game.cancelAttackAndFollow(); }), std::vector<Bytes>{ bytes({ 0xBE }) });
    EXPECT_FALSE(g_game.isAttacking());
    EXPECT_FALSE(g_game.isFollowing());
    EXPECT_EQ(runLuaChunk("g_game.onCancelAttackAndFollow = nil return cancelled"), "1");
}

// A setter sends the whole set of modes, not just the changed one, so the other bytes show the
// values kept from earlier steps. The expected bytes therefore build on each other and the calls
// cannot be reordered.
TEST_F(ActionsTest, FightModesSendAllFourAndFireOnlyOnChange)
{
    // All four callbacks write to one list, so it shows both which ones fired and in what order.
    runLuaChunk(R"(modeLog = {}
        function g_game.onChaseModeChange(mode) modeLog[#modeLog + 1] = 'chase ' .. mode end
        function g_game.onSafeFightChange(on) modeLog[#modeLog + 1] = 'safe ' .. tostring(on) end
        function g_game.onPVPModeChange(mode) modeLog[#modeLog + 1] = 'pvp ' .. mode end
        function g_game.onFightModeChange(mode) modeLog[#modeLog + 1] = 'fight ' .. mode end)");

    // The fixture's 1098 session has game feature 50 (PvP mode) and not 136.
    EXPECT_EQ(sentBy([] { g_game.setChaseMode(Lmc::ChaseModes(1)); }), std::vector<Bytes>{ bytes({ 0xA0, 2, 1, 1, 0 }) });
    // Setting the value already held sends nothing, and modeLog later shows that no callback ran
    // either.
    EXPECT_TRUE(sentBy([] { g_game.setChaseMode(Lmc::ChaseModes(1)); }).empty());
    // After the opcode the order is fight, chase, safe, PvP: 2, 1, 0, 0 is fight mode 2, chase 1
    // from the first step, safe fight now off, and PvP mode 0.
    EXPECT_EQ(sentBy([] { g_game.setSafeFight(false); }), std::vector<Bytes>{ bytes({ 0xA0, 2, 1, 0, 0 }) });
    EXPECT_EQ(sentBy([] { g_game.setPVPMode(Lmc::PVPModes(3)); }), std::vector<Bytes>{ bytes({ 0xA0, 2, 1, 0, 3 }) });
    // Without feature 50 a PvP mode is refused before it is stored, so the getter below still
    // gives 3, and later messages lack the PvP byte.
    g_game.disableFeature(50);
    EXPECT_TRUE(sentBy([] { g_game.setPVPMode(Lmc::PVPModes(1)); }).empty());
    EXPECT_EQ(g_game.getPVPMode(), 3);
    EXPECT_EQ(sentBy([] { g_game.setFightMode(Lmc::FightModes(1)); }), std::vector<Bytes>{ bytes({ 0xA0, 1, 1, 0 }) });
    // Feature 136 moves the fight mode to the end. The bytes 1, 0, 3 are chase 1, safe fight off
    // and fight mode 3, where the step before had the fight mode in front.
    g_game.enableFeature(136);
    EXPECT_EQ(sentBy([] { g_game.setFightMode(Lmc::FightModes(3)); }), std::vector<Bytes>{ bytes({ 0xA0, 1, 0, 3 }) });
    // Seven setter calls give five entries: the repeated chase mode and the refused PvP mode leave
    // no trace.
    EXPECT_EQ(runLuaChunk("return table.concat(modeLog, ',')"), "chase 1,safe false,pvp 3,fight 1,fight 3");
    // In a Lua multiple assignment the names beyond the first value get nil, so this one nil
    // clears all four callbacks.
    runLuaChunk("g_game.onChaseModeChange, g_game.onSafeFightChange, g_game.onPVPModeChange, g_game.onFightModeChange = nil");
}

TEST_F(ActionsTest, TalkLayoutsAndLimits)
{
    // Plain talk uses mode 1 and has neither receiver nor channel between the mode and the text.
    EXPECT_EQ(sentBy([] { g_game.talk("hi"); }), std::vector<Bytes>{ msg(0x96).u8(1).string("hi") });
    EXPECT_EQ(sentBy([] { g_game.talkPrivate(Lmc::MessageMode(5), "Ann", "hi"); }),
        std::vector<Bytes>{ msg(0x96).u8(5).string("Ann").string("hi") });
    // A channel message has a two-byte channel id where a private one has the receiver's name.
    EXPECT_EQ(sentBy([] { g_game.talkChannel(Lmc::MessageMode(7), 3, "hi"); }), std::vector<Bytes>{ msg(0x96).u8(7).u16(3).string("hi") });
    // Mode 15 goes out with its own code (16 in this version) and a receiver.
    EXPECT_EQ(sentBy([] { g_game.talkPrivate(Lmc::MessageMode(15), "Ann", "hi"); }),
        std::vector<Bytes>{ msg(0x96).u8(16).string("Ann").string("hi") });
    // A mode without a code in this version goes out as 255.
    EXPECT_EQ(sentBy([] { g_game.talkChannel(Lmc::MessageMode(45), 3, "hi"); }), std::vector<Bytes>{ msg(0x96).u8(255).string("hi") });
    // The code for a mode depends on the protocol version: mode 5 went out as 5 in the 1098
    // session and goes out as 6 here.
    switchVersion(870);
    EXPECT_EQ(sentBy([] { g_game.talkPrivate(Lmc::MessageMode(5), "Ann", "hi"); }),
        std::vector<Bytes>{ msg(0x96).u8(6).string("Ann").string("hi") });

    // An empty text, or an empty receiver for a private message, stops the call before anything is
    // sent.
    EXPECT_TRUE(sentBy([] { g_game.talk(""); }).empty());
    EXPECT_TRUE(sentBy([] { g_game.talkPrivate(Lmc::MessageMode(5), "", "hi"); }).empty());
    // The limit is inclusive: 255 characters are sent, while 256 are refused as a whole and
    // logged, not cut.
    EXPECT_EQ(sentBy([] { g_game.talk(std::string(255, 'a')); }).size(), 1u);
    // Has to come before the 256-character attempt, because logged would find that attempt's line
    // from then on.
    EXPECT_FALSE(logged("message too large"));
    EXPECT_TRUE(sentBy([] { g_game.talk(std::string(256, 'a')); }).empty());
    EXPECT_TRUE(logged("message too large"));
}

TEST_F(ActionsTest, ChangeOutfitFieldsFollowVersionAndFeatures)
{
    // The fields mostly hold different values, and the two-byte ones have different low and high
    // bytes, so a swapped, missing or shortened field changes the expected message.
    Outfit outfit;
    outfit.id = 0x0102;
    outfit.head = 1, outfit.body = 2, outfit.legs = 3, outfit.feet = 4, outfit.addons = 3;
    outfit.mount = 0x0304;
    outfit.familiar = 0x0506;
    outfit.wings = 7, outfit.aura = 8, outfit.effect = 9;
    outfit.shader = "glow";

    // 1098 with game features 12 (mounts), 42 (wide look type) and 44 (addons).
    EXPECT_EQ(sentBy([&] { g_game.changeOutfit(outfit); }), std::vector<Bytes>{ msg(0xD3).u16(0x0102).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0304) });

    // Here the familiar, wings, aura, effect and shader are sent as well; the 1098 message above
    // left them out although the outfit held the same values.
    switchVersion(1334);
    for (const uint8_t feature : { 118, 123 })
        g_game.enableFeature(feature);
    EXPECT_EQ(sentBy([&] { g_game.changeOutfit(outfit); }),
        std::vector<Bytes>{ msg(0xD3).u8(0).u16(0x0102).u8(1).u8(2).u8(3).u8(4).u8(3).u16(0x0304).u32(0).u8(1).u16(0x0506).u8(0).u16(7).u16(8).u16(9).string("glow") });

    // Back at 1098 with the three features off, the look id is one byte, so 0x0102 goes out as 2,
    // and the addons and the mount are gone.
    switchVersion(1098);
    for (const uint8_t feature : { 12, 42, 44 })
        g_game.disableFeature(feature);
    EXPECT_EQ(sentBy([&] { g_game.changeOutfit(outfit); }), std::vector<Bytes>{ msg(0xD3).u8(2).u8(1).u8(2).u8(3).u8(4) });
    // With feature 12 off, the mount status is refused with a log line instead of being sent in
    // another form.
    EXPECT_TRUE(sentBy([] { g_game.mount(true); }).empty());
    EXPECT_TRUE(logged("ProtocolGame::sendMountStatus does not support the current protocol."));
}

TEST_F(ActionsTest, VipEditsChangeOnlyKnownEntries)
{
    // An id that is not in the list sends nothing, and the edit below does not create an entry for
    // it.
    EXPECT_TRUE(sentBy([] { g_game.removeVip(5); }).empty());
    EXPECT_TRUE(sentBy([] { g_game.editVip(5, "x", 1, true, { 1 }); }).empty());
    EXPECT_TRUE(g_game.getVips().empty());

    // Puts an entry straight into the client's list, so that the edits below have something to
    // work on without a server message.
    g_game.vips()[5] = Vip{ "Ann", 1, "", 0, false, {} };
    // Feature 52 decides only whether an edit is sent. Without it the edit is still stored
    // locally, as the comparison below shows: everything the call passes changes, while the name
    // and the field after it stay.
    g_game.disableFeature(52);
    EXPECT_TRUE(sentBy([] { g_game.editVip(5, "friend", 3, true, { 1, 2 }); }).empty());
    EXPECT_EQ(g_game.getVips().at(5), (Vip{ "Ann", 1, "friend", 3, true, { 1, 2 } }));

    g_game.enableFeature(52);
    // The groups are stored but not sent yet: with feature 52 alone, the message ends after the
    // flag byte.
    EXPECT_EQ(sentBy([] { g_game.editVip(5, "pal", 4, false, { 9 }); }),
        std::vector<Bytes>{ msg(0xDE).u32(5).string("pal").u32(4).u8(0) });
    // Feature 96 appends the groups as a count byte and one byte each, so { 9, 8 } adds 2, 9, 8.
    g_game.enableFeature(96);
    EXPECT_EQ(sentBy([] { g_game.editVip(5, "pal", 4, false, { 9, 8 }); }),
        std::vector<Bytes>{ msg(0xDE).u32(5).string("pal").u32(4).u8(0).u8(2).u8(9).u8(8) });

    // Removing a known entry both tells the server and erases it here, without waiting for an
    // answer.
    EXPECT_EQ(sentBy([] { g_game.removeVip(5); }), std::vector<Bytes>{ msg(0xDD).u32(5) });
    EXPECT_TRUE(g_game.getVips().empty());
}

// One message per action, as the server expects it.
TEST_F(ActionsTest, ClientMessagesByteForByte)
{
    const auto item = Item::create(102);
    // Both items get a count of 7, so the item type alone explains why the trade cases expect 7
    // for item 102 and 1 for item 104.
    item->setCount(7);
    const auto plain = Item::create(104);
    plain->setCount(7);
    struct Case
    {
        const char* name;
        std::function<void()> action;
        // Empty means that the action must send nothing; the loop below tests that separately.
        Bytes expected;
    };
    // The cases run in order on one session without a reset. Some show values being changed on the
    // way out: weeklyTaskAction turns selection 300 into 255, sendForgeBrowseHistoryRequest keeps
    // the low byte 3 of 0x0203, and the rewards { 9, 2 }, { 3, 4 } leave sorted by key, 3 first.
    // sendWeaponProficiencyApply pairs its two lists, so { 1, 2, 3 } and { 4, 5 } give a count of
    // 2 and the pairs 1, 4 and 2, 5, without the unmatched 3. For preyAction the second argument
    // picks the index size: 4 a word, 2 a byte, 3 none.
    const std::vector<Case> cases = {
        { "openPrivateChannel", [] { g_game.openPrivateChannel("Ann"); }, msg(0x9A).string("Ann") },
        { "requestChannels", [] { g_game.requestChannels(); }, bytes({ 0x97 }) },
        { "joinChannel", [] { g_game.joinChannel(0x1234); }, bytes({ 0x98, 0x34, 0x12 }) },
        { "leaveChannel", [] { g_game.leaveChannel(2); }, bytes({ 0x99, 2, 0 }) },
        { "closeNpcChannel", [] { g_game.closeNpcChannel(); }, bytes({ 0x9E }) },
        { "openOwnChannel", [] { g_game.openOwnChannel(); }, bytes({ 0xAA }) },
        { "inviteToOwnChannel", [] { g_game.inviteToOwnChannel("Bo"); }, msg(0xAB).string("Bo") },
        { "excludeFromOwnChannel", [] { g_game.excludeFromOwnChannel("Bo"); }, msg(0xAC).string("Bo") },
        { "partyInvite", [] { g_game.partyInvite(0x01020304); }, bytes({ 0xA3, 4, 3, 2, 1 }) },
        { "partyJoin", [] { g_game.partyJoin(1); }, msg(0xA4).u32(1) },
        { "partyRevokeInvitation", [] { g_game.partyRevokeInvitation(1); }, msg(0xA5).u32(1) },
        { "partyPassLeadership", [] { g_game.partyPassLeadership(1); }, msg(0xA6).u32(1) },
        { "partyLeave", [] { g_game.partyLeave(); }, bytes({ 0xA7 }) },
        { "partyShareExperience", [] { g_game.partyShareExperience(true); }, bytes({ 0xA8, 1 }) },
        { "sendPartyAnalyzerPriceValue", [] { g_game.sendPartyAnalyzerPriceValue(); }, bytes({ 0x2B, 2 }) },
        { "requestOutfit", [] { g_game.requestOutfit(); }, bytes({ 0xD2 }) },
        { "mount", [] { g_game.mount(true); }, bytes({ 0xD4, 1 }) },
        { "addVip", [] { g_game.addVip("Ann"); }, msg(0xDC).string("Ann") },
        { "editVipGroups add", [] { g_game.editVipGroups(Lmc::GroupsEditInfoType_t(1), 4, "G"); }, msg(0xDF).u8(1).string("G") },
        { "editVipGroups edit", [] { g_game.editVipGroups(Lmc::GroupsEditInfoType_t(2), 4, "G"); }, msg(0xDF).u8(2).u8(4).string("G") },
        { "editVipGroups remove", [] { g_game.editVipGroups(Lmc::GroupsEditInfoType_t(3), 4, "G"); }, msg(0xDF).u8(3).u8(4) },
        { "editVipGroups other", [] { g_game.editVipGroups(Lmc::GroupsEditInfoType_t(4), 4, "G"); }, "" },
        { "reportBug", [] { g_game.reportBug("oops"); }, msg(0xE6).u8(3).string("oops") },
        { "reportRuleViolation", [] { g_game.reportRuleViolation("T", 1, 2, "c", "s", 0x0102, true); },
            msg(0xE7).string("T").u8(1).u8(2).string("c").string("s").u16(0x0102).u8(1) },
        { "debugReport", [] { g_game.debugReport("a", "b", "c", "d"); }, msg(0xE8).string("a").string("b").string("c").string("d") },
        { "requestQuestLine", [] { g_game.requestQuestLine(9); }, msg(0xF1).u16(9) },
        { "answerModalDialog", [] { g_game.answerModalDialog(7, 1, 2); }, msg(0xF9).u32(7).u8(1).u8(2) },
        // Trade and services; the fixture's 1098 session has game feature 39 (wide amounts).
        { "inspectNpcTrade stackable", [&] { g_game.inspectNpcTrade(item); }, msg(0x79).u16(102).u8(7) },
        { "inspectNpcTrade plain", [&] { g_game.inspectNpcTrade(plain); }, msg(0x79).u16(104).u8(1) },
        { "buyItem", [&] { g_game.buyItem(item, 300, true, false); }, msg(0x7A).u16(102).u8(7).u16(300).u8(1).u8(0) },
        { "sellItem", [&] { g_game.sellItem(item, 2, true); }, msg(0x7B).u16(102).u8(0).u16(2).u8(1) },
        { "buyItem without item", [] { g_game.buyItem(nullptr, 1, false, false); }, "" },
        { "inspectTrade", [] { g_game.inspectTrade(true, 3); }, bytes({ 0x7E, 1, 3 }) },
        { "editList", [] { g_game.editList(5, 2, "x"); }, msg(0x8A).u8(2).u32(5).string("x") },
        { "editText", [] { g_game.editText(5, "x"); }, msg(0x89).u32(5).string("x") },
        { "openStore without feature 75", [] { g_game.openStore(1, "Cat"); }, bytes({ 0xFA }) },
        { "requestStoreOffers", [] { g_game.requestStoreOffers("A", "B", 1, 2); }, msg(0xFB).u8(2).string("A").string("B").u8(1).u8(2) },
        { "sendRequestStorePremiumBoost", [] { g_game.sendRequestStorePremiumBoost(); }, bytes({ 0xFB, 1, 1 }) },
        { "sendRequestStoreOfferById", [] { g_game.sendRequestStoreOfferById(9, 1, 2); }, msg(0xFB).u8(4).u32(9).u8(1).u8(2) },
        { "buyStoreOffer type 0", [] { g_game.buyStoreOffer(9, 0, "n", 1, "l"); }, msg(0xFC).u32(9).u8(0) },
        { "buyStoreOffer type 3", [] { g_game.buyStoreOffer(9, 3, "n", 1, "l"); }, msg(0xFC).u32(9).u8(3).string("n").u8(1) },
        { "buyStoreOffer type 5", [] { g_game.buyStoreOffer(9, 5, "n", 1, "l"); }, msg(0xFC).u32(9).u8(5).string("n").u8(1).string("l") },
        { "requestTransactionHistory 1098", [] { g_game.requestTransactionHistory(2, 20); }, msg(0xFE).u32(2).u8(20) },
        { "transferCoins", [] { g_game.transferCoins("Ann", 500); }, msg(0xEF).string("Ann").u32(500) },
        { "leaveMarket", [] { g_game.leaveMarket(); }, bytes({ 0xF4 }) },
        { "browseMarket before 1251", [] { g_game.browseMarket(3, 102, 2); }, msg(0xF5).u16(102) },
        { "createMarketOffer", [] { g_game.createMarketOffer(1, 102, 2, 3, 0x0102030405ull, 1); },
            msg(0xF6).u8(1).u16(102).u16(3).u64(0x0102030405ull).u8(1) },
        { "cancelMarketOffer", [] { g_game.cancelMarketOffer(7, 8); }, msg(0xF7).u32(7).u16(8) },
        { "acceptMarketOffer", [] { g_game.acceptMarketOffer(7, 8, 9); }, msg(0xF8).u32(7).u16(8).u16(9) },
        { "applyImbuement", [] { g_game.applyImbuement(1, 2, true); }, msg(0xD5).u8(1).u32(2).u8(1) },
        { "selectImbuementItem", [] { g_game.selectImbuementItem(102, Position(1, 2, 3), 4); },
            msg(0xB2).u8(1).position(1, 2, 3).u16(102).u8(4) },
        { "selectImbuementScroll", [] { g_game.selectImbuementScroll(); }, bytes({ 0xB2, 2 }) },
        { "requestHighscore", [] { g_game.requestHighscore(1, 2, 3, "W", 4, 5, 6, 7); },
            msg(0xB1).u8(1).u8(2).u32(3).string("W").u8(4).u8(5).u16(6).u8(7) },
        { "inspectionNormalObject", [] { g_game.inspectionNormalObject(Position(1, 2, 3)); }, msg(0xCD).u8(0).position(1, 2, 3) },
        { "inspectionObject type 3", [] { g_game.inspectionObject(Lmc::InspectObjectTypes(3), 102, 4); }, msg(0xCD).u8(3).u16(102).u8(4) },
        { "inspectionObject type 2", [] { g_game.inspectionObject(Lmc::InspectObjectTypes(2), 102, 4); }, "" },
        { "inspectCharacter", [] { g_game.inspectCharacter(9, 1); }, msg(0xCE).u8(1).u32(9) },
        { "inspectCharacter id 0", [] { g_game.inspectCharacter(0, 1); }, "" },
        { "sendGmTeleport", [] { g_game.sendGmTeleport(Position(1, 2, 3)); }, msg(0x73).position(1, 2, 3) },
        // Progression
        { "preyAction index word", [] { g_game.preyAction(1, 4, 1000); }, msg(0xEB).u8(1).u8(4).u16(1000) },
        { "preyAction index byte", [] { g_game.preyAction(1, 2, 9); }, msg(0xEB).u8(1).u8(2).u8(9) },
        { "preyAction no index", [] { g_game.preyAction(1, 3, 1000); }, msg(0xEB).u8(1).u8(3) },
        { "openPortableForgeRequest", [] { g_game.openPortableForgeRequest(); }, bytes({ 0xED }) },
        { "bountyTaskAction difficulty", [] { g_game.bountyTaskAction(3, 4); }, bytes({ 0x5F, 2, 3 }) },
        { "weeklyTaskAction difficulty", [] { g_game.weeklyTaskAction(0, 5); }, bytes({ 0x5F, 9, 3 }) },
        { "weeklyTaskAction select", [] { g_game.weeklyTaskAction(1, 300); }, bytes({ 0x5F, 8, 255 }) },
        { "taskHuntingShopPurchase", [] { g_game.taskHuntingShopPurchase(3); }, bytes({ 0x5F, 11, 3, 0 }) },
        { "bountyPreferredAction swap", [] { g_game.bountyPreferredAction(2, 5, 6); }, msg(0x5F).u8(15).u16(5).u16(6) },
        { "bountyPreferredAction missing value", [] { g_game.bountyPreferredAction(2, 5, 0); }, "" },
        { "soulsealFightAction 0", [] { g_game.soulsealFightAction(0); }, "" },
        { "sendStartOfflineTraining 6", [] { g_game.sendStartOfflineTraining(6); }, bytes({ 0x74, 6 }) },
        { "sendStartOfflineTraining 7", [] { g_game.sendStartOfflineTraining(7); }, "" },
        { "forgeRequest fusion", [] { g_game.forgeRequest(Lmc::ForgeAction_t(0), true, 0x0102, 3, 0x0405, false, true); },
            msg(0xBF).u8(0).u8(1).u16(0x0102).u8(3).u16(0x0405).u8(0).u8(1) },
        { "forgeRequest other", [] { g_game.forgeRequest(Lmc::ForgeAction_t(2), true, 1, 1, 1, true, true); }, bytes({ 0xBF, 2 }) },
        { "sendForgeBrowseHistoryRequest", [] { g_game.sendForgeBrowseHistoryRequest(0x0203); }, bytes({ 0xC0, 3 }) },
        { "requestBestiaryOverview search", [] { g_game.requestBestiaryOverview("C", true, { 1, 2 }); }, msg(0xE2).u8(1).u16(2).u16(1).u16(2) },
        { "requestBestiaryOverview category", [] { g_game.requestBestiaryOverview("C", false, { 1 }); }, msg(0xE2).u8(0).string("C") },
        { "BuyCharmRune", [] { g_game.BuyCharmRune(1, 2, 3); }, msg(0xE4).u8(1).u8(2).u16(3) },
        { "requestCharacterInfo paged", [] { g_game.requestCharacterInfo(9, Lmc::CyclopediaCharacterInfoType_t(3), 10, 2); },
            msg(0xE5).u32(9).u8(3).u16(10).u16(2) },
        { "requestCharacterInfo", [] { g_game.requestCharacterInfo(9, Lmc::CyclopediaCharacterInfoType_t(1), 10, 2); }, msg(0xE5).u32(9).u8(1) },
        { "sendCyclopediaHouseAuction bid", [] { g_game.sendCyclopediaHouseAuction(Lmc::CyclopediaHouseAuctionType_t(3), 1, 2, 3, "t"); },
            msg(0xAD).u8(3).u32(1).u32(2).string("t").u64(3) },
        { "sendCyclopediaHouseAuction other", [] { g_game.sendCyclopediaHouseAuction(Lmc::CyclopediaHouseAuctionType_t(8), 1, 2, 3, "t"); },
            bytes({ 0xAD, 8 }) },
        { "requestBossSlotAction", [] { g_game.requestBossSlotAction(1, 2); }, msg(0xB0).u8(1).u32(2) },
        { "sendStatusTrackerBestiary", [] { g_game.sendStatusTrackerBestiary(7, true); }, msg(0x2A).u16(7).u8(1) },
        { "requestGetRewardDaily", [] { g_game.requestGetRewardDaily(1, { { 9, 2 }, { 3, 4 } }); }, msg(0xDA).u8(1).u8(2).u16(3).u8(4).u16(9).u8(2) },
        { "sendRequestTrackerQuestLog before 1410", [] { g_game.sendRequestTrackerQuestLog({ 1, 2 }, true, true, 3); }, msg(0xD0).u8(2).u16(1).u16(2) },
        { "openWheel", [] { g_game.openWheel(9); }, msg(0x61).u32(9) },
        { "gemAction with pos", [] { g_game.gemAction(4, 12, 2); }, bytes({ 0xE7, 4, 12, 2 }) },
        { "gemAction word", [] { g_game.gemAction(2, 300, 0); }, msg(0xE7).u8(2).u16(300) },
        { "sendWeaponProficiencyAction with value", [] { g_game.sendWeaponProficiencyAction(2, 5); }, msg(0xB3).u8(2).u16(5) },
        { "sendWeaponProficiencyAction", [] { g_game.sendWeaponProficiencyAction(1, 5); }, bytes({ 0xB3, 1 }) },
        { "sendWeaponProficiencyApply", [] { g_game.sendWeaponProficiencyApply(7, { 1, 2, 3 }, { 4, 5 }); },
            msg(0xB3).u8(3).u16(7).u8(2).u8(1).u8(4).u8(2).u8(5) },
        { "sendTutorialChangeVocation", [] { g_game.sendTutorialChangeVocation(2); }, bytes({ 0x6E, 2 }) },
    };
    for (const auto& c : cases) {
        // Adds the case name to each failure in this round; otherwise it would point only to the
        // shared lines of the loop.
        SCOPED_TRACE(c.name);
        const auto messages = sentBy(c.action);
        if (c.expected.empty()) {
            EXPECT_TRUE(messages.empty());
            continue;
        }
        // ASSERT leaves the test when the count is wrong, so messages[0] is not read from an empty
        // list. The cases after a failure here do not run.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], c.expected);
    }
}

// Unlike the table before, each case picks its own protocol version.
TEST_F(ActionsTest, VersionDependentLayouts)
{
    struct Case
    {
        uint16_t version;
        const char* name;
        std::function<void()> action;
        Bytes expected;
    };
    // Pairs of neighbouring versions pin down where a layout changes. From 1000 to 1001 a bug
    // report gains a byte before its text; from 1096 to 1097 the history request goes from u16 and
    // u32 to u32 and u8; from 1509 to 1510 applyImbuement loses its last byte.
    const std::vector<Case> cases = {
        { 900, "partyShareExperience", [] { g_game.partyShareExperience(true); }, bytes({ 0xA8, 1, 0 }) },
        { 1000, "reportBug", [] { g_game.reportBug("x"); }, msg(0xE6).string("x") },
        { 1001, "reportBug", [] { g_game.reportBug("x"); }, msg(0xE6).u8(3).string("x") },
        { 1096, "requestTransactionHistory", [] { g_game.requestTransactionHistory(2, 20); }, msg(0xFE).u16(2).u32(20) },
        { 1097, "requestTransactionHistory", [] { g_game.requestTransactionHistory(2, 20); }, msg(0xFE).u32(2).u8(20) },
        { 1251, "browseMarket", [] { g_game.browseMarket(1, 0, 0); }, bytes({ 0xF5, 1 }) },
        { 1251, "browseMarket untiered", [] { g_game.browseMarket(3, 102, 2); }, msg(0xF5).u8(3).u16(102) },
        { 1509, "applyImbuement", [] { g_game.applyImbuement(1, 2, true); }, msg(0xD5).u8(1).u32(2).u8(1) },
        { 1510, "applyImbuement", [] { g_game.applyImbuement(1, 2, true); }, msg(0xD5).u8(1).u32(2) },
        { 1410, "sendRequestTrackerQuestLog", [] { g_game.sendRequestTrackerQuestLog({ 1 }, true, false, 3); },
            msg(0xD0).u8(1).u16(1).u8(1).u8(0).u8(3) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.version);
        // Comes before the action in each round, so a case does not depend on the version its
        // predecessor left behind.
        switchVersion(c.version);
        const auto messages = sentBy(c.action);
        // Comparing the whole list checks the number of messages and their bytes at once, and a
        // wrong count does not stop the remaining cases.
        EXPECT_EQ(messages, std::vector<Bytes>{ c.expected });
    }
    switchVersion(1098);
}

// Lists longer than their count field are cut to what the count announces.
TEST_F(ActionsTest, LongListsAreCutToTheirCount)
{
    // 300 does not fit the one-byte count, and plain narrowing would announce 44, so the test can
    // tell cutting the list from letting the count wrap.
    std::vector<uint16_t> quests(300, 7);
    auto messages = sentBy([&] { g_game.sendRequestTrackerQuestLog(quests, false, false, 0); });
    ASSERT_EQ(messages.size(), 1u);
    // The opcode and the count byte, then 255 ids of two bytes: 512 bytes in all.
    EXPECT_EQ(messages[0].size(), 2u + 255 * 2);
    // The cast keeps the comparison right where the elements are signed chars, in which a byte of
    // 255 would read as -1.
    EXPECT_EQ(uint8_t(messages[0][1]), 255);

    // The keys have to differ, because a map keeps one entry per key; the loop therefore uses the
    // ids 1 to 300.
    std::map<uint16_t, uint8_t> rewards;
    for (uint16_t id = 1; id <= 300; ++id)
        rewards[id] = 1;
    messages = sentBy([&] { g_game.requestGetRewardDaily(0, rewards); });
    ASSERT_EQ(messages.size(), 1u);
    // The count is at index 2 here, because the first argument of the call sits between it and the
    // opcode.
    EXPECT_EQ(uint8_t(messages[0][2]), 255);
    // Three leading bytes and 255 entries of three bytes each, a two-byte id and its amount: 768
    // bytes.
    EXPECT_EQ(messages[0].size(), 3u + 255 * 3) << "the announced count and the entries agree";
}

TEST_F(ActionsTest, WheelPointsAndGems)
{
    // The caller gives three points, but the message has a fixed run of 36 two-byte values, so the
    // loop fills the other 33 with zeros.
    MessageBuilder expected = msg(0x62).u16(1).u16(2).u16(3);
    for (int i = 3; i < 36; ++i)
        expected.u16(0);
    // Each of the four gem arguments becomes a flag byte, followed by the value only when there is
    // one. 0xFFFF stands for none and gives a lone 0, while 7 gives 1 and then the word 7. The
    // message ends with one more 0 byte.
    expected.u8(0).u8(1).u16(7).u8(0).u8(1).u16(9).u8(0);
    EXPECT_EQ(sentBy([] { g_game.sendApplyWheelPoints({ 1, 2, 3 }, 0xFFFF, 7, 0xFFFF, 9); }), std::vector<Bytes>{ expected });
}

TEST_F(ActionsTest, TaskBoardRejectsUnknownTypes)
{
    // Difficulty 0 is the exception in this test: it is logged as invalid, but the request still
    // goes out with 1 in its place. The unknown action types below send nothing.
    EXPECT_EQ(sentBy([] { g_game.bountyTaskAction(3, 0); }), std::vector<Bytes>{ bytes({ 0x5F, 2, 1 }) });
    EXPECT_TRUE(logged("ToServerDifficulty received invalid UI difficulty 0"));
    EXPECT_TRUE(sentBy([] { g_game.weeklyTaskAction(7, 1); }).empty());
    EXPECT_TRUE(logged("Unknown weekly task action type 7"));
    EXPECT_TRUE(sentBy([] { g_game.bountyTaskAction(6, 1); }).empty());
    EXPECT_TRUE(logged("Unknown bounty task action type 6"));
    EXPECT_TRUE(sentBy([] { g_game.bountyPreferredAction(9, 1, 1); }).empty());
    EXPECT_TRUE(logged("Unknown bounty preferred action type 9"));
    // Path index 4 is refused and 3 is sent, so the two calls mark the upper bound.
    EXPECT_TRUE(sentBy([] { g_game.bountyTalismanUpgrade(4); }).empty());
    EXPECT_TRUE(logged("BountyTalismanUpgrade: invalid pathIndex 4"));
    EXPECT_EQ(sentBy([] { g_game.bountyTalismanUpgrade(3); }), std::vector<Bytes>{ bytes({ 0x5F, 7, 3 }) });
}

// Dead or offline, the actions send nothing; debugReport needs only a protocol.
TEST_F(ActionsTest, ActionsNeedAReadySession)
{
    // Exiva options also need the server's permission, which this session never got.
    EXPECT_TRUE(sentBy([] { g_game.sendExivaOptions(true, true, true, true, true, true, {}, {}, {}, {}); }).empty());

    // The list runs twice, once after death and once after logout. It mixes plain requests with
    // actions that also change local state, and the attack creates its own target so that a
    // missing creature is not the reason it stays silent.
    const std::vector<std::function<void()>> actions = {
        [] { g_game.talk("hi"); },
        [] { g_game.attack(monster(5)); },
        [] { g_game.setChaseMode(Lmc::ChaseModes(1)); },
        [] { g_game.partyLeave(); },
        [] { g_game.leaveMarket(); },
        [] { g_game.preyRequest(); },
    };
    // Death blocks the actions while the protocol is still there, which is why debugReport can
    // send its message below.
    g_game.processDeath();
    for (const auto& action : actions)
        EXPECT_TRUE(sentBy(action).empty());
    // The refused setter must not leave its value behind: the mode stays 0, although the action
    // asked for 1.
    EXPECT_EQ(g_game.getChaseMode(), 0);
    EXPECT_EQ(sentBy([] { g_game.debugReport("a", "b", "c", "d"); }).size(), 1u);

    // Keeps the protocol object alive past the logout, so that its record of sent messages can
    // still be read at the end.
    const auto protocol = m_protocol;
    g_game.forceLogout();
    // Anything the logout itself sent must not count against the actions that follow.
    clearSent();
    // The actions are called directly and checked together at the end through the kept protocol,
    // instead of asking the session for its messages after each one.
    for (const auto& action : actions)
        action();
    g_game.debugReport("a", "b", "c", "d");
    EXPECT_TRUE(protocol->sentMessages.empty());
}

// The social groups of g_game from a script, with the conversions of their arguments.
TEST_F(ActionsTest, LuaNames)
{
    // These are the exact names that scripts use, so spellings such as requestBossSlootInfo and
    // BuyCharmRune are part of the interface. Renaming a binding breaks its callers, even when the
    // C++ method still exists.
    const char* const names[] = {
        "attack",
        "cancelAttack",
        "follow",
        "cancelFollow",
        "cancelAttackAndFollow",
        "talk",
        "talkChannel",
        "talkPrivate",
        "openPrivateChannel",
        "requestChannels",
        "joinChannel",
        "leaveChannel",
        "closeNpcChannel",
        "openOwnChannel",
        "inviteToOwnChannel",
        "excludeFromOwnChannel",
        "partyInvite",
        "partyJoin",
        "partyRevokeInvitation",
        "partyPassLeadership",
        "partyLeave",
        "partyShareExperience",
        "sendPartyAnalyzerReset",
        "sendPartyAnalyzerPriceType",
        "sendPartyAnalyzerPriceValue",
        "requestOutfit",
        "changeOutfit",
        "addVip",
        "removeVip",
        "editVip",
        "editVipGroups",
        "setChaseMode",
        "setFightMode",
        "setPVPMode",
        "setSafeFight",
        "getChaseMode",
        "getFightMode",
        "getPVPMode",
        "getUnjustifiedPoints",
        "getOpenPvpSituations",
        "isSafeFight",
        "inspectNpcTrade",
        "buyItem",
        "sellItem",
        "closeNpcTrade",
        "requestTrade",
        "inspectTrade",
        "acceptTrade",
        "rejectTrade",
        "openRuleViolation",
        "closeRuleViolation",
        "cancelRuleViolation",
        "reportBug",
        "reportRuleViolation",
        "debugReport",
        "editText",
        "editList",
        "requestQuestLog",
        "requestQuestLine",
        "answerModalDialog",
        "browseField",
        "seekInContainer",
        "buyStoreOffer",
        "sendRequestStoreSearch",
        "sendRequestStoreOfferById",
        "sendRequestStorePremiumBoost",
        "sendRequestUsefulThings",
        "sendRequestStoreHome",
        "requestTransactionHistory",
        "requestStoreOffers",
        "openStore",
        "transferCoins",
        "openTransactionHistory",
        "leaveMarket",
        "browseMarket",
        "createMarketOffer",
        "cancelMarketOffer",
        "acceptMarketOffer",
        "preyAction",
        "preyRequest",
        "bountyTaskAction",
        "weeklyTaskAction",
        "taskHuntingShopRequest",
        "taskHuntingShopPurchase",
        "bountyTalismanUpgrade",
        "bountyPreferredAction",
        "soulsealFightAction",
        "openPortableForgeRequest",
        "forgeRequest",
        "sendForgeBrowseHistoryRequest",
        "applyImbuement",
        "clearImbuement",
        "closeImbuingWindow",
        "selectImbuementItem",
        "selectImbuementScroll",
        "sendGmTeleport",
        "inspectionNormalObject",
        "inspectionObject",
        "inspectCharacter",
        "requestBestiary",
        "requestBestiaryOverview",
        "requestBestiarySearch",
        "BuyCharmRune",
        "requestCharacterInfo",
        "requestBosstiaryInfo",
        "requestBossSlootInfo",
        "requestBossSlotAction",
        "sendStatusTrackerBestiary",
        "sendCyclopediaHouseAuction",
        "sendOpenRewardWall",
        "requestOpenRewardHistory",
        "requestGetRewardDaily",
        "sendRequestTrackerQuestLog",
        "openWheel",
        "sendApplyWheelPoints",
        "gemAction",
        "sendWeaponProficiencyAction",
        "sendWeaponProficiencyApply",
        "sendStartOfflineTraining",
        "sendTutorialChangeVocation",
    };
    // A missing field gives the type nil instead of a Lua error, so the loop goes on and reports
    // each absent name.
    for (const char* name : names)
        EXPECT_EQ(runLuaChunk(std::string("return type(g_game.") + name + ")"), "function") << name;

    // The empty result shows that the chunk ran without an error. The mode 257 is cut to its low
    // byte, 257 - 256 = 1, in both the message and the stored mode.
    auto messages = sentBy([] { EXPECT_EQ(runLuaChunk("g_game.talkChannel(7, 3, 'hi') g_game.setChaseMode(257)"), ""); });
    EXPECT_EQ(messages, (std::vector<Bytes>{ msg(0x96).u8(7).u16(3).string("hi"), bytes({ 0xA0, 2, 1, 1, 0 }) }));
    EXPECT_EQ(runLuaChunk("return g_game.getChaseMode()"), "1");
    // The points arrive in Lua as an object with named fields, which are zero in a session that
    // was sent none.
    EXPECT_EQ(runLuaChunk("local p = g_game.getUnjustifiedPoints() return p.killsDay .. ',' .. p.skullTime"), "0,0");

    // An entry whose value is not a number is skipped, so the count is 1 and only key 6 remains.
    // Its value 300 is cut to one byte, 300 - 256 = 44.
    messages = sentBy([] { EXPECT_EQ(runLuaChunk("g_game.requestGetRewardDaily(1, {[5] = 'x', [6] = 300})"), ""); });
    EXPECT_EQ(messages, std::vector<Bytes>{ msg(0xDA).u8(1).u8(1).u16(6).u8(44) });
    // A bad entry inside a table is tolerated, but passing a number in place of the table is an
    // error for the script.
    EXPECT_NE(runLuaChunk("g_game.requestGetRewardDaily(1, 5)").find("error"), std::string::npos);
    // No VIP entry with id 5 exists here, so editVip accepts its arguments and sends nothing. The
    // single message comes from the second call, whose lists form the one pair 1, 2.
    messages = sentBy([] { EXPECT_EQ(runLuaChunk("g_game.editVip(5, 'd', 1, true, {1, 2}) g_game.sendWeaponProficiencyApply(7, {1}, {2})"), ""); });
    EXPECT_EQ(messages, std::vector<Bytes>{ msg(0xB3).u8(3).u16(7).u8(1).u8(1).u8(2) });
    // The fifth argument is a 64-bit whole number, so 1.5 raises an error instead of being
    // rounded.
    EXPECT_NE(runLuaChunk("g_game.createMarketOffer(1, 102, 0, 1, 1.5, 0)").find("error"), std::string::npos);
    // Both names send the same single byte, so the two messages are equal.
    EXPECT_EQ(sentBy([] { runLuaChunk("g_game.preyRequest() g_game.openPortableForgeRequest()"); }),
        (std::vector<Bytes>{ bytes({ 0xED }), bytes({ 0xED }) }));
}

} // namespace
