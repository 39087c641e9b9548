/*
 * Tests the global sound manager: which files it caches, how it refuses bad ones, device
 * switching, collecting finished sources from Lua, and running with no device at all. A bad file
 * shows itself either as an exception from preload or as a logged error, and the tests keep the
 * two apart. Streamed files load and end over several update passes, so a test polls until a
 * source has stopped or the source list is empty. The last test starts this same program again and
 * makes its checks in the child process.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include <AL/al.h>
#include <lua.hpp>

#include "framework/core/exception.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"
#include "soundfixture.h"

extern char** environ;

namespace {

// Ogg pages carry a CRC over the whole page; a page patched without it is skipped as damaged.
uint32_t oggCrc(const std::string& page)
{
    // Starts from zero, takes the highest bit first and does not invert the result, unlike the
    // common CRC-32 of zlib. A page of the single byte 0x01 gives 0x04c11db7: seven shifts bring
    // its bit to the top, and the eighth pushes it out and leaves the polynomial.
    uint32_t crc = 0;
    for (const unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    return crc;
}

// The file with the sample count of its last page set to `granule`.
std::string withLastGranule(std::string ogg, uint64_t granule)
{
    // The text must hold at least one page. Byte 26 of a page header counts the segments, and the
    // table of their sizes follows from byte 27. Segments of 255 and 10 bytes make a page of 27 +
    // 2 + 265 = 294 bytes.
    const size_t page = ogg.rfind("OggS");
    const auto segments = static_cast<unsigned char>(ogg[page + 26]);
    size_t length = 27 + segments;
    for (size_t i = 0; i < segments; ++i)
        length += static_cast<unsigned char>(ogg[page + 27 + i]);
    // The sample count fills bytes 6 to 13, lowest byte first.
    for (int i = 0; i < 8; ++i)
        ogg[page + 6 + i] = static_cast<char>(granule >> (8 * i));
    // The checksum is computed with its own field (bytes 22 to 25) set to zero, so the old value
    // has to go before the page is summed.
    std::memset(&ogg[page + 22], 0, 4);
    const uint32_t crc = oggCrc(ogg.substr(page, length));
    for (int i = 0; i < 4; ++i)
        ogg[page + 22 + i] = static_cast<char>(crc >> (8 * i));
    return ogg;
}

// The text of the standard exception the call throws, or an empty string when it throws none.
std::string raisedBy(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST_F(SoundTest, OnlyShortFilesAreCachedAndTheCacheIsNotReread)
{
    struct Case
    {
        const char* file;
        bool cached;
    };
    const Case cases[] = {
        { "/exact100000", true },
        { "/exact100002", false },
        { "/tone880long", false },
        { "/tone440.ogg", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        g_sounds.preload(c.file);
        // The cache goes by the resolved name with its extension, whether or not the caller gave
        // one.
        EXPECT_EQ(g_sounds.isBufferCached(resolveSoundFileName(c.file)), c.cached);
    }
    // A file that is not cached is no error: it is left to streaming.
    EXPECT_TRUE(errors().empty());

    // A cached name is not opened again, even when the file has changed meanwhile.
    const auto tone = soundtest::paths().media / "tone440.ogg";
    // The media folder is shared with other tests that play this file, so its contents are put
    // back below.
    const std::string original = soundtest::readFile(tone);
    soundtest::writeFile(tone, "not a sound any more");
    EXPECT_NO_THROW(g_sounds.preload("/tone440"));
    soundtest::writeFile(tone, original);

    // A source of a cached file shares the buffer; stopping it drops only its own hold.
    const SoundSourcePtr first = g_sounds.play("/tone440");
    const SoundSourcePtr second = g_sounds.play("/tone440");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->getKind(), SoundSource::KindPlain);
    EXPECT_EQ(first->getBuffer(), second->getBuffer());
    first->stop();
    // The buffer lives on through the second source and the cache.
    EXPECT_FALSE(first->getBuffer());
    EXPECT_TRUE(second->getBuffer());
    EXPECT_TRUE(g_sounds.isBufferCached("/tone440.ogg"));
}

TEST_F(SoundTest, BadFilesAreRefusedAndNothingElseStops)
{
    const auto media = soundtest::paths().media;
    const std::string tone = soundtest::readFile(media / "tone880long.ogg");
    // Half a file still has intact headers, so it opens and plays. It is therefore tested apart
    // from the refused files.
    soundtest::writeFile(media / "bad-truncated.ogg", tone.substr(0, tone.size() / 2));
    // The right first four bytes get this file past the format check, so it fails later, in the
    // decoder.
    soundtest::writeFile(media / "bad-corrupt.ogg", "OggS" + std::string(4000, '\x5a'));
    // Claims 2^40 samples, about 1.1 million million, under a valid checksum, so that the count
    // itself is what gets refused.
    soundtest::writeFile(media / "bad-huge.ogg", withLastGranule(tone, 1ull << 40));
    // Too short to hold even the four-byte mark of an Ogg file.
    soundtest::writeFile(media / "bad-short.ogg", "Og");
    std::filesystem::copy_file(soundtest::paths().root / "tone440.wav", media / "bad-wave.ogg",
        std::filesystem::copy_options::overwrite_existing);

    // A long sound that must play on through all of this.
    const SoundSourcePtr music = g_sounds.play("/tone880long");
    // Without looping the music could end by itself, and the checks that it still plays would fail
    // for the wrong reason.
    music->setLooping(true);

    struct Case
    {
        const char* file;
        std::string raised; // by preload
        std::string logged; // by preload, when it raises nothing
    };
    // Files whose format is not recognised, or that cannot be opened, raise an exception. Files
    // recognised as Ogg but unusable are logged and raise nothing.
    const Case cases[] = {
        { "/bad-corrupt", "", "Ogg file not supported: /bad-corrupt.ogg" },
        { "/bad-huge", "", "Ogg file not supported: /bad-huge.ogg" },
        { "/sixchannels", "", "Unable to determine sample format for '/sixchannels.ogg'" },
        { "/bad-wave", "unknown sound file format /bad-wave.ogg", "" },
        { "/bad-short", "unknown sound file format /bad-short.ogg", "" },
        { "/missing", "unable to open file '/missing.ogg'", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        clearErrors();
        const std::string raised = raisedBy([&] { g_sounds.preload(c.file); });
        if (c.raised.empty()) {
            EXPECT_EQ(raised, "");
        } else {
            // Only the beginning is compared, as the message may go on with details.
            EXPECT_EQ(raised.substr(0, c.raised.size()), c.raised);
        }
        if (!c.logged.empty()) {
            EXPECT_EQ(countErrors(c.logged), 1u);
        }
        EXPECT_FALSE(g_sounds.isBufferCached(resolveSoundFileName(c.file)));

        // Played, it is streamed: the load task logs the failure and the next pass drops it.
        clearErrors();
        // Even a missing file yields a source here, because the failure only comes to light when
        // the load task runs.
        const SoundSourcePtr source = g_sounds.play(c.file);
        ASSERT_TRUE(source);
        ASSERT_TRUE(pollUntil([&] { return !source->isPlaying(); }));
        if (!c.raised.empty()) {
            // What preload raises as an exception reaches the log when the file is played.
            EXPECT_EQ(errors().front().substr(0, c.raised.size()), c.raised);
        }
        EXPECT_TRUE(music->isPlaying());
    }

    // A truncated file plays what it has and ends.
    const SoundSourcePtr truncated = g_sounds.play("/bad-truncated");
    ASSERT_TRUE(pollUntil([&] { return !truncated->isPlaying(); }));
    EXPECT_TRUE(music->isPlaying());
    // Only the music is left: the sources of all refused files and of the truncated one have been
    // dropped.
    EXPECT_EQ(g_sounds.getSources().size(), 1u);
}

TEST_F(SoundTest, PlayHonoursDefaultsAndTheAudioSwitch)
{
    // A negative fade time and a zero gain and pitch count as not given: no fade, and 1 for both
    // others.
    const SoundSourcePtr source = g_sounds.play("/tone880long", -1.0f, 0.0f, 0.0f);
    ASSERT_TRUE(source);
    EXPECT_FLOAT_EQ(source->getGain(), 1.0f);
    EXPECT_FLOAT_EQ(source->getPitch(), 1.0f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_TRUE(source->isRelative());
    EXPECT_EQ(source->getName(), "/tone880long.ogg");

    clearErrors();
    g_sounds.disableAudio();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_FALSE(source->isPlaying());
    // With audio switched off, play returns no source and logs nothing.
    EXPECT_FALSE(g_sounds.play("/tone440"));
    EXPECT_TRUE(errors().empty());
    g_sounds.enableAudio();
    EXPECT_TRUE(g_sounds.play("/tone440"));
}

TEST_F(SoundTest, DeviceNamesAndSwitching)
{
    const auto devices = g_sounds.getAudioDevices();
    ASSERT_FALSE(devices.empty());
    EXPECT_FALSE(devices.front().empty());

    // Both names stand for the default device, which is stored as an empty name.
    for (const char* name : { "auto", "(auto-select)" }) {
        EXPECT_TRUE(g_sounds.setAudioDevice(name));
        EXPECT_EQ(g_sounds.getAudioDevice(), "");
    }

    // The name in use with an open device changes nothing.
    const auto* device = g_sounds.getDevice();
    EXPECT_TRUE(g_sounds.setAudioDevice(""));
    EXPECT_EQ(g_sounds.getDevice(), device);

    // A device that does not exist falls back to the default one.
    clearErrors();
    // The call still succeeds, because the default device opens instead. The stored name is then
    // the default's and not the one asked for.
    EXPECT_TRUE(g_sounds.setAudioDevice("no such device"));
    EXPECT_EQ(g_sounds.getAudioDevice(), "");
    EXPECT_EQ(countErrors("Unable to open audio device 'no such device', falling back to default"), 1u);
}

TEST_F(SoundTest, FinishedSourcesAreCollectedFromLuaInBatches)
{
    g_lua.init();
    lua_State* L = g_lua.getLuaState();
    // Only the forced collections may run; a weak table shows whether one did.
    luaL_dostring(L, "collectgarbage('stop'); probe = setmetatable({}, { __mode = 'k' }); probe[{}] = true");
    // next returns nil once the weak key has been collected. The stack is emptied each time so
    // that repeated calls leave nothing on it.
    const auto probeAlive = [L] {
        luaL_dostring(L, "return next(probe) ~= nil");
        const bool alive = lua_toboolean(L, -1);
        lua_settop(L, 0);
        return alive;
    };

    // Files that fail to load end at the next passes.
    const auto finish = [this](int count) {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(g_sounds.play("/missing"));
        // Both conditions are needed: a source may have left the list while its load is still
        // pending.
        ASSERT_TRUE(pollUntil([] { return g_sounds.getSources().empty() && g_sounds.getPendingStreamCount() == 0; }));
    };
    // Earlier tests left some count behind: finish sources one by one up to a collection.
    for (int i = 0; i < 30 && probeAlive(); ++i)
        finish(1);
    // The last source finished has just triggered a collection, so the count starts afresh from
    // here.
    ASSERT_FALSE(probeAlive());

    luaL_dostring(L, "probe[{}] = true");
    // Twenty-five finished sources are not enough for a collection; the next one brings it about.
    finish(25);
    EXPECT_TRUE(probeAlive());
    finish(1);
    EXPECT_FALSE(probeAlive());

    g_lua.terminate();
}

TEST_F(SoundTest, StopAllEndsSourcesAndPlaylists)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("/sounds/a");
    channel->enqueue("/sounds/b");
    // The queue only starts its first sound at an update pass.
    g_sounds.poll();
    ASSERT_TRUE(channel->getCurrentSource());
    const SoundSourcePtr other = g_sounds.play("/tone880long");

    g_sounds.stopAll();
    EXPECT_FALSE(other->isPlaying());
    EXPECT_FALSE(channel->getCurrentSource());
    // A queue left filled would start its next sound at the following pass.
    EXPECT_TRUE(channel->getQueue().empty());
    // Ended sources leave the list during this pass, which also shows that nothing starts anew.
    g_sounds.poll();
    EXPECT_TRUE(g_sounds.getSources().empty());
}

// Run in a child process (OpenAL reads its backends once per process): with no usable
// backend the client runs on without sound.
TEST(SoundWithoutDevice, EverythingGoesOnSilently)
{
    // The variable marks the child. The parent takes this branch, waits and returns, while the
    // child skips it and makes the checks below.
    if (!getenv("VEMRIX_SOUND_NO_DEVICE")) {
        const std::string filter = "--gtest_filter=SoundWithoutDevice.*";
        char* argv[] = { program_invocation_name, const_cast<char*>(filter.c_str()), nullptr };
        std::vector<std::string> env = { "VEMRIX_SOUND_NO_DEVICE=1", "ALSOFT_DRIVERS=nosuchbackend", "ALSOFT_CONF=/dev/null" };
        for (char** e = environ; *e; ++e) {
            // Inherited OpenAL settings could compete with those set above. Inherited GoogleTest
            // ones could do harm unseen: with sharding, the child might skip this test and still
            // exit with 0.
            if (std::strncmp(*e, "ALSOFT_", 7) != 0 && std::strncmp(*e, "GTEST_", 6) != 0)
                env.emplace_back(*e);
        }
        // These pointers lead into the strings of env, which must not change until the child is
        // started. The list has to end with a null pointer.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child killed by a signal has no exit status, so this comes before the status is read.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's output above tells which check failed";
        return;
    }

    std::vector<std::string> errors;
    // The handler refers to the local list, so it is taken off before the test returns.
    g_logger.setOnLog([&](Fw::LogLevel level, std::string_view text, int64_t) {
        if (level >= Fw::LogError)
            errors.emplace_back(text);
    });
    // No fixture stands behind this test, so it sets up and closes the file system itself.
    ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
    ASSERT_NE(PHYSFS_mount(soundtest::paths().media.c_str(), "/", 1), 0);

    g_sounds.init();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_FALSE(g_sounds.getDevice());
    ASSERT_EQ(errors, std::vector<std::string>{ "Unable to open audio device" });

    // Sources exist but cannot play; the update pass drops them instead of keeping them for ever.
    const SoundSourcePtr source = g_sounds.play("/tone880long");
    ASSERT_TRUE(source);
    g_sounds.preload("/tone440");
    // A source made outside the manager must also cope with having no device.
    const auto lone = std::make_shared<SoundSource>();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!g_sounds.getSources().empty() && std::chrono::steady_clock::now() < giveUp) {
        g_sounds.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(g_sounds.getSources().empty());
    EXPECT_FALSE(lone->isPlaying());
    EXPECT_FALSE(g_sounds.getChannel(1)->play("/tone440"));
    g_sounds.stopAll();

    errors.clear();
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    ASSERT_TRUE(effect);
    // Slot 0 means that no effect slot was created. The effect object exists all the same, and
    // setting a preset on it must do no harm.
    EXPECT_EQ(effect->getSlotId(), 0u);
    EXPECT_NE(std::find(errors.begin(), errors.end(), "Unable to locate OpenAl EFX extension"), errors.end());
    effect->setPreset("generic");

    g_sounds.terminate();
    g_logger.setOnLog(nullptr);
    PHYSFS_deinit();
}
