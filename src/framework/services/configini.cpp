/*
 * Reads graphics, font and crypt settings from an INI text into a PublicConfig and keeps its atlas
 * sizes usable. This takes two stages: readConfigIni clamps the sizes to fixed limits, and
 * fitAtlasSizes later lowers them to the driver's texture limit, which is unknown until the
 * graphics have started. Both change the caller's struct in place.
 */
#include "framework/services/configini.h"

#include <algorithm>
#include <exception>

#include <INIReader.h>

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace {

// A size outside its range is clamped, never wrapped; the file's author learns what is used.
template<typename T>
T clampedSize(const std::string& path, const char* key, long read, long low)
{
    // Clamped as a long, before the cast: 70000 for maxAtlasSize becomes 32767, where a direct
    // cast to uint16_t would give 4464. The upper limit fits int16_t too, so the cast loses
    // nothing.
    const long used = std::clamp(read, low, static_cast<long>(PublicConfig::MAX_ATLAS_SIZE));
    if (used != read)
        g_logger.warning("{}: [graphics] {}={} is out of range, {} is used", path, key, read, used);
    return static_cast<T>(used);
}

// Needs a limit of at least 1, which fitAtlasSizes ensures: 0 and NO_ATLAS then pass the first
// test and keep their special meaning. With a limit of 4096, a size of 8192 becomes 4096.
template<typename T>
void fitToTextures(T& size, const char* key, int maxTextureSize)
{
    if (size <= maxTextureSize)
        return;
    g_logger.warning("config.ini: [graphics] {}={} is larger than the largest texture the graphics driver makes, {} is used",
        key, size, maxTextureSize);
    size = static_cast<T>(maxTextureSize);
}

}

void readConfigIni(const std::string& path, PublicConfig& config)
{
    try {
        // Read before the first assignment, so a failure here leaves config untouched.
        const std::string text = g_resources.readFileContents(path);
        const INIReader reader(text.data(), text.size());
        // Negative: the reader could not use the text at all. A positive line number only
        // marks a malformed line; the lines around it still count.
        if (reader.ParseError() < 0) {
            g_logger.error("Failed to read config ztml '{}''", path);
            return;
        }

        // The current value is the fallback, and it goes through the clamp like a value from the
        // file.
        config.maxAtlasSize = clampedSize<uint16_t>(path, "maxAtlasSize",
            reader.GetInteger("graphics", "maxAtlasSize", config.maxAtlasSize), PublicConfig::MIN_ATLAS_SIZE);
        config.mapAtlasSize = clampedSize<int16_t>(path, "mapAtlasSize",
            reader.GetInteger("graphics", "mapAtlasSize", config.mapAtlasSize), PublicConfig::NO_ATLAS);
        config.foregroundAtlasSize = clampedSize<int16_t>(path, "foregroundAtlasSize",
            reader.GetInteger("graphics", "foregroundAtlasSize", config.foregroundAtlasSize), PublicConfig::NO_ATLAS);

        config.widgetFont = reader.Get("font", "widget", config.widgetFont);
        config.staticTextFont = reader.Get("font", "static-text", config.staticTextFont);
        config.animatedTextFont = reader.Get("font", "animated-text", config.animatedTextFont);
        config.creatureTextFont = reader.Get("font", "creature-text", config.creatureTextFont);
        config.itemCountFont = reader.Get("font", "item-count", config.itemCountFont);

        config.cryptNamespace = reader.Get("crypt", "namespace", config.cryptNamespace);
    } catch (const std::exception& e) {
        g_logger.error("Failed to parse public config '{}': {}", path, e.what());
    }
}

void fitAtlasSizes(PublicConfig& config, int maxTextureSize)
{
    // Unknown until the graphics have started.
    if (maxTextureSize < 1)
        return;
    // The result may fall below MIN_ATLAS_SIZE: a limit of 1024 wins over it.
    fitToTextures(config.maxAtlasSize, "maxAtlasSize", maxTextureSize);
    fitToTextures(config.mapAtlasSize, "mapAtlasSize", maxTextureSize);
    fitToTextures(config.foregroundAtlasSize, "foregroundAtlasSize", maxTextureSize);
}
