/*
 * Tests the looping sounds that items around the player give off, and how item counts, distance,
 * channel state and movement change them. Tests write tiles into the fixture's map and report them
 * with place(); the reports take effect at the next pollSounds(), so the tests poll before they
 * look at the loops through ambient() and sourceOf(). walk() differs: a single step is followed at
 * once, while a jump marks a reset that the next poll carries out. The catalogue loaded in SetUp()
 * ties items to streams and item counts to sounds, and the expected counts rest on it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/sound/itemambient.h"
#include "soundgamefixture.h"

namespace {

using namespace soundtest;
using ::testing::IsEmpty;

constexpr uint32_t FIRE = 3000;     // stream 10: one or two fires sound A, three or more sound B
constexpr uint32_t FOUNTAIN = 4000; // stream 20: two entries of count 1, the later (B) wins
constexpr uint32_t ROCK = 5000;     // counted by nothing

// Item sounds around a player at (100, 100, 7); sounds 1 (A) and 2 (B) are real files.
class ItemAmbientTest : public SoundGameFixture
{
protected:
    void SetUp() override
    {
        SoundGameFixture::SetUp();
        player = Position(100, 100, 7);
        writeSound("a.ogg");
        writeSound("b.ogg");
        pb::Sounds bank;
        addSound(bank, 1, "a.ogg");
        addSound(bank, 2, "b.ogg");
        // Each pair is a least count and the sound it brings: 1 or 2 fires give sound 1, and from
        // 3 on it is sound 2.
        addStream(bank, 10, { FIRE }, { { 1, 1 }, { 3, 2 } });
        addStream(bank, 20, { FOUNTAIN }, { { 1, 1 }, { 1, 2 } });
        addStream(bank, 30, { ROCK + 1 }, { { 1, 99 } }); // a looping sound without a file
        ASSERT_TRUE(loadCatalogue({ { "bank.dat", bank } }));
    }

    // The map reports a tile whose things changed.
    void place(const Position& position, std::vector<uint32_t> items)
    {
        // The report carries just the position, so the new contents have to be in the map before
        // the poll that reads them.
        tiles[position] = std::move(items);
        g_gameSounds.insertItemAmbient(position);
    }

    void walk(const Position& to)
    {
        // Needs a player that has a position. The old one is copied before it is overwritten, as
        // the move report takes both ends.
        const Position from = *player;
        player = to;
        g_gameSounds.onLocalPlayerMove(from, to);
    }

    static const ItemAmbient& ambient() { return g_gameSounds.getItemAmbient(); }

    // Null when the stream has no loop. The pointer leads into the container of sources, so ask
    // again after a poll or a move instead of keeping it; a copy of its source may be kept.
    static const ItemAmbient::AmbientSource* sourceOf(uint32_t stream)
    {
        const auto& sources = ambient().getSources();
        const auto it = sources.find(stream);
        return it != sources.end() ? &it->second : nullptr;
    }
};

TEST_F(ItemAmbientTest, TheCountOfItemsInRangeChoosesTheLoop)
{
    place({ 102, 100, 7 }, { FIRE, ROCK });
    place({ 103, 101, 7 }, { FOUNTAIN });
    // At about 7.07 tiles this is still in range, so stream 30 stays without a source because of
    // its sound and not because of the distance.
    place({ 105, 105, 7 }, { ROCK + 1 });
    pollSounds();
    ASSERT_TRUE(ambient().isActive());
    ASSERT_NE(sourceOf(10), nullptr);
    EXPECT_EQ(sourceOf(10)->soundId, 1u);
    ASSERT_NE(sourceOf(20), nullptr);
    EXPECT_EQ(sourceOf(20)->soundId, 2u);
    EXPECT_EQ(sourceOf(30), nullptr) << "a loop without a file is silent";
    const auto first = sourceOf(10)->source;
    EXPECT_TRUE(first->isLooping());
    EXPECT_TRUE(first->isRelative());
    EXPECT_EQ(first->getChannel(), 2);

    // 1 + 1 = 2 fires are below the 3 that sound B needs, so the running loop must be kept and not
    // restarted.
    place({ 101, 99, 7 }, { FIRE });
    pollSounds();
    EXPECT_EQ(ambient().getTotals().at(10).count, 2);
    EXPECT_EQ(sourceOf(10)->source, first);

    // 1 + 2 = 3 reaches the second entry: a new source with sound B takes over, and the old one
    // must stop or both would be heard.
    place({ 101, 99, 7 }, { FIRE, FIRE });
    pollSounds();
    EXPECT_EQ(ambient().getTotals().at(10).count, 3);
    EXPECT_EQ(sourceOf(10)->soundId, 2u);
    EXPECT_NE(sourceOf(10)->source, first);
    EXPECT_FALSE(first->isPlaying());

    // Taking the items away silences the stream.
    place({ 101, 99, 7 }, {});
    place({ 102, 100, 7 }, { ROCK });
    pollSounds();
    EXPECT_FALSE(ambient().getTotals().contains(10));
    EXPECT_EQ(sourceOf(10), nullptr);
    EXPECT_FALSE(ambient().getTiles().contains({ 101, 99, 7 }));
    EXPECT_FALSE(ambient().getTiles().contains({ 102, 100, 7 })) << "a tile without counted items is not kept";
}

TEST_F(ItemAmbientTest, TheNearestItemSetsGainAndSideAndFarOrOtherFloorItemsAreNotCounted)
{
    g_sounds.getChannel(2)->setGain(0.5f);
    struct Case
    {
        Position position;
        bool counted;
        float gain;
        int pan;
    };
    // The gain is 1 - distance / 8, but at least 0.1, times the channel's 0.5: 6 tiles give 0.25 *
    // 0.5 = 0.125. The pan is still 0 at 7 tiles east and becomes 1 at 8; at 9 tiles the item no
    // longer counts.
    const Case cases[] = {
        { { 106, 100, 7 }, true, 0.25f * 0.5f, 0 },
        { { 100, 106, 7 }, true, 0.25f * 0.5f, 0 },
        { { 107, 103, 7 }, true, 0.1f * 0.5f, 0 }, // 7.6 tiles: the floor of 0.1
        { { 108, 100, 7 }, true, 0.1f * 0.5f, 1 },
        { { 92, 100, 7 }, true, 0.1f * 0.5f, -1 },
        { { 109, 100, 7 }, false, 0, 0 },
        { { 100, 101, 6 }, false, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position.toString());
        tiles.clear();
        tiles[c.position] = { FIRE };
        // The tiles were swapped without a report, so a full reset is asked for; otherwise the
        // item of the previous case would still count.
        g_gameSounds.setPositionalResetPending(true);
        pollSounds();
        ASSERT_EQ(sourceOf(10) != nullptr, c.counted);
        if (!c.counted)
            continue;
        EXPECT_NEAR(sourceOf(10)->source->getGain(), c.gain, 1e-6);
        EXPECT_EQ(sourceOf(10)->source->getPosition(), Point(c.pan, 0));
        EXPECT_EQ(ambient().getTotals().at(10).nearestPosition, c.position);
    }

    // A muted channel keeps its loops silent rather than at full volume.
    g_sounds.getChannel(2)->setGain(0.0f);
    tiles.clear();
    tiles[{ 101, 100, 7 }] = { FIRE };
    g_gameSounds.setPositionalResetPending(true);
    pollSounds();
    ASSERT_NE(sourceOf(10), nullptr);
    // One tile away the distance alone would give 0.875; times the channel's 0 it is exactly 0,
    // while the source itself stays.
    EXPECT_EQ(sourceOf(10)->source->getGain(), 0.0f);
}

TEST_F(ItemAmbientTest, AStepKeepsTheLoopAndAJumpRebuilds)
{
    place({ 104, 100, 7 }, { FIRE });
    // Ten tiles away and so out of range at first, which is why the count starts at 1.
    place({ 90, 100, 7 }, { FIRE });
    pollSounds();
    waitForStreams();
    const auto loop = sourceOf(10)->source;
    ASSERT_TRUE(loop->isPlaying());
    EXPECT_NEAR(loop->getGain(), 0.5f, 1e-6);
    EXPECT_EQ(ambient().getTotals().at(10).count, 1);

    // No poll follows: the step itself has to bring the same source from 0.5 at 4 tiles to 1 - 3 /
    // 8 = 0.625.
    walk({ 101, 100, 7 });
    EXPECT_FALSE(g_gameSounds.isPositionalResetPending());
    EXPECT_EQ(sourceOf(10)->source, loop);
    EXPECT_NEAR(loop->getGain(), 0.625f, 1e-6);

    // Walking west brings the western fire into range and then lets the eastern one go.
    for (int x = 100; x >= 96; --x)
        walk({ x, 100, 7 });
    // At x = 96 the eastern fire is exactly 8 tiles off and still counts, while the western one at
    // 6 tiles is nearest and sets the gain: 1 - 6 / 8 = 0.25.
    EXPECT_EQ(ambient().getTotals().at(10).count, 2);
    EXPECT_EQ(ambient().getTotals().at(10).nearestPosition, Position(90, 100, 7));
    EXPECT_NEAR(loop->getGain(), 0.25f, 1e-6);
    // Now the eastern fire is 9 tiles off and drops out, and the western one at 5 gives 0.375. At
    // least one fire was in range at each step, so the loop was never restarted.
    walk({ 95, 100, 7 });
    EXPECT_EQ(ambient().getTotals().at(10).count, 1);
    EXPECT_EQ(sourceOf(10)->source, loop);
    EXPECT_NEAR(loop->getGain(), 0.375f, 1e-6);

    // A jump, a change of floor or a step from elsewhere is not followed step by step.
    walk({ 100, 100, 7 });
    // Five tiles at once only mark the reset; the new position and gain are there after the poll.
    EXPECT_TRUE(g_gameSounds.isPositionalResetPending());
    pollSounds();
    EXPECT_EQ(ambient().getPlayerPosition(), Position(100, 100, 7));
    EXPECT_NEAR(sourceOf(10)->source->getGain(), 0.5f, 1e-6);
    walk({ 100, 100, 6 });
    EXPECT_TRUE(g_gameSounds.isPositionalResetPending());
    pollSounds();
    EXPECT_EQ(sourceOf(10), nullptr);

    // An invalid position forgets everything.
    walk({ 0xffff, 0xffff, 255 });
    EXPECT_FALSE(ambient().isActive());
    EXPECT_THAT(ambient().getSources(), IsEmpty());
}

TEST_F(ItemAmbientTest, DisablingTheAmbientChannelOrAudioStopsTheLoops)
{
    place({ 102, 100, 7 }, { FIRE });
    place({ 103, 100, 7 }, { FOUNTAIN });
    pollSounds();
    ASSERT_EQ(ambient().getSources().size(), 2u);
    const auto fire = sourceOf(10)->source;

    g_sounds.getChannel(2)->disable();
    place({ 104, 100, 7 }, { FIRE });
    pollSounds();
    EXPECT_THAT(ambient().getSources(), IsEmpty());
    EXPECT_FALSE(fire->isPlaying());

    g_sounds.getChannel(2)->enable();
    // The fire at x = 102 and the fountain are not reported again, yet both loops have to return
    // once the channel is enabled.
    place({ 104, 100, 7 }, {});
    pollSounds();
    EXPECT_EQ(ambient().getSources().size(), 2u);

    g_sounds.disableAudio();
    EXPECT_THAT(ambient().getSources(), IsEmpty());
    EXPECT_FALSE(ambient().isActive());
    place({ 104, 100, 7 }, { FIRE });
    EXPECT_THAT(ambient().getPendingTiles(), IsEmpty()) << "tile reports are ignored without audio";
    g_sounds.enableAudio();
    pollSounds();
    // The tile at x = 104 changed while reports were ignored, so the second fire can only be found
    // by reading the map anew.
    EXPECT_EQ(ambient().getTotals().at(10).count, 2);
    EXPECT_EQ(ambient().getSources().size(), 2u);
}

TEST_F(ItemAmbientTest, TheLoopsComeBackAfterTheDeviceIsOpenedAnew)
{
    place({ 102, 100, 7 }, { FIRE });
    pollSounds();
    ASSERT_NE(sourceOf(10), nullptr);

    // No device of that name: the device is closed and the default one opened again.
    EXPECT_TRUE(g_sounds.setAudioDevice("no such device"));
    EXPECT_THAT(ambient().getSources(), IsEmpty());
    pollSounds();
    ASSERT_NE(sourceOf(10), nullptr);
    EXPECT_TRUE(sourceOf(10)->source->isPlaying());
    EXPECT_EQ(ambient().getTotals().at(10).count, 1);
}

TEST_F(ItemAmbientTest, TheSnapshotListsAudibleStreamsNearestFirst)
{
    place({ 103, 100, 7 }, { ROCK, FIRE });
    place({ 101, 101, 7 }, { FOUNTAIN, FOUNTAIN });
    // This fire is 4 tiles away: it adds to the count of stream 10, but position and distance come
    // from the nearer one at 3 tiles. The fountains at about 1.4 tiles come first.
    place({ 100, 96, 7 }, { FIRE });
    pollSounds();

    const auto snapshot = g_gameSounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.items.size(), 2u);
    const auto& fountain = snapshot.items[0];
    EXPECT_EQ(fountain.effectId, 20);
    EXPECT_EQ(fountain.itemId, FOUNTAIN);
    EXPECT_EQ(fountain.itemCount, 2);
    EXPECT_EQ(fountain.audioFileId, 2);
    EXPECT_EQ(fountain.fileName, "b.ogg");
    EXPECT_EQ(fountain.position, Position(101, 101, 7));
    const auto& fire = snapshot.items[1];
    EXPECT_EQ(fire.effectId, 10);
    EXPECT_EQ(fire.itemId, FIRE);
    EXPECT_EQ(fire.itemCount, 2);
    EXPECT_FLOAT_EQ(fire.distance, 3.0f);
    EXPECT_EQ(fire.position, Position(103, 100, 7));

    ASSERT_EQ(snapshot.sources.size(), 2u);
    for (const auto& source : snapshot.sources) {
        EXPECT_EQ(source.kind, "item-ambient");
        EXPECT_EQ(source.channelName, "Ambient");
        EXPECT_TRUE(source.looping);
    }
    // Channel ids start at 1, so index 1 holds channel 2.
    EXPECT_EQ(snapshot.channels[1].activeSources, 2);
}

} // namespace
