/*
 * Overlays the values of an ini text on a PublicConfig: each key is looked up with the field's
 * current value as its fallback, so an absent key changes nothing. The [graphics] numbers are
 * narrowed to 16 bits and go through usedValue, while the font names and the crypt namespace are
 * taken as read. Standard exceptions end in the log and do not reach the caller.
 */
#include "framework/core/services/configini.h"

#include <exception>

#include <INIReader.h>

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

namespace {

// A value the key cannot hold as read is stored changed; the file's author learns which.
template<typename T>
T usedValue(const std::string& path, const char* key, long read, T used)
{
    // Widening the stored value back to long shows whether it was altered: 40000 cast to int16_t
    // gives -25536, which differs, so both numbers are logged.
    if (static_cast<long>(used) != read)
        g_logger.warning("{}: [graphics] {}={} is out of range, {} is used", path, key, read, used);
    return used;
}

}

void readConfigIni(const std::string& path, PublicConfig& config)
{
    try {
        const std::string text = g_resources.readFileContents(path);
        const INIReader reader(text.data(), text.size());
        // Negative: the reader could not use the text at all. A positive line number only
        // marks a malformed line; the lines around it still count.
        if (reader.ParseError() < 0) {
            g_logger.error("Failed to read config ztml '{}''", path);
            return;
        }

        const long maxAtlasSize = reader.GetInteger("graphics", "maxAtlasSize", config.maxAtlasSize);
        const auto maxAtlasSize32 = static_cast<int32_t>(maxAtlasSize);
        // The minimum is applied before the cast to uint16_t, and usedValue gets the number as
        // read, so a raised entry is warned about too.
        config.maxAtlasSize = usedValue(path, "maxAtlasSize", maxAtlasSize,
            static_cast<uint16_t>(maxAtlasSize32 > PublicConfig::MIN_ATLAS_SIZE ? maxAtlasSize32 : PublicConfig::MIN_ATLAS_SIZE));
        const long mapAtlasSize = reader.GetInteger("graphics", "mapAtlasSize", config.mapAtlasSize);
        config.mapAtlasSize = usedValue(path, "mapAtlasSize", mapAtlasSize, static_cast<int16_t>(mapAtlasSize));
        const long foregroundAtlasSize = reader.GetInteger("graphics", "foregroundAtlasSize", config.foregroundAtlasSize);
        config.foregroundAtlasSize = usedValue(path, "foregroundAtlasSize", foregroundAtlasSize, static_cast<int16_t>(foregroundAtlasSize));

        config.widgetFont = reader.Get("font", "widget", config.widgetFont);
        config.staticTextFont = reader.Get("font", "static-text", config.staticTextFont);
        config.animatedTextFont = reader.Get("font", "animated-text", config.animatedTextFont);
        config.creatureTextFont = reader.Get("font", "creature-text", config.creatureTextFont);
        config.itemCountFont = reader.Get("font", "item-count", config.itemCountFont);

        config.cryptNamespace = reader.Get("crypt", "namespace", config.cryptNamespace);
    } catch (const std::exception& e) {
        // Fields assigned before the throw keep their new values; the others stay as the caller
        // passed them.
        g_logger.error("Failed to parse public config '{}': {}", path, e.what());
    }
}
