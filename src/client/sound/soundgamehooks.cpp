/*
 * Holds one process-wide callback per question and forwards each getter to it, with a fixed answer
 * while that callback is empty. Setters replace the stored callback, so the last one installed
 * wins and installing an empty one brings the fixed answer back. Nothing here locks, so installing
 * and reading must not overlap.
 */
#include "client/sound/soundgamehooks.h"

namespace {
SoundGameHooks::VersionProvider s_clientVersion;
SoundGameHooks::VersionProvider s_protocolVersion;
SoundGameHooks::FloorProvider s_maxFloor;
SoundGameHooks::PlayerPositionProvider s_playerPosition;
SoundGameHooks::TileItemsProvider s_tileItems;

constexpr uint8_t DEFAULT_MAX_FLOOR = 15;
}

void SoundGameHooks::setClientVersionProvider(VersionProvider provider) { s_clientVersion = std::move(provider); }
void SoundGameHooks::setProtocolVersionProvider(VersionProvider provider) { s_protocolVersion = std::move(provider); }
void SoundGameHooks::setMaxFloorProvider(FloorProvider provider) { s_maxFloor = std::move(provider); }
void SoundGameHooks::setLocalPlayerPositionProvider(PlayerPositionProvider provider) { s_playerPosition = std::move(provider); }
void SoundGameHooks::setTileItemsProvider(TileItemsProvider provider) { s_tileItems = std::move(provider); }

int SoundGameHooks::getClientVersion() { return s_clientVersion ? s_clientVersion() : 0; }
int SoundGameHooks::getProtocolVersion() { return s_protocolVersion ? s_protocolVersion() : 0; }
uint8_t SoundGameHooks::getMaxFloor() { return s_maxFloor ? s_maxFloor() : DEFAULT_MAX_FLOOR; }

std::optional<Position> SoundGameHooks::getLocalPlayerPosition()
{
    return s_playerPosition ? s_playerPosition() : std::nullopt;
}

bool SoundGameHooks::getTileItems(const Position& position, std::vector<uint32_t>& appearanceIds)
{
    // Cleared first, so that without a provider the caller gets an empty list and not the ids of
    // an earlier call.
    appearanceIds.clear();
    return s_tileItems && s_tileItems(position, appearanceIds);
}
