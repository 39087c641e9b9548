// Thing-type files: the first byte picks the client version, the second the optional parts
// (32-bit sprite ids, animation blocks, creature frame groups, signed displacement); the rest is
// the file. A file that loads must leave every type's sprite list as long as its layout says.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "framework/lua/luainterface.h"
#include "fuzzsupport.h"

namespace {

constexpr std::array<uint16_t, 6> VERSIONS = { 0, 750, 760, 800, 900, 1098 };
constexpr std::array<uint8_t, 4> FEATURES = { 18, 59, 71, 116 };

void checkLayout(const ThingType& type)
{
    const size_t width = std::max(type.getWidth(), 0);
    const size_t height = std::max(type.getHeight(), 0);
    const size_t phases = type.getPhaseTextures().size(); // one per phase of every frame group
    const size_t expected = width * height * type.getLayers() * type.getNumPatternX() * type.getNumPatternY() * type.getNumPatternZ() * phases;
    if (type.getSprites().size() != expected || expected > ThingType::MAX_SPRITES)
        std::abort();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    // A successful load calls a Lua event, so the run keeps a Lua state; it is closed at exit
    // so that the leak check at the end of a run sees only what a load left behind.
    g_lua.init();
    std::atexit([] {
        g_things.terminate();
        g_lua.terminate();
    });
    g_gameConfig.setLastSupportedVersion(1500);
    g_things.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    g_game.setClientVersion(VERSIONS[data[0] % VERSIONS.size()]);
    for (size_t i = 0; i < FEATURES.size(); ++i)
        g_game.setFeature(FEATURES[i], (data[1] >> i) & 1);
    fuzzsupport::VirtualFolder::instance().write("fuzz.dat", data + 2, size - 2);
    if (!g_things.loadDat("/fuzz.dat"))
        return 0;
    for (int category = 0; category < ThingLastCategory; ++category) {
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category))) {
            if (!type->isNull())
                checkLayout(*type);
        }
    }
    return 0;
}
