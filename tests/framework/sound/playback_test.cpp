// What the mixer really plays, read back from the wave backend's output with sox.

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstdint>
#include <cstring>

#include "framework/sound/soundchannel.h"
#include "framework/sound/soundsource.h"
#include "soundfixture.h"

namespace {

// Silence longer than 50 ms removed everywhere: what remains is the sound actually played.
const std::string SOUND_ONLY = "silence 1 0.005 1% -1 0.05 1%";

// The frames of the first channel from the first to the last louder than 1% of full scale:
// how long a sound lasts, counted in samples (the output and the files run at 44.1 kHz).
int64_t soundFrames(const std::filesystem::path& file)
{
    const auto raw = soundtest::paths().root / "frames.raw";
    soundtest::run("sox " + file.string() + " -t s16 " + raw.string() + " remix 1");
    const std::string bytes = soundtest::readFile(raw);
    int64_t first = -1;
    int64_t last = -1;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t sample = 0;
        std::memcpy(&sample, bytes.data() + i, 2);
        if (sample > 327 || sample < -327) {
            if (first < 0)
                first = static_cast<int64_t>(i / 2);
            last = static_cast<int64_t>(i / 2);
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

// The frames the device's mixer has rendered so far, by its clock (ALC_SOFT_device_clock).
int64_t mixedFrames()
{
    ALCdevice* device = g_sounds.getDevice();
    const auto getInteger64 = reinterpret_cast<LPALCGETINTEGER64VSOFT>(alcGetProcAddress(device, "alcGetInteger64vSOFT"));
    ALCint64SOFT nanoseconds = 0;
    getInteger64(device, ALC_DEVICE_CLOCK_SOFT, 1, &nanoseconds);
    return nanoseconds * 44100 / 1'000'000'000;
}

ALint sourceInt(const SoundSourcePtr& source, ALenum parameter)
{
    ALint value = 0;
    alGetSourcei(source->getSourceId(), parameter, &value);
    return value;
}

} // namespace

TEST_F(SoundTest, PlaysCachedStreamedAndStoppedFilesAsTheyAre)
{
    struct Case
    {
        const char* file;
        bool preload;
        int stopAfter;    // frames; 0: plays to its end
        double frequency; // 0: not a pure tone
    };
    const Case cases[] = {
        { "/tone440", true, 0, 440 },
        { "/tone880long", false, 0, 880 },
        { "/tone880long", false, 44100, 880 },
        { "/bell", false, 0, 0 },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.stopAfter > 0 ? " stopped" : ""));
        if (c.preload) {
            g_sounds.preload(c.file);
            ASSERT_TRUE(g_sounds.isBufferCached(std::string(c.file) + ".ogg"));
        }
        const SoundSourcePtr source = g_sounds.play(c.file);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->getKind(), c.preload ? SoundSource::KindPlain : SoundSource::KindStream);

        // The frames the output must hold: the file's own, or those played until the stop.
        int64_t expected = soundFrames(soundtest::paths().media / (std::string(c.file).substr(1) + ".ogg"));
        int64_t playedOn = 0; // frames the mixer may have rendered between the reading and the stop
        if (c.stopAfter > 0) {
            // The whole file is queued when the stream starts, so no update pass runs until the
            // stop and the source's offset counts every frame it played; between the reading and
            // the stop it plays on by at most what the mixer rendered meanwhile.
            ASSERT_TRUE(pollUntil([&] { return sourceInt(source, AL_SOURCE_STATE) == AL_PLAYING; }));
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (sourceInt(source, AL_SAMPLE_OFFSET) < c.stopAfter) {
                ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the stream does not play";
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            const int64_t mixedBefore = mixedFrames();
            expected = sourceInt(source, AL_SAMPLE_OFFSET);
            source->stop();
            playedOn = mixedFrames() - mixedBefore;
            ASSERT_TRUE(recordFor(0.6));
        } else {
            ASSERT_TRUE(pollUntil([&] { return g_sounds.getSources().empty(); }));
            ASSERT_TRUE(recordFor(0.3));
        }
        closeOutput();

        // Two frames of slack: a tone starts at a zero crossing, below the level, and the clock's
        // frames are rounded down.
        const int64_t frames = soundFrames(take());
        EXPECT_GE(frames, expected - 2);
        EXPECT_LE(frames, expected + playedOn + 2);
        const auto sound = soundtest::measure(take(), "remix 1 " + SOUND_ONLY);
        EXPECT_GT(sound.rms, 0.05);
        if (c.frequency > 0) {
            EXPECT_NEAR(sound.frequency, c.frequency, c.frequency * 0.05);
        }

        // Nothing sounds after the end or the stop.
        EXPECT_LT(soundtest::measure(take(), "remix 1 trim -0.2").rms, 0.002);
    }
    EXPECT_TRUE(errors().empty()) << errors().front();
}

TEST_F(SoundTest, PositionalSourcesFollowTheListener)
{
    struct Case
    {
        int listenerX;
        int sourceX;
        bool leftLouder;
    };
    const Case cases[] = {
        { 0, 64, false },
        { 0, -64, true },
        // The player walked past the sound: it is now on the other side.
        { 200, 100, true },
        { -200, -100, false },
    };

    for (const auto& c : cases) {
        SCOPED_TRACE("listener " + std::to_string(c.listenerX) + ", source " + std::to_string(c.sourceX));
        g_sounds.setPosition(Point(c.listenerX, 0));
        const SoundSourcePtr source = g_sounds.play("/tone880long");
        ASSERT_TRUE(source);
        source->setRelative(false);
        source->setPosition(Point(c.sourceX, 0));
        ASSERT_TRUE(recordFor(0.6));
        source->stop();
        closeOutput();

        const double left = soundtest::measure(take(), "remix 1").rms;
        const double right = soundtest::measure(take(), "remix 2").rms;
        if (c.leftLouder) {
            EXPECT_GT(left, 1.5 * right);
        } else {
            EXPECT_GT(right, 1.5 * left);
        }
    }
}

TEST_F(SoundTest, FadeInRisesInStepsToTheSourceGain)
{
    const SoundSourcePtr source = g_sounds.play("/tone880long", 1.5f);
    ASSERT_TRUE(source);
    // The output starts when the device opened; on a loaded machine that can be well before the
    // play, so the windows count from where the output stood when the fade began.
    const double played = outputSeconds();
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeIn);
    ASSERT_TRUE(recordFor(2.0));
    source->stop();
    closeOutput();

    std::vector<double> rms;
    for (const double start : { 0.0, 0.3, 0.6, 0.9, 1.2, 1.65 })
        rms.push_back(soundtest::measure(take(), "remix 1 trim " + std::to_string(played + start) + " 0.3").rms);
    for (size_t i = 1; i < 5; ++i)
        EXPECT_GT(rms[i], rms[i - 1]) << "window " << i;
    EXPECT_GE(rms[5], rms[4] * 0.98);
    EXPECT_GT(rms[5], 3 * rms[0]);
    // The fade is over and the gain keeps its last step's value: how near the source's gain that
    // is depends on when the last update pass came.
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_GT(source->getGain(), 0.0f);
    EXPECT_LE(source->getGain(), 1.0f);
}

TEST_F(SoundTest, ReopeningTheDeviceKeepsTheSourcesAndChannelsTheManagerHolds)
{
    g_sounds.preload("/tone440");
    const SoundSourcePtr shortSound = g_sounds.play("/tone440");
    const SoundSourcePtr music = g_sounds.play("/tone880long");
    ASSERT_TRUE(shortSound && music);
    music->setLooping(true);
    const SoundChannelPtr channel = g_sounds.getChannel(5);
    channel->disable();
    channel->enqueue("/sounds/a");
    channel->enqueue("/sounds/b");
    ASSERT_TRUE(recordFor(0.3));

    // A name that differs from the stored (default) one re-opens the device.
    ASSERT_TRUE(g_sounds.setAudioDevice("Wave File Writer"));
    ASSERT_TRUE(g_sounds.isAudioEnabled());

    // The cached buffer lived on the old device: its sound ended and must be preloaded again.
    ASSERT_TRUE(pollUntil([&] { return !shortSound->isPlaying(); }));
    g_sounds.poll();
    EXPECT_FALSE(g_sounds.isBufferCached("/tone440.ogg"));
    // The stream goes on, on a new OpenAL source of the new device.
    EXPECT_TRUE(music->isPlaying());
    EXPECT_TRUE(alIsSource(music->getSourceId()));
    ASSERT_EQ(g_sounds.getSources().size(), 1u);
    EXPECT_EQ(g_sounds.getSources().front(), music);
    EXPECT_EQ(channel->getQueue().size(), 2u);

    ASSERT_TRUE(recordFor(0.6));
    music->stop();
    closeOutput();
    const auto after = soundtest::measure(take(), "remix 1 " + SOUND_ONLY);
    EXPECT_GT(after.seconds, 0.4);
    EXPECT_NEAR(after.frequency, 880, 45);
}
