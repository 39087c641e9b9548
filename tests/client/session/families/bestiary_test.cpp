#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

class BestiaryMessages : public SessionFixture
{
protected:
    void session(uint16_t version)
    {
        switchVersion(version);
        recordGameEvents({ "onParseBestiaryRaces", "onParseBestiaryOverview", "onUpdateBestiaryMonsterData", "onUpdateBestiaryCharmsData",
            "onParseSendBosstiary", "onParseBosstiarySlots", "onBossCooldown", "onTextMessage" });
    }

    // Feeds the message with a text message after it: the first event must be `event` and the
    // text message must still be read.
    void expectEventThenText(uint16_t version, const ServerMessage& message, const std::string& event)
    {
        SCOPED_TRACE(testing::Message() << version << ": " << event.substr(0, 60));
        session(version);
        feed(ServerMessage(message).u8(0xB4).u8(0x11).string("after"));
        const auto events = takeEvents();
        ASSERT_EQ(events.size(), 2u) << (events.empty() ? "" : events[0]);
        EXPECT_EQ(events[0], event);
        EXPECT_NE(events[1].find("after"), std::string::npos) << events[1];
    }

    void expectNothing(uint16_t version, const ServerMessage& message)
    {
        SCOPED_TRACE(testing::Message() << version << " " << message.size() << " bytes");
        session(version);
        feed(message);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{});
    }
};

struct Case
{
    uint16_t version;
    ServerMessage message;
    std::string event;
};

TEST_F(BestiaryMessages, ClassesAndOverviewReadTheFormOfEachVersion)
{
    const ServerMessage overviewEntries = ServerMessage().u16(2).u16(5).u8(0).u16(9).u8(3).u8(2);
    const Case cases[] = {
        // The race is the entry's position; the message carries none.
        { 1098, ServerMessage().u8(0xD5).u16(3).string("Amphibic").u16(10).u16(2).string("Aquatic").u16(4).u16(0).string("Bird").u16(1).u16(1),
            "onParseBestiaryRaces({1={bestClass=Amphibic,count=10,race=0,unlockedCount=2},2={bestClass=Aquatic,count=4,race=1,unlockedCount=0},"
            "3={bestClass=Bird,count=1,race=2,unlockedCount=1}})" },
        // Level 0 carries no occurrence byte; below 1340 no bonus and no closing value.
        { 1339, ServerMessage().u8(0xD6).string("Bird").raw(overviewEntries),
            "onParseBestiaryOverview(Bird {1={creatureAnimusMasteryBonus=0,currentLevel=0,id=5,occurrence=0},"
            "2={creatureAnimusMasteryBonus=0,currentLevel=3,id=9,occurrence=2}} 0)" },
        { 1340,
            ServerMessage().u8(0xD6).string("Bird").u16(2).u16(5).u8(0).u16(40).u16(9).u8(3).u8(2).u16(41).u16(77),
            "onParseBestiaryOverview(Bird {1={creatureAnimusMasteryBonus=40,currentLevel=0,id=5,occurrence=0},"
            "2={creatureAnimusMasteryBonus=41,currentLevel=3,id=9,occurrence=2}} 77)" },
    };
    for (const Case& c : cases)
        expectEventThenText(c.version, c.message, c.event);
}

TEST_F(BestiaryMessages, ClassPositionWrapsAfter255)
{
    session(1098);
    ServerMessage message = ServerMessage().u8(0xD5).u16(257);
    for (int i = 0; i < 257; ++i)
        message.string("c").u16(1).u16(0);
    runLuaChunk("last = nil; g_game.onParseBestiaryRaces = function(list) last = list end");
    feed(message);
    EXPECT_EQ(runLuaChunk("return #last .. ' ' .. last[256].race .. ' ' .. last[257].race"), "257 255 0");
}

// The creature page up to its loot list: id 5 "Rat", the level, (from 1340 the two mastery values),
// the kill counter and progress, and two loot entries, the second not yet revealed.
ServerMessage monsterHead(uint16_t version, uint8_t level)
{
    ServerMessage message = ServerMessage().u8(0xD7).u16(5).string("Rat").u8(level);
    if (version >= 1340)
        message.u16(3).u16(4);
    return message.u32(7).u16(10).u16(20).u16(30).u8(2).u8(1).u8(2).u16(100).u8(1).u8(0).string("cheese").u8(5).u16(0).u8(2).u8(1);
}

constexpr const char* LOOT = "loot={1={amount=5,diffculty=1,itemId=100,name=cheese,specialEvent=0},2={amount=0,diffculty=2,itemId=0,name=,specialEvent=1}}";

ServerMessage monsterCombat()
{
    // charm value, attack mode, a skipped byte, health 2^31, experience, speed, armor, mitigation
    // 12.34; elements (0, 12) and (3, 7); a location.
    return ServerMessage().u16(15).u8(1).u8(0).u32(0x80000000u).u32(50).u16(90).u16(8).doubleValue(2, 0x7FFFFFFFu + 1234).u8(2).u8(0).u16(12).u8(3).u16(7)
        .u16(1).string("Sewers");
}

// The creature page's table, its keys in the order show() writes them.
std::string page(const std::string& animus, int level, const std::string& combatValues, const std::string& elements, const std::string& location)
{
    return "{" + animus + combatValues + "class=Rat," + elements + "currentLevel=" + std::to_string(level) + ",difficulty=2,"
        + (combatValues.empty() ? "" : "experience=50,") + "id=5,killCounter=7,lastProgressKillCount=30," + location + LOOT
        + (combatValues.empty() ? "" : ",maxHealth=-2147483648,mitigation=12.34") + ",ocorrence=1,secondUnlock=20,"
        + (combatValues.empty() ? "" : "speed=90,") + "thirdDifficulty=10}";
}

TEST_F(BestiaryMessages, CreaturePageKeysFollowTheLevel)
{
    const std::string noAnimus = "AnimusMasteryBonus=0,AnimusMasteryPoints=0,";
    const std::string animus = "AnimusMasteryBonus=3,AnimusMasteryPoints=4,";
    const std::string combat = "armor=8,attackMode=1,charmValue=15,";
    const ServerMessage stats = ServerMessage().u16(15).u8(1).u8(0).u32(0x80000000u).u32(50).u16(90).u16(8).doubleValue(2, 0x7FFFFFFFu + 1234);
    const Case cases[] = {
        // Level 1 ends after the loot list.
        { 1098, monsterHead(1098, 1), page(noAnimus, 1, "", "", "") },
        // Level 2 adds the combat values, not the elements.
        { 1098, ServerMessage(monsterHead(1098, 2)).raw(stats), page(noAnimus, 2, combat, "", "") },
        // Level 4 below 1410 ends with a flag byte and, when it is set, five more bytes.
        { 1409, ServerMessage(monsterHead(1409, 4)).raw(monsterCombat()).u8(1).raw(std::string(5, '\x09')),
            page(animus, 4, combat, "combat={1=12,4=7},", "location=Sewers,") },
        { 1409, ServerMessage(monsterHead(1409, 4)).raw(monsterCombat()).u8(0).u8(9), page(animus, 4, combat, "combat={1=12,4=7},", "location=Sewers,") },
        // From 1410 neither; a location flag of 0 gives an empty location.
        { 1410, ServerMessage(monsterHead(1410, 4)).raw(stats).u8(0).u16(0), page(animus, 4, combat, "combat={},", "location=,") },
    };
    for (const Case& c : cases)
        expectEventThenText(c.version, c.message, "onUpdateBestiaryMonsterData(" + c.event + ")");
}

TEST_F(BestiaryMessages, CharmPageReadsTheFormOfEachVersion)
{
    const Case cases[] = {
        // Below 1410: points first; an unlocked charm whose assignment byte is 0 ends there, a
        // locked one skips a byte; one byte after the list; 16-bit finished ids.
        { 1400,
            ServerMessage().u8(0xD8).u32(900).u8(3)
                .u8(1).string("Wound").string("cuts").u8(0).u16(600).u8(1).u8(0)
                .u8(2).string("Enflame").string("burns").u8(0).u16(700).u8(1).u8(1).u16(55).u32(3000)
                .u8(3).string("Poison").string("").u8(0).u16(800).u8(0).u8(0)
                .u8(0).u16(2).u16(12).u16(13),
            "onUpdateBestiaryCharmsData({availableCharmSlots=0,charms={"
            "1={asignedStatus=false,availableCharmSlots=0,description=cuts,id=1,name=Wound,raceId=0,removeRuneCost=0,tier=1,unlockPrice=600,unlocked=true},"
            "2={asignedStatus=true,availableCharmSlots=0,description=burns,id=2,name=Enflame,raceId=55,removeRuneCost=3000,tier=1,unlockPrice=700,unlocked=true},"
            "3={asignedStatus=false,availableCharmSlots=0,description=,id=3,name=Poison,raceId=0,removeRuneCost=0,tier=0,unlockPrice=800,unlocked=false}},"
            "finishedMonsters={1=12,2=13},points=900,resetAllCharmsCost=0})" },
        // From 1410: a 64-bit reset cost kept whole, tiers, a status 2 reads nothing more, the
        // free slots, and 32-bit finished ids of which the low 16 bits count.
        { 1410,
            ServerMessage().u8(0xD8).u64(0x1'0000'0005).u8(2).u8(1).u8(3).u8(1).u16(55).u32(3000).u8(2).u8(0).u8(2).u8(4).u16(1).u32(65541),
            "onUpdateBestiaryCharmsData({availableCharmSlots=4,charms={"
            "1={asignedStatus=true,availableCharmSlots=0,description=,id=1,name=,raceId=55,removeRuneCost=3000,tier=3,unlockPrice=0,unlocked=true},"
            "2={asignedStatus=false,availableCharmSlots=0,description=,id=2,name=,raceId=0,removeRuneCost=0,tier=0,unlockPrice=0,unlocked=false}},"
            "finishedMonsters={1=5},points=0,resetAllCharmsCost=4294967301})" },
    };
    for (const Case& c : cases)
        expectEventThenText(c.version, c.message, c.event);
}

TEST_F(BestiaryMessages, BosstiaryMessagesReachTheScripts)
{
    const ServerMessage bossesHead = ServerMessage().u8(0x73).u16(1).u32(0x80000001u).u8(2).u32(40).u8(9);
    const Case cases[] = {
        // The tracker byte from 1320 only.
        { 1319, bossesHead, "onParseSendBosstiary({1={category=2,isTrackerActived=0,kills=40,raceId=-2147483647}})" },
        { 1320, ServerMessage(bossesHead).u8(1), "onParseSendBosstiary({1={category=2,isTrackerActived=1,kills=40,raceId=-2147483647}})" },
        // Slot one unlocked without a boss reads no entry; slot two carries one; today's slot is
        // locked; the unlocked list is there.
        { 1310,
            ServerMessage().u8(0x62).u32(100).u32(200).u16(10).u16(11).u8(1).u32(0).u8(1).u32(77).u8(3).u32(5).u16(150).u8(25).u8(1).u32(1000).u8(0)
                .u8(0).u32(88).u8(1).u16(1).u32(77).u8(3),
            "onParseBosstiarySlots({boostedBossId=88,bossIdSlotOne=0,bossIdSlotTwo=77,bossesUnlocked=true,bossesUnlockedData={1={bossId=77,bossRace=3}},"
            "currentBonus=10,isSlotOneUnlocked=true,isSlotTwoUnlocked=true,isTodaySlotUnlocked=false,nextBonus=11,playerPoints=100,"
            "slotTwoData={bossRace=3,bossRaceRepeat=1,inactive=0,killBonus=25,killCount=5,lootBonus=150,removePrice=1000},totalPointsNextBonus=200})" },
        { 1310, ServerMessage().u8(0x62).u32(1).u32(2).u16(3).u16(4).u8(0).u32(0).u8(0).u32(0).u8(0).u32(0).u8(0),
            "onParseBosstiarySlots({boostedBossId=0,bossIdSlotOne=0,bossIdSlotTwo=0,bossesUnlocked=false,bossesUnlockedData={},currentBonus=3,"
            "isSlotOneUnlocked=false,isSlotTwoUnlocked=false,isTodaySlotUnlocked=false,nextBonus=4,playerPoints=1,totalPointsNextBonus=2})" },
        // A cooldown beyond 32 bits arrives whole.
        { 1098, ServerMessage().u8(0xBD).u16(2).u32(9).u64(0x1'0000'0005).u32(10).u64(0),
            "onBossCooldown({1={bossRaceId=9,cooldownTime=4294967301},2={bossRaceId=10,cooldownTime=0}})" },
    };
    for (const Case& c : cases)
        expectEventThenText(c.version, c.message, c.event);
}

TEST_F(BestiaryMessages, DroppedMessagesAreReadWhole)
{
    session(1310);
    // The filler's 36 bytes and the counted run, each followed by a text message.
    feed(ServerMessage().u8(0x61).raw(std::string(36, '\xB4')).u8(0xB4).u8(0x11).string("one").u8(0x63).u32(3).raw("\xB4\xB4\xB4").u8(0xB4).u8(0x11)
             .string("two"));
    const auto events = takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_NE(events[0].find("one"), std::string::npos);
    EXPECT_NE(events[1].find("two"), std::string::npos);
}

TEST_F(BestiaryMessages, ShortOrOverlongMessagesFireNothing)
{
    const std::pair<uint16_t, ServerMessage> cases[] = {
        // Counts beyond the data.
        { 1098, ServerMessage().u8(0xD5).u16(60000).string("a").u16(1).u16(1) },
        { 1098, ServerMessage().u8(0xBD).u16(5).u32(1).u64(2) },
        { 1098, ServerMessage().u8(0x73).u16(400).u32(1) },
        // A string cut off.
        { 1098, ServerMessage().u8(0xD6).u16(10).raw("Bir") },
        // The creature page without its last bytes, at each trailing form.
        { 1409, ServerMessage(monsterHead(1409, 4)).raw(monsterCombat()).u8(1).raw(std::string(4, '\0')) },
        { 1098, ServerMessage(monsterHead(1098, 2)).u16(15) },
        { 1410, ServerMessage().u8(0xD8).u64(1).u8(1).u8(1).u8(3).u8(1).u16(55) },
        { 1310, ServerMessage().u8(0x62).u32(1).u32(2).u16(3).u16(4).u8(1).u32(7).u8(3) },
        // A run longer than the message.
        { 1098, ServerMessage().u8(0x63).u32(0xFFFFFFF0u).raw("abc") },
        { 1098, ServerMessage().u8(0x61).raw(std::string(35, '\0')) },
    };
    for (const auto& [version, message] : cases)
        expectNothing(version, message);
}

}
