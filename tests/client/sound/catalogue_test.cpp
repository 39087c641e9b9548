/*
 * Checks how sound bank files named by a JSON catalogue become lookups for file names, effects and
 * ambience streams. The fixture tests write banks and a catalogue, load them through the global
 * g_gameSounds, then query it and read the captured error log. The fixture's clientVersion and
 * protocolVersion steer error logging and file paths, so they must be set before the call they
 * affect. The stream selection test needs no files and works on a stream built by hand.
 */
#include <algorithm>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/sound/soundcatalogue.h"
#include "soundgamefixture.h"

namespace {

using namespace soundtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SoundCatalogueTest : public SoundGameFixture
{
};

TEST_F(SoundCatalogueTest, BanksOfOneCatalogueAddUpAndOtherEntriesAreSkipped)
{
    // The banks overlap on purpose: sound 2 and effect 100 are in both, with different values.
    // Effect 100 has type 14 here and 5 in the second bank, so the result shows which bank won.
    pb::Sounds first;
    addSound(first, 1, "one.ogg");
    addSound(first, 2, "two.ogg");
    addEffect(first, 100, 14, 1);
    addStream(first, 500, { 3031 }, { { 1, 1 } }, 5);
    pb::Sounds second;
    addSound(second, 2, "two-b.ogg");
    addSound(second, 3, "three.ogg");
    addEffect(second, 100, 5, 3);
    addEffect(second, 200, 11, 0, { 1, 3 });
    addStream(second, 600, { 3031, 4000 }, { { 1, 3 } }, 12);
    writeBank("sounds/first.dat", first);
    writeBank("sounds/second.dat", second);
    // The first two entries, one of another type and one with no type, must be passed over without
    // an error; the empty log checked below proves it.
    write("sounds/catalog-sound.json", R"([{"type":"appearances","file":"x.dat"},{"file":"y.dat"},
        {"type":"sounds","file":"first.dat"},{"type":"sounds","file":"second.dat"}])");

    ASSERT_TRUE(g_gameSounds.loadClientFiles("/sounds/"));

    // The later bank replaces a file name but not an effect the first bank gave.
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(1), "one.ogg");
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(2), "two-b.ogg");
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(3), "three.ogg");
    EXPECT_EQ(g_gameSounds.getSoundEffectType(100), 14);
    EXPECT_EQ(g_gameSounds.getSoundEffectType(200), 11);

    // Streams of both banks, indexed together; the distance is the larger one.
    const auto& catalogue = g_gameSounds.getCatalogue();
    ASSERT_NE(catalogue.findStream(500), nullptr);
    ASSERT_NE(catalogue.findStream(600), nullptr);
    // The lookup returns a pointer that is dereferenced next, so a null has to end the test here.
    ASSERT_NE(catalogue.streamsCounting(3031), nullptr);
    EXPECT_THAT(*catalogue.streamsCounting(3031), ElementsAre(500u, 600u));
    EXPECT_EQ(catalogue.getMaxAmbientDistance(), 12u);
    EXPECT_TRUE(g_gameSounds.isPositionalResetPending());
    EXPECT_THAT(logged(Fw::LogError), IsEmpty());

    // Loading a catalogue again replaces effects and streams, and keeps the file names.
    write("sounds/catalog-sound.json", R"([{"type":"sounds","file":"first.dat"}])");
    ASSERT_TRUE(g_gameSounds.loadClientFiles("/sounds/"));
    EXPECT_EQ(g_gameSounds.getSoundEffectType(200), 0);
    EXPECT_EQ(g_gameSounds.getSoundEffectType(100), 14);
    // The reference was taken before the second load, so this also requires the reload to update
    // the same catalogue object instead of putting a new one in its place.
    EXPECT_EQ(catalogue.findStream(600), nullptr);
    EXPECT_EQ(catalogue.getMaxAmbientDistance(), 5u);
    // Only second.dat named sound 3, and the new catalogue no longer lists that bank.
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(3), "three.ogg");
}

TEST_F(SoundCatalogueTest, ABankThatIsMissingOrBrokenIsLoggedAndTheOthersStillLoad)
{
    pb::Sounds good;
    addSound(good, 7, "seven.ogg");
    writeBank("sounds/good.dat", good);
    // Every byte has the varint continuation bit set, so the first protobuf tag never ends and
    // parsing fails.
    write("sounds/broken.dat", std::string("\xff\xff\xff\xff", 4));
    // The keys run z, y, x so that file order differs from sorted order. With sorted keys
    // broken.dat would be reported before nowhere.dat, and the checks on the error order would
    // fail.
    write("sounds/catalog-sound.json", R"({"z":{"type":"sounds","file":"nowhere.dat"},"y":{"type":"sounds","file":"broken.dat"},
        "x":{"type":"sounds","file":"good.dat"}})");

    // The members of an object catalogue are its entries, in file order.
    EXPECT_TRUE(g_gameSounds.loadClientFiles("/sounds/"));
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(7), "seven.ogg");
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], ::testing::StartsWith("Failed to load soundbank 'nowhere.dat': "));
    EXPECT_THAT(errors[1], ::testing::StartsWith("Failed to load soundbank 'broken.dat': "));
}

TEST_F(SoundCatalogueTest, ACatalogueThatCannotBeReadFailsAndIsLoggedFromVersion1300)
{
    struct Case
    {
        const char* name;
        const char* catalogue; // null: no file
        int clientVersion;
        bool logged;
    };
    // 1290 and 1300 lie on either side of the version from which a failure is logged; loading
    // returns false in both cases.
    const Case cases[] = {
        { "missing, old client", nullptr, 1290, false },
        { "missing", nullptr, 1300, true },
        { "not JSON", "[{", 1310, true },
        { "entry not an object", "[1]", 1310, true },
        { "file not a string", R"([{"type":"sounds","file":5}])", 1310, true },
        { "file missing", R"([{"type":"sounds"}])", 1310, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Errors pile up within a test, so without this the count of one would include those of
        // earlier cases.
        clearLogs();
        if (c.catalogue)
            write("bad/catalog-sound.json", c.catalogue);
        clientVersion = c.clientVersion;
        // Nothing is ever written to /absent/, so the missing-file cases don't depend on where
        // they stand in the table.
        EXPECT_FALSE(g_gameSounds.loadClientFiles(c.catalogue ? "/bad/" : "/absent/"));
        const auto errors = logged(Fw::LogError);
        if (c.logged) {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_THAT(errors[0], ::testing::StartsWith(std::string("Failed to load '") + (c.catalogue ? "/bad/" : "/absent/") + "' (Sounds): "));
        } else {
            EXPECT_THAT(errors, IsEmpty());
        }
    }
}

TEST_F(SoundCatalogueTest, AStreamWithAnUnboundedDistanceIsRefusedAndLogged)
{
    pb::Sounds bank;
    addSound(bank, 1, "water.ogg");
    // The limit itself is still accepted; only a larger distance is refused.
    addStream(bank, 10, { 100 }, { { 1, 1 } }, SoundCatalogue::MAX_SOUND_DISTANCE);
    // This fits in 32 unsigned bits but not in signed ones, where it would become -294967296 and
    // slip under an upper limit.
    addStream(bank, 11, { 100, 101 }, { { 1, 1 } }, 4'000'000'000u);
    addStream(bank, 12, { 102 }, { { 1, 1 } }, 0);

    // A refused stream doesn't make the load fail.
    ASSERT_TRUE(loadCatalogue({ { "bank.dat", bank } }));

    const auto& catalogue = g_gameSounds.getCatalogue();
    EXPECT_NE(catalogue.findStream(10), nullptr);
    EXPECT_EQ(catalogue.findStream(11), nullptr);
    EXPECT_NE(catalogue.findStream(12), nullptr);
    // Stream 11 also counted 100, so it must be missing from this index as well as from the lookup
    // by id. For 101, which no accepted stream counts, the result is null and not an empty list.
    EXPECT_THAT(*catalogue.streamsCounting(100), ElementsAre(10u));
    EXPECT_EQ(catalogue.streamsCounting(101), nullptr);
    EXPECT_EQ(catalogue.getMaxAmbientDistance(), SoundCatalogue::MAX_SOUND_DISTANCE);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Ambience object stream 11 refused: max sound distance 4000000000 exceeds 64");
}

TEST_F(SoundCatalogueTest, EffectLookupsAndTheSoundAnEffectPlays)
{
    pb::Sounds bank;
    addEffect(bank, 1, 2, 40);           // simple only
    addEffect(bank, 2, 3, 40, { 5, 9 }); // random ids take precedence
    addEffect(bank, 3, 4, 0, { 7 });     // a single random id
    addEffect(bank, 4, 19, 0);           // nothing to play
    ASSERT_TRUE(loadCatalogue({ { "bank.dat", bank } }));

    EXPECT_THAT(g_gameSounds.getRandomSoundIds(1), ElementsAre(40u));
    EXPECT_THAT(g_gameSounds.getRandomSoundIds(2), ElementsAre(5u, 9u));
    EXPECT_THAT(g_gameSounds.getRandomSoundIds(4), IsEmpty());
    EXPECT_THAT(g_gameSounds.getRandomSoundIds(99), IsEmpty());
    EXPECT_EQ(g_gameSounds.getSoundEffectType(3), 4);
    EXPECT_EQ(g_gameSounds.getSoundEffectType(99), 0);
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(99), "");
    EXPECT_EQ(g_gameSounds.getAudioFileNameById(-1), "");

    EXPECT_EQ(g_gameSounds.pickSoundId(1), 40u);
    // A known effect without sounds and an unknown effect give the same empty result.
    EXPECT_EQ(g_gameSounds.pickSoundId(4), std::nullopt);
    EXPECT_EQ(g_gameSounds.pickSoundId(99), std::nullopt);
    bool seen5 = false;
    bool seen9 = false;
    // With both ids equally likely, 200 draws miss one of them with a chance of about 2 in 2^200,
    // so the random choice doesn't make the test unstable.
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(g_gameSounds.pickSoundId(3), 7u);
        const auto id = g_gameSounds.pickSoundId(2);
        // An empty optional compares unequal to both ids, so the test stops here before the next
        // line dereferences it.
        ASSERT_TRUE(id == 5u || id == 9u);
        (*id == 5 ? seen5 : seen9) = true;
    }
    EXPECT_TRUE(seen5 && seen9);
}

TEST_F(SoundCatalogueTest, CatalogueFilesLieInTheFolderOfTheProtocolVersion)
{
    protocolVersion = 1310;
    EXPECT_EQ(g_gameSounds.soundFilePath("a.ogg"), "/sounds/1310/a.ogg");
    protocolVersion = 1100;
    EXPECT_EQ(g_gameSounds.soundFilePath("a.ogg"), "/sounds/1100/a.ogg");
    // Without a protocol version the name comes back unchanged, with no folder in front.
    protocolVersion = 0;
    EXPECT_EQ(g_gameSounds.soundFilePath("a.ogg"), "a.ogg");
}

TEST(SoundCatalogueStream, TheCountSelectsTheLargestFittingEntryAndTheLaterOfEqualOnes)
{
    SoundCatalogue::AmbienceObjectStream stream;
    // Each pair is a sound id and the smallest count that selects it. Sounds 33 and 34 share the
    // count 3 to test the tie.
    stream.soundEffects = { { 11, 1 }, { 33, 3 }, { 34, 3 }, { 99, 10 } };
    // A count of 0 reaches no entry and gives sound 0. Count 2 stays with 11, count 3 fits both 33
    // and 34 and takes the later, and 9 keeps 34 because 99 starts at 10.
    const std::pair<int32_t, uint32_t> cases[] = { { 0, 0 }, { 1, 11 }, { 2, 11 }, { 3, 34 }, { 9, 34 }, { 10, 99 } };
    for (const auto& [count, sound] : cases)
        EXPECT_EQ(stream.loopingSoundFor(count), sound) << "count " << count;

    // No distance has been set yet, so the default of 8 applies; a distance of 3 then replaces it,
    // though it is smaller.
    EXPECT_EQ(stream.effectiveDistance(), 8u);
    stream.maxSoundDistance = 3;
    EXPECT_EQ(stream.effectiveDistance(), 3u);
}

} // namespace
