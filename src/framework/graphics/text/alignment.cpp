/*
 * Maps an alignment name to its flag after dropping white space and lower-casing, so "Top Left"
 * and "topleft" mean the same.
 */
#include "framework/graphics/text/alignment.h"

#include <cctype>
#include <string>

namespace Fw {

AlignmentFlag translateAlignment(std::string_view name)
{
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        // The character functions need unsigned char values; a negative char would be undefined.
        const auto byte = static_cast<unsigned char>(c);
        if (!std::isspace(byte))
            key += static_cast<char>(std::tolower(byte));
    }

    if (key == "topleft")
        return AlignTopLeft;
    if (key == "topright")
        return AlignTopRight;
    if (key == "bottomleft")
        return AlignBottomLeft;
    if (key == "bottomright")
        return AlignBottomRight;
    // A side named alone is centred along the other axis.
    if (key == "left")
        return AlignLeftCenter;
    if (key == "right")
        return AlignRightCenter;
    if (key == "top")
        return AlignTopCenter;
    if (key == "bottom")
        return AlignBottomCenter;
    if (key == "center")
        return AlignCenter;
    // Other spellings land here: "top-left" keeps its hyphen, and an empty name matches nothing.
    return AlignNone;
}

} // namespace Fw
