/*
 * Checks the direction and angle between two map squares, the step to a neighbouring square and
 * the text form of a position. Directions are tested at sector edges and at the limits of the
 * coordinates, where rounding or overflow would show. The step test feeds its result back into the
 * direction lookup, so both must agree on which way each direction points.
 */
#include <climits>
#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "framework/core/position.h"

namespace {

constexpr double TWO_PI_FLOAT = 6.2831854820251465;

struct DirectionCase
{
    Position from;
    Position to;
    Lmc::Direction expected;
};

TEST(PositionDirection, EachSectorAndItsEdges)
{
    const Position c(100, 100, 7);
    // y grows southwards, so a smaller y lies north. The eight sectors are 45 degrees wide and
    // centred on their directions: three across and one up is about 18.4 degrees, below the edge
    // at 22.5, and still east.
    const DirectionCase cases[] = {
        { c, Position(100, 99, 7), Lmc::North },
        { c, Position(101, 100, 7), Lmc::East },
        { c, Position(100, 101, 7), Lmc::South },
        { c, Position(99, 100, 7), Lmc::West },
        { c, Position(101, 99, 7), Lmc::NorthEast },
        { c, Position(101, 101, 7), Lmc::SouthEast },
        { c, Position(99, 101, 7), Lmc::SouthWest },
        { c, Position(99, 99, 7), Lmc::NorthWest },
        // Two across, one up: about 26.6 degrees, past the east sector.
        { c, Position(102, 99, 7), Lmc::NorthEast },
        { c, Position(103, 99, 7), Lmc::East },
        // Same square: no direction, whatever the floor.
        { c, c, Lmc::InvalidDirection },
        { c, Position(100, 100, 3), Lmc::InvalidDirection },
        // 22.4999993 and 67.4999994 degrees: rounded to float they would reach the next sector.
        { Position(0, 10000, 7), Position(8119, 10000 - 3363, 7), Lmc::East },
        { Position(0, 10000, 7), Position(1393, 10000 - 3363, 7), Lmc::NorthEast },
    };
    for (const auto& [from, to, expected] : cases)
        EXPECT_EQ(getDirectionFromPositions(from, to), expected) << from.toString() << " -> " << to.toString();
}

TEST(PositionAngle, RadiansCountedFromEastAgainstTheClock)
{
    const Position c(0, 0, 7);
    // -1 marks the same square; the differing floor does not count.
    EXPECT_EQ(getAngleFromPositions(c, Position(0, 0, 5)), -1);
    EXPECT_DOUBLE_EQ(getAngleFromPositions(c, Position(1, 0, 7)), 0);
    EXPECT_DOUBLE_EQ(getAngleFromPositions(c, Position(0, -1, 7)), std::acos(-1.0) / 2);
    // Southward angles are negative before the (float) full turn is added.
    EXPECT_DOUBLE_EQ(getAngleFromPositions(c, Position(0, 1, 7)), -std::acos(-1.0) / 2 + TWO_PI_FLOAT);
}

TEST(PositionAngle, ExtremeCoordinatesDoNotOverflow)
{
    // The distance between these, 2^32 - 1, does not fit a 32-bit int, so the difference has to be
    // taken in a wider type.
    const Position low(INT32_MIN, INT32_MIN, 7);
    const Position high(INT32_MAX, INT32_MAX, 7);
    EXPECT_EQ(getDirectionFromPositions(low, high), Lmc::SouthEast);
    EXPECT_EQ(getDirectionFromPositions(high, low), Lmc::NorthWest);
}

TEST(PositionStep, TranslatedToDirection)
{
    const Position c(10, 20, 7);
    const struct
    {
        Lmc::Direction direction;
        Position expected;
    } cases[] = {
        { Lmc::North, Position(10, 19, 7) },
        { Lmc::East, Position(11, 20, 7) },
        { Lmc::South, Position(10, 21, 7) },
        { Lmc::West, Position(9, 20, 7) },
        { Lmc::NorthEast, Position(11, 19, 7) },
        { Lmc::SouthEast, Position(11, 21, 7) },
        { Lmc::SouthWest, Position(9, 21, 7) },
        { Lmc::NorthWest, Position(9, 19, 7) },
        { Lmc::InvalidDirection, c },
    };
    for (const auto& [direction, expected] : cases) {
        EXPECT_EQ(c.translatedToDirection(direction), expected) << int(direction);
        // Stepping back the way we came lands on the start again.
        if (direction != Lmc::InvalidDirection) {
            // Reads the direction from the start to the square reached. The invalid direction is
            // left out because it does not move.
            EXPECT_EQ(getDirectionFromPositions(c, expected), direction);
        }
    }
}

TEST(PositionText, FormatsLikeToString)
{
    EXPECT_EQ(fmt::format("{}", Position(100, 200, 7)), "100,200,7");
    // Width and alignment apply to the whole text: "1,2,3" has 5 characters, so 7 blanks fill it
    // to 12.
    EXPECT_EQ(fmt::format("[{:>12}]", Position(1, 2, 3)), "[       1,2,3]");
}

} // namespace
