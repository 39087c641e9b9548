#pragma once

#include <cstdint>

#include "framework/net/gamesessionhooks.h"

namespace messagelayout {

constexpr uint32_t BUFFER_SIZE = 65536;
// From this client version on, frames count 8-byte blocks, carry a padding count and leave
// one byte less in front of the payload.
constexpr uint16_t BLOCK_FRAMING_VERSION = 1405;
// From this client version on, a connection starts with the world name line.
constexpr uint16_t WORLD_NAME_VERSION = 1200;

inline bool usesBlockFraming() { return GameSessionHooks::getClientVersion() >= BLOCK_FRAMING_VERSION; }

// Room in front of the payload for every header field the framing may prepend.
inline uint8_t headerReserve() { return usesBlockFraming() ? 7 : 8; }

} // namespace messagelayout
