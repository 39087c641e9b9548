#pragma once

// Writes thing-type files for tests, fuzz seeds and benchmarks: records with raw attribute
// codes (the codes of the chosen client version, before any remap), frame groups and sprite ids,
// laid out for a client version and the optional parts its features turn on.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace datwriter {

// What decides the file's layout besides the records.
struct Layout
{
    uint16_t clientVersion{ 1098 };
    bool spriteIds32{ false };    // feature 18
    bool animationBlock{ false }; // feature 59
    bool frameGroups{ false };    // feature 71: creatures carry a frame-group count and types
};

class Bytes
{
public:
    Bytes& u8(uint8_t value)
    {
        m_data.push_back(static_cast<char>(value));
        return *this;
    }
    Bytes& u16(uint16_t value) { return u8(value & 0xff).u8(value >> 8); }
    Bytes& u32(uint32_t value) { return u16(value & 0xffff).u16(value >> 16); }
    Bytes& str(const std::string& text)
    {
        u16(static_cast<uint16_t>(text.size()));
        m_data += text;
        return *this;
    }
    Bytes& append(const std::string& bytes)
    {
        m_data += bytes;
        return *this;
    }
    const std::string& data() const { return m_data; }

private:
    std::string m_data;
};

struct FrameGroup
{
    uint8_t type{ 0 }; // written only where frame groups have types: 0 idle, 1 moving
    uint8_t width{ 1 };
    uint8_t height{ 1 };
    uint8_t exactSize{ 32 }; // written only when width or height is above 1
    uint8_t layers{ 1 };
    uint8_t patternX{ 1 };
    uint8_t patternY{ 1 };
    uint8_t patternZ{ 1 }; // written from client version 755
    uint8_t phases{ 1 };
    // Animation block (phases above 1 with the feature): durations default to 100 ms each.
    uint8_t asyncFlag{ 0 };
    uint32_t loopCount{ 0 };
    int8_t startPhase{ 0 };
    std::vector<std::pair<uint32_t, uint32_t>> durations;
    // Sprite ids; when empty, firstSprite, firstSprite + 1, ... as many as the group needs.
    std::vector<uint32_t> sprites;
    uint32_t firstSprite{ 1 };

    size_t spriteCount() const { return size_t{ width } * height * layers * patternX * patternY * patternZ * phases; }
};

// One record: attribute bytes as written (codes and payloads, without the end code), then frame groups.
struct Record
{
    Bytes attributes;
    std::vector<FrameGroup> groups{ FrameGroup{} };
    // Written instead of the end code, attributes and groups when set (corrupt records).
    std::string rawBody;
    bool hasRawBody{ false };

    Record& flag(uint8_t code)
    {
        attributes.u8(code);
        return *this;
    }
    Record& u16(uint8_t code, uint16_t value)
    {
        attributes.u8(code).u16(value);
        return *this;
    }
    Record& pair(uint8_t code, uint16_t first, uint16_t second)
    {
        attributes.u8(code).u16(first).u16(second);
        return *this;
    }
    Record& market(uint8_t code, uint16_t category, uint16_t tradeAs, uint16_t showAs, const std::string& name, uint16_t vocations, uint16_t level)
    {
        attributes.u8(code).u16(category).u16(tradeAs).u16(showAs).str(name).u16(vocations).u16(level);
        return *this;
    }
    Record& raw(std::string body)
    {
        rawBody = std::move(body);
        hasRawBody = true;
        return *this;
    }
};

class DatFile
{
public:
    static constexpr int ITEM = 0, CREATURE = 1, EFFECT = 2, MISSILE = 3;

    explicit DatFile(Layout layout = {}, uint32_t signature = 0x4a10u) :
        m_layout(layout), m_signature(signature) { }

    // Records get consecutive ids from 100 (items) or 1 (the other categories).
    Record& add(int category, Record record = {})
    {
        m_records[category].push_back(std::move(record));
        return m_records[category].back();
    }
    // Overrides the count written for a category (the highest id), e.g. to claim more records than written.
    void setCount(int category, uint16_t count)
    {
        m_countOverride[category] = count;
        m_hasOverride[category] = true;
    }

    uint16_t count(int category) const
    {
        if (m_hasOverride[category])
            return m_countOverride[category];
        const size_t first = category == ITEM ? 100 : 1;
        return static_cast<uint16_t>(first + m_records[category].size() - 1);
    }

    std::string build() const
    {
        Bytes out;
        out.u32(m_signature);
        for (int category = 0; category < 4; ++category)
            out.u16(count(category));
        for (int category = 0; category < 4; ++category) {
            for (const Record& record : m_records[category])
                writeRecord(out, category, record);
        }
        return out.data();
    }

private:
    void writeRecord(Bytes& out, int category, const Record& record) const
    {
        if (record.hasRawBody) {
            out.append(record.rawBody);
            return;
        }
        out.append(record.attributes.data()).u8(255);
        const bool typed = category == CREATURE && m_layout.frameGroups;
        if (typed)
            out.u8(static_cast<uint8_t>(record.groups.size()));
        for (const FrameGroup& group : record.groups) {
            if (typed)
                out.u8(group.type);
            out.u8(group.width).u8(group.height);
            if (group.width > 1 || group.height > 1)
                out.u8(group.exactSize);
            out.u8(group.layers).u8(group.patternX).u8(group.patternY);
            if (m_layout.clientVersion >= 755)
                out.u8(group.patternZ);
            out.u8(group.phases);
            if (group.phases > 1 && m_layout.animationBlock) {
                out.u8(group.asyncFlag).u32(group.loopCount).u8(static_cast<uint8_t>(group.startPhase));
                for (size_t i = 0; i < group.phases; ++i) {
                    const auto duration = i < group.durations.size() ? group.durations[i] : std::pair<uint32_t, uint32_t>(100, 100);
                    out.u32(duration.first).u32(duration.second);
                }
            }
            const size_t count = group.sprites.empty() ? group.spriteCount() : group.sprites.size();
            for (size_t i = 0; i < count; ++i) {
                const uint32_t id = group.sprites.empty() ? group.firstSprite + static_cast<uint32_t>(i) : group.sprites[i];
                if (m_layout.spriteIds32)
                    out.u32(id);
                else
                    out.u16(static_cast<uint16_t>(id));
            }
        }
    }

    Layout m_layout;
    uint32_t m_signature;
    std::array<std::vector<Record>, 4> m_records;
    std::array<uint16_t, 4> m_countOverride{};
    std::array<bool, 4> m_hasOverride{};
};

}
