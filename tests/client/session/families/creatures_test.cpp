/*
 * Feeds creature messages to a client session and compares what the creature on the map becomes,
 * the events it fires and whether the next message is still read. A test builds the bytes for one
 * version and feature set, since the layout of a creature record changes with both. The result is
 * squeezed into one line by stateOf, so a field that moved by a byte shows up in the comparison.
 * Well-formed messages are followed by a world light as a marker. Malformed ones must leave the
 * creature, the map and the event list as they were.
 */
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/outfitpalette.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/session/sessionfixture.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/monster.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/paperdollmanager.h"

using sessiontest::ServerMessage;

namespace {

// Where a record has no type byte, an id in this range makes a monster. RAT_ID is the creature the
// map already knows, NEW_ID the one that a record introduces.
constexpr uint32_t RAT_ID = 0x40000001;
constexpr uint32_t NEW_ID = 0x40000010;
// Registered by the fixture; effect 6 and paperdoll 8 are not.
constexpr uint16_t GLOW_EFFECT = 5;
constexpr uint16_t HAT = 9;
constexpr uint16_t CAPE = 10;

// What a creature record sets, in one line.
std::string stateOf(const CreaturePtr& c)
{
    std::string kind = "monster";
    // Anything that is neither player nor NPC counts as a monster, summons included.
    if (c->isPlayer())
        kind = "player";
    else if (c->isNpc())
        kind = "npc";
    // A dash stands for no visible square, so a hidden square cannot be mistaken for one of some
    // colour.
    const std::string square = c->isStaticSquareVisible() ? fmt::format("{:08x}", c->getStaticSquareColor().rgba()) : "-";
    return fmt::format("{} {} h{} d{} o{}/{} l{}/{} s{} sk{} sh{} e{} t{} i{} m{} v{} icons{} sq{} pass{} dolls{} fx{}", kind,
        c->getName(), c->getHealthPercent(), static_cast<int>(c->getDirection()), c->getOutfit().id, c->getOutfit().legs,
        c->getLight().intensity, c->getLight().color, c->getSpeed(), c->getSkull(), c->getShield(), c->getEmblem(), c->getType(),
        c->getIcon(), c->getMasterId(), c->getVocation(), c->getIcons().size(), square, c->isPassable() ? 1 : 0,
        c->getPaperdolls().size(), c->getAttachedEffects().size());
}

// Turns a mark byte into the same eight hex digits that stateOf prints, so the expected states can
// name the byte that was sent.
std::string squareColor(uint8_t mark) { return fmt::format("{:08x}", Color::from8bit(mark, 1.0f).rgba()); }

// Outfit 1 with legs 3: the look type as uint16, four colours, the addons and no mount.
ServerMessage& outfit(ServerMessage& m) { return m.u16(1).u8(1).u8(2).u8(3).u8(4).u8(0).u16(0); }

// Registers one effect and two paperdolls around each test and offers the steps the tests share:
// session for a fresh login, knownRat for a creature with recorded events, and feedThenLight for
// checking that a message was read to its exact end.
class CreatureMessages : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // A fatal failure in the base SetUp ends that function alone, so without this check the
        // registration would go on with a session that is not ready.
        if (HasFatalFailure())
            return;
        g_attachedEffects.registerByThing(GLOW_EFFECT, "glow", 1, ThingCategoryEffect);
        g_paperdolls.registerPaperdoll(HAT, 1);
        if (const PaperdollPtr cape = g_paperdolls.registerPaperdoll(CAPE, 2))
            cape->setPriority(4);
    }

    void TearDown() override
    {
        // The managers are global and outlive the test, so what SetUp registered is taken out
        // again here. The base TearDown comes last because advance still needs the fixture.
        g_attachedEffects.remove(GLOW_EFFECT);
        g_paperdolls.remove(HAT);
        g_paperdolls.remove(CAPE);
        // Marks schedule events that hold their creature: let them run now.
        advance(60'000);
        SessionFixture::TearDown();
    }

    // A new session at the version with the features switched as listed.
    void session(uint16_t version, const std::vector<std::pair<uint8_t, bool>>& features = {})
    {
        // The order matters: the old session ends before the version changes, and the feature
        // switches come after the version, so that they have the last word, but before the login.
        // Clearing events at the end keeps anything recorded during the login out of a test's
        // expectations.
        g_game.forceLogout();
        useVersion(version);
        for (const auto& [feature, on] : features)
            g_game.setFeature(feature, on);
        enterGame();
        runLuaChunk("events = {}");
    }

    // A rat the map knows, with its creature events recorded as "event(arguments)".
    CreaturePtr knownRat()
    {
        // The name and health are set before the handlers are attached, so the preparation records
        // nothing. The handlers drop self and keep the arguments: health going from 100 to 40 is
        // recorded as "onHealthPercentChange(40 100)", the new value before the old. Only the
        // events in the list are recorded; other changes show up in stateOf.
        auto rat = std::make_shared<Monster>();
        rat->setId(RAT_ID);
        rat->setName("Rat");
        rat->setHealthPercent(100);
        g_map.addCreature(rat);
        g_lua.pushObject(rat);
        g_lua.setGlobal("rat");
        for (const char* event : { "onSkullChange", "onShieldChange", "onIconsChange", "onTypeChange", "onHealthPercentChange" })
            runLuaChunk(std::string("rat.") + event + " = function(self, ...) events[#events + 1] = '" + event + "(' .. show(...) .. ')' end");
        return rat;
    }

    // Feeds the message with a world light behind it; whether the light was read.
    bool feedThenLight(const ServerMessage& message)
    {
        // The light is cleared first, so that 9/9 can come only from the message fed here. Both
        // messages travel in one buffer: if the first is read a byte too short or too long, 0x82
        // is no longer taken as the next opcode and the light does not arrive.
        g_map.setLight({ 0, 0 });
        feed(ServerMessage().raw(message.data()).u8(0x82).u8(9).u8(9));
        return g_map.getLight() == Light{ 9, 9 };
    }
};

// The unknown-creature form through creature data (kind 0) at each layout: what the creature
// becomes, and that the message after it is still read.
TEST_F(CreatureMessages, UnknownCreatureRecordsAtEachLayout)
{
    // Sent as the mark byte, 255 shows no square and the state reads sq-, whereas the 10 of the
    // 1098 row gives a colour.
    const uint8_t HIDDEN = 255;
    struct Case
    {
        // Printed as the trace, so that a failure names its row.
        const char* what;
        uint16_t version;
        std::vector<std::pair<uint8_t, bool>> features;
        std::function<void(ServerMessage&)> record;
        std::string state;
    };
    // Names are sent in lower case and expected with a capital. A light of intensity 0 is expected
    // with colour 215 although the record sends 0. The pass flag is the reverse of the last byte,
    // 1 giving pass0, and a record without that byte also leaves a new creature at pass0.
    const Case cases[] = {
        { "below 854: type from the id, no unpassable byte", 853, { { 14, false }, { 41, false }, { 54, false } },
            [](ServerMessage& m) {
                outfit(m.u32(0).u32(NEW_ID).string("rat").u8(50).u8(1)).u8(3).u8(4).u16(180).u8(1).u8(2);
            },
            "monster Rat h50 d1 o1/3 l3/4 s180 sk1 sh2 e0 t255 i0 m0 v0 icons0 sq- pass0 dolls0 fx0" },
        { "910: the type byte; the unpassable byte", 910, { { 14, false }, { 41, false }, { 54, false } },
            [](ServerMessage& m) {
                // The type byte outweighs the id: 2 makes an NPC, although the same NEW_ID without
                // a type byte makes a monster in the row above.
                outfit(m.u32(0).u32(NEW_ID).u8(2).string("guide").u8(60).u8(2)).u8(0).u8(0).u16(200).u8(0).u8(0).u8(0);
            },
            "npc Guide h60 d2 o1/3 l0/215 s200 sk0 sh0 e0 t255 i0 m0 v0 icons0 sq- pass1 dolls0 fx0" },
        { "emblem, type, icon and mark with its trailer", 1098, {},
            [](ServerMessage& m) {
                // After the speed come skull 2 and shield 1, then emblem 3, type 1, icon 4 and
                // mark 10. The uint16 behind the mark is its trailer, and the last byte is the
                // unpassable flag.
                outfit(m.u32(0).u32(NEW_ID).u8(1).string("rat").u8(70).u8(3)).u8(0).u8(0).u16(220).u8(2).u8(1);
                m.u8(3).u8(1).u8(4).u8(10).u16(0).u8(1);
            },
            "monster Rat h70 d3 o1/3 l0/215 s220 sk2 sh1 e3 t1 i4 m0 v0 icons0 sq" + squareColor(10) + " pass0 dolls0 fx0" },
        { "1281: someone else's summon, icons, no mark trailer", 1281, {},
            [&](ServerMessage& m) {
                // A type of 3 is followed by the master's id, both here and where the type is
                // repeated further on. Master 77 is not the player, so the creature ends up as
                // type 4; with PLAYER_ID as master it stays 3.
                outfit(m.u32(0).u32(NEW_ID).u8(3).u32(77).string("wolf").u8(80).u8(0)).u8(0).u8(0).u16(230);
                m.u8(1).u8(1).u8(2).u16(300).u8(0).u8(0).u8(0).u8(3).u32(77).u8(0).u8(HIDDEN).u8(0).u8(1);
            },
            "monster Wolf h80 d0 o1/3 l0/215 s230 sk0 sh0 e0 t4 i0 m77 v0 icons1 sq- pass0 dolls0 fx0" },
        { "1281: the own summon stays type 3", 1281, {},
            [&](ServerMessage& m) {
                outfit(m.u32(0).u32(NEW_ID).u8(3).u32(PLAYER_ID).string("wolf").u8(80).u8(0)).u8(0).u8(0).u16(230);
                m.u8(0).u8(0).u8(0).u8(0).u8(3).u32(PLAYER_ID).u8(0).u8(HIDDEN).u8(0).u8(1);
            },
            fmt::format("monster Wolf h80 d0 o1/3 l0/215 s230 sk0 sh0 e0 t3 i0 m{} v0 icons0 sq- pass0 dolls0 fx0", PLAYER_ID) },
        { "1281: a player's vocation", 1281, {},
            [](ServerMessage& m) {
                // Type 0 makes a player, and the repeated type 0 is followed by a vocation byte,
                // here 5, where a summon has its master's id. This row also uses an id of its own,
                // which the lookup after feeding has to allow for.
                outfit(m.u32(0).u32(0x10000005).u8(0).string("knight").u8(90).u8(1)).u8(0).u8(0).u16(240);
                m.u8(0).u8(0).u8(0).u8(0).u8(0).u8(5).u8(0).u8(HIDDEN).u8(0).u8(0);
            },
            "player Knight h90 d1 o1/3 l0/215 s240 sk0 sh0 e0 t255 i0 m0 v5 icons0 sq- pass1 dolls0 fx0" },
        { "1310: paperdolls, shader and attached effects", 1310, { { 128, true }, { 102, true }, { 103, true } },
            [](ServerMessage& m) {
                outfit(m.u32(0).u32(NEW_ID).u8(1).string("rat").u8(10).u8(2)).u8(0).u8(0).u16(250);
                m.u8(0).u8(0).u8(0).u8(0).u8(1).u8(0).u8(HIDDEN).u8(0).u8(1);
                // An unknown paperdoll and an unknown effect are read and left out.
                m.u8(2).u16(HAT).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string("").u16(8).u8(1).u8(0).u8(0).u8(0).u8(0).u8(0).string("");
                m.string("").u8(2).u16(GLOW_EFFECT).u16(6);
            },
            "monster Rat h10 d2 o1/3 l0/215 s250 sk0 sh0 e0 t1 i0 m0 v0 icons0 sq- pass0 dolls1 fx1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(c.version, c.features);
        ServerMessage message;
        // The creature data message names the creature and the kind 0, then comes the marker 97,
        // which announces a creature the client does not know yet.
        message.u8(0x8B).u32(NEW_ID).u8(0).u16(97);
        c.record(message);
        EXPECT_TRUE(feedThenLight(message));
        CreaturePtr made = g_map.getCreatureById(NEW_ID);
        if (!made)
            made = g_map.getCreatureById(0x10000005);
        ASSERT_TRUE(made);
        EXPECT_EQ(stateOf(made), c.state);
        // Taken off the map so that the next row cannot find this creature in place of its own.
        g_map.removeCreatureById(made->getId());
    }
}

// The full update of a known creature and its turn: the values, the events they fire, and the
// replacement of one creature by another.
TEST_F(CreatureMessages, KnownCreatureUpdatesAndTurnsAtEachLayout)
{
    struct Case
    {
        const char* what;
        uint16_t version;
        std::function<void(ServerMessage&)> record;
        std::string state;
        std::vector<std::string> events;
    };
    // The marker decides the length: 98 is a full update, 99 just a turn. An event is expected
    // only where a value differs from the prepared rat, so health sent as 100 fires nothing. In
    // the 1281 row type 0 leaves the type at 255 and fires no type event.
    const Case cases[] = {
        // A known record carries no emblem even with the emblem feature.
        { "full update", 1098,
            [](ServerMessage& m) {
                outfit(m.u16(98).u32(RAT_ID).u8(40).u8(3)).u8(1).u8(2).u16(150).u8(4).u8(0).u8(1).u8(6).u8(20).u16(0).u8(0);
            },
            "monster Rat h40 d3 o1/3 l1/2 s150 sk4 sh0 e0 t1 i6 m0 v0 icons0 sq" + squareColor(20) + " pass1 dolls0 fx0",
            { "onHealthPercentChange(40 100)", "onSkullChange(4)", "onTypeChange(1)" } },
        { "1281: icons first, then the rest", 1281,
            [](ServerMessage& m) {
                outfit(m.u16(98).u32(RAT_ID).u8(100).u8(1)).u8(0).u8(0).u16(150);
                m.u8(1).u8(2).u8(3).u16(4).u8(0).u8(5).u8(0).u8(0).u8(0).u8(255).u8(0).u8(1);
            },
            "monster Rat h100 d1 o1/3 l0/215 s150 sk0 sh5 e0 t255 i0 m0 v0 icons1 sq- pass0 dolls0 fx0",
            { "onIconsChange(2 3 4)", "onShieldChange(5)" } },
        { "turn without the unpassable byte", 952, [](ServerMessage& m) { m.u16(99).u32(RAT_ID).u8(3); },
            "monster Rat h100 d3 o0/0 l0/215 s0 sk0 sh0 e0 t255 i0 m0 v0 icons0 sq- pass0 dolls0 fx0", {} },
        { "turn with it", 953, [](ServerMessage& m) { m.u16(99).u32(RAT_ID).u8(1).u8(0); },
            "monster Rat h100 d1 o0/0 l0/215 s0 sk0 sh0 e0 t255 i0 m0 v0 icons0 sq- pass1 dolls0 fx0", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(c.version);
        const CreaturePtr rat = knownRat();
        // The rat starts impassable, so the two turns can be told apart: at 952 no byte arrives
        // and it stays pass0, while at 953 the byte 0 makes it pass1.
        rat->setPassable(false);
        ServerMessage message;
        message.u8(0x8B).u32(RAT_ID).u8(0);
        c.record(message);
        EXPECT_TRUE(feedThenLight(message));
        // The update has to change the existing object, since Lua and other holders keep pointing
        // at it.
        EXPECT_EQ(g_map.getCreatureById(RAT_ID), rat);
        EXPECT_EQ(stateOf(rat), c.state);
        EXPECT_EQ(takeEvents(), c.events);
        g_map.removeCreatureById(RAT_ID);
    }

    // An unknown record with another id to remove drops the rat and makes a new creature.
    const CreaturePtr rat = knownRat();
    // The session is still that of the last row, so this record follows the layout of 953. The
    // first id behind the marker is the creature to remove, the second the one to create.
    ServerMessage replace;
    replace.u8(0x8B).u32(NEW_ID).u8(0).u16(97).u32(RAT_ID).u32(NEW_ID).u8(1).string("mouse").u8(100).u8(0);
    outfit(replace).u8(0).u8(0).u16(100).u8(0).u8(0).u8(0).u8(1).u8(0).u8(255).u16(0).u8(1);
    EXPECT_TRUE(feedThenLight(replace));
    EXPECT_FALSE(g_map.getCreatureById(RAT_ID));
    ASSERT_TRUE(g_map.getCreatureById(NEW_ID));
    EXPECT_NE(g_map.getCreatureById(NEW_ID), rat);
    EXPECT_EQ(g_map.getCreatureById(NEW_ID)->getName(), "Mouse");
}

// A record cut short, a count beyond the message or an unknown marker: the creature the record
// would replace stays, no creature is made, no event fires and the rest of the packet is dropped.
TEST_F(CreatureMessages, MalformedCreatureRecordsChangeNothing)
{
    struct Case
    {
        const char* what;
        uint16_t version;
        std::vector<std::pair<uint8_t, bool>> features;
        std::function<void(ServerMessage&)> record;
    };
    // The counts promise far more than is sent: 200 icons with one present, 50 paperdolls and 9
    // effects with one id each. The first row names the rat as the creature to remove, so the
    // removal has to wait until the whole record has been read.
    const Case cases[] = {
        { "replacing record cut after the name", 1098, {},
            [](ServerMessage& m) { m.u16(97).u32(RAT_ID).u32(NEW_ID).u8(1).string("mouse").u8(10); } },
        { "known record cut after the speed", 1098, {},
            [](ServerMessage& m) { outfit(m.u16(98).u32(RAT_ID).u8(10).u8(1)).u8(0).u8(0).u16(99); } },
        { "name longer than the message", 1098, {}, [](ServerMessage& m) { m.u16(97).u32(0).u32(NEW_ID).u8(1).u16(40).raw("mou"); } },
        { "icon count beyond the message", 1281, {},
            [](ServerMessage& m) { outfit(m.u16(98).u32(RAT_ID).u8(10).u8(1)).u8(0).u8(0).u16(99).u8(200).u8(1).u8(1).u16(1); } },
        { "paperdoll count beyond the message", 1310, { { 128, true } },
            [](ServerMessage& m) {
                outfit(m.u16(98).u32(RAT_ID).u8(10).u8(1)).u8(0).u8(0).u16(99);
                m.u8(0).u8(0).u8(0).u8(1).u8(0).u8(255).u8(0).u8(1).u8(50).u16(HAT);
            } },
        { "effect count beyond the message", 1310, { { 102, true }, { 103, true } },
            [](ServerMessage& m) {
                outfit(m.u16(98).u32(RAT_ID).u8(10).u8(1)).u8(0).u8(0).u16(99);
                m.u8(0).u8(0).u8(0).u8(1).u8(0).u8(255).u8(0).u8(1).string("").u8(9).u16(GLOW_EFFECT);
            } },
        { "marker of an item", 1098, {}, [](ServerMessage& m) { m.u16(100).u32(RAT_ID); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(c.version, c.features);
        const CreaturePtr rat = knownRat();
        rat->setDirection(Lmc::South);
        const std::string before = stateOf(rat);
        // Errors from the login or from an earlier row must not satisfy the check that this record
        // reported one.
        m_errors.clear();
        ServerMessage message;
        message.u8(0x8B).u32(RAT_ID).u8(0);
        c.record(message);
        // The light's three bytes stand directly behind a cut record and are swallowed as part of
        // it. The cut records lack more than three bytes, so they still run out of data and the
        // light is never set.
        EXPECT_FALSE(feedThenLight(message));
        EXPECT_FALSE(m_errors.empty());
        EXPECT_EQ(g_map.getCreatureById(RAT_ID), rat);
        EXPECT_FALSE(g_map.getCreatureById(NEW_ID));
        EXPECT_EQ(stateOf(rat), before);
        EXPECT_TRUE(takeEvents().empty());
        g_map.removeCreatureById(RAT_ID);
    }
}

// Attached effects and paperdolls that the client knows, shaders, the end of an attack and
// animated texts; each message cut short changes nothing.
TEST_F(CreatureMessages, EffectsPaperdollsTargetsAndTexts)
{
    // Effect 6 is not registered, so of the two messages in the next line one attaches and the
    // other is read and ignored.
    const CreaturePtr rat = knownRat();
    EXPECT_TRUE(feedThenLight(ServerMessage().u8(0x34).u32(RAT_ID).u16(GLOW_EFFECT).u8(0x34).u32(RAT_ID).u16(6)));
    ASSERT_EQ(rat->getAttachedEffects().size(), 1u);
    EXPECT_EQ(rat->getAttachedEffects()[0]->getId(), GLOW_EFFECT);
    EXPECT_TRUE(feedThenLight(ServerMessage().u8(0x35).u32(RAT_ID).u16(GLOW_EFFECT)));
    EXPECT_TRUE(rat->getAttachedEffects().empty());

    // A paperdoll of a priority and colour; a second one of the same id is not added again.
    const auto hat = [](ServerMessage& m) -> ServerMessage& { return m.u8(0x3C).u32(RAT_ID).u16(HAT).u8(7).u8(0).u8(5).u8(0).u8(0).u8(0).string(""); };
    ServerMessage dress;
    // The hat is sent twice and the cape once, which leaves two paperdolls. The hat takes the
    // priority 7 from its message; the cape sends 255 and keeps its registered 4, which is how the
    // removal by priority finds it below.
    hat(hat(dress)).u8(0x3C).u32(RAT_ID).u16(CAPE).u8(255).u8(0).u8(0).u8(0).u8(0).u8(0).string("");
    EXPECT_TRUE(feedThenLight(dress));
    ASSERT_EQ(rat->getPaperdolls().size(), 2u);
    const PaperdollPtr worn = rat->getPaperdollById(HAT);
    ASSERT_TRUE(worn);
    EXPECT_EQ(worn->getPriority(), 7);
    // The creature wears its own object, so the priority from the message is not written into the
    // registered paperdoll.
    EXPECT_NE(worn, g_paperdolls.getById(HAT));
    // By priority (the value's low byte) and by id.
    EXPECT_TRUE(feedThenLight(ServerMessage().u8(0x3D).u32(RAT_ID).u8(1).u16(0x0104)));
    // The value 0x0104 has the low byte 4, the cape's priority, so the cape goes and the hat with
    // priority 7 stays.
    ASSERT_EQ(rat->getPaperdolls().size(), 1u);
    EXPECT_TRUE(rat->getPaperdollById(HAT));
    EXPECT_TRUE(feedThenLight(ServerMessage().u8(0x3D).u32(RAT_ID).u8(0).u16(HAT)));
    EXPECT_TRUE(rat->getPaperdolls().empty());

    // An attack is on a creature standing on the map. It ends on a cancel of the current sequence or of any (0), not of an older one.
    const struct
    {
        const char* what;
        // A function rather than a number, because the sequence has to be read after the attack in
        // the loop has started, not when this table is built.
        std::function<uint32_t()> sequence;
        bool stillAttacking;
    } cancels[] = {
        { "older", [] { return g_game.getActionSequence() - 1; }, true },
        { "current", [] { return g_game.getActionSequence(); }, false },
        { "any", [] { return 0u; }, false },
    };
    g_map.addThing(rat, Position(101, 100, 7));
    for (const auto& c : cancels) {
        g_game.attack(rat);
        ASSERT_EQ(g_game.getAttackingCreature(), rat) << c.what;
        EXPECT_TRUE(feedThenLight(ServerMessage().u8(0xA3).u32(c.sequence())));
        EXPECT_EQ(g_game.getAttackingCreature() == rat, c.stillAttacking) << c.what;
        // The older cancel leaves the attack running, so it is ended here and the next row starts
        // a new one.
        if (g_game.getAttackingCreature())
            g_game.attack(nullptr);
    }

    // Below 1320 0x84 is an animated text.
    const size_t texts = g_map.getAnimatedTexts().size();
    EXPECT_TRUE(feedThenLight(ServerMessage().u8(0x84).position(PLAYER_POS).u8(180).string("12")));
    // Counted against the number from before the message, since the map may already hold other
    // texts.
    ASSERT_EQ(g_map.getAnimatedTexts().size(), texts + 1);
    EXPECT_EQ(g_map.getAnimatedTexts().back()->getText(), "12");

    // Cut short: nothing attached, dressed or written.
    const ServerMessage cut[] = {
        ServerMessage().u8(0x34).u32(RAT_ID).u8(GLOW_EFFECT),
        ServerMessage().u8(0x3C).u32(RAT_ID).u16(HAT).u8(7).u8(0).u8(5).u8(0).u8(0).u8(0).u16(4).raw("ab"),
        ServerMessage().u8(0x36).u32(RAT_ID).u16(10).raw("x"),
        ServerMessage().u8(0x84).position(PLAYER_POS).u8(180).u16(5).raw("1"),
        ServerMessage().u8(0x87).u8(3).u32(RAT_ID).u32(RAT_ID),
    };
    // These are fed without a light behind them, because its bytes would fill the gap: the effect
    // id in the first message lacks one byte, and 0x82 would complete it. The earlier steps left
    // the rat without effects and paperdolls, so anything applied in part would show.
    for (const ServerMessage& message : cut) {
        feed(message);
        EXPECT_TRUE(rat->getAttachedEffects().empty());
        EXPECT_TRUE(rat->getPaperdolls().empty());
        EXPECT_EQ(g_map.getAnimatedTexts().size(), texts + 1);
    }
}

// An outfit record's four colours are the palette's colours of its bytes, past the palette's last
// index (132) included, whatever the position of the byte in the record.
TEST_F(CreatureMessages, AnOutfitRecordsColoursAreThePalettesColoursOfItsBytes)
{
    const uint8_t cases[][4] = {
        { 0, 1, 2, 3 },
        { 18, 19, 37, 131 },
        { 132, 133, 134, 200 },
        { 255, 254, 7, 132 },
    };
    for (const auto& bytes : cases) {
        // The width of the look type and the addons byte depend on the session's features, so the
        // record is built by asking for them. No mount is written, matching the false passed to
        // getOutfit, and eof confirms that the record was used up.
        ServerMessage record;
        if (g_protocolSettings.has(GameFeature::LooktypeU16))
            record.u16(1);
        else
            record.u8(1);
        record.u8(bytes[0]).u8(bytes[1]).u8(bytes[2]).u8(bytes[3]);
        if (g_protocolSettings.has(GameFeature::PlayerAddons))
            record.u8(0);
        const auto message = std::make_shared<InputMessage>();
        message->setBuffer(record.data());
        const Outfit outfit = ProtocolGame::getOutfit(message, false);
        EXPECT_TRUE(message->eof());
        // Listed in the order of the bytes, head, body, legs and feet, so that index i compares a
        // colour with the byte it was read from.
        const Color* read[] = { &outfit.headColor, &outfit.bodyColor, &outfit.legsColor, &outfit.feetColor };
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read[i]->rgba(), getOutfitColor(bytes[i]).rgba()) << "byte " << int{ bytes[i] } << " at " << i;
    }
}

}
