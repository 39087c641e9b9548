// The sound manager's update pass and its cached playback, each beside raw OpenAL Soft doing the
// same on the same device (the *Raw benchmarks): compare the two times of one run.

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <AL/al.h>
#include <benchmark/benchmark.h>
#include <physfs.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"

namespace {

constexpr int PLAYING_SOURCES = 64;
const std::filesystem::path SYSTEM_SOUNDS = "/usr/share/sounds/freedesktop/stereo";

// g_sounds on OpenAL's null backend with a folder holding a short sound (cached when preloaded)
// and a long one (streamed).
class SoundBench
{
public:
    SoundBench()
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        PHYSFS_init("soundpoll_bench");
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-soundbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            g_logger.fatal("mkdtemp failed");
        m_root = pattern;
        std::filesystem::copy_file(SYSTEM_SOUNDS / "bell.oga", m_root / "short.ogg");
        std::filesystem::copy_file(SYSTEM_SOUNDS / "alarm-clock-elapsed.oga", m_root / "long.ogg");
        g_resources.addSearchPath(m_root.string());
        g_sounds.init();
        g_sounds.setAudioEnabled(true);
    }

    ~SoundBench()
    {
        g_sounds.stopAll();
        g_sounds.terminate();
        g_resources.removeSearchPath(m_root.string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    // One update pass, 100 ms of the application clock after the previous one.
    static void poll()
    {
        g_clock.setFrameMicros(g_clock.micros() + SoundManager::POLL_INTERVAL_MS * 1000);
        g_sounds.poll();
    }

private:
    std::filesystem::path m_root;
};

// The logic thread's update pass with 64 looping sources: arg 0 plays the short file from the
// buffer cache, arg 1 streams the long one (whose refills the pass decodes).
void BM_SoundPoll(benchmark::State& state)
{
    SoundBench bench;
    const bool streamed = state.range(0) == 1;
    if (!streamed)
        g_sounds.preload("short.ogg");
    for (int i = 0; i < PLAYING_SOURCES; ++i) {
        if (const auto source = g_sounds.play(streamed ? "long.ogg" : "short.ogg"))
            source->setLooping(true);
    }
    // The streamed files arrive from the worker pool first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (g_sounds.getPendingStreamCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SoundBench::poll();
    }
    if (g_sounds.getSources().size() != PLAYING_SOURCES) {
        state.SkipWithError("the sources did not all start");
        return;
    }

    for (auto _ : state)
        SoundBench::poll();

    state.counters["sources"] = static_cast<double>(g_sounds.getSources().size());
}
BENCHMARK(BM_SoundPoll)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The OpenAL buffer that the manager caches for the short file.
ALuint cachedBuffer()
{
    g_sounds.preload("short.ogg");
    const auto source = g_sounds.play("short.ogg");
    const ALuint buffer = source && source->getBuffer() ? source->getBuffer()->getBufferId() : 0;
    g_sounds.stopAll();
    SoundBench::poll();
    return buffer;
}

// What the update pass of 64 looping cached sources comes down to: one state query each.
void BM_SoundPollRaw(benchmark::State& state)
{
    SoundBench bench;
    const ALuint buffer = cachedBuffer();
    std::array<ALuint, PLAYING_SOURCES> sources{};
    alGenSources(PLAYING_SOURCES, sources.data());
    for (const ALuint source : sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcePlay(source);
    }
    for (auto _ : state) {
        int playing = 0;
        for (const ALuint source : sources) {
            ALint sourceState = AL_STOPPED;
            alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
            playing += sourceState != AL_STOPPED;
        }
        benchmark::DoNotOptimize(playing);
    }
    alSourceStopv(PLAYING_SOURCES, sources.data());
    alDeleteSources(PLAYING_SOURCES, sources.data());
}
BENCHMARK(BM_SoundPollRaw)->Unit(benchmark::kMicrosecond);

// 64 plays of the cached short file; the sources end between iterations, untimed.
void BM_PlayCached(benchmark::State& state)
{
    SoundBench bench;
    if (cachedBuffer() == 0) {
        state.SkipWithError("the short file was not cached");
        return;
    }
    for (auto _ : state) {
        for (int i = 0; i < PLAYING_SOURCES; ++i)
            benchmark::DoNotOptimize(g_sounds.play("short.ogg"));
        state.PauseTiming();
        g_sounds.stopAll();
        SoundBench::poll();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayCached)->Unit(benchmark::kMicrosecond);

// The same 64 plays in raw OpenAL: a source on the buffer, relative, with gain and pitch.
void BM_PlayCachedRaw(benchmark::State& state)
{
    SoundBench bench;
    const ALuint buffer = cachedBuffer();
    std::array<ALuint, PLAYING_SOURCES> sources{};
    for (auto _ : state) {
        for (ALuint& source : sources) {
            alGenSources(1, &source);
            alSourcef(source, AL_REFERENCE_DISTANCE, 128.0f);
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcef(source, AL_GAIN, 1.0f);
            alSourcef(source, AL_PITCH, 1.0f);
            alSourcePlay(source);
        }
        state.PauseTiming();
        alSourceStopv(PLAYING_SOURCES, sources.data());
        alDeleteSources(PLAYING_SOURCES, sources.data());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayCachedRaw)->Unit(benchmark::kMicrosecond);

} // namespace
