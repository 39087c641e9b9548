// Placement of 10,000 small textures in texture-atlas layers. Adding a texture to a TextureAtlas
// needs an OpenGL context (its layers are framebuffers, its keys OpenGL names), so this measures
// the placement logic the atlas runs for each new texture: the best-fit search over the free
// rectangles with guillotine splitting, opening a new layer when nothing fits.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "framework/graphics/images/textureatlaspacker.h"

namespace {

constexpr int TEXTURES = 10000;

struct Request
{
    int width, height;
};

// Sprite-like sizes: mostly 32 × 32, the rest between 8 and 64 pixels a side.
std::vector<Request> makeRequests(int border)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> side(8, 64);
    std::bernoulli_distribution square(0.5);
    std::vector<Request> requests;
    requests.reserve(TEXTURES);
    for (int i = 0; i < TEXTURES; ++i) {
        const int w = square(random) ? 32 : side(random);
        const int h = square(random) ? 32 : side(random);
        requests.push_back({ w + 2 * border, h + 2 * border });
    }
    return requests;
}

void placeAll(benchmark::State& state, int border)
{
    const int atlasSize = int(state.range(0));
    const std::vector<Request> requests = makeRequests(border);
    int layers = 0;
    for (auto _ : state) {
        TextureAtlasPacker packer;
        layers = 1;
        packer.addFreeRect({ 0, 0, atlasSize, atlasSize, 0 });
        for (const Request& request : requests) {
            auto rect = packer.take(request.width, request.height);
            if (!rect) {
                packer.addFreeRect({ 0, 0, atlasSize, atlasSize, layers++ });
                rect = packer.take(request.width, request.height);
            }
            benchmark::DoNotOptimize(rect);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TEXTURES);
    state.counters["layers"] = layers;
}

void BM_AtlasPlaceNearest(benchmark::State& state) { placeAll(state, 0); }
void BM_AtlasPlaceLinear(benchmark::State& state) { placeAll(state, 2); }

}

BENCHMARK(BM_AtlasPlaceNearest)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtlasPlaceLinear)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);
