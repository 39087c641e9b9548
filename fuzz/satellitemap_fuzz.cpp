// Satellite map pictures: the input is read as a BMP picture, and as a chunk file (32 bytes the
// format keeps, an LZMA stream, a BMP picture) that the folder index finds and the chunk reader
// turns into a texture.
#include <cstdint>
#include <string_view>

#include "client/world/minimap/satellitemap.h"
#include "framework/graphics/images/image.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const ImagePtr image = SatelliteMap::decodeBmp(std::string_view(reinterpret_cast<const char*>(data), size)))
        (void)image->getPixelData();

    fuzzsupport::VirtualFolder::instance().write("map/satellite-16-1000-1000-7-fuzz.bmp.lzma", data, size);
    g_satelliteMap.loadDirectory("/map");
    for (const SatelliteMap::ChunkKey& key : g_satelliteMap.getChunkList(7, 16, true))
        (void)g_satelliteMap.loadChunk(g_satelliteMap.getChunk(key, true));
    g_satelliteMap.clear();
    return 0;
}
