#pragma once

// Writes the game server's map and creature records the way the session's current client
// version and game features lay them out, for the world message tests and benchmarks.

#include <cstdint>
#include <string>
#include <string_view>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "framework/core/position.h"

// The test data's thing set and the default awareness range: 18 x 14 squares per floor, from
// (x - 8, y - 6).
namespace worldset {
constexpr uint16_t GROUND = 100;
constexpr uint16_t STACKABLE = 102;
constexpr uint16_t ON_BOTTOM = 104;
constexpr uint32_t RAT_ID = 0x40000001;
constexpr int WIDTH = 18;
constexpr int HEIGHT = 14;
constexpr int FLOOR_TILES = WIDTH * HEIGHT;
}

class WorldMessageWriter
{
public:
    struct CreatureRecord
    {
        uint32_t id{ 0 };
        // Unknown-creature records only: the id the client drops first (the same id keeps it).
        uint32_t removeId{ 0 };
        std::string name;
        uint8_t type{ 1 };
        uint8_t health{ 100 };
        uint8_t direction{ 2 };
        uint16_t lookType{ 1 };
        // The item shown when the look type is 0 (0 and 0: invisible).
        uint16_t auxId{ 0 };
        uint8_t head{ 0 }, body{ 0 }, legs{ 0 }, feet{ 0 };
        uint8_t lightIntensity{ 0 }, lightColor{ 0 };
        uint16_t speed{ 220 };
        uint8_t skull{ 0 }, shield{ 0 }, emblem{ 0 }, icon{ 0 };
        uint8_t mark{ 255 };
        bool unpassable{ true };
    };

    std::string& bytes() { return m_bytes; }
    const std::string& bytes() const { return m_bytes; }
    void clear() { m_bytes.clear(); }

    WorldMessageWriter& u8(uint8_t v)
    {
        m_bytes.push_back(static_cast<char>(v));
        return *this;
    }
    WorldMessageWriter& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    WorldMessageWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    WorldMessageWriter& string(std::string_view text)
    {
        u16(static_cast<uint16_t>(text.size()));
        m_bytes.append(text);
        return *this;
    }
    WorldMessageWriter& position(const Position& p) { return u16(static_cast<uint16_t>(p.x)).u16(static_cast<uint16_t>(p.y)).u8(p.z); }

    // The end of a tile and the number of empty tiles after it.
    WorldMessageWriter& tileEnd(uint8_t skip = 0) { return u16(static_cast<uint16_t>(0xFF00 | skip)); }

    // An item record; the count is written where the item's type carries one.
    WorldMessageWriter& item(uint16_t id, uint16_t count = 1)
    {
        u16(id);
        const ThingTypePtr& type = g_things.getThingType(id, ThingCategoryItem);
        if (g_game.getClientVersion() < 1281 && g_game.getFeature(41))
            u8(0);
        if (type && (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable())) {
            if (g_game.getFeature(104))
                u16(count);
            else
                u8(static_cast<uint8_t>(count));
        }
        if (type && g_game.getFeature(15) && type->getAnimationPhases() > 1)
            u8(0);
        return *this;
    }

    WorldMessageWriter& outfit(const CreatureRecord& c)
    {
        if (g_game.getFeature(42))
            u16(c.lookType);
        else
            u8(static_cast<uint8_t>(c.lookType));
        if (c.lookType != 0) {
            u8(c.head).u8(c.body).u8(c.legs).u8(c.feet);
            if (g_game.getFeature(44))
                u8(0);
        } else
            u16(c.auxId);
        if (g_game.getFeature(12))
            u16(0);
        return *this;
    }

    // Marker 97 (unknown creature) or 98 (known creature, full update).
    WorldMessageWriter& creature(const CreatureRecord& c, bool known = false)
    {
        const uint16_t version = g_game.getClientVersion();
        u16(known ? 98 : 97);
        if (known)
            u32(c.id);
        else {
            u32(c.removeId).u32(c.id);
            if (version >= 910)
                u8(c.type);
            string(c.name);
        }
        u8(c.health).u8(c.direction);
        outfit(c);
        u8(c.lightIntensity).u8(c.lightColor);
        u16(c.speed);
        if (version >= 1281)
            u8(0);
        u8(c.skull).u8(c.shield);
        if (g_game.getFeature(14) && !known)
            u8(c.emblem);
        if (g_game.getFeature(41))
            u8(c.type);
        if (g_game.getFeature(54))
            u8(c.icon);
        if (g_game.getFeature(41)) {
            u8(c.mark);
            if (version < 1281)
                u16(0);
        }
        if (version >= 854)
            u8(c.unpassable ? 1 : 0);
        return *this;
    }

    // Marker 99: a known creature turns.
    WorldMessageWriter& creatureTurn(uint32_t id, uint8_t direction, bool unpassable = true)
    {
        u16(99).u32(id).u8(direction);
        if (g_game.getClientVersion() >= 953)
            u8(unpassable ? 1 : 0);
        return *this;
    }

    WorldMessageWriter& mappedThing(const Position& p, uint8_t stackPos) { return position(p).u8(stackPos); }
    WorldMessageWriter& mappedCreature(uint32_t id) { return u16(0xFFFF).u32(id); }

private:
    std::string m_bytes;
};
