#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// The relay wire format, little-endian: a 2-byte length of what follows, then the session id,
// the packet number and a third word whose meaning depends on the kind, then the body.
namespace relayframe {

using Frame = std::vector<uint8_t>;
using FramePtr = std::shared_ptr<Frame>;

constexpr size_t HEADER_SIZE = 14;
// The length field counts the three words at least.
constexpr uint16_t MIN_LENGTH = 12;
constexpr uint32_t CLOSE_NUMBER = 0xFFFFFFFF;
// The largest game frame a data frame can carry behind its header.
constexpr size_t MAX_PAYLOAD = 0xFFFF - HEADER_SIZE;

inline void putU32(uint8_t* at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
    at[2] = static_cast<uint8_t>(value >> 16);
    at[3] = static_cast<uint8_t>(value >> 24);
}

inline uint32_t getU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

inline uint16_t getU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// A frame of the three words and `body`; the body must fit the 16-bit length.
inline FramePtr make(uint32_t sessionId, uint32_t number, uint32_t third, const uint8_t* body = nullptr, size_t bodySize = 0)
{
    auto frame = std::make_shared<Frame>(HEADER_SIZE + bodySize);
    uint8_t* at = frame->data();
    const size_t length = MIN_LENGTH + bodySize;
    at[0] = static_cast<uint8_t>(length);
    at[1] = static_cast<uint8_t>(length >> 8);
    putU32(at + 2, sessionId);
    putU32(at + 6, number);
    putU32(at + 10, third);
    if (bodySize > 0)
        std::memcpy(at + HEADER_SIZE, body, bodySize);
    return frame;
}

} // namespace relayframe
