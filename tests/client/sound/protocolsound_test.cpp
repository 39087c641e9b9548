/*
 * Tests whether, how loud and on which channel protocol and widget sounds play, and how recent
 * ones are shown for debugging. The plain tests feed the settings reader, the repeat guard and the
 * debug log directly with texts and times. The fixture tests go through g_gameSounds with a small
 * catalogue: play() tells from the list of sources whether a sound started, and changed protocol
 * sound settings need refreshProtocolSoundSettings() to take effect. An effect id is held back for
 * a second after it played, so tests move the clock with advance() or take a fresh id. The last
 * class adds Lua to the same fixture and reads the snapshot through scripts.
 */
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/sound/protocolsoundsettings.h"
#include "client/sound/sounddebuglog.h"
#include "client/sound/soundrepeatguard.h"
#include "framework/services/modulemanager.h"
#include "framework/lua/luainterface.h"
#include "soundgamefixture.h"
#include "support/luarun.h"

namespace {

using namespace soundtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ProtocolSoundSettingsRead, VolumesAndFlagsFromTheirTexts)
{
    // Blanks around the number are skipped and reading stops at the first character that is no
    // digit, so "12abc" gives 12. Text without a number, or one too big for int32_t, falls back to
    // 100. The reader does not clamp: -5 and 150 come back as they are, and limiting them is left
    // to the code that uses the volume.
    const std::pair<const char*, int32_t> volumes[] = {
        { "", 100 },
        { "80", 80 },
        { "  80\t", 80 },
        { "-5", -5 },
        { "+7", 7 },
        { "150", 150 },
        { "12abc", 12 },
        { "abc", 100 },
        { "-", 100 },
        { "2147483647", 2147483647 },
        { "2147483648", 100 },
    };
    for (const auto& [text, volume] : volumes)
        EXPECT_EQ(ProtocolSoundSettings::readVolume(text), volume) << '"' << text << '"';

    // The columns are text, default and result. Case and surrounding blanks do not matter, and the
    // whole word has to match: "10" is not taken for "1", so it yields the default like "yes" and
    // "off" do.
    const std::tuple<const char*, bool, bool> flags[] = {
        { "true", false, true },
        { " TRUE ", false, true },
        { "True", false, true },
        { "1", false, true },
        { "false", true, false },
        { "FALSE", true, false },
        { "0", true, false },
        { "", true, true },
        { "", false, false },
        { "yes", true, true },
        { "off", true, true },
        { "10", false, false },
    };
    for (const auto& [text, defaultValue, result] : flags)
        EXPECT_EQ(ProtocolSoundSettings::readFlag(text, defaultValue), result) << '"' << text << "\" default " << defaultValue;
}

TEST(ProtocolSoundSettingsRead, EachSwitchSilencesItsOwnSounds)
{
    // One switch off at a time: exactly the listed (source type, effect type) pairs fall silent.
    struct Case
    {
        const char* key;
        std::vector<std::pair<uint8_t, int32_t>> silenced;
    };
    // The battle switches look at source and effect type together, the others at the effect type
    // alone and so list sources 0 to 4. The console switch covers types 13, 14, 15, 17 and 18 at
    // once; type 16 has just its own switch. Types 0, 8, 11, 19 and 20 appear in no row and must
    // stay enabled throughout.
    const Case cases[] = {
        { "battleSoundOwnBattleSubChannelsAttack", { { 1, 1 } } },
        { "battleSoundOwnBattleSoundSubChannelsHealing", { { 1, 2 } } },
        { "battleSoundOwnBattleSoundSubChannelsSupport", { { 1, 3 } } },
        { "battleSoundOwnBattleSoundSubChannelsWeapons", { { 1, 4 }, { 1, 7 } } },
        { "battleSoundOtherPlayersSubChannelsAttack", { { 2, 1 } } },
        { "battleSoundOtherPlayersSubChannelsHealing", { { 2, 2 } } },
        { "battleSoundOtherPlayersSubChannelsSupport", { { 2, 3 } } },
        { "battleSoundOtherPlayersSubChannelsWeapons", { { 2, 4 }, { 2, 7 } } },
        { "battleSoundCreatureSubChannelsNoises", { { 2, 5 }, { 3, 5 } } },
        { "battleSoundCreatureSubChannelsNoisesDeath", { { 2, 6 }, { 3, 6 } } },
        { "battleSoundCreatureSubChannelsAttacksAndSpells", { { 3, 1 }, { 3, 2 }, { 3, 3 }, { 3, 4 }, { 3, 7 } } },
        { "soundFoodAndBeverages", { { 0, 9 }, { 1, 9 }, { 2, 9 }, { 3, 9 }, { 4, 9 } } },
        { "soundMoveItem", { { 0, 10 }, { 1, 10 }, { 2, 10 }, { 3, 10 }, { 4, 10 } } },
        { "soundUIsubChannelsInteractions", { { 0, 12 }, { 1, 12 }, { 2, 12 }, { 3, 12 }, { 4, 12 } } },
        { "soundUIsubChannelsVipLoginLogout", { { 0, 16 }, { 1, 16 }, { 2, 16 }, { 3, 16 }, { 4, 16 } } },
        { "soundNotificationsubChannelsPrivateMessages", { { 0, 13 }, { 1, 13 }, { 2, 13 }, { 3, 13 }, { 4, 13 } } },
        { "soundNotificationsubChannelsLocalChat", { { 0, 14 }, { 1, 14 }, { 2, 14 }, { 3, 14 }, { 4, 14 } } },
        { "soundNotificationsubChannelsParty", { { 0, 15 }, { 1, 15 }, { 2, 15 }, { 3, 15 }, { 4, 15 } } },
        { "soundNotificationsubChannelsRaidAnnouncements", { { 0, 17 }, { 1, 17 }, { 2, 17 }, { 3, 17 }, { 4, 17 } } },
        { "soundNotificationsubChannelsSystemAnnouncements", { { 0, 18 }, { 1, 18 }, { 2, 18 }, { 3, 18 }, { 4, 18 } } },
        { "soundNotificationConsoleMessages",
            { { 0, 13 }, { 1, 13 }, { 2, 13 }, { 3, 13 }, { 4, 13 }, { 0, 14 }, { 1, 14 }, { 2, 14 }, { 3, 14 }, { 4, 14 },
                { 0, 15 }, { 1, 15 }, { 2, 15 }, { 3, 15 }, { 4, 15 }, { 0, 17 }, { 1, 17 }, { 2, 17 }, { 3, 17 }, { 4, 17 },
                { 0, 18 }, { 1, 18 }, { 2, 18 }, { 3, 18 }, { 4, 18 } } },
    };
    for (const auto& c : cases) {
        ProtocolSoundSettings settings;
        settings.refresh([&c](const std::string& key) { return key == c.key ? std::string(" False ") : std::string(); });
        // Walks through 5 * 21 = 105 pairs for each switch, so a switch that silences too much
        // fails just like one that silences too little.
        for (uint8_t source = 0; source <= 4; ++source) {
            for (int32_t type = 0; type <= 20; ++type) {
                const bool silenced = std::find(c.silenced.begin(), c.silenced.end(), std::pair(source, type)) != c.silenced.end();
                // The source is cast to int because a uint8_t would be printed as a character.
                EXPECT_EQ(settings.isEnabledFor(source, type), !silenced) << c.key << ": source " << int(source) << ", type " << type;
            }
        }
    }

    // The console switch takes the interactions notification's value when it is missing.
    ProtocolSoundSettings fallback;
    // With the console key absent, the "0" found here silences type 14. Once the console key has a
    // value of its own, that value wins, although the "0" is still in the map.
    std::map<std::string, std::string> values{ { "soundNotificationUIInteractions", "0" } };
    // The lambda holds the map by reference, so a value added later is seen by the next refresh()
    // without building a new reader.
    const auto read = [&values](const std::string& key) { return values.contains(key) ? values.at(key) : std::string(); };
    fallback.refresh(read);
    EXPECT_FALSE(fallback.isEnabledFor(1, 14));
    values["soundNotificationConsoleMessages"] = "1";
    fallback.refresh(read);
    EXPECT_TRUE(fallback.isEnabledFor(1, 14));
}

TEST(ProtocolSoundSettingsRead, TheVolumeOfASoundGoesByEffectTypeThenBySource)
{
    // Each key gets a different volume, so the result shows which key was used.
    ProtocolSoundSettings settings;
    const std::map<std::string, std::string> values{
        { "battleSoundOwnBattle", "1" },
        { "battleSoundOtherPlayers", "2" },
        { "battleSoundCreature", "3" },
        { "soundItems", "4" },
        { "soundEventVolume", "5" },
        { "soundUI", "6" },
        { "soundAmbience", "7" },
    };
    settings.refresh([&values](const std::string& key) { return values.contains(key) ? values.at(key) : std::string(); });
    // Types 8 to 12 and 18 are decided by the effect type: source 3 with type 8 gives 7 and not
    // the 3 of its source. The other types here go by source, where 0 and 1 share the first key
    // and source 4 has no key and gets 100.
    const std::tuple<uint8_t, int32_t, int32_t> cases[] = {
        { 3, 8, 7 },
        { 3, 9, 4 },
        { 3, 10, 4 },
        { 3, 11, 5 },
        { 3, 12, 6 },
        { 3, 18, 6 },
        { 0, 1, 1 },
        { 1, 19, 1 },
        { 2, 0, 2 },
        { 3, 7, 3 },
        { 4, 7, 100 },
        { 2, 20, 2 },
    };
    for (const auto& [source, type, volume] : cases)
        EXPECT_EQ(settings.optionVolumeFor(source, type), volume) << "source " << int(source) << ", type " << type;
}

TEST(SoundRepeatGuardTest, AnEffectIsHeldBackForOneSecondAndOldEntriesArePurged)
{
    SoundRepeatGuard guard;
    // The limit is exclusive: 999 ms after playing the effect is still held back, at 1000 ms it is
    // free again. Effects are tracked by id, so 6 is not affected by 5.
    guard.notePlayed(5, 10'000);
    EXPECT_TRUE(guard.wasPlayedRecently(5, 10'999));
    EXPECT_FALSE(guard.wasPlayedRecently(5, 11'000));
    EXPECT_FALSE(guard.wasPlayedRecently(6, 10'500));
    guard.notePlayed(6, 10'500);
    // A purge after ten seconds drops what is older; a fresh entry survives it.
    guard.notePlayed(7, 40'000);
    EXPECT_TRUE(guard.wasPlayedRecently(7, 40'001));
    EXPECT_FALSE(guard.wasPlayedRecently(5, 40'001));
}

TEST(SoundDebugLogTest, EntriesLiveTwoAndAHalfSecondsAndAtMostThirtyTwoAreKept)
{
    SoundDebugLog log;
    SoundDebugLog::Entry entry;
    entry.gain = -1.0f;
    log.record(entry, 1000);
    // A negative gain is stored as 0.
    EXPECT_EQ(log.entries().front().gain, 0.0f);
    // An entry aged exactly 2500 ms stays (3500 - 1000); one millisecond more and it goes.
    log.prune(3500);
    EXPECT_EQ(log.entries().size(), 1u);
    log.prune(3501);
    EXPECT_THAT(log.entries(), IsEmpty());

    // The 33 times lie within 32 ms of each other, so age cannot remove anything here and the
    // limit on the number has to. The oldest entry, id 1, gives way, which leaves 2 at the front
    // and 33 at the back.
    for (uint16_t id = 1; id <= 33; ++id) {
        entry.effectId = id;
        log.record(entry, 5000 + id);
    }
    ASSERT_EQ(log.entries().size(), 32u);
    EXPECT_EQ(log.entries().front().effectId, 2);
    EXPECT_EQ(log.entries().back().effectId, 33);
}

// Protocol sounds heard by a player at (100, 100, 7); sound 1 is a real file.
class ProtocolSoundTest : public SoundGameFixture
{
protected:
    // The arguments of addEffect() are id, effect type, sound and a list of further sounds.
    // Effects 100 to 119 are alike, so that a test can take a fresh id for each sound and not run
    // into the repeat guard. Effect 300 has no sound of its own, just the list, and its second
    // entry, 9, is not in the bank.
    void SetUp() override
    {
        SoundGameFixture::SetUp();
        player = Position(100, 100, 7);
        writeSound("bell.ogg");
        writeSound("horn.ogg");
        pb::Sounds bank;
        addSound(bank, 1, "bell.ogg");
        addSound(bank, 2, "horn.ogg");
        addSound(bank, 5, "bell.ogg");
        for (uint32_t id = 100; id < 120; ++id)
            addEffect(bank, id, 0, 1);
        addEffect(bank, 200, 12, 1);
        addEffect(bank, 201, 14, 1);
        addEffect(bank, 202, 7, 1);
        addEffect(bank, 300, 0, 0, { 5, 9 });
        ASSERT_TRUE(loadCatalogue({ { "bank.dat", bank } }));
    }

    // The source the last call started, or null when it started none.
    SoundSourcePtr play(uint8_t sourceType, uint16_t effectId, const Position& position, bool secondary = false)
    {
        // A started sound is appended to the sources, so a longer list means that the last one is
        // new. Comparing the sizes keeps a source left from an earlier call from being taken for
        // the result.
        const size_t before = g_sounds.getSources().size();
        if (secondary)
            g_gameSounds.playSecondaryProtocolSound(sourceType, effectId, position);
        else
            g_gameSounds.playProtocolSound(sourceType, effectId, position);
        return g_sounds.getSources().size() > before ? g_sounds.getSources().back() : nullptr;
    }
};

TEST_F(ProtocolSoundTest, TheGainFallsWithTheDistanceAndNothingIsPlayedBeyondEightTiles)
{
    struct Case
    {
        Position position;
        bool played;
        float gain;
        int pan;
    };
    // The gain is 1 - distance / 8, with 0.001 as the least: 3 tiles give 0.625, and at exactly 8
    // tiles the sound still starts, barely audible. (106, 106) is about 8.5 tiles off and too far.
    // Floor 16 lies on the player's own x and y, so it is refused for the position itself and not
    // for the distance.
    const Case cases[] = {
        { { 100, 100, 7 }, true, 1.0f, 0 },
        { { 104, 100, 7 }, true, 0.5f, 0 },
        { { 100, 96, 7 }, true, 0.5f, 0 },
        { { 103, 100, 5 }, true, 0.625f, 0 }, // floors are not compared
        { { 108, 100, 7 }, true, 0.001f, 1 },
        { { 92, 100, 7 }, true, 0.001f, -1 },
        { { 100, 108, 7 }, true, 0.001f, 0 },
        { { 109, 100, 7 }, false, 0, 0 },
        { { 106, 106, 7 }, false, 0, 0 },
        { { 100, 100, 16 }, false, 0, 0 },
        { { -1, 100, 7 }, false, 0, 0 },
    };
    // A new effect id for each case, as the clock stands still and a repeated id would be held
    // back. The 11 cases and the two calls at the end use 100 to 112, within the 20 alike effects.
    uint16_t effect = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position.toString());
        const auto source = play(1, effect++, c.position);
        ASSERT_EQ(source != nullptr, c.played);
        if (!source)
            continue;
        EXPECT_NEAR(source->getGain(), c.gain, 1e-6);
        EXPECT_EQ(source->getPosition(), Point(c.pan, 0));
        EXPECT_EQ(source->getChannel(), 3);
    }

    // Without a player, or with one at an invalid position, there is no distance to measure and
    // nothing may start.
    player.reset();
    EXPECT_EQ(play(1, effect++, { 100, 100, 7 }), nullptr);
    player = Position(0xffff, 0xffff, 255);
    EXPECT_EQ(play(1, effect++, { 100, 100, 7 }), nullptr);
}

TEST_F(ProtocolSoundTest, SettingsDecideWhetherAndHowLoudASoundPlays)
{
    struct Case
    {
        const char* key;
        const char* value;
        uint8_t source;
        uint16_t effect;
        float gain; // 0: not played
    };
    // Effect 200 has type 12, 201 type 14 and 202 type 7, which decides the key that applies. A
    // volume becomes a gain of volume / 100, capped at 1, so 150 plays at 1.0 and text that is no
    // number plays at the default 100. Volume 2 is the lowest here that starts a source; at 1 none
    // is made.
    const Case cases[] = {
        { "soundUI", "1", 1, 200, 0.0f },
        { "soundUI", "2", 1, 200, 0.02f },
        { "battleSoundCreature", " 80 ", 3, 202, 0.8f },
        { "battleSoundCreature", "loud", 3, 202, 1.0f },
        { "battleSoundCreature", "150", 3, 202, 1.0f },
        { "battleSoundCreatureSubChannelsAttacksAndSpells", "false", 3, 202, 0.0f },
        { "soundNotificationsubChannelsLocalChat", "0", 1, 201, 0.0f },
        { "soundNotificationConsoleMessages", "FALSE", 1, 201, 0.0f },
        { "soundNotificationConsoleMessages", "TRUE", 1, 201, 1.0f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // Cleared first, or a switch turned off by an earlier case would silence the later ones
        // too.
        g_configs.getSettings()->clear();
        setting(c.key, c.value);
        g_gameSounds.refreshProtocolSoundSettings();
        // The cases share effect ids, so the hold of the previous one has to run out first.
        advance(SoundRepeatGuard::REPEAT_MS);
        // Played on the player's own tile, where distance takes nothing away and the gain shows
        // the volume alone.
        const auto source = play(c.source, c.effect, *player);
        if (c.gain == 0.0f) {
            EXPECT_EQ(source, nullptr);
        } else {
            ASSERT_NE(source, nullptr);
            EXPECT_NEAR(source->getGain(), c.gain, 1e-6);
        }
    }

    // Without audio nothing is allowed.
    g_configs.getSettings()->clear();
    g_gameSounds.refreshProtocolSoundSettings();
    advance(SoundRepeatGuard::REPEAT_MS);
    // The settings are back at their defaults and the hold time is over, so the missing audio is
    // the only reason left to refuse.
    g_sounds.disableAudio();
    EXPECT_FALSE(g_gameSounds.isProtocolSoundAllowed(1, 100));
    EXPECT_EQ(play(1, 100, *player), nullptr);
}

TEST_F(ProtocolSoundTest, AnEffectRepeatedWithinASecondPlaysOnce)
{
    ASSERT_NE(play(1, 100, *player), nullptr);
    advance(999);
    EXPECT_EQ(play(1, 100, *player), nullptr);
    // Main and secondary sounds share the guard: an effect played as one is held back as the
    // other.
    EXPECT_EQ(play(1, 100, *player, true), nullptr);
    EXPECT_NE(play(1, 101, *player), nullptr);
    // Exactly 1000 ms after the first sound. The refused tries at 999 ms must not have started the
    // second anew, or this one would be refused as well.
    advance(1);
    EXPECT_NE(play(1, 100, *player), nullptr);

    // A sound that was not heard (too far) does not hold the effect back.
    EXPECT_EQ(play(1, 102, { 120, 100, 7 }), nullptr);
    EXPECT_NE(play(1, 102, *player), nullptr);
}

TEST_F(ProtocolSoundTest, SecondarySoundsUseChannelTwelveAndDisabledChannelsStaySilent)
{
    const auto source = play(2, 100, { 101, 100, 7 }, true);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getChannel(), 12);

    // On the player's tile the distance gain is 1, so the channel's 0.5 is what remains.
    g_sounds.getChannel(3)->setGain(0.5f);
    const auto scaled = play(1, 101, *player);
    ASSERT_NE(scaled, nullptr);
    EXPECT_NEAR(scaled->getGain(), 0.5f, 1e-6);

    g_sounds.getChannel(3)->disable();
    EXPECT_EQ(play(1, 102, *player), nullptr);
}

TEST_F(ProtocolSoundTest, WidgetSoundsPlayTheirFileOrTheFirstSoundOfTheEffectOnChannelTen)
{
    // Does for widget sounds what play() does for protocol sounds: null means that the call
    // started nothing.
    const auto played = [](int32_t id) -> SoundSourcePtr {
        const size_t before = g_sounds.getSources().size();
        g_gameSounds.playWidgetSound(id);
        return g_sounds.getSources().size() > before ? g_sounds.getSources().back() : nullptr;
    };
    const auto own = played(2);
    // Id 2 is a sound in the bank, so its own file is used.
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->getChannel(), 10);
    EXPECT_THAT(own->getName(), ::testing::EndsWith("horn.ogg"));
    // No file of its own: effect 300's first sound (5, bell.ogg), every time.
    for (int i = 0; i < 5; ++i) {
        // Five calls in a row would expose a random choice from the list, and as the clock stands
        // still they also show that no repeat is held back.
        const auto effect = played(300);
        ASSERT_NE(effect, nullptr);
        EXPECT_THAT(effect->getName(), ::testing::EndsWith("bell.ogg"));
    }
    // The settings and the repeat guard do not apply.
    setting("soundUI", "0");
    g_gameSounds.refreshProtocolSoundSettings();
    // Volume 0 for the UI would keep a protocol sound of type 12 from starting, but widget sounds
    // do not ask for it.
    EXPECT_NE(played(2), nullptr);

    // Zero, a negative id and an id that is neither a sound nor an effect start nothing.
    EXPECT_EQ(played(0), nullptr);
    EXPECT_EQ(played(-2), nullptr);
    EXPECT_EQ(played(77), nullptr);
    g_sounds.getChannel(10)->disable();
    EXPECT_EQ(played(2), nullptr);
}

TEST_F(ProtocolSoundTest, PlayedSoundsAreLoggedForDebuggingAndPrintedInDebugMode)
{
    // Debug mode is still off: this sound prints nothing, yet it is recorded and turns up in the
    // snapshot below.
    play(1, 100, { 102, 100, 7 });
    EXPECT_THAT(logged(Fw::LogWarning), IsEmpty());
    advance(100);
    g_gameSounds.toggleDebugMode();
    EXPECT_TRUE(g_gameSounds.isDebugMode());
    play(3, 101, { 100, 104, 7 }, true);
    EXPECT_THAT(logged(Fw::LogWarning),
        ElementsAre("============================", "=== Debug Sound Playback ===", "============================",
            "soundSource=3, soundEffectId=101, audioFileId=1, channelId=12", "soundPos=(100, 104, 7), playerPos=(100, 100, 7)",
            "distance=4, gain=0.5"));

    // The second sound is now 50 ms old and the first 100 + 50 = 150 ms, both well below the 2500
    // ms at which entries are dropped. The snapshot puts the newest first.
    advance(50);
    const auto snapshot = g_gameSounds.getDebugSnapshot();
    ASSERT_EQ(snapshot.events.size(), 2u);
    const auto& newest = snapshot.events[0];
    EXPECT_EQ(newest.soundEffectId, 101);
    EXPECT_EQ(newest.audioFileId, 1);
    EXPECT_EQ(newest.soundSource, 3);
    EXPECT_EQ(newest.channelId, 12);
    EXPECT_TRUE(newest.secondary);
    EXPECT_FLOAT_EQ(newest.gain, 0.5f);
    EXPECT_FLOAT_EQ(newest.distance, 4.0f);
    EXPECT_EQ(newest.ageMs, 50);
    EXPECT_EQ(newest.position, Position(100, 104, 7));
    EXPECT_EQ(newest.fileName, "bell.ogg");
    EXPECT_EQ(snapshot.events[1].soundEffectId, 100);
    EXPECT_FALSE(snapshot.events[1].secondary);
    EXPECT_EQ(snapshot.events[1].ageMs, 150);

    // Stopping everything forgets them.
    g_sounds.stopAll();
    EXPECT_THAT(g_gameSounds.getDebugSnapshot().events, IsEmpty());
}

TEST_F(ProtocolSoundTest, TheSnapshotListsChannelsAndSourcesInTheirOrder)
{
    auto snapshot = g_gameSounds.getDebugSnapshot();
    EXPECT_TRUE(snapshot.audioEnabled);
    EXPECT_EQ(snapshot.masterVolume, 100);
    ASSERT_EQ(snapshot.channels.size(), 12u);
    // The list is ordered by id without gaps, so channel n is found at index n - 1; the checks
    // below rely on that.
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(snapshot.channels[i].id, i + 1);
        EXPECT_EQ(snapshot.channels[i].gain, 1.0f);
        EXPECT_TRUE(snapshot.channels[i].enabled);
    }
    EXPECT_EQ(snapshot.channels[2].name, "Effect");
    EXPECT_EQ(snapshot.channels[11].name, "Secondary");
    EXPECT_THAT(snapshot.sources, IsEmpty());

    g_sounds.getChannel(4)->setGain(0.25f);
    g_sounds.getChannel(5)->disable();
    // Started in an order that differs from the expected one, with three sources at the same gain,
    // so the list cannot match by keeping the order of the calls.
    g_sounds.playOnChannel(10, "bell.ogg", 0, 0.5f);
    g_sounds.playOnChannel(3, "horn.ogg", 0, 0.5f);
    g_sounds.playOnChannel(3, "bell.ogg", 0, 0.5f);
    g_sounds.playOnChannel(0, "bell.ogg", 0, 0.9f);
    g_sounds.playOnChannel(7, "bell.ogg", 0, 0.7f);
    g_sounds.playOnChannel(12, "bell.ogg", 0, 1.0f);
    setting("soundMaster", "250");

    snapshot = g_gameSounds.getDebugSnapshot();
    // The stored 250 is limited to 100; below, -3 is raised to 0.
    EXPECT_EQ(snapshot.masterVolume, 100);
    EXPECT_EQ(snapshot.channels[3].gain, 0.25f);
    EXPECT_FALSE(snapshot.channels[4].enabled);
    ASSERT_EQ(snapshot.totalSources, 6);
    std::vector<std::string> order;
    // Only the file name behind the last slash is compared. Without a slash, rfind() returns npos
    // and npos + 1 wraps to 0, which keeps the whole name.
    for (const auto& source : snapshot.sources)
        order.push_back(std::to_string(source.channelId) + " " + source.kind + " " + source.name.substr(source.name.rfind('/') + 1));
    // The loudest comes first: 1.0, 0.9, 0.7, then the three at 0.5. Among those, channel 3 stands
    // before channel 10, and within channel 3 bell stands before horn although horn was started
    // first.
    EXPECT_THAT(order, ElementsAre("12 protocol-secondary bell.ogg", "0 direct bell.ogg", "7 channel bell.ogg", "3 protocol-main bell.ogg", "3 protocol-main horn.ogg", "10 ui bell.ogg"));
    EXPECT_EQ(snapshot.sources[2].channelName, "Own");
    EXPECT_TRUE(snapshot.sources[0].streaming);
    EXPECT_EQ(snapshot.channels[2].activeSources, 2);
    // Activity adds up the gains on a channel: 0.5 + 0.5 = 1.0 on channel 3 and a single 0.5 on
    // channel 10. The master's value stays at 1 although the six gains sum to 4.1.
    EXPECT_FLOAT_EQ(snapshot.channels[2].activity, 1.0f);
    EXPECT_FLOAT_EQ(snapshot.channels[9].activity, 0.5f);
    EXPECT_FLOAT_EQ(snapshot.masterActivity, 1.0f);

    setting("soundMaster", "-3");
    EXPECT_EQ(g_gameSounds.getDebugSnapshot().masterVolume, 0);
}

// The snapshot as scripts see it.
class SoundDebugLuaTest : public ProtocolSoundTest
{
protected:
    // The sound fixture comes first, then the Lua state, and the bindings last because they are
    // registered in that state.
    void SetUp() override
    {
        ProtocolSoundTest::SetUp();
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
    }
    void TearDown() override
    {
        // Taken down in reverse: the modules are cleared while Lua is still running, and the sound
        // fixture goes last.
        g_modules.clear();
        g_lua.terminate();
        ProtocolSoundTest::TearDown();
    }
};

TEST_F(SoundDebugLuaTest, TheSnapshotTableHasEveryKeyAndPositionsOnlyWhereValid)
{
    // The arguments 1 and 2 have no effect on the result. Empty lists must arrive as empty tables
    // and not as nil, or a script taking their length would fail. Booleans go through tostring()
    // because Lua cannot concatenate them.
    EXPECT_EQ(runLuaChunk("local s = g_sounds.getDebugSnapshot(1, 2) return tostring(s.audioEnabled) .. ' ' .. tostring(s.debugMode) .. ' '"
                          " .. s.masterVolume .. ' ' .. s.totalSources .. ' ' .. #s.channels .. ' ' .. type(s.sources) .. #s.sources"
                          " .. ' ' .. type(s.items) .. #s.items .. ' ' .. type(s.events) .. #s.events"),
        "true false 100 0 12 table0 table0 table0");
    // Lua counts from 1, so channels[2] is channel 2 here, while the C++ tests find it at index 1.
    EXPECT_EQ(runLuaChunk("local c = g_sounds.getDebugSnapshot().channels[2] return c.id .. c.name .. c.gain .. tostring(c.enabled) .. c.activeSources .. c.activity"),
        "2Ambient1true00");

    play(1, 100, { 101, 100, 7 });
    // This record has a default Position and does not show up: the list still has one entry, and
    // its first is effect 100 although newer ones would stand in front.
    g_gameSounds.recordDebugPlayback(1, 7, 1, Position(), 3, 0.5f, 1.0f, false);
    EXPECT_EQ(runLuaChunk("local e = g_sounds.getDebugSnapshot().events return #e .. ' ' .. e[1].soundEffectId .. ' ' .. e[1].fileName .. ' '"
                          " .. e[1].position.x .. ',' .. e[1].position.y .. ',' .. e[1].position.z .. ' ' .. type(e[1].timestamp)"),
        "1 100 bell.ogg 101,100,7 number");
    // A source has a position with x and y but no z, so z is nil in the table and needs tostring()
    // to be joined to the text.
    EXPECT_EQ(runLuaChunk("local s = g_sounds.getDebugSnapshot().sources[1] return s.kind .. ' ' .. s.position.x .. ',' .. s.position.y"
                          " .. ' ' .. tostring(s.position.z) .. ' ' .. tostring(s.relative)"),
        "protocol-main 0,0 nil true");

    EXPECT_EQ(runLuaChunk("g_sounds.toggleDebugMode() return tostring(g_sounds.isDebugMode())"), "true");
    // The three results run together: "horn.ogg", type 14 of effect 201, and 2 for the length of
    // effect 300's list, which counts sound 9 although the bank does not have it.
    EXPECT_EQ(runLuaChunk("return g_sounds.getAudioFileNameById(2) .. g_sounds.getSoundEffectType(201) .. #g_sounds.getRandomSoundIds(300)"),
        "horn.ogg142");
}

} // namespace
