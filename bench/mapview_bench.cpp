// The map view under load, on the repository's small asset set: one full view (8 floors, a
// crowded screen of 200 creatures, lights on) recorded into the map and light pools, beside as
// many distinct textured quads as the view records into the map pool (8,450), recorded straight
// into it: no quad repeats the one before it, which the pool would drop; and the visible-tile
// refresh of a large view in parallel slices against the single-thread one. The counter mapq is
// the quads each side's map pool frame holds. The drawing needs an X display with OpenGL; run it
// under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "benchglcontext.h"
#include "benchworld.h"
#include "client/data/thingtype.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/views/lightview.h"
#include "client/world/model/map.h"
#include "client/world/views/mapview.h"
#include "client/world/model/tile.h"
#include "framework/core/workerpool.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/texture.h"

namespace {

constexpr int FLOORS = 8;
constexpr int ITEMS_PER_TILE = 3;
constexpr int CREATURES = 200;
constexpr int TORCH = 115;
const Position CENTER{ 100, 100, 7 };
// Far enough from the map's edge for the large view.
const Position FAR{ 1000, 1000, 7 };
// Items of the asset set that may lie on a ground.
constexpr int STACK_ITEMS[] = { 113, 114, 116 };

// Grounds and items on every square of the draw area of a view on floors 0 to 7 (upper floors
// shifted as the view shows them), a torch on every fifth square of the camera floor and 200
// creatures on it.
int fillScreen(const MapView& view, std::vector<CreaturePtr>& creatures)
{
    const Size draw = view.getDrawDimension();
    const Point center = view.getVirtualCenterOffset();
    int things = 0;
    for (int z = 0; z < FLOORS; ++z) {
        const int shift = CENTER.z - z;
        for (int y = 0; y < draw.height(); ++y) {
            for (int x = 0; x < draw.width(); ++x) {
                const Position pos(CENTER.x - center.x + x + shift, CENTER.y - center.y + y + shift, static_cast<uint8_t>(z));
                g_map.addThing(Item::create(100 + (x + y) % 7), pos);
                for (int i = 0; i < ITEMS_PER_TILE; ++i)
                    g_map.addThing(Item::create(STACK_ITEMS[i]), pos);
                things += 1 + ITEMS_PER_TILE;
                if (z == CENTER.z && (x + y) % 5 == 0) {
                    g_map.addThing(Item::create(TORCH), pos);
                    ++things;
                }
            }
        }
    }
    for (int i = 0; i < CREATURES; ++i) {
        auto creature = std::make_shared<Creature>();
        creature->setId(1000 + i);
        Outfit outfit;
        outfit.category = ThingCategoryCreature;
        outfit.id = 1 + i % 2;
        creature->setOutfit(outfit);
        creature->setLight(Light{ 2, 215 });
        g_map.addCreature(creature);
        g_map.addThing(creature,
            Position(CENTER.x - center.x + 1 + i % (draw.width() - 2), CENTER.y - center.y + 1 + (i / (draw.width() - 2)) * 2, CENTER.z));
        creatures.push_back(creature);
        ++things;
    }
    return things;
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
    return true;
}

// The view of the frame: 15 x 11 tiles with lights on under a dim world light.
std::shared_ptr<MapView> makeView()
{
    auto view = std::make_shared<MapView>();
    g_map.addMapView(view);
    g_map.setLight(Light{ 60, 215 });
    view->setDrawLights(true);
    view->setCameraPosition(CENTER);
    view->updateScreenMapping(Rect(0, 0, BenchGlContext::WIDTH, BenchGlContext::HEIGHT), false);
    view->updateVisibleTiles();
    g_drawPool.get(DrawPoolType::MAP)->resize(Size(view->getFramebufferRect().width(), view->getFramebufferRect().height()));
    return view;
}

// Quads of the frame a pool holds after takeFrame: two triangles each.
int frameQuads(DrawPoolType type)
{
    int vertices = 0;
    for (const DrawObject& object : g_drawPool.get(type)->getRenderList())
        vertices += object.coords.getVertexCount();
    return vertices / 6;
}

void takeFrame(DrawPoolType type)
{
    DrawPool* pool = g_drawPool.get(type);
    pool->takeFrame();
    pool->repaint();
}

void BM_RecordMapView(benchmark::State& state)
{
    if (!readyToDraw(state))
        return;
    std::vector<CreaturePtr> creatures;
    auto view = makeView();
    const int things = fillScreen(*view, creatures);
    view->requestVisibleTilesCacheUpdate();
    view->updateVisibleTiles();
    if (!view->isDrawingLights()) {
        state.SkipWithError("lights are off");
        return;
    }
    // The first frame builds the textures.
    view->draw(DrawPoolType::MAP, false);
    takeFrame(DrawPoolType::MAP);
    for (auto _ : state) {
        view->draw(DrawPoolType::MAP, false);
        view->draw(DrawPoolType::LIGHT, false);
        takeFrame(DrawPoolType::MAP);
        takeFrame(DrawPoolType::CREATURE_INFORMATION);
        takeFrame(DrawPoolType::LIGHT);
    }
    state.counters["mapq"] = frameQuads(DrawPoolType::MAP);
    state.SetItemsProcessed(state.iterations() * things);
    state.counters["things"] = things;
    state.counters["sources"] = static_cast<double>(view->getLightView()->getSources().size());
    g_map.removeMapView(view);
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_RecordMapView)->Unit(benchmark::kMillisecond);

// As many 32 x 32 textured quads as the view records into the map pool, straight into it, over
// the view's squares: the quads of a square lie one pixel apart, so that none repeats the one
// before it.
void BM_RecordQuadsStraight(benchmark::State& state)
{
    if (!readyToDraw(state))
        return;
    std::vector<CreaturePtr> creatures;
    auto view = makeView();
    const int things = fillScreen(*view, creatures);
    const TexturePtr texture = g_things.getThingType(113, ThingCategoryItem)->getTexture(0);
    if (!texture) {
        state.SkipWithError("no texture");
        return;
    }
    // The view's own count, from a frame it records here.
    view->requestVisibleTilesCacheUpdate();
    view->updateVisibleTiles();
    view->draw(DrawPoolType::MAP, false);
    takeFrame(DrawPoolType::MAP);
    view->draw(DrawPoolType::MAP, false);
    takeFrame(DrawPoolType::MAP);
    takeFrame(DrawPoolType::CREATURE_INFORMATION);
    const int quads = frameQuads(DrawPoolType::MAP);
    const Size draw = view->getDrawDimension();
    const auto record = [&] {
        for (int i = 0; i < quads; ++i) {
            const int tile = i / (ITEMS_PER_TILE + 1);
            const int x = tile % draw.width(), y = (tile / draw.width()) % draw.height();
            const int shift = i % (ITEMS_PER_TILE + 1);
            g_drawPool.addTexturedRect(Rect(x * 32 + shift, y * 32, 32, 32), texture, Rect(0, 0, 32, 32));
        }
    };
    const Rect screen(0, 0, BenchGlContext::WIDTH, BenchGlContext::HEIGHT);
    for (auto _ : state) {
        g_drawPool.preDraw(DrawPoolType::MAP, record, nullptr, screen, screen, Color::alpha);
        takeFrame(DrawPoolType::MAP);
    }
    state.counters["mapq"] = frameQuads(DrawPoolType::MAP);
    state.SetItemsProcessed(state.iterations() * things);
    g_map.removeMapView(view);
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_RecordQuadsStraight)->Unit(benchmark::kMillisecond);

// The refresh of a 201 x 151 view over a filled camera floor and a floor above: Arg(0) takes
// the worker pool's slices, Arg(1) one slice on the calling thread.
void BM_RefreshLargeView(benchmark::State& state)
{
    if (!loadBenchWorld(CENTER)) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    auto view = std::make_shared<MapView>(static_cast<size_t>(state.range(0)));
    view->setLimitVisibleDimension(false);
    view->setVisibleDimension(Size(201, 151));
    const Size draw = view->getDrawDimension();
    const Point center = view->getVirtualCenterOffset();
    for (int z = 6; z <= 7; ++z)
        for (int y = 0; y < draw.height(); ++y)
            for (int x = 0; x < draw.width(); ++x)
                if (z == 7 || (x + y) % 3 == 0)
                    g_map.addThing(Item::create(100 + (x + y) % 7),
                        Position(FAR.x - center.x + x + 7 - z, FAR.y - center.y + y + 7 - z, static_cast<uint8_t>(z)));
    view->setCameraPosition(FAR);
    view->updateScreenMapping(Rect(0, 0, 800, 600), false);
    for (auto _ : state) {
        view->requestVisibleTilesCacheUpdate();
        view->updateVisibleTiles();
    }
    state.counters["slices"] = static_cast<double>(view->getWorkerCount());
    state.counters["tiles"] = static_cast<double>(view->getFloor(7).drawTiles.size() + view->getFloor(6).drawTiles.size());
    g_map.clean();
    drainDispatchers();
}
BENCHMARK(BM_RefreshLargeView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
