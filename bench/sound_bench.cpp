// Decoding a minute of Ogg Vorbis through the engine's sound files, as streamed sources do,
// against the reference decoder `oggdec` on the same file. Compare the two times of one run.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <physfs.h>

#include "framework/sound/soundfile.h"

namespace {

struct Media
{
    std::filesystem::path root;
    std::filesystem::path ogg;

    Media()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-soundbench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        ogg = root / "minute.ogg";
        const auto wav = (root / "minute.wav").string();
        // Two tones a fifth apart, stereo at 44.1 kHz: a minute of music-like content.
        const std::string synth = "sox -r 44100 -c 2 -n -b 16 " + wav + " synth 60 sine 220 sine 330 vol 0.5";
        const std::string encode = "oggenc -Q -o " + ogg.string() + " " + wav;
        if (std::system(synth.c_str()) != 0 || std::system(encode.c_str()) != 0)
            std::abort();
        PHYSFS_init("sound_bench");
        PHYSFS_mount(root.c_str(), "/", 1);
    }

    ~Media()
    {
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

const Media& media()
{
    static const Media made;
    return made;
}

void BM_EngineDecodeMinute(benchmark::State& state)
{
    media();
    std::vector<char> chunk(102400);
    int64_t bytes = 0;
    for (auto _ : state) {
        const SoundFilePtr file = SoundFile::loadSoundFile("/minute.ogg");
        while (const int32_t got = file->read(chunk.data(), static_cast<int32_t>(chunk.size())))
            bytes += got;
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EngineDecodeMinute)->Unit(benchmark::kMillisecond);

void BM_OggdecDecodeMinute(benchmark::State& state)
{
    const std::string command = "oggdec -Q -o /dev/null " + media().ogg.string();
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("oggdec failed");
    }
}
BENCHMARK(BM_OggdecDecodeMinute)->Unit(benchmark::kMillisecond);

} // namespace
