// Sprite fetches from the sprite file through the worker-pool handles, from one and from four
// threads, and the load of one sprite sheet against a bare raw-LZMA1 decode of the same stream.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <lzma.h>
#include <physfs.h>

#include "client/data/sprite_file_writers.h"
#include "client/data/sprite_sheet_writer.h"
#include "client/data/spriteappearances.h"
#include "client/data/spritemanager.h"
#include "framework/app/graphicalapplication.h"
#include "framework/graphics/images/image.h"
#include "framework/resources/resourcemanager.h"

namespace {

constexpr uint32_t SPRITES = 2000;

// A temporary folder searched by g_resources with a sprite file and one sheet, for the whole run.
class Files
{
public:
    // The function-local static is built by the first caller; if the four threads of
    // BM_FetchSprite arrive together, the language makes the others wait until the constructor is
    // done.
    static Files& instance()
    {
        static Files files;
        return files;
    }

    std::string sheetBytes;
    // Offset in sheetBytes at which the compressed stream starts; BM_RawLzmaDecode skips this many
    // bytes.
    size_t sheetHeaderBytes{ 0 };

private:
    Files()
    {
        PHYSFS_init(program_invocation_name);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-sprites-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern must be a writable string and holds
        // the real folder name afterwards.
        if (!mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        g_resources.addSearchPath(m_root.string());

        // Sprites of a few runs each: some transparent pixels, then a coloured stretch.
        sprite_files::SprFile file;
        for (uint32_t id = 1; id <= SPRITES; ++id) {
            std::vector<sprite_files::SprRun> runs;
            // Rows 0, 2 ... 30 give 16 runs. Each has 8 to 14 transparent pixels and 40 to 52
            // coloured ones, together at most 948 pixels, which stays below the 1024 of a 32 x 32
            // square.
            for (int row = 0; row < 32; row += 2)
                runs.emplace_back(static_cast<uint16_t>(8 + id % 7), std::vector<sprite_files::Rgba>(40 + row % 13, { static_cast<uint8_t>(id), 80, 160, 255 }));
            file.sprites.push_back(sprite_files::sprRuns(runs, false));
        }
        write("bench.spr", file.bytes());

        // Noise in the sprites, magenta around them: closer to a real sheet than a smooth pattern.
        sprite_files::SheetFile sheet;
        sheet.pixel = [](int x, int y) -> sprite_files::Rgba {
            // Leaves 28 x 28 pixels of noise in each 32 x 32 cell: x = 35 is still border, x = 36
            // is not.
            if (x % 32 < 4 || y % 32 < 4)
                return { 255, 0, 255, 255 };
            const uint32_t h = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
            // The shift binds tighter than the mask, so each hashed channel keeps the high four
            // bits of one byte: h = 0xABCDEF01 gives red 0xA0 and green 0xC0.
            return { static_cast<uint8_t>(h >> 24 & 0xF0), static_cast<uint8_t>(h >> 16 & 0xF0), static_cast<uint8_t>(x), 255 };
        };
        sheetHeaderBytes = sheet.header().size();
        sheetBytes = sheet.bytes();
        write("sheets/bench.bmp.lzma", sheetBytes);
        g_spriteAppearances.setPath("/sheets/");
    }

    void write(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((m_root / name).parent_path());
        // The temporary stream closes at the end of the statement, so the file is flushed before a
        // benchmark loads it.
        std::ofstream(m_root / name, std::ios::binary) << bytes;
    }

    std::filesystem::path m_root;
};

void BM_FetchSprite(benchmark::State& state)
{
    Files::instance();
    // One thread loads for the whole group. The others can't fetch too early, because the
    // benchmark library holds the threads at the start of the timed loop until each has reached
    // it.
    if (state.thread_index() == 0) {
        g_app.setLoadingAsyncTexture(true);
        if (!g_sprites.loadSpr("/bench"))
            state.SkipWithError("sprite file not loaded");
    }
    // Threads start 97 ids apart (1, 98, 195, 292), so they don't walk the same sprites in step.
    uint32_t id = 1 + static_cast<uint32_t>(state.thread_index()) * 97;
    int64_t images = 0;
    int64_t busy = 0;
    for (auto _ : state) {
        bool wasBusy = false;
        const ImagePtr image = g_sprites.fetchSpriteImage(id, wasBusy);
        benchmark::DoNotOptimize(image);
        // Fetches that return no image are left out of the item rate.
        images += image != nullptr;
        busy += wasBusy;
        // Ids run from 1 to SPRITES and never reach 0: 1999 gives 2000, and 2000 gives 1.
        id = id % SPRITES + 1;
    }
    state.SetItemsProcessed(images);
    // Summed over the threads and divided by their number, so the runs with one and four threads
    // can be compared.
    state.counters["busy"] = benchmark::Counter(static_cast<double>(busy), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_FetchSprite)->Threads(1)->Threads(4)->UseRealTime();

void BM_LoadSheetPixels(benchmark::State& state)
{
    Files::instance();
    for (auto _ : state) {
        // A new sheet each pass, so no pixels carry over from the pass before.
        const auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "bench.bmp.lzma");
        if (!g_spriteAppearances.loadSheetPixels(sheet))
            state.SkipWithError("sheet not loaded");
        benchmark::DoNotOptimize(sheet->pixels.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SpriteSheet::PIXEL_BYTES));
}
BENCHMARK(BM_LoadSheetPixels)->Unit(benchmark::kMillisecond);

// Only the decoder: the same stream from memory into a reused buffer.
void BM_RawLzmaDecode(benchmark::State& state)
{
    const Files& files = Files::instance();
    std::vector<uint8_t> output(SpriteSheet::PIXEL_BYTES + 122);
    lzma_options_lzma options{};
    lzma_lzma_preset(&options, 1);
    // A raw stream doesn't record its settings, so the decoder must be told them; the dictionary,
    // 1 MiB here, may not be smaller than the encoder's.
    options.dict_size = 1 << 20;
    const lzma_filter filters[2] = { { LZMA_FILTER_LZMA1, &options }, { LZMA_VLI_UNKNOWN, nullptr } };
    const auto* input = reinterpret_cast<const uint8_t*>(files.sheetBytes.data()) + files.sheetHeaderBytes;
    const size_t inputSize = files.sheetBytes.size() - files.sheetHeaderBytes;
    for (auto _ : state) {
        // Decoding uses up the stream's pointers and counts, so each pass sets up a new decoder
        // and frees it with lzma_end; both are part of the measured time.
        lzma_stream stream = LZMA_STREAM_INIT;
        if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
            state.SkipWithError("decoder set-up failed");
        stream.next_in = input;
        stream.avail_in = inputSize;
        stream.next_out = output.data();
        stream.avail_out = output.size();
        // One call is enough because the whole input and an output buffer for the full result are
        // supplied. A raw stream has no size field either, so LZMA_STREAM_END means that the end
        // marker was reached.
        if (lzma_code(&stream, LZMA_FINISH) != LZMA_STREAM_END)
            state.SkipWithError("decode failed");
        lzma_end(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    // Counts the same bytes per pass as BM_LoadSheetPixels, without the 122 extra in the buffer,
    // so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(SpriteSheet::PIXEL_BYTES));
}
BENCHMARK(BM_RawLzmaDecode)->Unit(benchmark::kMillisecond);

}
