#pragma once

#include <cstdint>

namespace x11 {

struct VirtualKey
{
    uint32_t code{ 0 }; // 0: the key has no virtual key
    bool extended{ false };
};

// The Windows virtual key of an X keysym. Keys of the dedicated navigation cluster are
// extended, the keypad's navigation keys (Num Lock off) are not, as on a PC keyboard.
VirtualKey virtualKeyFromKeysym(unsigned long keysym);

// True for keysyms whose meaning follows Num Lock (the keypad); for those the keysym after
// modifiers counts, for every other key the unshifted one.
bool isKeypadKeysym(unsigned long keysym);

}
