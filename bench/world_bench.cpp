// The world model under load, on the repository's small asset set: things added to and removed
// from a screen of 18 x 14 tiles on 8 floors, spectator queries over a crowded screen, and one
// full screen of tiles recorded into the map pool beside the same number of textured quads
// recorded straight into it. The drawing needs an X display with OpenGL; run it under xvfb-run
// with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "benchglcontext.h"
#include "benchworld.h"
#include "client/data/thingtype.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/model/tile.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/texture.h"

namespace {

constexpr int SCREEN_W = 18;
constexpr int SCREEN_H = 14;
constexpr int FLOORS = 8;
constexpr int THINGS_PER_TILE = 10;
constexpr int ADDS = 100000;
constexpr int CREATURES = 200;
const Position CENTER{ 100, 100, 7 };

// Items of the asset set that may lie on a ground, one after another.
constexpr int STACK_ITEMS[] = { 113, 114, 116, 120, 121, 122, 111, 112, 115 };

// The positions of one screen: 18 x 14 squares around the centre on floors 0 to 7.
std::vector<Position> screenPositions()
{
    std::vector<Position> positions;
    for (int z = 0; z < FLOORS; ++z)
        for (int y = 0; y < SCREEN_H; ++y)
            for (int x = 0; x < SCREEN_W; ++x)
                positions.emplace_back(CENTER.x - 8 + x, CENTER.y - 6 + y, static_cast<uint8_t>(z));
    return positions;
}

// The game's data and scripting, loaded once for the program.
// 100,000 items put on and taken off the 2,016 tiles of a screen, in five rounds of 20,000 (the
// tiles hold at most 10 things each).
void BM_AddAndRemoveThings(benchmark::State& state)
{
    if (!loadBenchWorld(CENTER)) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    const std::vector<Position> positions = screenPositions();
    constexpr int ROUND = 20000;
    std::vector<ItemPtr> items;
    items.reserve(ROUND);
    for (int i = 0; i < ROUND; ++i)
        items.push_back(Item::create(STACK_ITEMS[i % std::size(STACK_ITEMS)]));

    for (auto _ : state) {
        for (int round = 0; round < ADDS / ROUND; ++round) {
            for (int i = 0; i < ROUND; ++i)
                g_map.addThing(items[i], positions[i % positions.size()]);
            for (int i = 0; i < ROUND; ++i) {
                if (!g_map.removeThing(items[i])) {
                    state.SkipWithError("an item was not on its tile");
                    return;
                }
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * ADDS);
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_AddAndRemoveThings)->Unit(benchmark::kMillisecond);

// 200 creatures on one floor of the screen; the query over the aware range, on the centre's floor
// (argument 0) and on every aware floor (argument 1).
void BM_SpectatorsOfACrowdedScreen(benchmark::State& state)
{
    if (!loadBenchWorld(CENTER)) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    const bool multiFloor = state.range(0) != 0;
    for (const Position& pos : screenPositions()) {
        if (pos.z == CENTER.z)
            g_map.addThing(Item::create(100), pos);
    }
    std::vector<CreaturePtr> creatures;
    for (int i = 0; i < CREATURES; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setId(0x10000000 + i);
        const Position pos(CENTER.x - 8 + (i * 7) % SCREEN_W, CENTER.y - 6 + (i / SCREEN_W) % SCREEN_H, CENTER.z);
        g_map.addCreature(creature);
        g_map.addThing(creature, pos);
        creatures.push_back(creature);
    }

    size_t found = 0;
    for (auto _ : state) {
        const auto spectators = g_map.getSpectators(CENTER, multiFloor);
        found = spectators.size();
        benchmark::DoNotOptimize(spectators.data());
    }
    if (found != CREATURES)
        state.SkipWithError("not every creature was found");
    state.counters["spectators"] = static_cast<double>(found);
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_SpectatorsOfACrowdedScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

constexpr int WIDTH = BenchGlContext::WIDTH;
constexpr int HEIGHT = BenchGlContext::HEIGHT;

constexpr int SCREEN_THINGS = SCREEN_W * SCREEN_H * FLOORS * THINGS_PER_TILE;

// Records one frame of the map pool and hands it to the render list, so that its buffers return.
template<typename Draw>
void recordMapFrame(const Draw& draw)
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    pool->repaint();
    const Rect screen(0, 0, WIDTH, HEIGHT);
    g_drawPool.preDraw(DrawPoolType::MAP, draw, nullptr, screen, screen, Color::alpha);
    pool->takeFrame();
}

size_t recordedObjects()
{
    return g_drawPool.get(DrawPoolType::MAP)->getRenderList().size();
}

bool readyToDraw(benchmark::State& state)
{
    if (!loadBenchWorld(CENTER)) {
        state.SkipWithError("the asset set did not load");
        return false;
    }
    if (!BenchGlContext::get().ready()) {
        state.SkipWithError("no X display with OpenGL (run under xvfb-run)");
        return false;
    }
    g_drawPool.get(DrawPoolType::MAP)->resize(Size(WIDTH, HEIGHT));
    return true;
}

// A full screen, 18 x 14 tiles on 8 floors with a ground and 9 items each, through Tile::draw;
// upper floors are shifted up and left as the map view shows them.
void BM_DrawScreenOfTiles(benchmark::State& state)
{
    if (!readyToDraw(state))
        return;
    std::vector<TilePtr> tiles;
    for (const Position& pos : screenPositions()) {
        g_map.addThing(Item::create(100 + (pos.x + pos.y) % 7), pos);
        for (int i = 0; i < THINGS_PER_TILE - 1; ++i)
            g_map.addThing(Item::create(STACK_ITEMS[i]), pos);
        tiles.push_back(g_map.getTile(pos));
    }
    if (tiles.size() * THINGS_PER_TILE != SCREEN_THINGS || tiles.front()->getThingCount() != THINGS_PER_TILE) {
        state.SkipWithError("the screen was not filled");
        return;
    }

    MapPosInfo info;
    info.rect = Rect(0, 0, WIDTH, HEIGHT);
    info.srcRect = info.rect;
    info.camera = CENTER;
    info.awareRange = g_map.getAwareRange();
    const auto draw = [&] {
        for (const TilePtr& tile : tiles) {
            const Position& pos = tile->getPosition();
            const int shift = CENTER.z - pos.z;
            tile->draw(info, Point((pos.x - (CENTER.x - 8) - shift) * 32, (pos.y - (CENTER.y - 6) - shift) * 32), 1);
        }
    };
    // The first frame builds the textures.
    recordMapFrame(draw);
    for (auto _ : state)
        recordMapFrame(draw);
    state.SetItemsProcessed(state.iterations() * SCREEN_THINGS);
    state.counters["objects"] = static_cast<double>(recordedObjects());
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_DrawScreenOfTiles)->Unit(benchmark::kMicrosecond);

// The same number of 32 x 32 textured quads recorded straight into the map pool.
void BM_RecordQuadsStraight(benchmark::State& state)
{
    if (!readyToDraw(state))
        return;
    const TexturePtr texture = g_things.getThingType(113, ThingCategoryItem)->getTexture(0);
    if (!texture) {
        state.SkipWithError("no texture");
        return;
    }
    const auto draw = [&] {
        for (int i = 0; i < SCREEN_THINGS; ++i) {
            const int tile = i / THINGS_PER_TILE;
            const int x = tile % SCREEN_W, y = (tile / SCREEN_W) % SCREEN_H, shift = tile / (SCREEN_W * SCREEN_H);
            g_drawPool.addTexturedRect(Rect((x - shift) * 32, (y - shift) * 32, 32, 32), texture, Rect(0, 0, 32, 32));
        }
    };
    recordMapFrame(draw);
    for (auto _ : state)
        recordMapFrame(draw);
    state.SetItemsProcessed(state.iterations() * SCREEN_THINGS);
    state.counters["objects"] = static_cast<double>(recordedObjects());
}
BENCHMARK(BM_RecordQuadsStraight)->Unit(benchmark::kMicrosecond);

} // namespace
