/*
 * Drives sources, streams, reverb effects, channels and their Lua bindings against the real OpenAL
 * mixer, which plays into a wave file in real time. A play call returns its source at once, while
 * loading, fading and playlist changes move on as `g_sounds.poll()` runs, so the tests alternate
 * between a request and `pollUntil` or a single poll before they check the result. Checks compare
 * what the source or channel reports with what OpenAL itself says, and the fixture's collected
 * warnings and errors show whether a call was refused or quietly accepted. The fixture starts the
 * manager anew for each test, so channel gains and playlists do not carry over.
 */
#include <set>

#include <AL/al.h>
#include <AL/efx-presets.h>

#include "bindings/luaapi.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/reverbpresets.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"
#include "soundfixture.h"
#include "support/luarun.h"

namespace {

// Asks OpenAL directly, past the source's own bookkeeping, so a test can notice when the two
// disagree.
ALint alState(const SoundSourcePtr& source)
{
    // 0 is none of OpenAL's source states, so a query that writes nothing cannot be read as
    // playing.
    ALint state = 0;
    alGetSourcei(source->getSourceId(), AL_SOURCE_STATE, &state);
    return state;
}

} // namespace

TEST_F(SoundTest, ReversedFadesContinueFromTheLevelReached)
{
    const SoundSourcePtr source = g_sounds.play("/tone880long");
    ASSERT_TRUE(source);
    // The tone lasts 2.5 s and the fades 4 s: looping keeps the source from ending by itself in
    // the middle of a fade.
    source->setLooping(true);
    source->setGain(0.8f);
    source->setFading(SoundSource::FadeIn, 4.0f);
    // A fade-in from rest drops the gain to 0 at once, before any update.
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);

    // Half-way up: a fade-out takes over from the gain reached, still towards 0.8.
    ASSERT_TRUE(pollUntil([&] { return source->getGain() >= 0.3f * 0.8f; }));
    const float up = source->getGain();
    source->setFading(SoundSource::FadeOut, 4.0f);
    source->update();
    // A fade-out that began at the full level would read about 0.8 here instead of about 0.24. The
    // tolerance covers the time between the calls: 0.8 in 4 s is 0.2 a second on average, so 0.03
    // is about 0.15 s.
    EXPECT_NEAR(source->getGain(), up, 0.03f);

    // On the way down again: a fade-in continues from there.
    ASSERT_TRUE(pollUntil([&] { return source->getGain() <= 0.2f * 0.8f; }));
    const float down = source->getGain();
    source->setFading(SoundSource::FadeIn, 4.0f);
    // Read before the update as well: `setFading` itself must not drop the gain to 0 the way the
    // very first fade-in did.
    EXPECT_NEAR(source->getGain(), down, 0.03f);
    source->update();
    EXPECT_NEAR(source->getGain(), down, 0.03f);

    // A finished fade-out stops the source and gives it back the gain before the fades.
    source->setFading(SoundSource::FadeOut, 0.2f);
    ASSERT_TRUE(pollUntil([&] { return source->getFadeState() == SoundSource::FadeNone; }));
    // The level from `setGain` survives three interrupted fades; neither `up` nor `down` has
    // replaced it as the target.
    EXPECT_FLOAT_EQ(source->getGain(), 0.8f);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_NE(alState(source), AL_PLAYING);
}

TEST_F(SoundTest, StreamsStartWithTheirFileStopBeforeItAndLoopByRewinding)
{
    // Stopped before its file arrived: the file comes and nothing plays.
    const SoundSourcePtr cancelled = g_sounds.play("/tone880long");
    cancelled->stop();
    // The load goes on after the stop, so wait until it is no longer pending; the extra poll then
    // gives a late start its chance to show.
    ASSERT_TRUE(pollUntil([] { return g_sounds.getPendingStreamCount() == 0; }));
    g_sounds.poll();
    EXPECT_FALSE(cancelled->isPlaying());
    EXPECT_NE(alState(cancelled), AL_PLAYING);

    // Shorter than one chunk, not looping: plays once, then OpenAL and the source agree it stopped.
    const SoundSourcePtr once = g_sounds.play("/sounds/a");
    ASSERT_TRUE(pollUntil([&] { return !once->isPlaying(); }));
    EXPECT_EQ(alState(once), AL_STOPPED);

    // Looping: OpenAL does not loop the queued chunks, the stream rewinds its file.
    const SoundSourcePtr loop = g_sounds.play("/loop660");
    loop->setLooping(true);
    // Starts as the opposite of the expected answer, so that a query that writes nothing fails the
    // check.
    ALint alLooping = AL_TRUE;
    alGetSourcei(loop->getSourceId(), AL_LOOPING, &alLooping);
    EXPECT_EQ(alLooping, AL_FALSE);
    EXPECT_TRUE(loop->isLooping());
    // Counts the mixer's output, not the clock: 1.3 s is about 229,320 more bytes in the wave
    // file, or 3.25 passes over the 0.4 s tone.
    ASSERT_TRUE(recordFor(1.3)); // more than three times the file
    EXPECT_TRUE(loop->isPlaying());
    EXPECT_EQ(alState(loop), AL_PLAYING);
    loop->stop();

    // A looping file with no samples at all ends instead of rewinding for ever.
    const SoundSourcePtr empty = g_sounds.play("/empty");
    empty->setLooping(true);
    ASSERT_TRUE(pollUntil([&] { return !empty->isPlaying(); }));
    // The message after `<<` is evaluated only when the check fails, so `front()` is not called on
    // an empty list.
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SoundTest, ReverbPresetsByTheirNames)
{
    EXPECT_EQ(reverbPresetCount(), 95u);
    EXPECT_TRUE(g_sounds.isEaxEnabled());

    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // 0 is OpenAL's "no object" for slots and effects, which is also why a source without an
    // effect reports slot 0 below.
    ASSERT_NE(effect->getSlotId(), 0u);
    ASSERT_NE(effect->getEffectId(), 0u);

    struct Case
    {
        const char* name;
        const EFXEAXREVERBPROPERTIES* published; // none: refused
    };
    // The preset macros are brace initialisers, so each needs a variable before a case can point
    // to it.
    static const EFXEAXREVERBPROPERTIES generic = EFX_REVERB_PRESET_GENERIC;
    static const EFXEAXREVERBPROPERTIES stadium = EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM;
    static const EFXEAXREVERBPROPERTIES outhouse = EFX_REVERB_PRESET_PREFAB_OUTHOUSE;
    static const EFXEAXREVERBPROPERTIES dome = EFX_REVERB_PRESET_DOME_SAINTPAULS;
    static const EFXEAXREVERBPROPERTIES water = EFX_REVERB_PRESET_UNDERWATER;
    static const EFXEAXREVERBPROPERTIES icehall = EFX_REVERB_PRESET_ICEPALACE_HALL;
    // The names are not derived from the macros' spelling, so each case pairs them by hand.
    // "generic" is found and "Generic" is not: the look-up minds the case.
    const Case cases[] = {
        { "generic", &generic },
        { "sportsEmptyStadium", &stadium },
        { "prefabOutHouse", &outhouse },
        { "domedSaintPauls", &dome },
        { "underWater", &water },
        { "icePalaceHall", &icehall },
        { "Generic", nullptr },
        { "castleShortPassage", nullptr },
        { "drivingInCarRacer", nullptr },
        { "", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReverbPreset* preset = findReverbPreset(c.name);
        // Stops the test on a mismatch, because the comparisons below dereference `preset`.
        ASSERT_EQ(preset != nullptr, c.published != nullptr);
        // Messages of the case before must go, since the refused names are compared with the whole
        // list: exactly one error each.
        clearErrors();
        effect->setPreset(c.name);
        if (!c.published) {
            EXPECT_EQ(errors(), std::vector<std::string>{ std::string("Failed to find preset: ") + c.name });
            continue;
        }
        EXPECT_TRUE(errors().empty());
        EXPECT_FLOAT_EQ(preset->density, c.published->flDensity);
        EXPECT_FLOAT_EQ(preset->decayTime, c.published->flDecayTime);
        EXPECT_FLOAT_EQ(preset->lateReverbPan[2], c.published->flLateReverbPan[2]);
        EXPECT_FLOAT_EQ(preset->roomRolloffFactor, c.published->flRoomRolloffFactor);
        EXPECT_EQ(preset->decayHFLimit, c.published->iDecayHFLimit);
    }

    // Routing a source to the effect and back.
    const SoundSourcePtr source = g_sounds.play("/tone880long");
    clearErrors();
    // Neither clearing an effect that was never set nor removing it may log anything; the check at
    // the end covers these calls too.
    source->setEffect(nullptr);
    source->removeEffect();
    EXPECT_EQ(source->getEffectSlot(), 0u);
    source->setEffect(effect);
    EXPECT_EQ(source->getEffectSlot(), effect->getSlotId());
    source->removeEffect();
    EXPECT_EQ(source->getEffectSlot(), 0u);
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SoundTest, ChannelsPlayTheirShuffledPlaylistInTurnAndForEver)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    EXPECT_EQ(g_sounds.getChannel(1), channel);
    for (const char* file : { "/sounds/a", "/sounds/b", "/sounds/c" })
        channel->enqueue(file);

    // Names in the order the channel started them. Five are enough to see one whole round of three
    // and the beginning of the next.
    std::vector<std::string> started;
    SoundSourcePtr previous;
    ASSERT_TRUE(pollUntil([&] {
        // Between two entries there may be no current source; such polls are skipped. `previous`
        // keeps the earlier source so that its state can still be read after the channel has moved
        // on.
        const SoundSourcePtr current = channel->getCurrentSource();
        if (current && current != previous) {
            // The next entry starts only once the one before has ended.
            if (previous) {
                EXPECT_FALSE(previous->isPlaying());
            }
            EXPECT_EQ(current->getChannel(), 1);
            started.push_back(current->getName());
            previous = current;
        }
        return started.size() == 5;
    }));
    EXPECT_EQ(std::set<std::string>(started.begin(), started.begin() + 3).size(), 3u);
    // The second round repeats the order of the first: the playlist wraps around without a new
    // shuffle.
    EXPECT_EQ(started[3], started[0]);
    EXPECT_EQ(started[4], started[1]);

    // Each enqueue reshuffles the entries already queued too.
    channel->stop();
    // There are no media files of these names; only their order in the queue is compared.
    const std::vector<std::string> names = { "/a", "/b", "/c", "/d", "/e", "/f", "/g", "/h" };
    for (const auto& name : names)
        channel->enqueue(name);
    // Leaves out the added "/z" entries, so that the same eight names are compared however many
    // were added. The queue holds names with their extension, hence "/z.ogg".
    const auto order = [&] {
        std::vector<std::string> files;
        for (const auto& entry : channel->getQueue()) {
            if (entry.file != "/z.ogg")
                files.push_back(entry.file);
        }
        return files;
    };
    const auto before = order();
    bool reordered = false;
    // A fair shuffle leaves eight entries as they were once in 40,320 times, so a few tries rule
    // out failing by chance.
    for (int i = 0; i < 5 && !reordered; ++i) {
        channel->enqueue("/z");
        reordered = order() != before;
    }
    EXPECT_TRUE(reordered);
    channel->stop();
}

TEST_F(SoundTest, ChannelGainsScaleWhatTheChannelsStart)
{
    struct Case
    {
        float channelGain;
        float gain;
        float expected;
    };
    // Expected is the channel gain times the caller's gain, with 0 replaced by 1 before the
    // multiplication: 0.5 × 0.8 = 0.4. In the third case the product is 0 and must not be taken
    // for "default" again.
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0f }, // 0 from the caller means the default
        { 0.5f, 0.8f, 0.4f },
        { 0.0f, 0.0f, 0.0f }, // a muted channel stays muted
        { 0.0f, 0.8f, 0.0f },
    };
    const SoundChannelPtr channel = g_sounds.getChannel(8);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channelGain) + " x " + std::to_string(c.gain));
        channel->setGain(c.channelGain);
        const SoundSourcePtr own = channel->play("/tone880long", 0, c.gain, 0);
        const SoundSourcePtr tagged = g_sounds.playOnChannel(8, "/tone880long", 0, c.gain, 0);
        ASSERT_TRUE(own && tagged);
        EXPECT_FLOAT_EQ(own->getGain(), c.expected);
        EXPECT_FLOAT_EQ(tagged->getGain(), c.expected);
        EXPECT_FLOAT_EQ(tagged->getPitch(), 1.0f);
        EXPECT_EQ(tagged->getChannel(), 8);
        // Both sources carry the channel's id, but only the one started through the channel
        // becomes its current source.
        EXPECT_EQ(channel->getCurrentSource(), own);
        channel->stop();
    }

    // The current source takes the new channel gain as it is; the next entry is scaled by it.
    channel->setGain(1.0f);
    channel->enqueue("/sounds/a", 0, 0.6f, 1.0f);
    const SoundSourcePtr current = channel->play("/tone880long", 0, 0.8f, 1.0f);
    channel->setGain(0.5f);
    // Not 0.8 × 0.5 = 0.4: the channel gain replaces the running source's own.
    EXPECT_FLOAT_EQ(current->getGain(), 0.5f);
    // Stops the source, not the channel, which would empty the playlist; the next poll finds it
    // ended and starts the queued entry.
    current->stop();
    g_sounds.poll();
    ASSERT_TRUE(channel->getCurrentSource());
    EXPECT_EQ(channel->getCurrentSource()->getName(), "/sounds/a.ogg");
    // 0.6 × 0.5: the entry was queued while the channel gain was 1, so the scaling happens when it
    // starts.
    EXPECT_FLOAT_EQ(channel->getCurrentSource()->getGain(), 0.3f);
    channel->stop();
}

TEST_F(SoundTest, ChannelSwitchesAndStops)
{
    const SoundChannelPtr channel = g_sounds.getChannel(2);
    for (const char* file : { "/tone880long", "/sounds/a", "/sounds/b" })
        channel->enqueue(file);
    g_sounds.poll();
    const SoundSourcePtr first = channel->getCurrentSource();
    ASSERT_TRUE(first);

    // Disabled: everything of the channel stops, the playlist stays, play gives nothing.
    const SoundSourcePtr tagged = g_sounds.playOnChannel(2, "/tone880long");
    channel->disable();
    EXPECT_FALSE(channel->isEnabled());
    EXPECT_FALSE(channel->getCurrentSource());
    EXPECT_FALSE(first->isPlaying());
    EXPECT_FALSE(tagged->isPlaying());
    EXPECT_EQ(channel->getQueue().size(), 3u);
    EXPECT_FALSE(channel->play("/tone440"));
    EXPECT_FALSE(g_sounds.playOnChannel(2, "/tone440"));
    // A disabled channel must not start its kept playlist from the update pass either.
    g_sounds.poll();
    EXPECT_FALSE(channel->getCurrentSource());

    // Enabled again: the front entry starts at once.
    const std::string front = channel->getQueue().front().file;
    channel->enable();
    // No poll in between: `enable` itself starts the entry.
    ASSERT_TRUE(channel->getCurrentSource());
    EXPECT_EQ(channel->getCurrentSource()->getName(), front);

    // A fading stop: the current source fades out, the other tagged ones stop at once, and
    // the playlist does not go on.
    const SoundSourcePtr fading = channel->play("/tone880long");
    const SoundSourcePtr other = g_sounds.playOnChannel(2, "/tone880long");
    // On another channel, to show that the stop reaches no further than channel 2.
    const SoundSourcePtr elsewhere = g_sounds.playOnChannel(3, "/tone880long");
    channel->stop(0.3f);
    // The playlist is emptied at once, while the fading source stays current until its fade ends.
    EXPECT_TRUE(channel->getQueue().empty());
    EXPECT_EQ(channel->getCurrentSource(), fading);
    EXPECT_EQ(fading->getFadeState(), SoundSource::FadeOut);
    EXPECT_TRUE(fading->isPlaying());
    EXPECT_FALSE(other->isPlaying());
    EXPECT_TRUE(elsewhere->isPlaying());
    ASSERT_TRUE(pollUntil([&] { return !channel->getCurrentSource(); }));
    EXPECT_FALSE(fading->isPlaying());
    g_sounds.poll();
    EXPECT_FALSE(channel->getCurrentSource());
}

TEST_F(SoundTest, LuaReachesTheSoundClasses)
{
    g_lua.init();
    luaapi::registerSound();

    // Each `add` appends one word to the result, so the expected string is read by position. The
    // last word is `nil` because a disabled channel's `play` gives no source.
    EXPECT_EQ(runLuaChunk(R"(
        local results = {}
        local function add(v) results[#results + 1] = tostring(v) end
        add(SoundSource.create():isPlaying())
        add(g_sounds.getChannel(4) == g_sounds.getChannel(4))
        add(g_sounds.setAudioDevice('auto'))
        add(g_sounds.getAudioDevice() == '')
        local s = g_sounds.play('/tone880long')
        add(s:isPlaying())
        s:setFading(2, 0.5)
        s:stop()
        add(s:isPlaying())
        local ch = g_sounds.getChannel(7)
        ch:setGain(0.5)
        add(ch:getGain())
        add(ch:getId())
        ch:disable()
        add(ch:isEnabled())
        add(ch:play('/tone440', 0, 1, 1))
        ch:setEnabled(true)
        local e = g_sounds.createSoundEffect()
        e:setPreset('Generic')
        s:setEffect(e)
        s:removeEffect()
        return table.concat(results, ' ')
    )"),
        "true true true true true false 0.5 7 false nil");
    // The refused preset is logged rather than raised as a Lua error: the script went on to its
    // return.
    EXPECT_EQ(countErrors("Failed to find preset: Generic"), 1u);

    // Only the name: gain 1, pitch 1, no fade.
    runLuaChunk("g_sounds.play('/tone440')");
    ASSERT_FALSE(g_sounds.getSources().empty());
    // The newest source is at the back of the list.
    const SoundSourcePtr last = g_sounds.getSources().back();
    EXPECT_FLOAT_EQ(last->getGain(), 1.0f);
    EXPECT_FLOAT_EQ(last->getPitch(), 1.0f);
    EXPECT_EQ(last->getFadeState(), SoundSource::FadeNone);
    g_lua.terminate();
}
