#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/session/sessionfixture.h"
#include "client/session/worldmessagewriter.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/item.h"
#include "client/world/model/monster.h"
#include "client/world/model/tile.h"

namespace {

using namespace worldset;
constexpr uint32_t NEW_ID = 0x40000010;

const Position CENTER{ 100, 100, 7 };
const Position RAT_SQUARE{ 101, 100, 7 };
const Position EMPTY_SQUARE{ 102, 100, 7 };

// `count` tiles in reading order; the first holds what `first` writes, the others are skipped.
void tiles(WorldMessageWriter& w, int count, const std::function<void(WorldMessageWriter&)>& first = {})
{
    if (first)
        first(w);
    // Each terminator skips up to 255 tiles; the tile after them is an empty one of its own.
    int left = count - 1;
    for (;;) {
        const int skip = std::min(left, 255);
        w.tileEnd(static_cast<uint8_t>(skip));
        left -= skip;
        if (left == 0)
            break;
        --left;
    }
}

std::string stackOf(const TilePtr& tile)
{
    if (!tile)
        return "none";
    std::string out;
    for (const ThingPtr& thing : tile->getThings()) {
        if (!out.empty())
            out += ' ';
        if (thing->isCreature())
            out += fmt::format("c{:x}", std::static_pointer_cast<Creature>(thing)->getId());
        else if (const auto item = std::static_pointer_cast<Item>(thing); item->getCount() > 1)
            out += fmt::format("{}*{}", item->getId(), item->getCount());
        else
            out += std::to_string(thing->getId());
    }
    return out;
}

std::string positionText(const Position& p) { return fmt::format("{},{},{}", p.x, p.y, p.z); }

class MapMessages : public SessionFixture
{
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        m_defaultRange = g_map.getAwareRange();
        recordGameEvents({ "onMapKnown", "onMapDescription", "onMapChangeAwareRange" });
        // The player as whether it is the local one.
        runLuaChunk("g_game.onTeleport = function(p, ...) events[#events + 1] = 'onTeleport(' .. "
                    "show(p == g_game.getLocalPlayer(), ...) .. ')' end");
    }

    void TearDown() override
    {
        runLuaChunk("g_game.onMapKnown = nil g_game.onMapDescription = nil g_game.onTeleport = nil "
                    "g_game.onMapChangeAwareRange = nil");
        g_map.setAwareRange(m_defaultRange);
        // Walks and locks schedule events that hold their creature: let them run now.
        advance(60'000);
        SessionFixture::TearDown();
    }

    // A new session on a fresh map: the player at the centre, a rat on a ground east of it and
    // a bare ground beyond; the map not yet known.
    void prepare()
    {
        g_map.clean();
        g_map.setAwareRange(m_defaultRange);
        g_map.setCentralPosition(CENTER);
        enterGame();
        for (const Position& square : { RAT_SQUARE, EMPTY_SQUARE })
            g_map.createTile(square)->addThing(Item::create(GROUND), 0);
        auto rat = std::make_shared<Monster>();
        rat->setId(RAT_ID);
        rat->setName("Rat");
        g_map.addCreature(rat);
        g_map.addThing(rat, RAT_SQUARE);
        poll();
        takeEvents();
        m_errors.clear();
    }

    // Everything the map messages change, in one line.
    std::string worldState() const
    {
        std::vector<TilePtr> all = g_map.getTiles();
        std::sort(all.begin(), all.end(), [](const TilePtr& a, const TilePtr& b) {
            const Position& p = a->getPosition();
            const Position& q = b->getPosition();
            return std::tie(p.z, p.y, p.x) < std::tie(q.z, q.y, q.x);
        });
        const AwarenessRange& range = g_map.getAwareRange();
        std::string out = fmt::format("centre {} range {},{},{},{} known {} player {} locked {} new {}",
            positionText(g_map.getCentralPosition()), range.left, range.top, range.right, range.bottom,
            m_protocol->isMapKnown(), positionText(m_player->getPosition()), m_player->isWalkLocked(),
            g_map.getCreatureById(NEW_ID) != nullptr);
        for (const TilePtr& tile : all)
            out += fmt::format(" | {}: {}", positionText(tile->getPosition()), stackOf(tile));
        return out;
    }

    AwarenessRange m_defaultRange;
};

struct Case
{
    const char* what;
    std::function<void(WorldMessageWriter&)> message;
    // The square the message changes and its stack afterwards, the map's centre and range, and
    // the events in order.
    Position square;
    std::string stack;
    std::string view;
    std::vector<std::string> events;
};

WorldMessageWriter::CreatureRecord newCreature()
{
    WorldMessageWriter::CreatureRecord record;
    record.id = NEW_ID;
    record.name = "wolf";
    return record;
}

const std::string TELEPORT_HOME = "onTeleport(true {x=100,y=100,z=7} {x=100,y=100,z=7})";

std::vector<Case> cases()
{
    return {
        { "description: items and a new creature, the first description makes the map known",
            [](WorldMessageWriter& w) {
                w.u8(0x64).position(CENTER);
                // Floor 7 starts at (92, 94): the rat's square is column 9, row 6.
                tiles(w, 9 * HEIGHT + 6);
                tiles(w, 8 * FLOOR_TILES - (9 * HEIGHT + 6), [](WorldMessageWriter& t) { t.item(GROUND).item(STACKABLE, 5).creature(newCreature()); });
            },
            RAT_SQUARE, "100 102*5 c40000010", "100,100,7 8,6,9,7", { TELEPORT_HOME, "onMapKnown()", "onMapDescription()" } },
        { "east slice: one column beyond the view on each floor, the centre a square east",
            [](WorldMessageWriter& w) {
                w.u8(0x66).position(CENTER);
                tiles(w, 8 * HEIGHT, [](WorldMessageWriter& t) { t.item(STACKABLE, 3); });
            },
            { 110, 94, 7 }, "102*3", "101,100,7 8,6,9,7", {} },
        { "floor change up to the surface: the six floors above the underground range, each a square further",
            [](WorldMessageWriter& w) {
                w.u8(0xBE).position({ 100, 100, 8 });
                tiles(w, 6 * FLOOR_TILES, [](WorldMessageWriter& t) { t.item(GROUND); });
            },
            { 95, 97, 5 }, "100", "101,101,7 8,6,9,7", { "onTeleport(true {x=101,y=101,z=7} {x=100,y=100,z=7})" } },
        { "floor description of the floor above: shifted one square, the centre stays",
            [](WorldMessageWriter& w) {
                w.u8(0x4B).position(CENTER).u8(6);
                tiles(w, FLOOR_TILES, [](WorldMessageWriter& t) { t.item(STACKABLE, 2); });
            },
            { 93, 95, 6 }, "102*2", "100,100,7 8,6,9,7", {} },
        { "tile update replaces the stack, the rat included",
            [](WorldMessageWriter& w) { w.u8(0x69).position(RAT_SQUARE).item(GROUND).item(ON_BOTTOM).tileEnd(); },
            RAT_SQUARE, "100 104", "100,100,7 8,6,9,7", {} },
        { "tile add", [](WorldMessageWriter& w) { w.u8(0x6A).position(EMPTY_SQUARE).item(STACKABLE, 9); },
            EMPTY_SQUARE, "100 102*9", "100,100,7 8,6,9,7", {} },
        { "tile add of a creature record",
            [](WorldMessageWriter& w) { w.u8(0x6A).position(EMPTY_SQUARE).creature(newCreature()); },
            EMPTY_SQUARE, "100 c40000010", "100,100,7 8,6,9,7", {} },
        { "tile transform by square and stack position",
            [](WorldMessageWriter& w) { w.u8(0x6B).mappedThing(EMPTY_SQUARE, 0).item(ON_BOTTOM); },
            EMPTY_SQUARE, "104", "100,100,7 8,6,9,7", {} },
        { "tile remove by square and stack position", [](WorldMessageWriter& w) { w.u8(0x6C).mappedThing(RAT_SQUARE, 1); },
            RAT_SQUARE, "100", "100,100,7 8,6,9,7", {} },
        { "creature move by id",
            [](WorldMessageWriter& w) { w.u8(0x6D).mappedCreature(RAT_ID).position(EMPTY_SQUARE); },
            EMPTY_SQUARE, "100 c40000001", "100,100,7 8,6,9,7", {} },
        { "creature move by square and stack position",
            [](WorldMessageWriter& w) { w.u8(0x6D).mappedThing(RAT_SQUARE, 1).position(EMPTY_SQUARE); },
            EMPTY_SQUARE, "100 c40000001", "100,100,7 8,6,9,7", {} },
        { "awareness of an even size: the left and top edges one shorter",
            [](WorldMessageWriter& w) { w.u8(0x33).u8(20).u8(16); },
            RAT_SQUARE, "100 c40000001", "100,100,7 9,7,10,8", { "onMapChangeAwareRange(20 16)" } },
        { "cancel walk", [](WorldMessageWriter& w) { w.u8(0xB5).u8(1); }, RAT_SQUARE, "100 c40000001", "100,100,7 8,6,9,7", {} },
        { "walk wait", [](WorldMessageWriter& w) { w.u8(0xB6).u16(700); }, RAT_SQUARE, "100 c40000001", "100,100,7 8,6,9,7", {} },
    };
}

// Each message through the dispatcher with a world light behind it: the square it changes, the
// view, the events, and that the light after it was read.
TEST_F(MapMessages, EachMessageChangesTheWorldAsItReads)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        prepare();
        WorldMessageWriter w;
        c.message(w);
        w.u8(0x82).u8(1).u8(77);
        g_map.setLight({ 0, 0 });
        feed(w.bytes());

        EXPECT_EQ(stackOf(g_map.getTile(c.square)), c.stack);
        const AwarenessRange& range = g_map.getAwareRange();
        EXPECT_EQ(fmt::format("{} {},{},{},{}", positionText(g_map.getCentralPosition()), range.left, range.top, range.right,
                      range.bottom),
            c.view);
        EXPECT_EQ(takeEvents(), c.events);
        EXPECT_EQ(g_map.getLight().color, 77);
        EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    }
}

// Every message cut short at every byte: the parse failure is logged, and nothing changes or
// fires, a creature record read before the cut included. Each cut in a session of its own: a
// session logs the first failure of an opcode and counts the rest.
TEST_F(MapMessages, CutOffMessagesChangeNothingAndFireNothing)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        prepare();
        const std::string before = worldState();
        WorldMessageWriter w;
        c.message(w);
        const std::string& whole = w.bytes();
        for (size_t size = 1; size < whole.size(); ++size) {
            SCOPED_TRACE(size);
            prepare();
            feed(whole.substr(0, size));
            EXPECT_EQ(worldState(), before);
            EXPECT_TRUE(takeEvents().empty());
            EXPECT_TRUE(sessiontest::contains(m_errors, "parse message exception"));
            m_errors.clear();
            if (HasFailure())
                break;
        }
    }
}

// Items that another owner holds keep their state when descriptions replace their square: a
// later description neither reuses them nor lends their memory to its own items.
TEST_F(MapMessages, HeldItemsOutliveTheDescriptionsAfterThem)
{
    prepare();
    const auto describe = [this](const std::function<void(WorldMessageWriter&)>& square) {
        WorldMessageWriter w;
        w.u8(0x64).position(CENTER);
        tiles(w, 9 * HEIGHT + 6);
        tiles(w, 8 * FLOOR_TILES - (9 * HEIGHT + 6), square);
        feed(w.bytes());
    };
    describe([](WorldMessageWriter& t) { t.item(GROUND).item(STACKABLE, 5); });
    ASSERT_EQ(stackOf(g_map.getTile(RAT_SQUARE)), "100 102*5");
    const std::vector<ThingPtr> held = g_map.getTile(RAT_SQUARE)->getThings();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        describe([round](WorldMessageWriter& t) { t.item(ON_BOTTOM).item(STACKABLE, static_cast<uint16_t>(7 + round)); });
        const TilePtr tile = g_map.getTile(RAT_SQUARE);
        EXPECT_EQ(stackOf(tile), fmt::format("104 102*{}", 7 + round));
        for (const ThingPtr& placed : tile->getThings())
            EXPECT_TRUE(std::find(held.begin(), held.end(), placed) == held.end());
        EXPECT_EQ(held[0]->getId(), GROUND);
        EXPECT_EQ(std::static_pointer_cast<Item>(held[1])->getCount(), 5);
        for (const ThingPtr& thing : held)
            EXPECT_EQ(thing->getRawStackPos(), -1);
    }
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The items of a description are made without the link to their owner: they learn it where it
// is needed. The loot highlight that the reader attaches to a container finds its item, and a
// script attaching an effect to a described item finds it too.
TEST_F(MapMessages, DescribedItemsFindTheirOwnerWhereAnAttachmentNeedsIt)
{
    constexpr uint16_t CONTAINER = 101;
    constexpr uint16_t LOOT_HIGHLIGHT = 252;
    // Read as the fixture reads its set: before the version's features are on.
    for (int feature = 0; feature < GAME_FEATURE_COUNT; ++feature)
        g_game.disableFeature(static_cast<uint8_t>(feature));
    ASSERT_TRUE(load(thingSet(LOOT_HIGHLIGHT)));
    for (const uint8_t feature : sessiontest::featuresOf(1098))
        g_game.enableFeature(feature);
    prepare();
    g_game.enableFeature(static_cast<uint8_t>(GameFeature::ContainerKind));

    WorldMessageWriter w;
    w.u8(0x64).position(CENTER);
    tiles(w, 9 * HEIGHT + 6);
    // Container kind 4 holds loot to collect.
    tiles(w, 8 * FLOOR_TILES - (9 * HEIGHT + 6), [](WorldMessageWriter& t) { t.item(GROUND).item(CONTAINER).u8(4).item(STACKABLE, 5); });
    feed(w.bytes());
    const TilePtr tile = g_map.getTile(RAT_SQUARE);
    ASSERT_EQ(stackOf(tile), "100 101 102*5");
    const auto container = std::static_pointer_cast<Item>(tile->getThings()[1]);
    ASSERT_EQ(container->getAttachedEffects().size(), 1u);
    EXPECT_EQ(container->getAttachedEffects()[0]->getThingId(), LOOT_HIGHLIGHT);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
    // The description's own events are another test's matter.
    takeEvents();

    const auto glow = g_attachedEffects.registerByThing(9, "glow", 1, ThingCategoryEffect);
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(runLuaChunk("local item = g_map.getTile({ x = 101, y = 100, z = 7 }):getThings()[3]\n"
                          "local effect = g_attachedEffects.getById(9)\n"
                          "effect.onAttach = function(self, owner) events[#events + 1] = 'onAttach(' .. owner:getId() .. '*' .. owner:getCount() .. ')' end\n"
                          "item:attachEffect(effect)\n"
                          "return #item:getAttachedEffects()"),
        "1");
    g_attachedEffects.remove(9);
    poll();
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onAttach(102*5)" });
    EXPECT_EQ(tile->getThings()[2]->getAttachedEffects().size(), 1u);
    EXPECT_TRUE(m_errors.empty()) << m_errors.front();
}

// The walk replies: a cancelled step locks walking, and a wait locks it for the time sent.
TEST_F(MapMessages, WalkRepliesLockTheLocalPlayer)
{
    const struct
    {
        const char* what;
        std::function<void(WorldMessageWriter&)> message;
        int64_t lockedFor;
    } walkCases[] = {
        { "cancel walk", [](WorldMessageWriter& w) { w.u8(0xB5).u8(1); }, 0 },
        { "walk wait of 700 ms", [](WorldMessageWriter& w) { w.u8(0xB6).u16(700); }, 700 },
    };
    for (const auto& c : walkCases) {
        SCOPED_TRACE(c.what);
        prepare();
        m_player->unlockWalk();
        WorldMessageWriter w;
        c.message(w);
        feed(w.bytes());
        EXPECT_TRUE(m_player->isWalkLocked());
        if (c.lockedFor > 0) {
            advance(c.lockedFor - 1);
            EXPECT_TRUE(m_player->isWalkLocked());
            advance(1);
            EXPECT_FALSE(m_player->isWalkLocked());
        }
    }
}

}
