#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <physfs.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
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

} // namespace
