// Building the phase texture of a 4x4 outfit with colour-template masks (2 sprite layers, 4
// directions) from a sprite file held in memory.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <physfs.h>

#include "client/data/sprite_file_writers.h"
#include "client/data/spritemanager.h"
#include "client/data/thingtype.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/resources/resourcemanager.h"

// Fills in a ThingType's members directly, so the benchmark needs sprites but no thing-type file.
class ThingTypeTestAccess
{
public:
    // `sprites` has to hold one id per tile, layer and direction of the single phase: 4 * 4 tiles
    // * 2 layers * 4 directions = 128, in the order in which OutfitSprites fills `ids`.
    static std::shared_ptr<ThingType> outfit(std::vector<uint32_t> sprites)
    {
        auto type = std::make_shared<ThingType>();
        type->m_null = false;
        type->m_category = ThingCategoryCreature;
        type->m_size = Size(4, 4);
        type->m_layers = 2;
        type->m_numPatternX = 4;
        type->m_numPatternY = 1;
        type->m_numPatternZ = 1;
        type->m_animationPhases = 1;
        type->m_spritesIndex = std::move(sprites);
        // One slot per animation phase, so this has to grow together with m_animationPhases.
        type->m_textures.resize(1);
        return type;
    }
};

namespace {

constexpr int SIDE = 32;

// A sprite file of the given RGBA sprites.
std::string spriteFile(const std::vector<std::vector<uint8_t>>& sprites)
{
    sprite_files::SprFile file;
    for (const auto& rgba : sprites)
        file.sprites.emplace_back(sprite_files::sprRunsOfPixels(rgba.data(), SIDE * SIDE));
    return file.bytes();
}

// Body sprites: a shaded disc; template sprites: quarters in the four template colours.
std::vector<uint8_t> sprite(int index, bool colourTemplate)
{
    static const uint8_t colours[4][3] = { { 255, 0, 0 }, { 0, 255, 0 }, { 0, 0, 255 }, { 255, 255, 0 } };
    std::vector<uint8_t> rgba(SIDE * SIDE * 4, 0);
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            const int dx = x - 16, dy = y - 16;
            // Pixels outside the disc keep the zero fill and so stay fully transparent. The edge
            // itself is drawn: at x = 16, y = 2 gives 196, which is not above 196, while y = 1
            // gives 225 and is skipped.
            if (dx * dx + dy * dy > 14 * 14)
                continue;
            uint8_t* p = &rgba[(y * SIDE + x) * 4];
            if (colourTemplate) {
                // Integer division picks the quarter: pixel (20, 5) gives 1 + 2 * 0, green, and
                // (20, 20) gives 1 + 2 * 1, yellow.
                const uint8_t* c = colours[(x / 16) + 2 * (y / 16)];
                p[0] = c[0], p[1] = c[1], p[2] = c[2];
            } else {
                // The cast wraps red modulo 256, so high indices stay valid: index 40 at x = 10
                // gives 290, stored as 34. The index makes body sprites differ, while template
                // sprites ignore it and are all alike.
                p[0] = static_cast<uint8_t>(index * 7 + x), p[1] = static_cast<uint8_t>(y * 5), p[2] = 90;
            }
            p[3] = 255;
        }
    }
    return rgba;
}

class OutfitSprites
{
public:
    OutfitSprites()
    {
        PHYSFS_init(program_invocation_name);
        // mkdtemp overwrites the six X's in place, hence a mutable string. If it fails, `ready`
        // stays false and the benchmark reports an error.
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        g_resources.addSearchPath(m_root.generic_string());

        // Sprite order of the thing-type file: tile, then layer, then direction.
        std::vector<std::vector<uint8_t>> images;
        for (int direction = 0; direction < 4; ++direction)
            for (int layer = 0; layer < 2; ++layer)
                for (int tile = 0; tile < 16; ++tile) {
                    images.push_back(sprite(static_cast<int>(images.size()), layer == 1));
                    // Taken after the push, so ids start at 1: direction 2, layer 1, tile 3 is
                    // image 83 and gets id 84.
                    ids.push_back(static_cast<uint32_t>(images.size()));
                }
        // The temporary stream closes at the end of this statement, so the file is complete before
        // loadSpr opens it.
        std::ofstream(m_root / "outfit.spr", std::ios::binary) << spriteFile(images);
        ready = g_sprites.loadSpr("/outfit.spr");
        g_graphics.setMaxTextureSize(4096);
    }

    ~OutfitSprites()
    {
        g_sprites.unload();
        PHYSFS_deinit();
        // The error_code overload reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    bool ready{ false };
    std::vector<uint32_t> ids;

private:
    std::filesystem::path m_root;
};

void BM_BuildOutfitTextureWithMasks(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the sprite file is written and loaded once.
    static OutfitSprites sprites;
    if (!sprites.ready) {
        state.SkipWithError("the sprite file did not load");
        return;
    }
    for (auto _ : state) {
        // A new type for each iteration gives buildTexture an empty slot to fill; making it, with
        // its copy of the ids, is part of the measured time.
        auto type = ThingTypeTestAccess::outfit(sprites.ids);
        type->buildTexture(0);
        benchmark::DoNotOptimize(type->getPhaseTextures()[0].texture);
        if (!type->getPhaseTextures()[0].texture) {
            state.SkipWithError("no texture was built");
            return;
        }
    }
}
BENCHMARK(BM_BuildOutfitTextureWithMasks)->Unit(benchmark::kMicrosecond);

} // namespace
