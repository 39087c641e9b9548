// Path searches on the repository's small asset set: corner to corner across an open area of
// 100 x 100 squares, and through a maze of walls on the same area, with the A* search of scripts,
// the cost flood and the background search (whose squares come from the minimap).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>

#include "benchworld.h"
#include "client/world/model/item.h"
#include "client/world/minimap/minimap.h"

namespace {

constexpr int SIDE = 100;
constexpr uint16_t GROUND = 105;
constexpr uint16_t WALL = 108;
const Position CENTER{ 150, 150, 7 };
const Position FIRST{ CENTER.x - SIDE / 2, CENTER.y - SIDE / 2, 7 };
const Position LAST{ FIRST.x + SIDE - 1, FIRST.y + SIDE - 1, 7 };

// Every fourth column is a wall with one gap, at the top and the bottom by turns: the way
// through snakes across the whole area.
bool isMazeWall(int column, int row)
{
    if (column % 4 != 2)
        return false;
    const bool gapAtTop = (column / 4) % 2 == 0;
    return gapAtTop ? row != 0 : row != SIDE - 1;
}

class World
{
public:
    static World& get()
    {
        static World* world = new World;
        return *world;
    }

    bool ready() const { return m_ready; }

    // The area as ground only, or with the maze's walls.
    void build(bool maze)
    {
        if (m_maze == int(maze))
            return;
        g_map.clean();
        g_minimap.clean();
        for (int column = 0; column < SIDE; ++column) {
            for (int row = 0; row < SIDE; ++row) {
                const Position pos(FIRST.x + column, FIRST.y + row, 7);
                g_map.addThing(Item::create(GROUND), pos);
                if (maze && isMazeWall(column, row))
                    g_map.addThing(Item::create(WALL), pos);
            }
        }
        m_maze = int(maze);
    }

private:
    World()
    {
        if (!loadBenchWorld(CENTER))
            return;
        g_minimap.init();
        // The whole area is known to the map.
        g_map.setAwareRange({ 60, 60, 61, 61 });
        m_ready = true;
    }

    bool m_ready{ false };
    int m_maze{ -1 };
};

void findPath(benchmark::State& state, bool maze)
{
    if (!World::get().ready()) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    World::get().build(maze);
    size_t steps = 0;
    for (auto _ : state) {
        auto [dirs, status] = g_map.findPath(FIRST, LAST, 1000000, 0);
        if (status != Lmc::PathFindResultOk) {
            state.SkipWithError("no path");
            return;
        }
        steps = dirs.size();
        benchmark::DoNotOptimize(dirs.data());
    }
    state.counters["steps"] = double(steps);
}

void BM_FindPathOpenArea(benchmark::State& state) { findPath(state, false); }
BENCHMARK(BM_FindPathOpenArea)->Unit(benchmark::kMillisecond);

void BM_FindPathMaze(benchmark::State& state) { findPath(state, true); }
BENCHMARK(BM_FindPathMaze)->Unit(benchmark::kMillisecond);

// The flood over every square of the area (argument 0 open, 1 maze).
void BM_FindEveryPath(benchmark::State& state)
{
    if (!World::get().ready()) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    World::get().build(state.range(0) != 0);
    size_t squares = 0;
    for (auto _ : state) {
        const auto result = g_map.findEveryPath(FIRST, SIDE * SIDE, {});
        squares = result.size();
        benchmark::DoNotOptimize(squares);
    }
    state.counters["squares"] = double(squares);
}
BENCHMARK(BM_FindEveryPath)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The background search, from the request on this thread to the callback polled from g_dispatcher
// (argument 0 open, 1 maze).
void BM_FindPathAsync(benchmark::State& state)
{
    if (!World::get().ready()) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    World::get().build(state.range(0) != 0);
    size_t steps = 0;
    for (auto _ : state) {
        PathFindResultPtr result;
        g_map.findPathAsync(FIRST, LAST, [&result](const PathFindResultPtr& r) { result = r; });
        while (!result) {
            g_dispatcher.poll();
            if (!result)
                std::this_thread::yield();
        }
        if (result->status != Lmc::PathFindResultOk) {
            state.SkipWithError("no path");
            return;
        }
        steps = result->path.size();
    }
    state.counters["steps"] = double(steps);
}
BENCHMARK(BM_FindPathAsync)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
