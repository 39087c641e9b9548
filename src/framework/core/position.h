#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace Lmc {
enum Direction : uint8_t
{
    North = 0,
    East = 1,
    South = 2,
    West = 3,
    NorthEast = 4,
    SouthEast = 5,
    SouthWest = 6,
    NorthWest = 7,
    InvalidDirection = 8,
};
}

// A square of the world: x and y on the floor z. Places that are not on the map (inventory and
// container slots) are encoded with x = 65535.
class Position
{
public:
    static constexpr int32_t INVALID_XY = 65535;
    static constexpr uint8_t INVALID_Z = 255;

    constexpr Position() = default;
    constexpr Position(int32_t x, int32_t y, uint8_t z) :
        x(x), y(y), z(z) { }

    // On the map: 0 <= x, y < 65535 and z <= maxZ (the setup's "max-z").
    constexpr bool isValid(uint8_t maxZ) const { return x >= 0 && y >= 0 && x < INVALID_XY && y < INVALID_XY && z <= maxZ; }
    constexpr bool isInvalidMarker() const { return x == INVALID_XY && y == INVALID_XY && z == INVALID_Z; }

    Position translatedToDirection(Lmc::Direction direction) const;
    constexpr Position translated(int dx, int dy, int dz = 0) const { return Position(x + dx, y + dy, uint8_t(z + dz)); }

    // The floor above (z - n) or below (z + n); false and unchanged when it leaves 0..maxZ.
    bool up(int n = 1);
    bool down(uint8_t maxZ, int n = 1);
    // One floor up and one square to the lower right, and the reverse: how a floor above covers.
    bool coveredUp(int n = 1);
    bool coveredDown(uint8_t maxZ, int n = 1);

    // Chebyshev distance on the floor, ignoring z.
    int distance(const Position& other) const { return std::max(std::abs(x - other.x), std::abs(y - other.y)); }
    double euclideanDistance(const Position& other) const;
    // Within the rectangle centre +- range (z must match unless ignoreZ).
    bool isInRange(const Position& centre, int xRange, int yRange, bool ignoreZ = false) const;
    bool isInRange(const Position& centre, int minX, int maxX, int minY, int maxY, bool ignoreZ = false) const;

    // The direction in which `to` lies seen from this position (InvalidDirection when equal).
    Lmc::Direction getDirectionFromPosition(const Position& to) const;

    // Decimal x, y and z joined by "," (100,200,7).
    std::string toString() const;

    constexpr bool operator==(const Position& other) const { return x == other.x && y == other.y && z == other.z; }
    constexpr bool operator!=(const Position& other) const { return !(*this == other); }

    // Tables keyed by position: ((x * 8192) + y) * 16 + z.
    struct Hasher
    {
        size_t operator()(const Position& p) const noexcept
        {
            return (static_cast<size_t>(static_cast<uint32_t>(p.x)) * 8192 + static_cast<uint32_t>(p.y)) * 16 + p.z;
        }
    };

    int32_t x{ INVALID_XY };
    int32_t y{ INVALID_XY };
    uint8_t z{ INVALID_Z };
};

// Angle in radians from `from` to `to` in [0, 2pi); -1 when x and y are equal.
double getAngleFromPositions(const Position& from, const Position& to);
// The 45-degree sector of that angle; InvalidDirection for equal x and y.
Lmc::Direction getDirectionFromPositions(const Position& from, const Position& to);

template<>
struct fmt::formatter<Position> : fmt::formatter<std::string>
{
    template<typename Context>
    auto format(const Position& position, Context& ctx) const
    {
        return fmt::formatter<std::string>::format(position.toString(), ctx);
    }
};
