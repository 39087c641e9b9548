#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Little-endian byte writers for the sprite files the tests feed to the sprite manager.
namespace sprite_files {

inline void putU8(std::string& out, uint8_t value) { out.push_back(static_cast<char>(value)); }
inline void putU16(std::string& out, uint16_t value)
{
    putU8(out, value & 0xFF);
    putU8(out, value >> 8);
}
inline void putU32(std::string& out, uint32_t value)
{
    putU16(out, value & 0xFFFF);
    putU16(out, value >> 16);
}

using Rgba = std::array<uint8_t, 4>;

// One run of a .spr sprite: transparent pixels, then coloured ones. `announced` overrides the
// stored pixel count (to announce more pixels than follow).
struct SprRun
{
    SprRun(uint16_t transparent, std::vector<Rgba> pixels, std::optional<uint16_t> announced = std::nullopt) :
        transparent(transparent), pixels(std::move(pixels)), announced(announced) { }

    uint16_t transparent{ 0 };
    std::vector<Rgba> pixels;
    std::optional<uint16_t> announced;
};

// The run bytes of one sprite record: 3 bytes a pixel, or 4 with alpha.
inline std::string sprRuns(const std::vector<SprRun>& runs, bool alpha)
{
    std::string out;
    for (const SprRun& run : runs) {
        putU16(out, run.transparent);
        putU16(out, run.announced.value_or(static_cast<uint16_t>(run.pixels.size())));
        for (const Rgba& pixel : run.pixels) {
            for (int i = 0; i < (alpha ? 4 : 3); ++i)
                putU8(out, pixel[i]);
        }
    }
    return out;
}

// The run bytes of an RGBA picture: stretches of alpha 0 become transparent counts, the other
// pixels are stored as RGB.
inline std::string sprRunsOfPixels(const uint8_t* rgba, size_t pixelCount)
{
    std::string out;
    size_t p = 0;
    while (p < pixelCount) {
        const size_t transparentStart = p;
        while (p < pixelCount && rgba[p * 4 + 3] == 0)
            ++p;
        const size_t colouredStart = p;
        while (p < pixelCount && rgba[p * 4 + 3] != 0)
            ++p;
        putU16(out, static_cast<uint16_t>(colouredStart - transparentStart));
        putU16(out, static_cast<uint16_t>(p - colouredStart));
        for (size_t q = colouredStart; q < p; ++q)
            out.append(reinterpret_cast<const char*>(rgba + q * 4), 3);
    }
    return out;
}

// A .spr file: signature, sprite count (16 or 32 bits), address table, records. A sprite without
// data gets address 0; `addresses` replaces table entries (index = id - 1) to point anywhere.
struct SprFile
{
    uint32_t signature{ 0x4E3A1B2C };
    bool u32Count{ false };
    std::optional<uint32_t> count;                   // the number of sprites given when unset
    std::vector<std::optional<std::string>> sprites; // run bytes of sprite ids 1, 2, ...
    std::vector<std::pair<size_t, uint32_t>> addresses;
    std::optional<uint16_t> dataSize; // replaces every record's data size field

    std::string bytes() const
    {
        std::string out;
        putU32(out, signature);
        const uint32_t declared = count.value_or(static_cast<uint32_t>(sprites.size()));
        if (u32Count)
            putU32(out, declared);
        else
            putU16(out, static_cast<uint16_t>(declared));

        const size_t table = out.size();
        out.append(4 * sprites.size(), '\0');
        std::vector<uint32_t> table_entries(sprites.size(), 0);
        for (size_t i = 0; i < sprites.size(); ++i) {
            if (!sprites[i])
                continue;
            table_entries[i] = static_cast<uint32_t>(out.size());
            out.append("\xFF\x00\xFF", 3); // colour key
            putU16(out, dataSize.value_or(static_cast<uint16_t>(sprites[i]->size())));
            out += *sprites[i];
        }
        for (const auto& [index, address] : addresses)
            table_entries.at(index) = address;
        for (size_t i = 0; i < table_entries.size(); ++i) {
            std::string entry;
            putU32(entry, table_entries[i]);
            out.replace(table + 4 * i, 4, entry);
        }
        return out;
    }
};

// A CWM container: version, sprite count, directory, data region.
struct CwmFile
{
    struct Entry
    {
        Entry(std::string name, std::string data, std::optional<uint32_t> size = std::nullopt) :
            name(std::move(name)), data(std::move(data)), size(size) { }

        std::string name;
        std::string data;
        std::optional<uint32_t> size; // replaces the stored size
    };

    uint8_t version{ 1 };
    uint16_t spriteCount{ 1 };
    std::vector<Entry> entries;

    std::string bytes() const
    {
        std::string out;
        putU8(out, version);
        putU16(out, spriteCount);
        putU32(out, static_cast<uint32_t>(entries.size()));
        std::string region;
        for (const Entry& entry : entries) {
            putU32(out, static_cast<uint32_t>(region.size()));
            putU32(out, entry.size.value_or(static_cast<uint32_t>(entry.data.size())));
            putU16(out, static_cast<uint16_t>(entry.name.size()));
            out += entry.name;
            region += entry.data;
        }
        return out + region;
    }
};

}
