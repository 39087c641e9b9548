/*
 * Measures how long the thing-type manager takes to load a large generated thing-type file. The
 * file is assembled in memory by makeFile, written to a temporary directory and reached through
 * the resource manager's search path, so each timed load goes through the resource layer. Lua, the
 * game's version and features, and the manager itself are set up before the timed loop, and are
 * torn down after it together with the directory.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <physfs.h>

#include "client/data/datwriter.h"
#include "client/data/gameconfig.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/resourcemanager.h"

namespace {

// Codes are those of client version 1098 (22 light, 29 minimap colour, 34 market).
// 40,000 types in the shape of a late thing-type file (32-bit sprite ids, animation blocks,
// creature frame groups): items with a few attributes, some animated or 2 x 2; creatures with an
// idle and a walking group; effects and missiles.
std::string makeFile()
{
    // The layout written here has to agree with the client version and features that BM_LoadDat
    // sets before it loads the file.
    const datwriter::Layout layout{ .clientVersion = 1098, .spriteIds32 = true, .animationBlock = true, .frameGroups = true };
    datwriter::DatFile file(layout, 0x4a10);
    uint32_t sprite = 1;
    for (int i = 0; i < 30000; ++i) {
        datwriter::Record& record = file.add(datwriter::DatFile::ITEM);
        record.flag(12).flag(13).u16(29, 12);
        if (i % 3 == 0)
            record.u16(0, 150).pair(22, 3, 215);
        if (i % 50 == 0)
            record.market(34, 1, 0, 0, "item " + std::to_string(i), 0, 8);
        datwriter::FrameGroup& group = record.groups[0];
        group.firstSprite = sprite;
        // The test for 10 comes first, so item 20 becomes an animated 2 x 2 and not a patterned
        // item, although 4 divides it too.
        if (i % 10 == 0) {
            group.width = group.height = 2;
            group.phases = 4;
        } else if (i % 4 == 0) {
            group.patternX = 4;
            group.patternY = 2;
        }
        // Moves past the sprites this item uses, so items don't share ids. The later loops leave
        // `sprite` alone: creatures, effects and missiles all start at the first id after the
        // items.
        sprite += static_cast<uint32_t>(group.spriteCount());
    }
    for (int i = 0; i < 5000; ++i) {
        datwriter::FrameGroup idle;
        idle.patternX = 4;
        idle.layers = 2;
        idle.firstSprite = sprite;
        // Copied once the shared fields are set, so the walking group has the same directions,
        // layers and first sprite as the idle one.
        datwriter::FrameGroup moving = idle;
        moving.type = 1;
        moving.phases = 8;
        file.add(datwriter::DatFile::CREATURE).groups = { idle, moving };
    }
    for (int i = 0; i < 3000; ++i) {
        datwriter::FrameGroup& group = file.add(datwriter::DatFile::EFFECT).pair(22, 6, 30).groups[0];
        group.phases = 6;
        group.firstSprite = sprite;
    }
    for (int i = 0; i < 2000; ++i) {
        datwriter::FrameGroup& group = file.add(datwriter::DatFile::MISSILE).groups[0];
        group.patternX = group.patternY = 3;
        group.firstSprite = sprite;
    }
    return file.build();
}

void BM_LoadDat(benchmark::State& state)
{
    PHYSFS_init(nullptr);
    g_logger.setLevel(Fw::LogFatal);
    std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::string bytes = makeFile();
    std::ofstream(std::filesystem::path(pattern) / "things.dat", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    g_resources.addSearchPath(pattern);
    g_lua.init();
    // Set ahead of the client version, so that 1098 already lies within the supported range.
    g_gameConfig.setLastSupportedVersion(1500);
    g_game.setClientVersion(1098);
    for (const uint8_t feature : { 18, 59, 71 })
        g_game.enableFeature(feature);
    g_things.init();

    for (auto _ : state) {
        if (!g_things.loadDat("/things.dat")) {
            state.SkipWithError("load failed");
            // Leaves the loop without returning, so the teardown below still runs after a failed
            // load.
            break;
        }
    }
    // 40000 is the sum of makeFile's loops, 30000 + 5000 + 3000 + 2000, and has to follow any
    // change there.
    state.SetItemsProcessed(state.iterations() * 40000);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));

    g_things.terminate();
    g_lua.terminate();
    // The directory leaves the search path before it is deleted, and PhysFS shuts down last. A
    // further call of this function starts again from PHYSFS_init with a new directory.
    g_resources.removeSearchPath(pattern);
    std::filesystem::remove_all(pattern);
    PHYSFS_deinit();
}
BENCHMARK(BM_LoadDat)->Unit(benchmark::kMillisecond);

}
