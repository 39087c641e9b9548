#pragma once

// The small asset set kept in the repository for the sample and the session tests: a thing-type
// file and a sprite file of client version 860, with a few dozen things in plain, visible colours.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "datwriter.h"
#include "sprite_file_writers.h"

namespace sampleassets {

constexpr uint16_t CLIENT_VERSION = 860;
constexpr int SIDE = 32;

struct Rgb
{
    uint8_t r, g, b;
};

// One 32 x 32 RGBA sprite drawn by a shape function.
class Sprite
{
public:
    std::vector<uint8_t> pixels = std::vector<uint8_t>(SIDE * SIDE * 4, 0);

    void set(int x, int y, Rgb c)
    {
        if (x < 0 || y < 0 || x >= SIDE || y >= SIDE)
            return;
        uint8_t* p = &pixels[(y * SIDE + x) * 4];
        p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 255;
    }
    // A filled tile with a darker checker grain, so that grounds show their tiles.
    Sprite& tile(Rgb c)
    {
        const Rgb dark{ uint8_t(c.r * 7 / 8), uint8_t(c.g * 7 / 8), uint8_t(c.b * 7 / 8) };
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x)
                set(x, y, ((x / 4 + y / 4) % 2) ? dark : c);
        return *this;
    }
    Sprite& rect(int x0, int y0, int x1, int y1, Rgb c)
    {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                set(x, y, c);
        return *this;
    }
    Sprite& disc(int cx, int cy, int radius, Rgb c)
    {
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    set(x, y, c);
        return *this;
    }
    Sprite& line(int x0, int y0, int x1, int y1, Rgb c)
    {
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int i = 0; i <= steps; ++i) {
            const int x = x0 + (steps ? (x1 - x0) * i / steps : 0);
            const int y = y0 + (steps ? (y1 - y0) * i / steps : 0);
            rect(x - 1, y - 1, x + 1, y + 1, c);
        }
        return *this;
    }
};

struct Assets
{
    std::string dat;
    std::string spr;
};

class Builder
{
public:
    // Appends sprites and gives the id of the first.
    uint32_t add(const std::vector<Sprite>& sprites)
    {
        const auto first = static_cast<uint32_t>(m_sprites.size() + 1);
        m_sprites.insert(m_sprites.end(), sprites.begin(), sprites.end());
        return first;
    }

    datwriter::Record& item(const std::vector<Sprite>& sprites, datwriter::FrameGroup group = {})
    {
        group.firstSprite = add(sprites);
        datwriter::Record record;
        record.groups = { group };
        return m_dat.add(datwriter::DatFile::ITEM, record);
    }
    datwriter::Record& thing(int category, const std::vector<Sprite>& sprites, datwriter::FrameGroup group)
    {
        group.firstSprite = add(sprites);
        datwriter::Record record;
        record.groups = { group };
        return m_dat.add(category, record);
    }

    Assets build() const
    {
        sprite_files::SprFile spr;
        spr.signature = 0x56454D31; // "VEM1"
        for (const Sprite& sprite : m_sprites)
            spr.sprites.emplace_back(sprite_files::sprRunsOfPixels(sprite.pixels.data(), SIDE * SIDE));
        return { m_dat.build(), spr.bytes() };
    }

private:
    datwriter::DatFile m_dat{ datwriter::Layout{ CLIENT_VERSION }, 0x56454D31 };
    std::vector<Sprite> m_sprites;
};

// Raw attribute codes of client version 860 (no remap).
enum Code : uint8_t
{
    Ground = 0,
    OnBottom = 2,
    OnTop = 3,
    Container = 4,
    Stackable = 5,
    Writable = 8,
    FluidContainer = 10,
    NotWalkable = 12,
    NotMoveable = 13,
    BlockProjectile = 14,
    Pickupable = 16,
    Light = 21,
    Elevation = 25,
    AnimateAlways = 27,
    MinimapColor = 28,
    Market = 33,
    FloorChange = 252,
};

// A frame group of one tile with the given patterns, phases and layers.
inline datwriter::FrameGroup group(uint8_t patternX, uint8_t patternY, uint8_t phases, uint8_t layers = 1)
{
    datwriter::FrameGroup g;
    g.patternX = patternX;
    g.patternY = patternY;
    g.phases = phases;
    g.layers = layers;
    return g;
}

inline Assets make()
{
    using datwriter::DatFile;
    using datwriter::FrameGroup;
    Builder b;

    // Grounds (ids 100 to 106) with their walking speed and minimap colour.
    const struct
    {
        Rgb colour;
        uint16_t speed;
        uint8_t minimap;
    } grounds[] = {
        { { 60, 160, 60 }, 150, 24 },
        { { 40, 110, 40 }, 150, 18 },
        { { 220, 200, 120 }, 160, 207 },
        { { 130, 90, 50 }, 140, 121 },
        { { 240, 240, 250 }, 200, 215 },
        { { 150, 150, 150 }, 100, 86 },
        { { 170, 120, 70 }, 100, 121 },
    };
    for (const auto& g : grounds)
        b.item({ Sprite().tile(g.colour) }).u16(Ground, g.speed).u16(MinimapColor, g.minimap);

    // Water (107): an animated ground that cannot be walked on.
    std::vector<Sprite> water;
    for (int phase = 0; phase < 4; ++phase) {
        Sprite s;
        s.tile({ 40, 80, 200 });
        for (int x = 0; x < SIDE; x += 8)
            s.rect((x + phase * 2) % SIDE, 8 + phase * 4, (x + phase * 2) % SIDE + 3, 9 + phase * 4, { 120, 170, 255 });
        water.push_back(s);
    }
    b.item(water, group(1, 1, 4)).u16(Ground, 500).flag(NotWalkable).flag(AnimateAlways).u16(MinimapColor, 40);

    // Walls (108, 109), a tree of 2 x 2 tiles (110), a rock (111), a bush (112).
    const Rgb stone{ 110, 110, 120 }, mortar{ 70, 70, 80 };
    b.item({ Sprite().rect(12, 0, 19, 31, stone).rect(12, 15, 19, 16, mortar) })
        .flag(OnBottom)
        .flag(NotWalkable)
        .flag(NotMoveable)
        .flag(BlockProjectile)
        .u16(MinimapColor, 86);
    b.item({ Sprite().rect(0, 12, 31, 19, stone).rect(15, 12, 16, 19, mortar) })
        .flag(OnBottom)
        .flag(NotWalkable)
        .flag(NotMoveable)
        .flag(BlockProjectile)
        .u16(MinimapColor, 86);
    // Tiles of the tree from its bottom-right tile leftwards and upwards.
    FrameGroup tree;
    tree.width = tree.height = 2;
    tree.exactSize = 64;
    b.item({ Sprite().rect(0, 0, 5, 31, { 100, 60, 30 }).disc(0, 0, 14, { 30, 120, 30 }), Sprite().disc(31, 0, 14, { 30, 120, 30 }),
               Sprite().disc(0, 31, 16, { 30, 120, 30 }), Sprite().disc(31, 31, 16, { 30, 120, 30 }) },
         tree)
        .flag(OnBottom)
        .flag(NotWalkable)
        .flag(NotMoveable)
        .flag(BlockProjectile)
        .u16(MinimapColor, 12);
    b.item({ Sprite().disc(16, 20, 10, { 120, 120, 110 }) }).flag(NotWalkable).flag(NotMoveable);
    b.item({ Sprite().disc(16, 18, 11, { 50, 140, 50 }).disc(11, 14, 2, { 200, 40, 40 }) }).flag(NotWalkable).flag(NotMoveable);

    // Gold coins (113): stackable, 8 count patterns with more coins each.
    std::vector<Sprite> coins;
    for (int count = 1; count <= 8; ++count) {
        Sprite s;
        for (int i = 0; i < count; ++i)
            s.disc(8 + (i % 4) * 5, 22 - (i / 4) * 6, 4, { 240, 200, 40 });
        coins.push_back(s);
    }
    b.item(coins, group(4, 2, 1))
        .flag(Stackable)
        .flag(Pickupable)
        .market(Market, 6, 113, 113, "gold coin", 0, 0);

    // A bag (114), a torch with light (115), a potion (116), a sign (117), stairs (118), a table
    // with elevation (119), a sword (120), a shield (121), an apple (122), a roof on top (123).
    b.item({ Sprite().disc(16, 20, 9, { 150, 100, 50 }).rect(13, 8, 19, 12, { 120, 80, 40 }) }).flag(Container).flag(Pickupable);
    b.item({ Sprite().rect(15, 12, 17, 28, { 120, 80, 40 }).disc(16, 9, 4, { 255, 160, 20 }) }).flag(Pickupable).pair(Light, 4, 206);
    b.item({ Sprite().disc(16, 22, 7, { 200, 30, 60 }).rect(14, 11, 18, 15, { 220, 220, 230 }) }).flag(FluidContainer).flag(Pickupable);
    b.item({ Sprite().rect(6, 8, 25, 20, { 190, 150, 90 }).rect(15, 20, 17, 30, { 120, 80, 40 }) })
        .u16(Writable, 100)
        .flag(NotMoveable);
    b.item({ Sprite().rect(4, 4, 27, 27, { 90, 70, 50 }).rect(8, 8, 23, 12, { 60, 45, 30 }).rect(8, 16, 23, 20, { 60, 45, 30 }) })
        .flag(FloorChange)
        .flag(NotMoveable)
        .u16(MinimapColor, 210);
    b.item({ Sprite().rect(4, 10, 27, 14, { 160, 110, 60 }).rect(6, 15, 8, 28, { 120, 80, 40 }).rect(23, 15, 25, 28, { 120, 80, 40 }) })
        .u16(Elevation, 8)
        .flag(NotMoveable);
    b.item({ Sprite().line(8, 24, 24, 8, { 200, 200, 220 }).rect(7, 21, 11, 25, { 120, 80, 40 }) }).flag(Pickupable);
    b.item({ Sprite().disc(16, 16, 10, { 40, 60, 160 }).disc(16, 16, 4, { 230, 200, 60 }) }).flag(Pickupable);
    b.item({ Sprite().disc(16, 18, 7, { 220, 30, 30 }).rect(16, 8, 17, 11, { 90, 60, 20 }) }).flag(Pickupable).flag(Stackable);
    b.item({ Sprite().rect(0, 0, 31, 31, { 150, 50, 40 }).rect(0, 0, 31, 3, { 110, 30, 25 }) }).flag(OnTop).flag(NotMoveable);

    // Creature 1: a person with a colour template (red head, green body, blue legs, yellow feet),
    // four directions, a standing phase and two steps. Creature 2: a rat, four directions.
    const Rgb skin{ 230, 190, 150 };
    std::vector<Sprite> person;
    for (int phase = 0; phase < 3; ++phase)
        for (int direction = 0; direction < 4; ++direction)
            for (int layer = 0; layer < 2; ++layer) {
                Sprite s;
                const int step = phase == 0 ? 0 : (phase == 1 ? 2 : -2);
                const Rgb head = layer ? Rgb{ 255, 0, 0 } : skin, body = layer ? Rgb{ 0, 255, 0 } : Rgb{ 200, 200, 200 },
                          legs = layer ? Rgb{ 0, 0, 255 } : Rgb{ 160, 160, 160 }, feet = layer ? Rgb{ 255, 255, 0 } : Rgb{ 90, 60, 30 };
                s.disc(16, 7, 5, head).rect(10, 12, 21, 21, body).rect(11, 22, 14, 27, legs).rect(17, 22, 20, 27, legs);
                s.rect(10 + step, 28, 14 + step, 30, feet).rect(17 - step, 28, 21 - step, 30, feet);
                if (layer == 0) {
                    const int ex[] = { 16, 20, 16, 12 }, ey[] = { 3, 7, 9, 7 }; // north, east, south, west
                    s.rect(ex[direction] - 1, ey[direction] - 1, ex[direction], ey[direction], { 20, 20, 20 });
                }
                person.push_back(s);
            }
    b.thing(DatFile::CREATURE, person, group(4, 1, 3, 2));
    std::vector<Sprite> rat;
    for (int phase = 0; phase < 2; ++phase)
        for (int direction = 0; direction < 4; ++direction) {
            const int dx[] = { 0, 1, 0, -1 }, dy[] = { -1, 0, 1, 0 };
            Sprite s;
            s.disc(16, 20, 6, { 120, 110, 100 }).disc(16 + dx[direction] * 7, 20 + dy[direction] * 7, 3, { 150, 130, 120 });
            s.line(16 - dx[direction] * 6, 20 - dy[direction] * 6, 16 - dx[direction] * (10 + phase * 2), 20 - dy[direction] * 10, { 200, 150, 150 });
            rat.push_back(s);
        }
    b.thing(DatFile::CREATURE, rat, group(4, 1, 2));

    // Effects: a red burst and a blue sparkle of three growing phases.
    for (const Rgb colour : { Rgb{ 230, 40, 30 }, Rgb{ 80, 140, 255 } }) {
        std::vector<Sprite> phases;
        for (int phase = 0; phase < 3; ++phase)
            phases.push_back(Sprite().disc(16, 16, 4 + phase * 5, colour).disc(16, 16, 2 + phase * 3, { 255, 240, 200 }));
        b.thing(DatFile::EFFECT, phases, group(1, 1, 3));
    }

    // Missile 1: an arrow in 3 x 3 direction patterns (the centre is unused but drawn as a dot).
    std::vector<Sprite> arrows;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            arrows.push_back(Sprite().line(16 - x * 10, 16 - y * 10, 16 + x * 10, 16 + y * 10, { 230, 230, 230 }).disc(16 + x * 10, 16 + y * 10, 2, { 200, 60, 40 }));
    b.thing(DatFile::MISSILE, arrows, group(3, 3, 1));

    return b.build();
}

} // namespace sampleassets
