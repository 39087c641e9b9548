#pragma once

#include <string_view>

namespace Fw {

// Bit flags, combined by OR; left and top are the absence of the other bits.
enum AlignmentFlag : int
{
    AlignNone = 0,
    AlignLeft = 1,
    AlignRight = 2,
    AlignTop = 4,
    AlignBottom = 8,
    AlignHorizontalCenter = 16,
    AlignVerticalCenter = 32,
    AlignTopLeft = AlignTop | AlignLeft,
    AlignTopRight = AlignTop | AlignRight,
    AlignBottomLeft = AlignBottom | AlignLeft,
    AlignBottomRight = AlignBottom | AlignRight,
    AlignLeftCenter = AlignLeft | AlignVerticalCenter,
    AlignRightCenter = AlignRight | AlignVerticalCenter,
    AlignTopCenter = AlignTop | AlignHorizontalCenter,
    AlignBottomCenter = AlignBottom | AlignHorizontalCenter,
    AlignCenter = AlignVerticalCenter | AlignHorizontalCenter,
};

constexpr AlignmentFlag operator|(AlignmentFlag a, AlignmentFlag b) { return AlignmentFlag(int(a) | int(b)); }

// Case and white space do not matter ("Top Left" is AlignTopLeft); unknown names give AlignNone.
AlignmentFlag translateAlignment(std::string_view name);

} // namespace Fw
