#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "framework/core/position.h"

// What the sound subsystem reads of the game, which lives in a layer above it: the game installs
// its providers at start-up. Without them the versions read 0, the highest floor 15, there is no
// local player and no tile. Logic thread only.
class SoundGameHooks
{
public:
    using VersionProvider = std::function<int()>;
    using FloorProvider = std::function<uint8_t()>;
    using PlayerPositionProvider = std::function<std::optional<Position>()>;
    // Fills the appearance ids of the items on the tile, in the tile's order; false without a tile.
    using TileItemsProvider = std::function<bool(const Position&, std::vector<uint32_t>&)>;

    static void setClientVersionProvider(VersionProvider provider);
    static void setProtocolVersionProvider(VersionProvider provider);
    static void setMaxFloorProvider(FloorProvider provider);
    static void setLocalPlayerPositionProvider(PlayerPositionProvider provider);
    static void setTileItemsProvider(TileItemsProvider provider);

    static int getClientVersion();
    static int getProtocolVersion();
    static uint8_t getMaxFloor();
    // None without a local player; its position may still be invalid.
    static std::optional<Position> getLocalPlayerPosition();
    static bool getTileItems(const Position& position, std::vector<uint32_t>& appearanceIds);
};
