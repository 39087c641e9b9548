#include "framework/core/services/configini.h"

#include <exception>

#include <INIReader.h>

#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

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

        const auto maxAtlasSize = static_cast<int32_t>(reader.GetInteger("graphics", "maxAtlasSize", config.maxAtlasSize));
        config.maxAtlasSize = static_cast<uint16_t>(maxAtlasSize > PublicConfig::MIN_ATLAS_SIZE ? maxAtlasSize : PublicConfig::MIN_ATLAS_SIZE);
        config.mapAtlasSize = static_cast<int16_t>(reader.GetInteger("graphics", "mapAtlasSize", config.mapAtlasSize));
        config.foregroundAtlasSize = static_cast<int16_t>(reader.GetInteger("graphics", "foregroundAtlasSize", config.foregroundAtlasSize));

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
