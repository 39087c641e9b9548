/*
 * Lists the composition modes; DrawPool mixes values other than NORMAL into state hashes.
 */
#pragma once

#include <cstdint>

enum class CompositionMode : uint32_t
{
    NORMAL = 0,
    MULTIPLY = 1,
    ADD = 2,
    REPLACE = 3,
    DESTINATION_BLENDING = 4,
    LIGHT = 5,
};
