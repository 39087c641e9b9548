/*
 * Builds server messages byte by byte, feeds them to a client session and compares the script
 * events that come out with expected text. Each test first opens a session for a version and a set
 * of feature flags, because these decide which fields a message holds, and only then feeds it.
 * Messages of opcode 0xDA share one frame: a page number, an error code that is 0 when the page
 * has a body, then the fields of that page. Fields mostly carry different numbers, so a field read
 * too early, too late or in the wrong width shows up as a wrong value under some key. The last two
 * tests cover input that must give no event: pages that are read silently and messages that are
 * malformed.
 */
#include <string>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "client/session/families/windowfixture.h"
#include "client/session/sessionfixture.h"

using sessiontest::ServerMessage;

namespace {

// The plain item of the fixture's thing set: its id, and at 1098 the thing mark.
ServerMessage item(uint16_t version)
{
    ServerMessage m;
    m.u16(104);
    // The item takes three bytes below 1281 and two from there on. Everything after it in a
    // message shifts by one byte if this limit and the session's version disagree, so pass the
    // version the session runs at.
    if (version < 1281)
        m.u8(0xFF);
    return m;
}

// A decimal of the protocol: value = (raw - 0x7FFFFFFF) / 10^precision.
ServerMessage& decimal(ServerMessage& m, uint8_t precision, int value) { return m.doubleValue(precision, 0x7FFFFFFFu + static_cast<uint32_t>(value)); }

// Fixture that opens sessions with the event names these tests expect. The list also holds
// onTextMessage, which no expected result in the tests contains.
class CyclopediaMessages : public WindowMessagesFixture
{
protected:

    // Each pair in features is a feature number and whether it is on. Tests that depend on a
    // feature pass it even when it is off, so that the state does not rest on the version's
    // default.
    void session(uint16_t version, std::initializer_list<std::pair<uint8_t, bool>> features = {})
    {
        windowSession(version, features, { "onParseItemDetail", "onParseCharacterInspection", "onInspectionState", "onParseCyclopediaCharacterGeneralStats",
                 "onParseCyclopediaCharacterCombatStats", "onCyclopediaCharacterRecentDeaths", "onCyclopediaCharacterRecentKills",
                 "onUpdateCyclopediaCharacterItemSummary", "onParseCyclopediaCharacterAppearances", "onParseCyclopediaStoreSummary",
                 "onParseCyclopediaCharacterInspection", "onParseCyclopediaCharacterBadges", "onCyclopediaCharacterOffenceStats",
                 "onCyclopediaCharacterDefenceStats", "onCyclopediaCharacterMiscStats", "onTextMessage" });
    }
};

TEST_F(CyclopediaMessages, InspectionGivesAnItemOrACharacter)
{
    struct Case
    {
        // 0 stands for a message whose layout is not tied to a version; the loop then runs it at
        // 1310.
        uint16_t version;
        ServerMessage message;
        std::string event;
    };
    // The byte before the name in the item cases, 9 in the first, does not reach the event. In the
    // character case the byte in that place counts the inventory items, and each item starts with
    // its slot, here 6. The ids 0x10000002 and 0xFFFFFFFF arrive unsigned, as 268435458 and
    // 4294967295.
    const Case cases[] = {
        // Kind 0 and 2: an item, with the header's inspection type.
        { 1098, ServerMessage().u8(0x76).u8(0).u8(5).u32(77).u8(9).string("sword").raw(item(1098)).u8(2).u16(10).u16(11).u8(1).string("Atk").string("4"),
            "onParseItemDetail({creatureId=77,descriptions={1={key=Atk,value=4}},imbuements={1=10,2=11},inspectionType=5,item=item104,name=sword})" },
        { 1310, ServerMessage().u8(0x76).u8(2).u8(0).u32(0).u8(0).string("").raw(item(1310)).u8(0).u8(0),
            "onParseItemDetail({creatureId=0,descriptions={},imbuements={},inspectionType=0,item=item104,name=})" },
        // Kind 1: a character, inspection type 3 whatever the header says.
        { 1098,
            ServerMessage().u8(0x76).u8(1).u8(9).u32(0x10000002).u8(1).u8(6).string("helmet").raw(item(1098)).u8(0).u8(0).string("Bob").u16(2)
                .u8(1).u8(2).u8(3).u8(4).u8(1).u8(1).string("Level").string("8"),
            "onParseCharacterInspection({creatureId=268435458,inspectionType=3,inventoryItems={1={descriptions={},imbuements={},item=item104,"
            "name=helmet,slot=6}},outfit={addons=1,auxType=0,body=2,feet=4,head=1,legs=3,mount=0,type=2},playerDescriptions={1={key=Level,"
            "value=8}},playerName=Bob})" },
        { 0, ServerMessage().u8(0x77).u32(0xFFFFFFFF).u8(2), "onInspectionState(4294967295 2)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        // A new session per case, since the item bytes in the message were built for that case's
        // version.
        session(c.version ? c.version : 1310);
        EXPECT_EQ(feedThenText(c.message), std::vector<std::string>{ c.event });
    }
}

TEST_F(CyclopediaMessages, CharacterInspectionReadsTheOutfitExtrasWithTheirFeature)
{
    session(1310, { { 118, true } });
    // After the addons byte come wings 3, auras 4, effects 5 and the shader as a string. The three
    // numbers differ so that a swapped order is noticed. The last byte is an empty description
    // list, which still has to be read after the extras.
    feed(ServerMessage().u8(0x76).u8(1).u8(0).u32(1).u8(0).string("Bob").u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u16(3).u16(4).u16(5).string("glow")
             .u8(0));
    const auto events = takeEvents();
    // ASSERT rather than EXPECT, because the lines below index events[0] and would read past the
    // end of an empty vector.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("auras=4"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("effects=5"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("shaders=glow"), std::string::npos) << events[0];
    EXPECT_NE(events[0].find("wings=3"), std::string::npos) << events[0];
}

// The general page: experience 5000000000, level 90, then the fields of each feature form.
ServerMessage generalPage(bool levelU16, bool forgeBalances)
{
    // The two flags must match the features the session was opened with, as they change the number
    // of bytes in the middle of the page.
    ServerMessage m;
    // 5000000000 does not fit in 32 bits, so an experience value cut to a smaller type would show
    // in the event.
    m.u8(0xDA).u8(1).u8(0).u64(5'000'000'000ULL).u16(90);
    // Both forms must give levelPercent=45. The two-byte form counts hundredths of a percent and
    // loses its fraction: 4550 / 100 = 45.5, which arrives as 45.
    if (levelU16)
        m.u16(4550);
    else
        m.u8(45);
    m.u16(100);
    // The 123 is in no expected value: the four bytes are read and dropped. If they were not read,
    // the bonuses after them would come out wrong.
    if (forgeBalances)
        m.u32(123);
    m.u16(50).u16(150).u16(120).u16(60).u8(1);                     // bonuses and boost
    // Health is expected as a signed 32-bit number, so 0x80000000 arrives as -2147483648.
    m.u32(0x80000000u).u32(900).u32(300).u32(400).u8(100);         // health (top bit set), mana, soul
    m.u16(2520).u16(10).u16(30).u16(220).u16(210);                 // stamina .. base speed
    m.u32(5000).u32(4000).u32(1500).u8(0).u8(0);                   // capacities, two dropped bytes
    // Level 20, base 18, loyalty 1 and the percent. Here 9950 reaches the scripts unscaled, unlike
    // the same number in the skills below.
    m.u16(20).u16(18).u16(1).u16(9950);                            // magic level
    // Each skill is a byte and four two-byte values. The event keeps the level, the base and the
    // percent, scaled down to 9950 / 100 = 99; the 0 between them is dropped. The levels run from
    // 10 to 16, so a skill that is missed or read twice is visible.
    for (int skill = 0; skill < 7; ++skill)
        m.u8(static_cast<uint8_t>(skill)).u16(static_cast<uint16_t>(10 + skill)).u16(10).u16(0).u16(9950);
    m.u8(1).u8(4).u16(300);
    return m;
}

// The last two arguments of the general event: the seven skills written by the loop in
// generalPage, then its closing one-entry list. A change to those values has to be made here as
// well.
constexpr const char* GENERAL_SKILLS = "{1={1=10,2=10,3=99},2={1=11,2=10,3=99},3={1=12,2=10,3=99},4={1=13,2=10,3=99},5={1=14,2=10,3=99},"
                                       "6={1=15,2=10,3=99},7={1=16,2=10,3=99}} {1={1=4,2=300}}";

TEST_F(CyclopediaMessages, GeneralStatsReadEachFeatureForm)
{
    // All four combinations expect the same event, because the features change only how the page
    // is written, not what the scripts get.
    for (const bool levelU16 : { false, true }) {
        for (const bool forgeBalances : { false, true }) {
            SCOPED_TRACE(testing::Message() << "level u16 " << levelU16 << " forge balances " << forgeBalances);
            session(1310, { { 131, levelU16 }, { 92, forgeBalances } });
            EXPECT_EQ(feedThenText(generalPage(levelU16, forgeBalances)),
                std::vector<std::string>{ std::string("onParseCyclopediaCharacterGeneralStats({XpBoostBonusRemainingTime=60,XpBoostPercent=150,"
                                                      "baseCapacity=4000,baseExpGain=100,baseMagicLevel=18,baseSpeed=210,canBuyXpBoost=1,"
                                                      "capacity=5000,freeCapacity=1500,health=-2147483648,level=90,levelPercent=45,"
                                                      "lowLevelExpBonus=50,loyaltyMagicLevel=1,magicLevel=20,magicLevelPercent=9950,mana=300,"
                                                      "maxHealth=900,maxMana=400,offlineTrainingTime=30,regenerationCondition=10,soul=100,"
                                                      "speed=220,staminaExpBonus=120,staminaMinutes=2520,xperiencee=5000000000} ")
                    + GENERAL_SKILLS + ")" });
        }
    }
}

TEST_F(CyclopediaMessages, CombatStatsReadTheSkillsOfTheirFeatures)
{
    struct Case
    {
        uint16_t version;
        // States of features 76, 109 and 126. The first adds skills 7, 8, 9 and 11, the second
        // puts 10 and 12 among them, and the third adds the skills from 13 up.
        bool additional, tenAndTwelve, thirteenUp;
        // Number of skill entries the message carries for each of the two lists; they must agree
        // with the lists expected in a and b.
        int skillsA, skillsB;
        std::string a, b;
    };
    // The last two rows stand on both sides of a version limit: with the same features, 1331 has
    // skills 13 to 15 and 1332 also has 16.
    const Case cases[] = {
        { 1310, false, false, false, 0, 0, "{}", "{}" },
        { 1310, true, false, false, 4, 0, "{1={1=7,2=100},2={1=8,2=101},3={1=9,2=102},4={1=11,2=103}}", "{}" },
        { 1310, true, true, false, 6, 0, "{1={1=7,2=100},2={1=8,2=101},3={1=9,2=102},4={1=10,2=103},5={1=11,2=104},6={1=12,2=105}}", "{}" },
        { 1331, false, false, true, 0, 3, "{}", "{1={1=13,2=100},2={1=14,2=101},3={1=15,2=102}}" },
        { 1332, false, false, true, 0, 4, "{}", "{1={1=13,2=100},2={1=14,2=101},3={1=15,2=102},4={1=16,2=103}}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " " << c.additional << c.tenAndTwelve << c.thirteenUp);
        session(c.version, { { 76, c.additional }, { 109, c.tenAndTwelve }, { 126, c.thirteenUp } });
        ServerMessage m;
        m.u8(0xDA).u8(2).u8(0);
        // Values count up from 100 and start again at 100 for the second list. With skillsA 0 and
        // skillsB 4 they are 100 to 103. The 0xFFFF after each value is dropped and would stand
        // out if it were taken for a level.
        for (int i = 0; i < c.skillsA + c.skillsB; ++i)
            m.u16(static_cast<uint16_t>(100 + (i < c.skillsA ? i : i - c.skillsA))).u16(0xFFFF);
        // Only the values 1 to 5 reach the event, as its fifth argument. The three zeros before
        // them and the one after are read and dropped.
        m.u16(0).u16(0).u16(0).u16(1).u16(2).u16(3).u16(4).u16(5).u16(0);
        // Blessings 7, a dropped byte, hit chance 90, then weapon element 1, damage 20 and type 3,
        // armor 40 and defense 30.
        m.u8(7).u8(0).u16(90).u8(1).u8(20).u8(3).u16(40).u16(30);
        // Precision 2 puts the point two places from the right: 1250 / 100 = 12.5.
        decimal(m, 2, 1250);
        // Two lists of one entry each. The key is one byte wide in the first and two bytes in the
        // second.
        m.u8(1).u8(5).u16(6).u8(1).u16(7).u16(8);
        EXPECT_EQ(feedThenText(m), std::vector<std::string>{ "onParseCyclopediaCharacterCombatStats({armor=40,defense=30,haveBlessings=7,"
                                                             "weaponElement=1,weaponElementDamage=20,weaponElementType=3,weaponMaxHitChance=90} 12.5 "
            + c.a + " " + c.b + " {1=1,2=2,3=3,4=4,5=5} {1={1=5,2=6}} {1={1=7,2=8}})" });
    }
}

TEST_F(CyclopediaMessages, ListPagesReachTheScripts)
{
    struct Case
    {
        // Set before the page is fed. An empty list leaves the features as version 1310 has them.
        std::initializer_list<std::pair<uint8_t, bool>> features;
        // The message from its page number on; the loop puts the opcode 0xDA in front.
        ServerMessage page;
        std::string event;
    };
    // Signs differ by field. 0xFFFFFFFF stays 4294967295 in the store summary and 0x80000001 stays
    // 2147483649 in the badges, while the familiar's flag turns negative. Without feature 134 the
    // store summary still passes a flag, false, between 4 and 5, so the scripts get the same
    // number of arguments in both forms. The inspection page has no creature id or type of its own
    // and reports 0 and 3.
    const Case cases[] = {
        { {}, ServerMessage().u8(3).u8(0).u16(0).u16(0).u16(1).u32(1700000000).string("a dragon"),
            "onCyclopediaCharacterRecentDeaths({1={cause=a dragon,timestamp=1700000000}})" },
        { {}, ServerMessage().u8(4).u8(0).u16(0).u16(0).u16(1).u32(5).string("Bob").u8(2),
            "onCyclopediaCharacterRecentKills({1={description=Bob,status=2,timestamp=5}})" },
        // No outfit and no mount: no colour bytes; a familiar's flag 0xFFFFFFFF arrives as -1.
        { {}, ServerMessage().u8(7).u8(0).u16(0).u16(0).u16(1).u16(9).string("cat").u8(1).u32(0xFFFFFFFF),
            "onParseCyclopediaCharacterAppearances({lookBody=0,lookFeet=0,lookHead=0,lookLegs=0,lookMountBody=0,lookMountFeet=0,lookMountHead=0,"
            "lookMountLegs=0} {} {} {1={isCurrent=-1,lookType=9,name=cat,type=1}})" },
        { {}, ServerMessage().u8(7).u8(0).u16(1).u16(2).string("Knight").u8(3).u8(0).u32(1).u8(1).u8(2).u8(3).u8(4).u16(1).u16(5).string("Horse")
                  .u8(0).u32(0).u8(5).u8(6).u8(7).u8(8).u16(0),
            "onParseCyclopediaCharacterAppearances({lookBody=2,lookFeet=4,lookHead=1,lookLegs=3,lookMountBody=6,lookMountFeet=8,lookMountHead=5,"
            "lookMountLegs=7} {1={addons=3,isCurrent=1,lookType=2,name=Knight,type=0}} {1={isCurrent=0,mountId=5,name=Horse,type=0}} {})" },
        // The flag after the texts' bytes only with the soulseal feature; ids are bytes plus 1000;
        // the list after them is read and dropped.
        { { { 134, false } },
            ServerMessage().u8(8).u8(0).u32(1).u32(0xFFFFFFFF).u8(1).string("xp").u8(2).u8(3).u8(4).u8(5).u8(1).u8(6).u8(1).u8(5).u8(2).u8(9).u8(9)
                .u16(1).u16(7).string("house").u8(1),
            "onParseCyclopediaStoreSummary(1 4294967295 {1={1=xp,2=2}} 3 4 false 5 true 6 {1=1005} {1={1=7,2=house,3=1}})" },
        { { { 134, true } },
            ServerMessage().u8(8).u8(0).u32(1).u32(2).u8(0).u8(3).u8(4).u8(1).u8(5).u8(0).u8(6).u8(0).u8(0).u16(0),
            "onParseCyclopediaStoreSummary(1 2 {} 3 4 true 5 false 6 {} {})" },
        { {}, ServerMessage().u8(9).u8(0).u8(0).string("Bob").u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0),
            "onParseCyclopediaCharacterInspection({creatureId=0,inspectionType=3,inventoryItems={},outfit={addons=0,auxType=0,body=0,feet=0,head=0,"
            "legs=0,mount=0,type=1},playerDescriptions={},playerName=Bob})" },
        { {}, ServerMessage().u8(10).u8(0).u8(1).u8(2).u8(3).string("Bob").u8(1).u32(0x80000001u).string("Hero"),
            "onParseCyclopediaCharacterBadges(1 2 3 Bob {1={1=2147483649,2=Hero}})" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        session(1310, c.features);
        EXPECT_EQ(feedThenText(ServerMessage().u8(0xDA).raw(c.page.data())), std::vector<std::string>{ c.event });
    }
}

TEST_F(CyclopediaMessages, ItemSummaryKeepsUnknownItemsInEveryList)
{
    session(1310);
    // 104 is known (no tier byte), 9999 has no thing type; each list has one entry.
    ServerMessage m;
    m.u8(0xDA).u8(6).u8(0);
    // Five lists in a row, each a count, an id and a four-byte amount. The ids at places 1 and 4
    // land in the inventory and the depot, the others in stash, store and inbox. An unknown id has
    // to use up the same bytes as a known one, or the lists after it would shift.
    for (const uint16_t id : { 104, 9999, 9999, 104, 9999 })
        m.u16(1).u16(id).u32(3);
    EXPECT_EQ(feedThenText(m), std::vector<std::string>{ "onUpdateCyclopediaCharacterItemSummary({depot={1={amount=3,itemId=104,tier=0}},"
                                                        "inbox={1={amount=3,itemId=9999,tier=0}},inventory={1={amount=3,itemId=104,tier=0}},"
                                                        "stash={1={amount=3,itemId=9999,tier=0}},store={1={amount=3,itemId=9999,tier=0}}})" });
}

// The offence page of a version: each value is its row number in the page's layout.
ServerMessage offencePage(uint16_t version)
{
    // Rows that a version lacks are left out of the message, but the rest keep their numbers. A
    // value in the event can thus be traced to its row in every version.
    const bool from1510 = version >= 1510;
    ServerMessage m;
    m.u8(0xDA).u8(13).u8(0);
    // Rows 3 and 9 are the flat parts of critical chance and damage. At 1509 they are missing, so
    // those keys are 0 while the imbuement keys after them still read 4 and 10.
    for (int row = 1; row <= 12; ++row)
        if (from1510 || (row != 3 && row != 9))
            decimal(m, 0, row);
    for (int row = 13; row <= 27; ++row)
        decimal(m, 0, row);
    // The perfect shot damage has no count in front of it, so the reader has to know from the
    // version whether five or seven values follow.
    for (int i = 0; i < (from1510 ? 7 : 5); ++i)
        m.u16(28);
    m.u16(29).u16(30).u16(31).u16(32).u16(33).u16(34).u8(35).u16(36).u16(37).u8(38);
    decimal(m, 0, 39).u8(40);
    // A list with one entry, a range byte and then the chance. Both are 41.
    decimal(m.u8(1).u8(41), 0, 41);
    if (from1510) {
        decimal(m, 0, 42);
        decimal(m.u16(1).string("Dragon"), 0, 43);
        decimal(m.u8(1).u8(44), 0, 44);
        // The inner call writes first, so row 45 goes out before row 46.
        decimal(decimal(m, 0, 45), 0, 46);
        decimal(m.u8(1).u8(47), 0, 47);
        decimal(decimal(m, 0, 48), 0, 49);
        m.u16(50).u16(51).u16(52).u16(53);
        // Three lists with one entry each: a skill id and two decimals. The second uses precision
        // 1 to show that each decimal carries its own: row 54 gives valueA=54 and valueB=5.4.
        for (int row = 54; row <= 56; ++row)
            decimal(decimal(m.u8(1).u8(static_cast<uint8_t>(row)), 0, row), 1, row);
    }
    // High and low health damage, armor penetration and the elemental pierce list. Below 1521 the
    // scripts still get these keys, as 0 and an empty list.
    if (version >= 1521) {
        decimal(decimal(decimal(m, 0, 57), 0, 58), 0, 59);
        decimal(m.u8(1).u8(60), 0, 60);
    }
    return m;
}

TEST_F(CyclopediaMessages, OffenceStatsReadTheBlocksOfEachVersion)
{
    struct Case
    {
        uint16_t version;
        // Pieces of the event's text that must occur in it. Keys are printed in alphabetical
        // order, so a piece that spans two keys works only if they are neighbours in that order.
        std::vector<std::string> parts;
    };
    // 1509 and 1510 are the two sides of the first limit; 1521 is the first version with the last
    // block.
    const Case cases[] = {
        { 1509, { "critChanceFlat=0,critChanceImbuement=4", "critDamageFlat=0,critDamageImbuement=10", "perfectShotDamage={1=28,2=28,3=28,4=28,5=28}",
                    "weaponAccuracy={1={chance=41,range=41}}", "damagePowerfulFoes=0", "damageSpecificTargets={}", "extraHealingSpells={}",
                    "lifeGainHit=0", "armorPenetration=0", "elementalPierce={}" } },
        { 1510, { "critChanceFlat=3,critChanceImbuement=4", "critDamageFlat=9", "perfectShotDamage={1=28,2=28,3=28,4=28,5=28,6=28,7=28}",
                    "damagePowerfulFoes=42", "damageSpecificTargets={1={name=Dragon,value=43}}", "damageElements={1={element=44,value=44}}",
                    "critDamageAutoAttack=49", "manaGainKill=53", "extraHealingSpells={1={skillId=56,valueA=56,valueB=5.6}}", "damageHighHp=0",
                    "elementalPierce={}" } },
        { 1521, { "critChanceFlat=3", "extraDamageSkills={1={skillId=54,valueA=54,valueB=5.4}}", "damageHighHp=57", "damageLowHp=58",
                    "armorPenetration=59", "elementalPierce={1={element=60,value=60}}" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        session(c.version);
        const auto events = feedThenText(offencePage(c.version));
        ASSERT_EQ(events.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // event's name.
        EXPECT_EQ(events[0].rfind("onCyclopediaCharacterOffenceStats({", 0), 0u) << events[0];
        for (const std::string& part : c.parts)
            EXPECT_NE(events[0].find(part), std::string::npos) << part << " in " << events[0];
    }
}

TEST_F(CyclopediaMessages, DefenceAndMiscStats)
{
    session(1310, { { 130, true } });
    ServerMessage d;
    d.u8(0xDA).u8(14).u8(0);
    // Dodge total, base, bonus and wheel, in this order.
    for (int i = 1; i <= 4; ++i)
        decimal(d, 0, i);
    d.u32(500).u16(50);
    decimal(d, 1, 25);
    // 0xEEEE fills a field that is dropped and would show as 61166 if it slipped into a neighbour.
    // The closing 0 is dropped too.
    d.u16(3).u16(40).u16(0xEEEE).u16(30).u16(20).u8(6).u16(70).u16(2).u16(0);
    // Mitigation in wire order: total 10, base 11, equipment 12, shield 13, wheel 14, combat
    // tactics 15.
    for (int i = 0; i < 6; ++i)
        decimal(d, 0, 10 + i);
    // Marker 3 is one byte and no entry; marker 4 carries element 2 and 12.5.
    decimal(d.u8(2).u8(3).u8(4).u8(2), 2, 1250);
    EXPECT_EQ(feedThenText(d), std::vector<std::string>{ "onCyclopediaCharacterDefenceStats({armor=40,defense=30,defenseEquipment=20,"
                                                        "defenseSkillType=6,defenseWheel=2,dodgeBase=2,dodgeBonus=3,dodgeTotal=1,dodgeWheel=4,"
                                                        "magicShieldCapacity=500,magicShieldCapacityFlat=50,magicShieldCapacityPercent=2.5,"
                                                        "mitigation=10,mitigationBase=11,mitigationCombatTactics=15,mitigationEquipment=12,"
                                                        "mitigationShield=13,mitigationWheel=14,reflectPhysical=3,resistances={1={element=2,"
                                                        "value=12.5}},shieldingSkill=70})" });

    ServerMessage s;
    s.u8(0xDA).u8(15).u8(0);
    // Momentum takes 1 to 4, dodge 6 to 9 and damage reflection 10 to 12. The fifth decimal is
    // read and dropped; the haveBlesses=5 in the event comes from the byte after this loop.
    for (int i = 1; i <= 12; ++i)
        decimal(s, 0, i);
    s.u8(5).u8(8);
    // One concoction: id 30, two dropped bytes and a duration of 600.
    s.u8(1).u16(30).u8(9).u8(9).u32(600);
    s.u8(0);
    // A negative decimal lies below the offset: the unsigned sum wraps, -3 is sent as 0x7FFFFFFC
    // and must come back as -3.
    decimal(s.u8(1).u16(40).u8(2), 0, -3);
    s.u8(0).u8(0);
    EXPECT_EQ(feedThenText(s), std::vector<std::string>{ "onCyclopediaCharacterMiscStats({activeFoods={},concoctions={1={duration=600,id=30}},"
                                                        "damageReflectionBase=11,damageReflectionBonus=12,damageReflectionTotal=10,dodgeBase=7,"
                                                        "dodgeBonus=8,dodgeTotal=6,dodgeWheel=9,equippedAugments={},haveBlesses=5,"
                                                        "momentumBase=2,momentumBonus=3,momentumTotal=1,momentumWheel=4,totalBlesses=8,"
                                                        "weaponProficiencyAugments={1={spellId=40,type=2,value=-3}},wheelAugments={}})" });
}

TEST_F(CyclopediaMessages, PagesWithoutEventsAreConsumed)
{
    session(1310);
    // Pages 0 and 11 have a full body with strings and lists, yet no event is expected for them.
    const ServerMessage pages[] = {
        // An error code, whatever follows; unknown, empty and dropped pages.
        ServerMessage().u8(1).u8(1),
        ServerMessage().u8(16).u8(0),
        ServerMessage().u8(5).u8(0),
        ServerMessage().u8(12).u8(0),
        ServerMessage().u8(0).u8(0).string("Bob").string("Knight").u16(80).u16(1).u8(0).u8(0).u8(0).u8(0).u8(0).u8(1).u8(0).string("none"),
        ServerMessage().u8(11).u8(0).u8(3).u8(1).string("Title").string("text").u8(1).u8(0),
    };
    for (const ServerMessage& page : pages) {
        SCOPED_TRACE(testing::PrintToString(page.data()));
        // The whole result must be empty, so an event of any recorded name fails the page.
        EXPECT_TRUE(feedThenText(ServerMessage().u8(0xDA).raw(page.data())).empty());
    }
}

TEST_F(CyclopediaMessages, BadMessagesFireNothing)
{
    session(1310);
    // Unlike in the item summary, id 9999 makes an inspection fail as a whole. The deaths page
    // announces two entries and holds one: the entry that was read in full must not be reported
    // either. The badges text claims 20 bytes and has 2.
    const ServerMessage messages[] = {
        // An item id no thing type has; a count far beyond the data; a text cut off.
        ServerMessage().u8(0x76).u8(0).u8(1).u32(1).u8(0).string("x").u16(9999),
        ServerMessage().u8(0xDA).u8(6).u8(0).u16(60000).u16(104).u32(1),
        ServerMessage().u8(0xDA).u8(10).u8(0).u8(1).u8(2).u8(3).u16(20).raw("Bo"),
        ServerMessage().u8(0xDA).u8(3).u8(0).u16(0).u16(0).u16(2).u32(1).string("one"),
        ServerMessage().u8(0xDA).u8(14).u8(0).raw(std::string(40, '\0')),
    };
    for (const ServerMessage& message : messages) {
        SCOPED_TRACE(testing::PrintToString(message.data()));
        feed(message);
        // Events are taken after each message, so a stray one is reported with the bytes of the
        // message that caused it.
        EXPECT_TRUE(takeEvents().empty());
    }
}

}
