/*
 * Exercises the world map through the global g_map: tiles and the blocks that hold them, things,
 * missiles and texts placed on squares, lookup of creatures, the awareness range, line of sight
 * and the map views. Each test builds a small scene around CENTER with helpers such as item() and
 * creatureAt(), acts on the map, and reads the result back from g_map, g_minimap or a view.
 * Because these objects are global, settings and features that a test switches on are switched off
 * again before it ends. Some effects, above all on texts, show only after poll(), so such tests
 * poll before they look. The description tests run the same scene in a batched and a plain way and
 * demand the same outcome, with the batch ending when its Map::DescriptionScope is destroyed.
 */
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/data/thingtypetestaccess.h"
#include "client/world/mapfixture.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/effect.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/missile.h"
#include "client/world/model/statictext.h"
#include "client/world/model/tile.h"
#include "client/world/tiletestsupport.h"
#include "client/world/views/mapview.h"
#include "client/world/worldtestvalues.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Keeps the order of the input, so comparisons with the result check the order in which creatures
// were found as well as which ones were found.
std::vector<uint32_t> ids(const std::vector<CreaturePtr>& creatures)
{
    std::vector<uint32_t> out;
    for (const auto& creature : creatures)
        out.push_back(creature->getId());
    return out;
}

using MapTiles = MapFixture;

TEST_F(MapTiles, BlocksKeepPositionsOfOneFloorApart)
{
    // Same slot of the block, 1024 rows apart: the block key must tell them apart.
    const Position a{ 100, 100, 7 };
    // Blocks are 32 rows high, so 1024 rows are exactly 32 blocks and the row within the block
    // stays the same.
    const Position b{ 100, 100 + 1024, 7 };
    // Without equal slots the test would pass even if both squares shared one block, so this has
    // to hold before anything else means something.
    ASSERT_EQ(TileBlock::slotIndex(a), TileBlock::slotIndex(b));

    const TilePtr tileA = g_map.createTile(a);
    // Asked before b has a tile: if both positions led to the same block, this look-up would hand
    // back tileA.
    EXPECT_EQ(g_map.getTile(b), nullptr);
    const TilePtr tileB = g_map.createTile(b);
    ASSERT_NE(tileA, nullptr);
    ASSERT_NE(tileB, nullptr);
    EXPECT_NE(tileA, tileB);
    EXPECT_EQ(g_map.getTile(a), tileA);
    EXPECT_EQ(g_map.getTile(b)->getPosition(), b);

    // The same square on another floor is another tile too.
    EXPECT_EQ(g_map.getTile(Position(100, 100, 6)), nullptr);
}

TEST_F(MapTiles, GetTileNeverCreatesAndCreateTileReplaces)
{
    const Position pos{ 101, 101, 7 };
    // Asked twice because a look-up that created a tile as a side effect would return null the
    // first time and the new tile the second time.
    EXPECT_EQ(g_map.getTile(pos), nullptr);
    EXPECT_EQ(g_map.getTile(pos), nullptr);

    const TilePtr first = g_map.getOrCreateTile(pos);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_map.getOrCreateTile(pos), first);

    // The ground gives the first tile some content, so the empty stack seen below can only belong
    // to a fresh tile and not to the old one handed out again.
    g_map.addThing(item(GROUND), pos);
    const TilePtr second = g_map.createTile(pos);
    EXPECT_NE(second, first);
    EXPECT_TRUE(second->isEmpty());
    EXPECT_EQ(g_map.getTile(pos), second);
}

TEST_F(MapTiles, GetTilesByFloor)
{
    const std::vector<Position> positions{ { 100, 100, 7 }, { 101, 100, 7 }, { 100, 100, 6 }, { 102, 102, 0 } };
    for (const auto& pos : positions)
        g_map.createTile(pos);

    // A floor of -1 asks for the tiles of all floors, here two on 7, one on 6 and one on 0. Floor
    // 8 exists but has no tiles, while 16 and 127 lie past the last floor and must give an empty
    // list rather than read beyond the floors.
    EXPECT_EQ(g_map.getTiles(-1).size(), 4u);
    EXPECT_EQ(g_map.getTiles(7).size(), 2u);
    EXPECT_EQ(g_map.getTiles(0).size(), 1u);
    EXPECT_THAT(g_map.getTiles(8), IsEmpty());
    EXPECT_THAT(g_map.getTiles(16), IsEmpty());
    EXPECT_THAT(g_map.getTiles(127), IsEmpty());
}

TEST_F(MapTiles, PositionsOutsideTheMapHaveNoTileAndChangeNothing)
{
    // Covers a default position, negative coordinates, the first coordinate past the edge and
    // floors past 15. The largest valid square is (65534, 65534, 15), so 65535 is outside on
    // either axis.
    const std::vector<Position> outside{ Position(), { -1, 100, 7 }, { 100, -5, 7 }, { 65535, 100, 7 }, { 100, 65535, 7 },
        { 100, 100, 16 }, { 100, 100, 255 } };
    for (const auto& pos : outside) {
        SCOPED_TRACE(pos.toString());
        EXPECT_FALSE(g_map.isValidPosition(pos));
        EXPECT_EQ(g_map.getTile(pos), nullptr);
        EXPECT_EQ(g_map.getOrCreateTile(pos), nullptr);
        EXPECT_EQ(g_map.createTile(pos), nullptr);
        // Adding and cleaning report nothing back, so their being ignored shows in the checks that
        // follow and in the tile count after the loop.
        g_map.addThing(item(GROUND), pos);
        g_map.cleanTile(pos);
        EXPECT_EQ(g_map.getThing(pos, 0), nullptr);
        EXPECT_FALSE(g_map.removeThingByPos(pos, 0));
        EXPECT_FALSE(g_map.isLookPossible(pos));
    }
    // No tile on any floor after all the calls above shows that none of them left something behind
    // on a square it should have refused.
    EXPECT_THAT(g_map.getTiles(-1), IsEmpty());
    EXPECT_TRUE(g_map.isValidPosition(Position(65534, 65534, 15)));
    EXPECT_TRUE(g_map.isValidPosition(Position(0, 0, 0)));
}

// The mode decides how long a text lives on the map: in these tests one of mode 0 goes when its
// square is cleaned or falls out of range, while one of mode 1 stays. Speaker and words play no
// part in that.
StaticTextPtr textOfMode(uint8_t mode)
{
    const StaticTextPtr text = StaticText::create();
    text->addMessage("speaker", mode, "hello");
    return text;
}

using MapThings = MapFixture;

TEST_F(MapThings, AddGetAndRemoveItems)
{
    const Position pos{ 100, 101, 7 };
    const ItemPtr ground = item(GROUND);
    const ItemPtr sword = item(SWORD);
    g_map.addThing(ground, pos);
    g_map.addThing(sword, pos);

    // The index counts from the bottom of the stack, so the ground is 0 and the sword 1. An index
    // equal to the count, or a negative one, gives null.
    EXPECT_EQ(g_map.getThing(pos, 0), ground);
    EXPECT_EQ(g_map.getThing(pos, 1), sword);
    EXPECT_EQ(g_map.getThing(pos, 2), nullptr);
    EXPECT_EQ(g_map.getThing(pos, -1), nullptr);
    EXPECT_EQ(sword->getPosition(), pos);

    // Three ways to miss: an index past the stack, a negative index and a square without a tile.
    // Each must return false and leave the stack alone, which the count of 1 after the one real
    // removal confirms.
    EXPECT_FALSE(g_map.removeThingByPos(pos, 2));
    EXPECT_FALSE(g_map.removeThingByPos(pos, -1));
    EXPECT_FALSE(g_map.removeThingByPos(Position(100, 102, 7), 0));
    EXPECT_TRUE(g_map.removeThingByPos(pos, 1));
    EXPECT_EQ(g_map.getTile(pos)->getThingCount(), 1);

    EXPECT_TRUE(g_map.removeThing(ground));
    // The ground has already left its tile, so a second removal finds nothing to take. The same
    // answer is due for null and for an item that was never put on the map.
    EXPECT_FALSE(g_map.removeThing(ground));
    EXPECT_FALSE(g_map.removeThing(nullptr));
    EXPECT_FALSE(g_map.removeThing(item(SWORD)));
}

TEST_F(MapThings, ItemsWithoutIdAndMissingThingsAreDropped)
{
    const Position pos{ 100, 101, 7 };
    g_map.addThing(item(0), pos);
    g_map.addThing(nullptr, pos);
    // Dropping the thing is not enough: the square must not be left with an empty tile made for
    // it.
    EXPECT_EQ(g_map.getTile(pos), nullptr);
}

TEST_F(MapThings, EffectsOnTilesWithoutGroundFollowTheFloatingRule)
{
    struct Case
    {
        bool floating;
        bool ground;
        bool kept;
    };
    // The four rows are the full truth table of kept = floating or ground. The only combination
    // that loses the effect is a square without ground while floating effects are off.
    const Case cases[] = { { true, false, true }, { true, true, true }, { false, true, true }, { false, false, false } };
    int x = 95;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "floating " << c.floating << " ground " << c.ground);
        // Each case gets its own square, x 96 to 99, so that ground or an effect from an earlier
        // case cannot decide a later one.
        const Position pos{ ++x, 100, 7 };
        if (c.ground)
            g_map.addThing(item(GROUND), pos);
        g_map.setFloatingEffect(c.floating);
        EXPECT_EQ(g_map.isDrawingFloatingEffects(), c.floating);

        const EffectPtr effect = Effect::create();
        effect->setId(1);
        g_map.addThing(effect, pos);
        const TilePtr tile = g_map.getTile(pos);
        // The tile may be missing altogether when the effect was refused, so it is tested before
        // its effects are read. Comparing with the front effect makes sure it is this one that was
        // kept.
        const bool kept = tile && tile->hasEffects() && tile->getEffects().front() == effect;
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(MapThings, MissilesLiveInTheirFloorsList)
{
    const MissilePtr low = Missile::create();
    const MissilePtr high = Missile::create();
    const MissilePtr other = Missile::create();
    for (const auto& missile : { low, high, other })
        missile->setId(1);

    g_map.addThing(low, Position(100, 100, 7));
    g_map.addThing(other, Position(101, 100, 7));
    g_map.addThing(high, Position(100, 100, 6));
    // Floor 16 is past the last floor: the missile is dropped, and asking for that floor's
    // missiles gives an empty list.
    g_map.addThing(Missile::create(), Position(100, 100, 16));

    // Missiles of one floor are listed in the order they were added, whatever their square, so low
    // comes before other.
    EXPECT_THAT(g_map.getFloorMissiles(7), ElementsAre(low, other));
    EXPECT_THAT(g_map.getFloorMissiles(6), ElementsAre(high));
    EXPECT_THAT(g_map.getFloorMissiles(16), IsEmpty());
    EXPECT_EQ(low->getPosition(), Position(100, 100, 7));
    // Missiles are not things of a tile.
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7)), nullptr);

    // Removal has to find the missile in the list of its own floor and take out that one alone;
    // other on the same floor and high on the floor above must remain.
    EXPECT_TRUE(g_map.removeThing(low));
    EXPECT_FALSE(g_map.removeThing(low));
    EXPECT_THAT(g_map.getFloorMissiles(7), ElementsAre(other));
    EXPECT_THAT(g_map.getFloorMissiles(6), ElementsAre(high));
}

TEST_F(MapThings, CleanTileDropsOnlyEmptiedTilesAndNonSpeechTexts)
{
    const Position plain{ 100, 101, 7 };
    const Position withEffect{ 101, 101, 7 };
    g_map.addThing(item(GROUND), plain);
    g_map.addThing(item(SWORD), plain);
    g_map.addThing(item(GROUND), withEffect);
    // An effect is not part of the stack, but it keeps its tile alive: cleaning takes the ground
    // from this square and leaves the tile, while the plain square loses its tile altogether.
    const EffectPtr effect = Effect::create();
    effect->setId(1);
    g_map.addThing(effect, withEffect);

    const auto view = std::make_shared<MapView>();
    // The view has to be registered with the map, since the checks below rely on the map telling
    // its views about the tile that goes away.
    g_map.addMapView(view);
    view->setHighlightedTile(g_map.getTile(plain));
    // Marks set while the scene was built are cleared here, so the request for a new visible tiles
    // cache seen later must come from the cleaning.
    view->clearMarks();

    g_map.cleanTile(plain);
    g_map.cleanTile(withEffect);
    EXPECT_EQ(g_map.getTile(plain), nullptr);
    ASSERT_NE(g_map.getTile(withEffect), nullptr);
    EXPECT_TRUE(g_map.getTile(withEffect)->isEmpty());
    // A view must not go on highlighting a tile the map has dropped, so the highlight is gone once
    // the tile is.
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    EXPECT_TRUE(view->isVisibleTilesCacheUpdateRequested());
    g_map.removeMapView(view);
    EXPECT_THAT(g_map.getMapViews(), IsEmpty());
}

// A description keeps the tiles it empties until its end and writes the minimap once per tile:
// what is left afterwards must be what square by square cleaning and adding leaves.
TEST_F(MapThings, ADescriptionReusesEmptiedTilesAndEndsWithTheSameMinimap)
{
    // One square is emptied and filled again, one is emptied and left so, and the third gets the
    // same items without a description and serves as the reference for the minimap.
    const Position refilled{ 100, 101, 7 };
    const Position emptied{ 101, 101, 7 };
    const Position plainly{ 102, 101, 7 };
    const ItemPtr sword = item(SWORD);
    g_map.addThing(item(GROUND), refilled);
    g_map.addThing(sword, refilled);
    g_map.addThing(item(GROUND), emptied);
    // Holding the pointer keeps this tile's address from being used for another tile, so the later
    // comparison proves that the very same object was filled again.
    const TilePtr kept = g_map.getTile(refilled);
    // A colour other than the default is set so that its return to white shows that cleaning reset
    // the mark.
    sword->setMarkedColor(Color::yellow);

    {
        // The description lasts as long as this object. Tiles emptied inside the braces are still
        // on the map until the closing one, where those that stayed empty are dropped.
        const Map::DescriptionScope scope;
        g_map.cleanTile(refilled);
        g_map.cleanTile(emptied);
        // Although the tile itself lives on, the things on it are let go at once: a raw stack
        // position of -1 says the sword is on no stack any more.
        EXPECT_EQ(sword->getRawStackPos(), -1);
        EXPECT_EQ(sword->getMarkedColor().rgba(), Color::white.rgba());
        EXPECT_TRUE(kept->isEmpty());
        g_map.addThing(item(WALL), refilled);
        g_map.addThing(item(GROUND), refilled);
        g_map.addThing(item(COINS), refilled);
    }
    // Without a description scope, every item writes its square at once.
    g_map.addThing(item(WALL), plainly);
    g_map.addThing(item(GROUND), plainly);
    g_map.addThing(item(COINS), plainly);

    EXPECT_EQ(g_map.getTile(refilled), kept);
    EXPECT_EQ(kept->getThingCount(), 3);
    // Nothing was put back here, so the end of the description drops the tile that it had held on
    // to.
    EXPECT_EQ(g_map.getTile(emptied), nullptr);
    const MinimapTile square = g_minimap.getTile(refilled);
    EXPECT_EQ(square, g_minimap.getTile(plainly));
    EXPECT_TRUE(square.hasFlag(MinimapTileNotWalkable));
}

// A description holds on to the tiles it empties; cleaning such a square again in the same
// description must neither keep the tile nor leave another minimap square than cleaning it once.
TEST_F(MapThings, ASquareCleanedTwiceInADescriptionEndsLikeOneCleanedOnce)
{
    // Both squares start with the same stack. The square cleaned once is the yardstick for the one
    // cleaned twice.
    const Position twice{ 100, 101, 7 };
    const Position once{ 101, 101, 7 };
    for (const Position& pos : { twice, once }) {
        g_map.addThing(item(GROUND), pos);
        g_map.addThing(item(SWORD), pos);
    }
    const TilePtr held = g_map.getTile(twice);
    {
        const Map::DescriptionScope scope;
        g_map.cleanTile(twice);
        g_map.cleanTile(twice);
        g_map.cleanTile(once);
        // Within the description the tile is still found, though its stack is empty. Code that
        // runs inside a description can therefore not take a found tile as a sign that something
        // lies on it.
        EXPECT_EQ(g_map.getTile(twice), held);
        EXPECT_TRUE(held->isEmpty());
    }
    EXPECT_EQ(g_map.getTile(twice), nullptr);
    EXPECT_EQ(g_map.getTile(once), nullptr);
    EXPECT_EQ(g_minimap.getTile(twice), g_minimap.getTile(once));

    // Now known to be empty: both squares become walls, batched or not.
    {
        const Map::DescriptionScope scope;
        // The first description left this square known and empty. Cleaning that state again turns
        // it into a wall on the minimap, and the repeat within the same description must not move
        // it on any further.
        g_map.cleanTile(twice);
        g_map.cleanTile(twice);
    }
    // Outside a description the cleaning takes effect at once, which gives the result that the
    // batched square has to match.
    g_map.cleanTile(once);
    const MinimapTile square = g_minimap.getTile(twice);
    EXPECT_EQ(square, g_minimap.getTile(once));
    EXPECT_TRUE(square.hasFlag(MinimapTileNotWalkable));
    EXPECT_TRUE(square.hasFlag(MinimapTileNotPathable));
}

// Cleaning and placing reuse the block they looked up last. Whatever came or went since, the
// next look-up must land on the square's own block: each row ends by cleaning `target`.
TEST_F(MapThings, BlockLookUpsFollowBlocksThatComeAndGo)
{
    const Position target{ 100, 101, 7 };
    const Position above{ 100, 101, 6 };
    // The same slot of another block on the same floor.
    const Position south{ 100, 101 + 1024, 7 };
    // Two things are placed so that stackSize gives 2 for a square left alone, which differs both
    // from a stack cut short and from the -1 of a square without a tile.
    const auto place = [](const Position& pos) {
        g_map.addThing(item(GROUND), pos);
        g_map.addThing(item(SWORD), pos);
    };
    // At (300, 300) none of the squares near CENTER is in range, so their blocks are dropped.
    // Coming back does not restore them: a block remembered from before the move no longer belongs
    // to the map.
    const auto awayAndBack = [] {
        g_map.setCentralPosition(Position(300, 300, 7));
        g_map.setCentralPosition(CENTER);
    };
    const auto stackSize = [](const Position& pos) {
        const TilePtr tile = g_map.getTile(pos);
        return tile ? tile->getThingCount() : -1;
    };
    // The function of each row brings the map into a state where the block looked up last is
    // missing, outdated or the wrong one. The loop below then cleans target and looks at what is
    // left.
    struct Row
    {
        const char* name;
        std::function<void()> before;
    };
    const std::vector<Row> rows{
        { "a block made after a look-up found none",
            [&] {
                // No block exists yet, so this look-up comes back empty-handed. If that answer
                // were remembered, the cleaning after place() would miss the new block and leave
                // the stack standing.
                g_map.cleanTile(target);
                place(target);
            } },
        { "a block dropped when the centre moved away, then made again",
            [&] {
                place(target);
                g_map.cleanTile(target);
                awayAndBack();
                place(target);
            } },
        { "every block dropped by cleaning the map, then made again",
            [&] {
                place(target);
                g_map.cleanTile(target);
                g_map.clean();
                place(target);
            } },
        { "the last look-up on the same square of the floor above",
            [&] {
                place(target);
                place(above);
                g_map.cleanTile(above);
                // Floors 6 and 7 share the same x and y here, so a remembered block told apart by
                // those alone would make the cleaning of the square above empty this one instead.
                EXPECT_EQ(stackSize(target), 2);
            } },
        { "the last look-up on the same slot of another block",
            [&] {
                place(target);
                place(south);
                g_map.cleanTile(south);
                EXPECT_EQ(stackSize(target), 2);
            } },
        { "a block dropped inside a description that emptied its tile",
            [&] {
                place(target);
                // The scope lives until the function returns, so the block goes away while the
                // description still holds the emptied tile. Ending the description must cope with
                // a tile that is no longer on the map.
                const Map::DescriptionScope scope;
                g_map.cleanTile(target);
                awayAndBack();
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty map with the centre back in place; otherwise blocks left
        // by one row would hide a stale look-up in the next.
        g_map.clean();
        g_map.setCentralPosition(CENTER);
        row.before();
        g_map.cleanTile(target);
        EXPECT_EQ(g_map.getTile(target), nullptr);
        // The other squares the row cleaned stay empty; a placed one not cleaned keeps its stack.
        EXPECT_EQ(g_map.getTile(above), nullptr);
        EXPECT_EQ(g_map.getTile(south), nullptr);
    }
}

// A description writes a tile's minimap square once it moves on to another tile. If the map lets
// go of that tile first, the square is still written at the end, from the tile as it was left.
TEST_F(MapThings, AWaitingMinimapSquareOutlivesTheMapLettingGoOfItsTile)
{
    const Position pos{ 100, 101, 7 };
    // This tile is never put on the map. It only yields the two minimap squares the rows expect,
    // one for an empty tile and one for a tile with ground.
    const TilePtr reference = std::make_shared<Tile>(pos);
    const MinimapTile empty = reference->getMinimapTile();
    reference->addThing(item(GROUND), -1);
    const MinimapTile ground = reference->getMinimapTile();
    // If the two looked the same, no row could tell whether the square was written before or after
    // the tile was emptied.
    ASSERT_NE(empty, ground);

    // Each row takes the tile away from the map in its own way while the minimap square of that
    // tile is still waiting to be written.
    struct Row
    {
        const char* name;
        std::function<void()> letGo;
        // Losing sight of a tile empties it; the other ways leave its stack.
        MinimapTile expected;
    };
    const std::vector<Row> rows{
        { "the centre moved away",
            [] {
                g_map.setCentralPosition(Position(300, 300, 7));
                g_map.setCentralPosition(CENTER);
            },
            empty },
        { "another tile made on its square", [&] { g_map.createTile(pos); }, ground },
        { "the map reset", [] { g_map.resetAll(); }, ground },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_map.clean();
        // The minimap is cleared as well as the map, since a square written by the row before
        // would otherwise pass for the result of this one.
        g_minimap.clean();
        {
            const Map::DescriptionScope scope;
            // This is the last thing added in the description, so no move to another tile writes
            // the square. It is still waiting when letGo runs, and only the end of the scope can
            // write it.
            g_map.addThing(item(GROUND), pos);
            row.letGo();
        }
        EXPECT_EQ(g_minimap.getTile(pos), row.expected);
    }
}

TEST_F(MapThings, CleaningATileOrLosingSightOfItDropsItsPlainTexts)
{
    const Position pos{ 100, 101, 7 };
    const Position elsewhere{ 101, 101, 7 };
    const StaticTextPtr plain = textOfMode(0);
    const StaticTextPtr speech = textOfMode(1);
    const StaticTextPtr other = textOfMode(0);
    g_map.addStaticText(plain, pos);
    g_map.addStaticText(speech, pos);
    g_map.addStaticText(other, elsewhere);
    // Added texts are counted only after a poll, so the size is checked here to make sure that all
    // three were on the map before any of them is dropped.
    poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), 3u);

    g_map.cleanTile(pos);
    poll();
    EXPECT_THAT(g_map.getStaticTexts(), ElementsAre(speech, other));

    // The centre moves 100 squares away on both axes, which puts both squares out of range. The
    // remaining plain text goes with its square, though nobody cleaned it, while the speech
    // outlasts even that.
    g_map.setCentralPosition(Position(200, 200, 7));
    poll();
    EXPECT_THAT(g_map.getStaticTexts(), ElementsAre(speech));
}

// A description notes the squares it cleans as runs down a column and drops the plain texts on
// them at its end: runs that overlap, touch or lie in other columns and floors must drop exactly
// the texts of the squares cleaned, whichever way they were cleaned.
TEST_F(MapThings, ADescriptionDropsThePlainTextsOfExactlyTheSquaresItCleaned)
{
    struct Clean
    {
        Position first;
        int count;
        // One cleanTile per square instead of one cleanTiles for the run.
        bool squareBySquare;
    };
    // On column 100 of floor 7 the runs cover rows 10 to 20, 12 to 14, 5 to 11, 21, and 25 to 26.
    // Together that is 5 to 21 and 25 to 26, with a gap at 22 to 24 that must keep its texts.
    const std::vector<Clean> cleans{
        { { 100, 10, 7 }, 11, false },
        // Inside the run above, then starting before it and overlapping it.
        { { 100, 12, 7 }, 3, true },
        { { 100, 5, 7 }, 7, false },
        // Touching the first run's end, in the next column, on the floor above.
        { { 100, 21, 7 }, 1, true },
        { { 101, 15, 7 }, 1, false },
        { { 99, 16, 6 }, 2, false },
        { { 100, 25, 7 }, 2, true },
    };
    // Squares that lie in more than one run appear here more than once. That does no harm, as the
    // list only answers whether a square was cleaned.
    std::vector<Position> cleaned;
    for (const Clean& clean : cleans) {
        for (int i = 0; i < clean.count; ++i)
            cleaned.push_back(clean.first.translated(0, i));
    }
    const auto wasCleaned = [&](const Position& pos) { return std::find(cleaned.begin(), cleaned.end(), pos) != cleaned.end(); };

    std::vector<std::pair<Position, StaticTextPtr>> texts;
    // One plain text on each square of a grid that reaches past all the runs: 2 floors by 3
    // columns by 26 rows make 156 texts. The margin catches runs that reach a row or a column too
    // far.
    for (uint8_t z = 6; z <= 7; ++z) {
        for (int x = 99; x <= 101; ++x) {
            for (int y = 3; y <= 28; ++y) {
                const Position pos(x, y, z);
                texts.emplace_back(pos, textOfMode(0));
                g_map.addStaticText(texts.back().second, pos);
            }
        }
    }
    const StaticTextPtr speech = textOfMode(1);
    // Row 15 lies in the middle of the first run, so this text stays only because of its mode, not
    // because its square was spared.
    g_map.addStaticText(speech, Position(100, 15, 7));
    poll();
    ASSERT_EQ(g_map.getStaticTexts().size(), texts.size() + 1);

    {
        const Map::DescriptionScope scope;
        for (const Clean& clean : cleans) {
            if (!clean.squareBySquare) {
                g_map.cleanTiles(clean.first, clean.count);
                continue;
            }
            for (int i = 0; i < clean.count; ++i)
                g_map.cleanTile(clean.first.translated(0, i));
        }
        // Even with the queue worked off, nothing may be gone while the description is open: the
        // texts are dropped at its end, when all the runs are known.
        poll();
        EXPECT_EQ(g_map.getStaticTexts().size(), texts.size() + 1);
    }
    poll();

    const std::vector<StaticTextPtr>& left = g_map.getStaticTexts();
    EXPECT_NE(std::find(left.begin(), left.end(), speech), left.end());
    size_t dropped = 0;
    for (const auto& [pos, text] : texts) {
        const bool kept = std::find(left.begin(), left.end(), text) != left.end();
        // Checked in both directions: a text on a cleaned square must be gone, and one on any
        // other square of the grid must still be there.
        EXPECT_EQ(kept, !wasCleaned(pos)) << pos.toString();
        dropped += kept ? 0 : 1;
    }
    // Counted by hand, not taken from the list of runs: 11 for the first run, nothing new for rows
    // 12 to 14, 5 for rows 5 to 9, then 1, 1, 2 and 2, which makes 22.
    EXPECT_EQ(dropped, 11u + 5u + 1u + 1u + 2u + 2u);
}

// Cleaning a run of squares down a column at once must leave the tiles, the minimap and the
// texts that cleaning them one by one leaves: across a block's edge, where no block exists, where
// the run starts outside the map, and outside a description.
TEST_F(MapThings, CleaningAColumnAtOnceLeavesWhatCleaningItSquareBySquareLeaves)
{
    struct Run
    {
        Position first;
        int count;
    };
    // Blocks hold 32 rows: the first run crosses from one block into the next.
    const std::vector<Run> runs{
        { { 100, 90, 7 }, 12 },
        { { 100, 90, 6 }, 12 },
        { { 100, -2, 7 }, 5 },
    };
    // Called once for each way of cleaning, so both start from the same map, minimap and texts. It
    // clears what the other way left before it sets anything up.
    const auto build = [] {
        g_map.clean();
        g_minimap.clean();
        poll();
        for (const int y : { 91, 97, 100, 1 }) {
            g_map.addThing(item(GROUND), Position(100, y, 7));
            g_map.addThing(item(SWORD), Position(100, y, 7));
        }
        g_map.addThing(item(WALL), Position(100, 93, 7));
        // A square that keeps its tile: an effect plays on it.
        const EffectPtr effect = Effect::create();
        effect->setId(1);
        g_map.addThing(item(GROUND), Position(100, 98, 7));
        g_map.addThing(effect, Position(100, 98, 7));
        // Known empty: the clean-up makes it a wall on the minimap.
        g_map.addThing(item(GROUND), Position(100, 95, 7));
        // This first cleaning leaves the square known and empty. Only then does the cleaning under
        // test turn it into a wall, so both ways have to look at squares that no longer have a
        // tile.
        g_map.cleanTile(Position(100, 95, 7));
        // Rows 90, 95 and 101 are inside the runs on both floors, with 90 and 101 at their very
        // ends. Rows 89 and 102 lie just outside and must keep their texts.
        for (const int y : { 89, 90, 95, 101, 102 }) {
            g_map.addStaticText(textOfMode(0), Position(100, y, 7));
            g_map.addStaticText(textOfMode(0), Position(100, y, 6));
        }
        g_map.addStaticText(textOfMode(0), Position(100, 0, 7));
        poll();
    };
    // What can be observed about one square. A count of -1 tells a square without a tile from one
    // whose tile has an empty stack.
    struct Square
    {
        bool tile;
        int things;
        bool effects;
        MinimapTile minimap;
        bool operator==(const Square&) const = default;
    };
    const auto snapshot = [] {
        std::vector<Square> squares;
        for (uint8_t z = 6; z <= 7; ++z) {
            // Rows -3 to 104 take in all the runs with a margin, including the rows outside the
            // map where no tile may turn up.
            for (int y = -3; y <= 104; ++y) {
                const Position pos(100, y, z);
                const TilePtr tile = g_map.getTile(pos);
                // The minimap is asked only for squares on the map; rows below 0 get a default
                // square in both snapshots and so compare equal.
                squares.push_back({ tile != nullptr, tile ? tile->getThingCount() : -1, tile && tile->hasEffects(),
                    pos.isValid(15) ? g_minimap.getTile(pos) : MinimapTile() });
            }
        }
        // Each build makes new text objects, so pointers could not be compared between the two
        // ways. Positions can, and their order shows that the remaining texts keep their sequence.
        std::vector<Position> texts;
        for (const StaticTextPtr& text : g_map.getStaticTexts())
            texts.push_back(text->getPosition());
        return std::make_pair(squares, texts);
    };

    for (const bool inDescription : { true, false }) {
        SCOPED_TRACE(inDescription ? "in a description" : "outside a description");
        build();
        {
            // An optional makes the scope depend on the loop: left empty there is no description
            // and each cleaning acts at once, filled it ends with the surrounding braces, before
            // poll() and the snapshot.
            std::optional<Map::DescriptionScope> scope;
            if (inDescription)
                scope.emplace();
            for (const Run& run : runs) {
                for (int i = 0; i < run.count; ++i)
                    g_map.cleanTile(run.first.translated(0, i));
            }
        }
        poll();
        const auto expected = snapshot();

        build();
        {
            std::optional<Map::DescriptionScope> scope;
            if (inDescription)
                scope.emplace();
            for (const Run& run : runs)
                g_map.cleanTiles(run.first, run.count);
        }
        poll();
        const auto actual = snapshot();
        // The comparison alone would also pass if both ways went wrong alike, so the checks
        // further down pin some of the squares to fixed results.
        EXPECT_TRUE(actual.first == expected.first);
        EXPECT_EQ(actual.second, expected.second);

        // What both ways leave: the effect's square keeps its tile, the others in the runs are gone.
        ASSERT_NE(g_map.getTile(Position(100, 98, 7)), nullptr);
        EXPECT_TRUE(g_map.getTile(Position(100, 98, 7))->hasEffects());
        for (const int y : { 91, 93, 97, 100, 1 })
            EXPECT_EQ(g_map.getTile(Position(100, y, 7)), nullptr) << y;
        EXPECT_TRUE(g_minimap.getTile(Position(100, 95, 7)).hasFlag(MinimapTileNotWalkable));
        // Of the ten texts on rows 89 to 102 the runs drop rows 90, 95 and 101 on two floors,
        // which leaves rows 89 and 102 on each: 4. The text on row 0 goes with the run that starts
        // outside the map.
        EXPECT_EQ(actual.second.size(), 4u);
    }
}

// A description puts a square's items on its stack in a row. The square must end as cleaning it
// and adding the items one by one leaves it: stack, positions, patterns, marks, flags,
// elevation, selection, minimap square and the log lines of refused items.
TEST_F(MapThings, ItemsPlacedInARowLeaveTheSquareAsAddingThemOneByOne)
{
    using namespace tiletest;
    const Position pos{ 101, 102, 7 };
    // A row holds what lies on the square beforehand, how the square is selected if at all, and
    // the items that the description then puts there. With walker set, a creature is also walking
    // over the square. Rows with a selection or a walker need something in before, since both are
    // applied to an existing tile.
    struct Row
    {
        const char* name;
        std::vector<uint16_t> before;
        std::optional<TileSelectType> selected;
        std::vector<uint16_t> items;
        bool walker{ false };
    };
    // Kinds of item the set lacks, for the selection's three picks.
    constexpr uint16_t BOTTOM = 104, LOOKLESS_BOTTOM = 105, TOP = 106, LENS_TOP = 109, LOOKLESS = 111;
    // Turns the flags into one bit each, so flag number n becomes 1 << n, and sets them on the
    // item type. The cast to 64 bits comes before the shift because a flag number may be too large
    // for an int.
    const auto give = [](uint16_t id, std::initializer_list<ThingFlag> flags) {
        uint64_t bits = 0;
        for (const ThingFlag flag : flags)
            bits |= uint64_t{ 1 } << flag;
        ThingTypeTestAccess::setFlags(*g_things.getThingType(id, ThingCategoryItem), bits);
    };
    give(BOTTOM, { ThingFlagOnBottom });
    give(LOOKLESS_BOTTOM, { ThingFlagOnBottom, ThingFlagLook });
    give(TOP, { ThingFlagOnTop });
    give(LENS_TOP, { ThingFlagOnTop, ThingFlagLensHelp });
    give(LOOKLESS, { ThingFlagLook });
    const std::vector<Row> rows{
        { "a square without a tile", {}, {}, { GROUND, WALL, COINS, SWORD } },
        { "a square whose things give way", { GROUND, TORCH, SWORD }, {}, { 101, TABLE, TABLE, COINS, ROOF } },
        { "a selected square", { GROUND, SWORD }, TileSelectFiltered, { GROUND, STAIRS, SHIELD, APPLE } },
        { "a square selected without filter", { GROUND, SWORD }, TileSelectNoFilter, { GROUND, POTION, ROOF } },
        { "a large thing over the square", { GROUND }, {}, { GROUND, TREE, SIGN, BAG } },
        { "more items than a square holds", {}, {},
            { GROUND, WALL, COINS, SWORD, TABLE, APPLE, SHIELD, BAG, SIGN, POTION, TORCH, STAIRS } },
        { "a common item one cannot look at below one that can", { GROUND, SWORD }, TileSelectFiltered,
            { GROUND, LOOKLESS, BOTTOM, COINS, LOOKLESS } },
        { "bottom items, the highest one cannot be looked at", { GROUND, SWORD }, TileSelectFiltered,
            { GROUND, BOTTOM, LOOKLESS_BOTTOM, TOP } },
        { "items on top", { GROUND, SWORD }, TileSelectFiltered, { GROUND, TOP, LENS_TOP, LENS_TOP, TOP } },
        { "items on top above one that is not", { GROUND, SWORD }, TileSelectFiltered,
            { GROUND, LENS_TOP, LOOKLESS_BOTTOM, TOP } },
        { "a walker over the square", { GROUND, SWORD }, TileSelectFiltered, { GROUND, COINS }, true },
    };
    // Everything about one thing that depends on where and how it was placed. Equality of these
    // records stands for equality of the items, which are separate objects in the two runs.
    struct Placed
    {
        uint32_t id;
        int stackPos;
        Position position;
        uint8_t patternX, patternY, patternZ;
        uint64_t marked;
        bool operator==(const Placed&) const = default;
    };
    struct Square
    {
        std::vector<Placed> things;
        uint32_t flags{ 0 };
        uint8_t elevationCount{ 0 };
        uint8_t drawElevation{ 0 };
        int selectedIndex{ -1 };
        MinimapTile minimap;
        size_t refusals{ 0 };
        bool operator==(const Square&) const = default;
    };
    // Brings the square to the state before the description and returns its tile, or null where
    // the row puts nothing there first. The map, the minimap and the logged warnings are cleared,
    // so that nothing from the previous run counts in this one.
    const auto prepare = [&](const Row& row) {
        g_map.clean();
        g_minimap.clean();
        poll();
        warnings().clear();
        for (const uint16_t id : row.before)
            g_map.addThing(item(id), pos);
        if (row.walker)
            g_map.getTile(pos)->addWalkingCreature(std::make_shared<Creature>());
        if (row.selected)
            g_map.getTile(pos)->select(*row.selected);
        // The square before must be another one, or the minimap could not tell.
        g_map.addThing(item(GROUND), pos.translated(0, -1));
        return g_map.getTile(pos);
    };
    const auto snapshot = [&] {
        Square square;
        const TilePtr tile = g_map.getTile(pos);
        // A square without a tile gives a default record with no things. The comparison checks
        // that the expected stack is not empty, so two such records cannot pass as a match.
        if (!tile)
            return square;
        for (const ThingPtr& thing : tile->getThings())
            square.things.push_back({ thing->getId(), thing->getRawStackPos(), thing->getPosition(), thing->getPatternX(),
                thing->getPatternY(), thing->getPatternZ(), thing->getMarkedColor().rgba() });
        square.flags = tile->getFlags();
        square.elevationCount = tile->getElevationCount();
        square.drawElevation = tile->getDrawElevation();
        square.selectedIndex = tile->getSelectedIndex();
        square.minimap = g_minimap.getTile(pos);
        // Items that do not fit are reported in the log and not by a return value. The warnings
        // were cleared in prepare(), so the count belongs to this run alone.
        square.refusals = static_cast<size_t>(std::count_if(warnings().begin(), warnings().end(),
            [](const std::string& line) { return line.find("refused") != std::string::npos; }));
        return square;
    };

    const auto compare = [&](const Row& row) {
        SCOPED_TRACE(row.name);
        // The first run cleans the square and adds each item with its stack index, which gives the
        // expected result. The second places the same items as one run and has to end up the same.
        const TilePtr oneByOneTile = prepare(row);
        {
            const Map::DescriptionScope scope;
            g_map.cleanTile(pos);
            for (size_t i = 0; i < row.items.size(); ++i)
                g_map.addThing(item(row.items[i]), pos, static_cast<int16_t>(i));
            // The next square of the description writes this one's minimap square.
            g_map.cleanTile(pos.translated(0, 1));
        }
        poll();
        const Square expected = snapshot();
        ASSERT_FALSE(expected.things.empty());
        if (oneByOneTile) {
            // Where the square had a tile before, the description must fill that tile again. The
            // pointer held since prepare() shows whether it is still the same one.
            EXPECT_EQ(g_map.getTile(pos), oneByOneTile);
        }

        const TilePtr inARowTile = prepare(row);
        {
            const Map::DescriptionScope scope;
            // No cleanTile comes before this call, yet the things from before must be gone in the
            // end: starting a run also empties the square. It returns null where a run is not
            // possible, so callers have to check before they append.
            Tile* tile = g_map.beginItemRun(pos);
            ASSERT_NE(tile, nullptr);
            // Carries what the items appended so far have in common from one appendItem to the
            // next, and endItemRun needs it to finish the square. One such object therefore
            // belongs to one run on one tile and cannot be shared between squares.
            AppendedItems appended;
            for (const uint16_t id : row.items)
                tile->appendItem(item(id), appended);
            // The run has to be closed before the description moves on to another square, because
            // that move writes this tile's minimap square from the state it finds.
            g_map.endItemRun(*tile, appended);
            g_map.cleanTile(pos.translated(0, 1));
        }
        poll();
        const Square actual = snapshot();
        if (inARowTile) {
            EXPECT_EQ(g_map.getTile(pos), inARowTile);
        }
        EXPECT_TRUE(actual == expected);
        // The whole record has been compared already; these single checks show which part differs
        // when it fails.
        EXPECT_EQ(actual.things, expected.things);
        EXPECT_EQ(actual.flags, expected.flags);
        EXPECT_EQ(actual.selectedIndex, expected.selectedIndex);
        EXPECT_EQ(actual.refusals, expected.refusals);
    };
    for (const Row& row : rows)
        compare(row);

    // What a type does to a square is kept per type: a type changed since its items went in a row
    // is asked anew.
    give(SWORD, { ThingFlagOnTop, ThingFlagLensHelp, ThingFlagElevation });
    // Swords went in a row several times above with their former flags. With the new ones they
    // belong on top and raise the square, so anything remembered from before would give another
    // stack, elevation or selection than adding them one by one.
    compare({ "a type changed since it went in a row", { GROUND, SWORD }, TileSelectFiltered, { GROUND, SWORD, SWORD } });
}

// Where a script may watch the square or the map gives no tile, the items go one by one and the
// square is left for cleanTile.
TEST_F(MapThings, ItemsGoOneByOneWhereARowCannotStandForThem)
{
    const Position pos{ 101, 102, 7 };
    g_map.addThing(item(GROUND), pos);
    // A run depends on the work that a description puts off until its end, so without one there is
    // no tile to append to.
    EXPECT_EQ(g_map.beginItemRun(pos), nullptr) << "outside a description";
    {
        const Map::DescriptionScope scope;
        EXPECT_EQ(g_map.beginItemRun(Position(100, 100, 16)), nullptr) << "below the last floor";
        const auto widget = std::make_shared<UIWidget>();
        AttachableObject::attachWidget(g_map.getTile(pos), widget);
        EXPECT_EQ(g_map.beginItemRun(pos), nullptr) << "a widget on the square";
        // A refused run must not have started to empty the square: the ground is still there, and
        // the caller can go on with cleanTile and addThing.
        EXPECT_EQ(g_map.getTile(pos)->getThingCount(), 1);
    }
    // The widget goes first, so that the refusal below can only come from the tile events.
    g_map.getTile(pos)->clearAttachedWidgets();
    g_game.enableTileThingLuaCallback(true);
    {
        const Map::DescriptionScope scope;
        EXPECT_EQ(g_map.beginItemRun(pos), nullptr) << "tile events on";
    }
    // The switch belongs to the global g_game and would otherwise carry over into later tests,
    // where every run would be refused.
    g_game.enableTileThingLuaCallback(false);
    EXPECT_EQ(g_map.getTile(pos)->getThingCount(), 1);
}

TEST_F(MapThings, FindItemsByIdStopsAtTheMaximum)
{
    const std::vector<Position> positions{ { 100, 100, 7 }, { 101, 100, 7 }, { 102, 100, 6 } };
    for (const auto& pos : positions) {
        g_map.addThing(item(GROUND), pos);
        g_map.addThing(item(COINS), pos);
    }
    // A second match on one square counts but keeps the first entry.
    const ItemPtr second = item(COINS);
    g_map.addThing(second, positions[0]);

    // The limit ends the search early: with three squares that match, a maximum of 1 returns a
    // single entry.
    EXPECT_EQ(g_map.findItemsById(COINS, 1).size(), 1u);
    // Four coins lie on three squares. The result has one entry for each square, so the two coins
    // on the first square give 3 and not 4.
    EXPECT_EQ(g_map.findItemsById(COINS, 100).size(), 3u);
    EXPECT_EQ(g_map.findItemsById(SWORD, 100).size(), 0u);

    const auto found = g_map.findItemsById(COINS, 100);
    for (const auto& [pos, found_item] : found) {
        EXPECT_EQ(found_item->getId(), uint32_t(COINS));
        EXPECT_EQ(found_item->getPosition(), pos);
    }
}

TEST_F(MapThings, ColorizeItemsAndTheTopThingUnderACreature)
{
    const Position pos{ 100, 101, 7 };
    const ItemPtr ground = item(GROUND);
    const ItemPtr sword = item(SWORD);
    g_map.addThing(ground, pos);
    g_map.addThing(sword, pos);

    g_map.colorizeThing(sword, Color::red);
    EXPECT_EQ(sword->getColor().rgba(), Color::red.rgba());
    g_map.removeThingColor(sword);
    // Taking the colour away sets it to Color::alpha, the value that stands for no colour, and not
    // to white.
    EXPECT_EQ(sword->getColor().rgba(), Color::alpha.rgba());

    const CreaturePtr creature = creatureAt(5, pos);
    // The creature stands on the square, yet the top thing is still an item. Colouring a creature
    // is passed on to that item, and the assertion below also makes the later cast to Item valid.
    const ThingPtr top = g_map.getTile(pos)->getTopThing();
    ASSERT_TRUE(top && top->isItem());
    g_map.colorizeThing(creature, Color::blue);
    EXPECT_EQ(std::static_pointer_cast<Item>(top)->getColor().rgba(), Color::blue.rgba());

    // No tile under the creature: nothing to colour, nothing breaks.
    const auto lost = std::make_shared<Creature>();
    g_map.colorizeThing(lost, Color::green);
    g_map.colorizeThing(nullptr, Color::green);
}

using MapCreatures = MapFixture;

TEST_F(MapCreatures, KnownCreaturesById)
{
    const CreaturePtr first = creatureAt(7, Position(100, 100, 7));
    EXPECT_EQ(g_map.getCreatureById(7), first);
    EXPECT_EQ(g_map.getCreatureById(8), nullptr);

    // An id stands for one creature at a time: adding another under the same id replaces the known
    // one instead of being turned down.
    const auto replacement = std::make_shared<Creature>();
    replacement->setId(7);
    g_map.addCreature(replacement);
    EXPECT_EQ(g_map.getCreatureById(7), replacement);

    // Id 0 belongs to no known creature, so the call changes nothing and the creature with id 7 is
    // still counted.
    g_map.removeCreatureById(0);
    EXPECT_EQ(g_map.getKnownCreatures().size(), 1u);
    g_map.removeCreatureById(7);
    EXPECT_EQ(g_map.getCreatureById(7), nullptr);
    // Removing by id leaves the tile alone.
    EXPECT_TRUE(g_map.getTile(Position(100, 100, 7))->hasCreatures());

    // A forgotten entry lets its creature go at once and serves the next creature, under a new
    // id or over the creature known by the same id.
    const auto made = [](uint32_t id) {
        auto creature = std::make_shared<Creature>();
        creature->setId(id);
        return creature;
    };
    // A weak pointer sees when the creature is destroyed without keeping it alive. The inner block
    // gives up the test's own pointer, so that afterwards only the map holds the creature.
    std::weak_ptr<Creature> gone;
    {
        const auto forgotten = made(20);
        gone = forgotten;
        g_map.addCreature(forgotten);
    }
    Map::KnownCreatureEntry spare = g_map.releaseCreatureById(20);
    ASSERT_TRUE(spare);
    // The entry itself is still held in spare, but its creature is already gone: a released entry
    // must not prolong the life of what it held.
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(g_map.getCreatureById(20), nullptr);
    const auto newcomer = made(21);
    g_map.addCreature(newcomer, std::move(spare));
    EXPECT_EQ(g_map.getCreatureById(21), newcomer);

    const auto known = made(22);
    g_map.addCreature(known);
    // At this point 21 and 22 are known, so the count is 2. Releasing 21 and adding the new
    // creature over 22 leaves a single entry, which is count - 1.
    const size_t count = g_map.getKnownCreatures().size();
    const auto again = made(22);
    g_map.addCreature(again, g_map.releaseCreatureById(21));
    EXPECT_EQ(g_map.getCreatureById(22), again);
    EXPECT_EQ(g_map.getCreatureById(21), nullptr);
    EXPECT_EQ(g_map.getKnownCreatures().size(), count - 1);
    // Releasing id 0 or an id that is no longer known gives an entry that tests as false, and
    // nothing is removed.
    EXPECT_FALSE(g_map.releaseCreatureById(0));
    EXPECT_FALSE(g_map.releaseCreatureById(21));
}

TEST_F(MapCreatures, SpectatorsInRange)
{
    creatureAt(1, Position(100, 100, 7));
    creatureAt(2, Position(103, 100, 7));
    creatureAt(3, Position(100, 102, 7));
    // Creatures 4 and 5 stand on the two corners of the aware range, x 92 to 109 and y 94 to 107.
    // Creature 7 at x 110 is one square beyond it and is found only by wider ranges.
    creatureAt(4, Position(92, 94, 7));
    creatureAt(5, Position(109, 107, 7));
    creatureAt(6, Position(100, 100, 6));
    creatureAt(7, Position(110, 100, 7));

    struct Case
    {
        const char* name;
        std::vector<CreaturePtr> found;
        std::vector<uint32_t> expected;
    };
    // The order is part of the expectation: upper floors first, then rows from north to south,
    // then west to east within a row. Hence 4 on row 94 comes before 1 and 2 on row 100, then 3 on
    // row 102 and 5 on row 107, with 6 ahead of them all when every floor is searched.
    const Case cases[] = {
        { "aware range, one floor", g_map.getSpectators(CENTER, false), { 4, 1, 2, 3, 5 } },
        { "aware range, all floors", g_map.getSpectators(CENTER, true), { 6, 4, 1, 2, 3, 5 } },
        { "3 by 2", g_map.getSpectatorsInRange(CENTER, false, 3, 2), { 1, 2, 3 } },
        { "2 by 2", g_map.getSpectatorsInRange(CENTER, false, 2, 2), { 1, 3 } },
        { "right side only", g_map.getSpectatorsInRangeEx(CENTER, false, 0, 10, 0, 0), { 1, 2, 7 } },
        { "negative range", g_map.getSpectatorsInRange(CENTER, false, -1, -1), {} },
        { "huge range", g_map.getSpectatorsInRange(CENTER, false, 200, 200), { 4, 1, 2, 7, 3, 5 } },
        { "near the map's corner", g_map.getSpectatorsInRange(Position(0, 0, 7), false, 5, 5), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(c.found), c.expected);
    }
}

TEST_F(MapCreatures, ACreatureOnTwoTilesIsListedOnce)
{
    const CreaturePtr twice = creatureAt(9, Position(100, 100, 7));
    // Added to the second tile directly and not through the map, so the first tile does not let go
    // of the creature and both list it.
    g_map.getOrCreateTile(Position(101, 100, 7))->addThing(twice, -1);
    creatureAt(10, Position(101, 100, 7));
    EXPECT_EQ(ids(g_map.getSpectatorsInRange(CENTER, false, 1, 1)), (std::vector<uint32_t>{ 9, 10 }));
}

TEST_F(MapCreatures, SpectatorsByPattern)
{
    creatureAt(1, Position(99, 99, 7));
    creatureAt(2, Position(101, 101, 7));
    creatureAt(3, Position(102, 100, 7));
    creatureAt(4, Position(100, 100, 7));
    creatureAt(5, Position(100, 99, 7));

    struct Case
    {
        const char* pattern;
        Lmc::Direction direction;
        std::vector<uint32_t> expected;
    };
    // The pattern is laid with its middle cell on the centre and read row by row. Three rows of
    // three cover x 99 to 101 and y 99 to 101, so creature 3 at x 102 stays outside. A letter
    // counts only when it matches the direction given, in upper or lower case: with north the n
    // cell picks 5, with south the s cell in the middle picks 4.
    const Case cases[] = {
        { "+++\n+++\n+++", Lmc::North, { 1, 5, 4, 2 } },
        { "111\n101\n111", Lmc::North, { 1, 5, 2 } },
        { "N", Lmc::North, { 4 } },
        { "N", Lmc::South, {} },
        { "-n-\nwse\n---", Lmc::North, { 5 } },
        { "-n-\nwse\n---", Lmc::South, { 4 } },
        // A break after one cell does not end the row: one row of five.
        { "+\n++++", Lmc::North, { 4, 3 } },
        { "+++++", Lmc::North, { 4, 3 } },
        // Any other character ends a row of two or more cells.
        { "+++|+++|+++", Lmc::North, { 1, 5, 4, 2 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(ids(g_map.getSpectatorsByPattern(CENTER, c.pattern, c.direction)), c.expected);
    }
    // Unusual but accepted patterns must not log an error, even those that find nobody.
    EXPECT_THAT(patternErrors(), IsEmpty());
}

TEST_F(MapCreatures, BadPatternsLogAndFindNobody)
{
    // Someone stands on the centre, which a well-formed pattern of these marks would cover, so an
    // empty result comes from the refusal and not from an empty map.
    creatureAt(1, Position(100, 100, 7));
    struct Case
    {
        const char* pattern;
        const char* error;
    };
    // Two kinds of refusal: rows of differing width name the pattern itself, while an even width
    // or height names the sizes. Zero counts as even, which is why the empty pattern ends up in
    // the second group.
    const Case cases[] = {
        { "++\n++", "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 2 width: 2)" },
        { "+++\n++", "Invalid pattern for getSpectatorsByPattern: +++\n++" },
        { "+++\n+++++\n+++", "Invalid pattern for getSpectatorsByPattern: +++\n+++++\n+++" },
        { "", "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 0 width: 0)" },
        { "+++\n+++", "Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: 2 width: 3)" },
        // The second break ends a row of two, the last row has one cell.
        { "+\n+\n+", "Invalid pattern for getSpectatorsByPattern: +\n+\n+" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        // The log is emptied for each case, since exactly one message is expected and those of
        // earlier cases would add up.
        errors().clear();
        EXPECT_THAT(g_map.getSpectatorsByPattern(CENTER, c.pattern, Lmc::North), IsEmpty());
        EXPECT_THAT(patternErrors(), ElementsAre(c.error));
    }
}

using MapAwareness = MapFixture;

TEST_F(MapAwareness, DefaultRangeAroundTheCentre)
{
    EXPECT_EQ(g_map.getAwareRange(), (AwarenessRange{ 8, 6, 9, 7 }));
    // Counted from (100, 100), the range gives x from 100 - 8 = 92 to 100 + 9 = 109 and y from 100
    // - 6 = 94 to 100 + 7 = 107. The bounds themselves are inside, and the last four cases lie one
    // square beyond each of them.
    const struct
    {
        Position pos;
        bool aware;
    } cases[] = {
        { { 92, 94, 7 }, true },
        { { 109, 107, 7 }, true },
        { { 100, 100, 7 }, true },
        { { 91, 100, 7 }, false },
        { { 100, 108, 7 }, false },
        { { 110, 100, 7 }, false },
        { { 100, 93, 7 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pos.toString());
        EXPECT_EQ(g_map.isAwareOfPosition(c.pos), c.aware);
    }
}

TEST_F(MapAwareness, AwareFloorsFollowTheCentresFloor)
{
    const struct
    {
        uint8_t centerZ;
        uint8_t first;
        // From a centre on floors 0 to 7 all of these floors are in range and none below. From 8
        // on it is two floors either way, cut off at 15: 10 gives 8 to 12, 14 gives 12 to 15.
        uint8_t last;
    } cases[] = { { 0, 0, 7 }, { 7, 0, 7 }, { 8, 6, 10 }, { 10, 8, 12 }, { 14, 12, 15 }, { 15, 13, 15 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.centerZ));
        g_map.setCentralPosition(Position(100, 100, c.centerZ));
        EXPECT_EQ(g_map.getFirstAwareFloor(), c.first);
        EXPECT_EQ(g_map.getLastAwareFloor(), c.last);
        for (int z = 0; z <= 15; ++z) {
            // The square that lies diagonally above or below the centre on floor z.
            const int shift = c.centerZ - z;
            const Position pos{ 100 + shift, 100 + shift, static_cast<uint8_t>(z) };
            EXPECT_EQ(g_map.isAwareOfPosition(pos), z >= c.first && z <= c.last) << "floor " << z;
        }
    }
}

TEST_F(MapAwareness, DiagonalShiftOntoTheCentresFloor)
{
    const AwarenessRange own = g_map.getAwareRange();
    // A range of a single square, so the answer is true only when the shift lands exactly on the
    // centre.
    const AwarenessRange point{ 0, 0, 0, 0 };
    const AwarenessRange wider{ 8, 6, 9, 8 };
    const struct
    {
        Position center;
        Position pos;
        AwarenessRange range;
        bool aware;
    } cases[] = {
        { { 100, 100, 8 }, { 99, 99, 9 }, point, true },
        { { 100, 100, 8 }, { 101, 101, 7 }, point, true },
        { { 100, 100, 8 }, { 100, 100, 9 }, point, false },
        { { 100, 100, 8 }, { 0, 5, 6 }, own, false },
        { { 100, 100, 7 }, { 99, 99, 8 }, own, false },
        { { 100, 100, 7 }, { 99, 99, 8 }, wider, true },
        { { 100, 100, 7 }, { 99, 99, 8 }, point, true },
        { { 100, 100, 7 }, { 0, 0, 6 }, wider, false },
        { { 65534, 65534, 8 }, { 65534, 65534, 15 }, point, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.center.toString() + " / " + c.pos.toString());
        g_map.setCentralPosition(c.center);
        EXPECT_EQ(g_map.isInAwareness(c.pos, c.range), c.aware);
    }
}

TEST_F(MapAwareness, MovingTheCentreDropsWhatLeftTheRange)
{
    const Position near{ 105, 100, 7 };
    const Position far{ 140, 100, 7 };
    g_map.addThing(item(GROUND), near);
    const CreaturePtr nearCreature = creatureAt(1, near);
    const CreaturePtr edgeCreature = creatureAt(2, Position(108, 100, 7));
    g_map.addThing(item(GROUND), Position(108, 100, 7));

    // A step east keeps both squares; a long move drops them.
    g_map.setCentralPosition(Position(101, 100, 7));
    poll();
    EXPECT_NE(g_map.getTile(near), nullptr);
    EXPECT_TRUE(g_map.getTile(Position(108, 100, 7))->hasCreatures());

    g_map.setCentralPosition(far);
    poll();
    EXPECT_EQ(g_map.getTile(near), nullptr);
    EXPECT_EQ(g_map.getTile(Position(108, 100, 7)), nullptr);
    EXPECT_THAT(g_map.getTiles(-1), IsEmpty());
    // Creatures stay known after they leave their tiles.
    EXPECT_EQ(g_map.getCreatureById(1), nearCreature);
    EXPECT_EQ(g_map.getCreatureById(2), edgeCreature);
    // The creature is still alive and known, but it must not point to a tile that the map has
    // dropped.
    EXPECT_EQ(nearCreature->getTile(), nullptr);
}

TEST_F(MapAwareness, BlocksLiveWhileOneOfTheirTilesIsAware)
{
    // 112 and 128 lie in neighbouring blocks (x 96..127 and 128..159).
    g_map.setCentralPosition(Position(120, 100, 7));
    g_map.addThing(item(GROUND), Position(112, 100, 7));
    g_map.addThing(item(GROUND), Position(128, 100, 7));

    // From x 104 the range ends at 113. The square at 112 is still inside and keeps its block,
    // while the block that starts at 128 has none left in range and goes as a whole.
    g_map.setCentralPosition(Position(104, 100, 7));
    EXPECT_NE(g_map.getTile(Position(112, 100, 7)), nullptr);
    EXPECT_EQ(g_map.getTile(Position(128, 100, 7)), nullptr);
    EXPECT_EQ(g_map.getTiles(7).size(), 1u);
}

TEST_F(MapAwareness, FeaturesThatKeepOrWidenTheTiles)
{
    const Position pos{ 130, 100, 7 };
    // From x 125 the range reaches to 134 and the square at 130 is in it. From x 100 it ends at
    // 109, so afterwards only a feature can keep the tile.
    g_map.setCentralPosition(Position(125, 100, 7));

    // 72 keeps every tile.
    g_game.enableFeature(72);
    g_map.addThing(item(GROUND), pos);
    g_map.setCentralPosition(Position(100, 100, 7));
    EXPECT_NE(g_map.getTile(pos), nullptr);
    g_game.disableFeature(72);

    // 125 keeps four times the range: 30 to the right is inside 36.
    g_game.enableFeature(125);
    // The centre does not move any more, so the clean-up is called by hand to apply the rule now
    // in force. Four times 9 to the right gives 36, which reaches to x 136.
    g_map.removeUnawareThings();
    EXPECT_NE(g_map.getTile(pos), nullptr);
    g_game.disableFeature(125);

    // With both features off the normal range applies again, and the same call now drops the tile
    // that it spared before.
    g_map.removeUnawareThings();
    EXPECT_EQ(g_map.getTile(pos), nullptr);
}

TEST_F(MapAwareness, CustomRangeAndReset)
{
    g_map.setAwareRange(AwarenessRange{ 1, 1, 1, 1 });
    // Two squares to the right of the centre: outside a range of 1, but inside the default range
    // of 9 that the reset brings back.
    EXPECT_FALSE(g_map.isAwareOfPosition(Position(102, 100, 7)));
    g_map.resetAwareRange();
    EXPECT_EQ(g_map.getAwareRange(), (AwarenessRange{ 8, 6, 9, 7 }));
    EXPECT_TRUE(g_map.isAwareOfPosition(Position(102, 100, 7)));
}

TEST_F(MapAwareness, ThePlayerFollowsACentreItWasNotPlacedAt)
{
    const auto player = std::make_shared<LocalPlayer>();
    player->setId(50);
    g_game.setLocalPlayer(player);

    // On its tile the player keeps its place even when the centre moves on.
    g_map.addThing(player, CENTER);
    g_map.setCentralPosition(Position(101, 100, 7));
    poll();
    EXPECT_EQ(player->getPosition(), CENTER);

    // Nowhere on the map: a player that has left the world stays where it was, one that is in
    // it is put on the centre.
    ASSERT_TRUE(g_map.removeThing(player));
    // Set by hand to a place that is neither the old nor the new centre, so that it shows whether
    // the move of the centre touched the player.
    player->setPosition(Position(105, 100, 7));
    player->setRemoved(true);
    g_map.setCentralPosition(Position(102, 100, 7));
    poll();
    EXPECT_EQ(player->getPosition(), Position(105, 100, 7));

    // Only this flag differs from the step before. A player in the world but on no tile takes over
    // the position of the centre.
    player->setRemoved(false);
    g_map.setCentralPosition(Position(103, 100, 7));
    poll();
    EXPECT_EQ(player->getPosition(), Position(103, 100, 7));

    // Without a local player there is nothing to check.
    g_game.setLocalPlayer(nullptr);
    g_map.setCentralPosition(Position(104, 100, 7));
    poll();
    EXPECT_EQ(player->getPosition(), Position(103, 100, 7));
}

using MapSight = MapFixture;

TEST_F(MapSight, LineOfSightOnOneFloor)
{
    const Position from{ 100, 100, 7 };
    const Position to{ 103, 101, 7 };
    // The line climbs one row over three columns: at x 101 it is at 100.33 and passes row 100, at
    // x 102 it is at 100.67 and passes row 101. The target is on the list because a wall there
    // blocks the view too.
    const Position line[] = { { 101, 100, 7 }, { 102, 101, 7 }, { 103, 101, 7 } };
    EXPECT_TRUE(g_map.isSightClear(from, to));
    EXPECT_TRUE(g_map.isSightClear(from, from));

    for (const auto& wallPos : line) {
        SCOPED_TRACE(wallPos.toString());
        g_map.addThing(item(WALL), wallPos);
        EXPECT_FALSE(g_map.isSightClear(from, to));
        // One wall at a time: unless it is taken away, the next square would be blocked by the
        // previous wall whatever its own effect.
        g_map.cleanTile(wallPos);
        EXPECT_TRUE(g_map.isSightClear(from, to));
    }

    // Squares beside the line do not matter, nor does the start.
    for (const Position& beside : { Position(101, 101, 7), Position(102, 100, 7), from }) {
        g_map.addThing(item(WALL), beside);
        EXPECT_TRUE(g_map.isSightClear(from, to)) << beside.toString();
        g_map.cleanTile(beside);
    }
}

TEST_F(MapSight, FloorsAboveTheTarget)
{
    const Position low{ 100, 100, 7 };
    const Position high{ 100, 100, 6 };
    EXPECT_TRUE(g_map.isSightClear(low, high));
    // A tile that exists but has nothing on it does not block the view between floors. Any change
    // that leaves empty tiles behind therefore does not alter what can be seen.
    g_map.createTile(high);
    EXPECT_TRUE(g_map.isSightClear(low, high));
    // A sword is no wall, yet one thing on the upper tile is enough to cut the view between the
    // two floors, and it does so in both directions.
    g_map.addThing(item(SWORD), high);
    EXPECT_FALSE(g_map.isSightClear(low, high));
    EXPECT_FALSE(g_map.isSightClear(high, low));
}

using MapViews = MapFixture;

TEST_F(MapViews, ResetDropsCreaturesMissilesAndTilesAndStopsFollowing)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    const CreaturePtr creature = creatureAt(3, Position(100, 100, 7));
    view->followCreature(creature);
    const MissilePtr missile = Missile::create();
    missile->setId(1);
    g_map.addThing(missile, Position(100, 100, 7));
    g_map.addThing(item(GROUND), Position(101, 100, 7));

    g_map.resetAll();
    EXPECT_FALSE(view->isFollowingCreature());
    // When the creature is let go, the camera stays where it was last seen instead of jumping
    // elsewhere.
    EXPECT_EQ(view->getCameraPosition(), Position(100, 100, 7));
    EXPECT_THAT(g_map.getKnownCreatures(), IsEmpty());
    EXPECT_EQ(creature->getTile(), nullptr);
    EXPECT_THAT(g_map.getFloorMissiles(7), IsEmpty());
    EXPECT_THAT(g_map.getTiles(-1), IsEmpty());
    // The centre stays.
    EXPECT_EQ(g_map.getCentralPosition(), CENTER);
    g_map.removeMapView(view);
}

TEST_F(MapViews, CameraMoveGivesTheFollowedCreaturesViewport)
{
    const auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    const AwarenessRange standing{ 1, 1, 1, 1 };
    // InvalidDirection holds the viewport for a creature that is not walking. The one for east has
    // other numbers, so picking the wrong entry would be noticed.
    view->setViewPort(Lmc::InvalidDirection, standing);
    view->setViewPort(Lmc::East, AwarenessRange{ 2, 1, 3, 1 });

    view->clearMarks();
    g_map.onCameraMove();
    EXPECT_TRUE(view->hasCameraMoved());
    // Without a creature to follow the viewport is the aware range with one more square on each
    // side: 8, 6, 9, 7 become 9, 7, 10, 8.
    EXPECT_EQ(view->getViewPort(), (AwarenessRange{ 9, 7, 10, 8 }));

    view->followCreature(creatureAt(3, Position(100, 100, 7)));
    g_map.onCameraMove();
    EXPECT_EQ(view->getViewPort(), standing);
    g_map.removeMapView(view);
}

TEST_F(MapViews, ShiftChangesClearTheHighlight)
{
    const auto view = std::make_shared<MapView>();
    const TilePtr tile = g_map.createTile(Position(100, 100, 7));
    view->setHighlightedTile(tile);
    // Shift was not held before, so this is no change and the highlight stays. Only the switch to
    // held clears it, and the repeated call with true further down leaves a newly set highlight
    // alone.
    view->onShiftChange(false);
    EXPECT_EQ(view->getHighlightedTile(), tile);
    view->onShiftChange(true);
    EXPECT_EQ(view->getHighlightedTile(), nullptr);
    view->setHighlightedTile(tile);
    view->onShiftChange(true);
    EXPECT_EQ(view->getHighlightedTile(), tile);
}

TEST_F(MapViews, AttachedWidgetsAreDestroyedWhenTheyLeaveTheMap)
{
    const TilePtr owner = g_map.createTile(Position(100, 100, 7));
    const auto kept = std::make_shared<UIWidget>();
    const auto dropped = std::make_shared<UIWidget>();
    g_map.registerAttachedWidget(kept, owner);
    g_map.registerAttachedWidget(dropped, owner);
    EXPECT_TRUE(g_map.hasAttachedWidget(kept));

    // Unregistering also destroys the widget, so callers must not go on using it afterwards. A
    // second call, or one with null, finds nothing and returns false.
    EXPECT_TRUE(g_map.unregisterAttachedWidget(dropped));
    EXPECT_TRUE(dropped->isDestroyed());
    EXPECT_FALSE(g_map.hasAttachedWidget(dropped));
    EXPECT_FALSE(g_map.unregisterAttachedWidget(dropped));
    EXPECT_FALSE(g_map.unregisterAttachedWidget(nullptr));

    // Widgets still registered at a reset share the fate of the tiles: they are destroyed and
    // forgotten, although the test itself still holds pointers to both.
    g_map.resetAll();
    EXPECT_TRUE(kept->isDestroyed());
    EXPECT_FALSE(g_map.hasAttachedWidget(kept));
}

}
