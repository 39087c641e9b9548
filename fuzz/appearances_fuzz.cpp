// Protobuf game data: the asset catalogue (JSON), the appearances and the static data. The
// first byte picks legacy assets (the appearances only add flags to a thing-type file's items)
// and the proficiency feature; the rest holds the three files, split at the part separator.
// Every loaded type is then looked up as the client does.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "../tests/client/data/datwriter.h"
#include "client/data/gameconfig.h"
#include "client/data/spriteappearances.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "framework/lua/luainterface.h"
#include "fuzzsupport.h"

namespace {

constexpr uint8_t LEGACY_ASSETS = 1;
constexpr uint8_t PROFICIENCY = 2;

// The thing-type file that legacy appearances add flags to: a few items of each kind of id.
void writeThings()
{
    using datwriter::DatFile;
    DatFile file({ .clientVersion = 1098 });
    for (int i = 0; i < 8; ++i)
        file.add(DatFile::ITEM);
    file.add(DatFile::CREATURE);
    file.add(DatFile::EFFECT);
    file.add(DatFile::MISSILE);
    fuzzsupport::VirtualFolder::instance().write("things.dat", file.build());
}

void lookUpEverything()
{
    for (uint8_t category = 0; category < ThingLastCategory; ++category) {
        for (const ThingTypePtr& type : g_things.getThingTypes(static_cast<ThingCategory>(category))) {
            (void)type->getAnimationPhases();
            (void)type->getIdleAnimationPhases();
            (void)type->getMeanPrice();
        }
        (void)g_things.findThingTypeByAttr(0, static_cast<ThingCategory>(category));
    }
    (void)g_things.getProficiencyThings();
    for (const uint16_t id : { 0, 1, 100, 65535 })
        (void)g_things.getCyclopediaItemName(id);
    for (const RaceType& race : g_things.getRaces())
        (void)g_things.getRaceData(race.raceId);
    (void)g_things.getRacesByName("a");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    writeThings();
    // Loading a thing-type file tells the scripts.
    g_lua.init();
    std::atexit([] { g_lua.terminate(); });
    g_gameConfig.setLastSupportedVersion(1500);
    g_game.setClientVersion(1098);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const auto parts = fuzzsupport::splitParts(data + 1, size - 1, 3);
    fuzzsupport::VirtualFolder::instance().write("assets/catalog-content.json", parts[0]);
    fuzzsupport::VirtualFolder::instance().write("assets/appearances.dat", parts.size() > 1 ? parts[1] : std::string_view());
    fuzzsupport::VirtualFolder::instance().write("assets/staticdata.dat", parts.size() > 2 ? parts[2] : std::string_view());

    // A fresh registry: the catalogue is cached by path.
    g_things.terminate();
    g_things.init();
    g_spriteAppearances.unload();
    if (options & PROFICIENCY)
        g_game.enableFeature(featureNumber(GameFeature::Proficiency));
    else
        g_game.disableFeature(featureNumber(GameFeature::Proficiency));

    if (options & LEGACY_ASSETS) {
        g_game.enableFeature(featureNumber(GameFeature::LegacyAssets));
        g_things.loadDat("/things");
        g_things.loadAppearances("/assets/appearances");
    } else {
        g_game.disableFeature(featureNumber(GameFeature::LegacyAssets));
        g_things.loadAppearances("/assets/");
        g_things.loadStaticData("/assets/");
        try {
            g_things.resolveProficienciesFile("/assets/");
        } catch (const std::exception&) {
            // A catalogue that does not read is the caller's error to report.
        }
    }
    lookUpEverything();
    return 0;
}
