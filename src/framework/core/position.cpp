/*
 * Moves positions about the map grid and works out distances and bearings between them. On this
 * grid y grows southwards and a smaller z is a higher floor. A direction is found in two steps:
 * getAngleFromPositions gives an angle and getDirectionFromPositions sorts it into one of eight
 * sectors. The floor moves check the new floor before they write any member.
 */
#include "framework/core/position.h"

#include <cmath>

Position Position::translatedToDirection(Lmc::Direction direction) const
{
    switch (direction) {
    case Lmc::North:
        return translated(0, -1);
    case Lmc::East:
        return translated(1, 0);
    case Lmc::South:
        return translated(0, 1);
    case Lmc::West:
        return translated(-1, 0);
    case Lmc::NorthEast:
        return translated(1, -1);
    case Lmc::SouthEast:
        return translated(1, 1);
    case Lmc::SouthWest:
        return translated(-1, 1);
    case Lmc::NorthWest:
        return translated(-1, -1);
    // InvalidDirection, or a value outside the enum, gives the same square back.
    default:
        return *this;
    }
}

bool Position::up(int n)
{
    // The subtraction is done in int, so z = 2 with n = 3 gives -1 and is refused instead of
    // wrapping to 255. The upper bound matters when n is negative.
    const int nz = z - n;
    if (nz < 0 || nz > 255)
        return false;
    z = static_cast<uint8_t>(nz);
    return true;
}

bool Position::down(uint8_t maxZ, int n)
{
    const int nz = z + n;
    if (nz < 0 || nz > maxZ)
        return false;
    z = static_cast<uint8_t>(nz);
    return true;
}

bool Position::coveredUp(int n)
{
    const int nz = z - n;
    if (nz < 0 || nz > 255)
        return false;
    // With n = 1, (100,200,7) becomes (101,201,6), and coveredDown takes it back.
    x += n;
    y += n;
    z = static_cast<uint8_t>(nz);
    return true;
}

bool Position::coveredDown(uint8_t maxZ, int n)
{
    const int nz = z + n;
    if (nz < 0 || nz > maxZ)
        return false;
    x -= n;
    y -= n;
    z = static_cast<uint8_t>(nz);
    return true;
}

double Position::euclideanDistance(const Position& other) const
{
    // Widened before subtracting, so far-apart coordinates cannot overflow an int.
    const double dx = double(x) - other.x;
    const double dy = double(y) - other.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool Position::isInRange(const Position& centre, int xRange, int yRange, bool ignoreZ) const
{
    return std::abs(x - centre.x) <= xRange && std::abs(y - centre.y) <= yRange && (ignoreZ || z == centre.z);
}

bool Position::isInRange(const Position& centre, int minX, int maxX, int minY, int maxY, bool ignoreZ) const
{
    // The four margins are distances from the centre, not coordinates: centre.x = 100 with minX =
    // 8 and maxX = 9 accepts x from 92 to 109.
    return x >= centre.x - minX && x <= centre.x + maxX && y >= centre.y - minY && y <= centre.y + maxY
        && (ignoreZ || z == centre.z);
}

Lmc::Direction Position::getDirectionFromPosition(const Position& to) const
{
    return getDirectionFromPositions(*this, to);
}

std::string Position::toString() const
{
    return fmt::format("{},{},{}", x, y, unsigned(z));
}

double getAngleFromPositions(const Position& from, const Position& to)
{
    if (from.x == to.x && from.y == to.y)
        return -1;
    // The y difference is reversed because y grows southwards: from (10,10) to (10,9) it is
    // atan2(1, 0), a quarter turn, which is north.
    double angle = std::atan2(double(from.y) - to.y, double(to.x) - from.x);
    // atan2 gives negative angles for the southern half; a full turn moves them up, so due south
    // goes from -90 to 270 degrees.
    if (angle < 0)
        angle += static_cast<double>(6.2831854820251465f);
    return angle;
}

Lmc::Direction getDirectionFromPositions(const Position& from, const Position& to)
{
    const float pi = std::acos(-1.0f);
    // The angle stays in double precision: rounding it to float can move it across a sector edge.
    const double degrees = getAngleFromPositions(from, to) * static_cast<double>(180.0f / pi);
    // East straddles zero and needs two ranges. The -1 for equal squares becomes about -57
    // degrees, matches no sector and reaches the final return.
    if (degrees >= 337.5 || (degrees >= 0 && degrees < 22.5))
        return Lmc::East;
    if (degrees >= 22.5 && degrees < 67.5)
        return Lmc::NorthEast;
    if (degrees >= 67.5 && degrees < 112.5)
        return Lmc::North;
    if (degrees >= 112.5 && degrees < 157.5)
        return Lmc::NorthWest;
    if (degrees >= 157.5 && degrees < 202.5)
        return Lmc::West;
    if (degrees >= 202.5 && degrees < 247.5)
        return Lmc::SouthWest;
    if (degrees >= 247.5 && degrees < 292.5)
        return Lmc::South;
    if (degrees >= 292.5 && degrees < 337.5)
        return Lmc::SouthEast;
    return Lmc::InvalidDirection;
}
