// The sound catalogue: "catalog-sound.json" and the sound banks it lists (protobuf), split at the
// part separator; the banks are the files "bank1.dat" to "bank3.dat". What loaded is then looked
// up as the protocol's sounds and the item ambience do.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "client/sound/gamesounds.h"
#include "client/sound/soundcatalogue.h"
#include "client/sound/soundgamehooks.h"
#include "fuzzsupport.h"

namespace {

constexpr size_t MAX_BANKS = 3;
// Small ids, as the seeds and most banks use, and the edges of the range.
constexpr uint32_t IDS[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 1000, 65535, 0x7FFFFFFF, 0xFFFFFFFF };

void lookUp(const SoundCatalogue& catalogue)
{
    std::mt19937 random(1);
    for (const auto& [id, file] : catalogue.getSoundFiles())
        (void)catalogue.getAudioFileNameById(id);
    for (const uint32_t id : IDS) {
        (void)catalogue.getRandomSoundIds(id);
        (void)catalogue.getSoundEffectType(id);
        (void)catalogue.pickSoundId(id, random);
        if (const SoundCatalogue::AmbienceObjectStream* stream = catalogue.findStream(id)) {
            (void)stream->effectiveDistance();
            for (const int32_t count : { -1, 0, 1, 2, 10, 0x7FFFFFFF })
                (void)stream->loopingSoundFor(count);
        }
        if (const auto* streams = catalogue.streamsCounting(id)) {
            for (const uint32_t streamId : *streams)
                (void)catalogue.findStream(streamId);
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    // A version that logs a failed catalogue.
    SoundGameHooks::setClientVersionProvider([] { return 1310; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzzsupport::splitParts(data, size, MAX_BANKS + 1);
    fuzzsupport::VirtualFolder::instance().write("sounds/catalog-sound.json", parts[0]);
    for (size_t bank = 1; bank <= MAX_BANKS; ++bank)
        fuzzsupport::VirtualFolder::instance().write("sounds/bank" + std::to_string(bank) + ".dat", bank < parts.size() ? parts[bank] : std::string_view());

    g_gameSounds.loadClientFiles("/sounds/");
    lookUp(g_gameSounds.getCatalogue());
    g_gameSounds.clearGameSoundTables();
    return 0;
}
