// ZTMM minimap files: loaded, saved, loaded again and saved again. What the minimap wrote must
// load, and must save the same blocks (records compared in any order: the block map keeps none).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/world/minimap/minimap.h"
#include "framework/resources/resourcemanager.h"
#include "fuzzsupport.h"

namespace {

// The bytes of a file of the folder; empty when it is missing.
std::string readFile(const std::string& relative)
{
    std::ifstream in(fuzzsupport::VirtualFolder::instance().root() / relative, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// The block records of a file the minimap wrote (header and end marker off), sorted; the
// writer's layout: x, y (u16), floor (u8), size (u16) and that many bytes.
std::vector<std::string> records(const std::string& file)
{
    std::vector<std::string> out;
    size_t at = uint8_t(file.at(4)) | size_t(uint8_t(file.at(5))) << 8;
    while (file.size() - at > 5) {
        const size_t length = 7 + (uint8_t(file.at(at + 5)) | size_t(uint8_t(file.at(at + 6))) << 8);
        out.push_back(file.substr(at, length));
        at += length;
    }
    std::ranges::sort(out);
    return out;
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    g_resources.setWriteDir(fuzzsupport::VirtualFolder::instance().root().string());
    g_minimap.init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("in.ztmm", data, size);
    g_minimap.clean();
    if (!g_minimap.loadZtmm("/in.ztmm"))
        return 0;

    g_minimap.saveZtmm("/first.ztmm");
    const std::string first = readFile("first.ztmm");
    g_minimap.clean();
    if (!g_minimap.loadZtmm("/first.ztmm"))
        fuzzsupport::fail("the file the minimap saved does not load\n");
    g_minimap.saveZtmm("/second.ztmm");
    if (records(readFile("second.ztmm")) != records(first))
        fuzzsupport::fail("the saved minimap, loaded and saved again, holds other blocks\n");
    return 0;
}
