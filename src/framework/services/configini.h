#pragma once

#include <cstdint>
#include <string>

// The public configuration that "config.ini" may change, with its built-in defaults.
struct PublicConfig
{
    // maxAtlasSize lies in [MIN_ATLAS_SIZE, MAX_ATLAS_SIZE] once read from the file, the other
    // sizes in [NO_ATLAS, MAX_ATLAS_SIZE]; every size is lowered to the largest texture the
    // graphics driver makes before atlases are made (fitAtlasSizes).
    static constexpr int MIN_ATLAS_SIZE = 2048;
    // Atlas region coordinates are 16-bit.
    static constexpr int MAX_ATLAS_SIZE = 32767;
    static constexpr int NO_ATLAS = -1;

    uint16_t maxAtlasSize{ 8192 };
    // 0 means the graphics maximum texture size; below 1 there is no such atlas.
    int16_t mapAtlasSize{ 0 };
    int16_t foregroundAtlasSize{ 2048 };

    // Empty keeps the game setup file's font of that role.
    std::string widgetFont;
    std::string staticTextFont;
    std::string animatedTextFont;
    std::string creatureTextFont;
    std::string itemCountFont;

    // [crypt] namespace: the UUID that machine-bound text protection derives its key names
    // from; empty keeps the built-in one, so texts protected before stay readable.
    std::string cryptNamespace;
};

// Reads the INI file through the virtual file system into config. Keys that are absent or do
// not read keep their current value; a file that cannot be read or parsed is logged and
// leaves every value as it was. Never writes the file.
void readConfigIni(const std::string& path, PublicConfig& config);

// Lowers each atlas size above maxTextureSize (the graphics driver's largest texture) to it, with
// one warning per size naming the key and the value used.
void fitAtlasSizes(PublicConfig& config, int maxTextureSize);
