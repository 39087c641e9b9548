/*
 * Translates X keysyms into Windows virtual-key codes, each paired with a flag that follows
 * Windows' extended-key convention. Contiguous blocks such as letters, digits and function keys
 * are computed by offset, and the remaining keys go through a switch. The functions keep no state,
 * so the result depends on the keysym alone.
 */
#include "keytranslation.h"

#include <X11/keysym.h>

#include "windowmessage.h"

namespace x11 {

// Being in this range does not promise a translation: XK_KP_Equal passes here, yet
// virtualKeyFromKeysym has no entry for it.
bool isKeypadKeysym(unsigned long keysym)
{
    return keysym >= XK_KP_Space && keysym <= XK_KP_Equal;
}

VirtualKey virtualKeyFromKeysym(unsigned long keysym)
{
    // Virtual-key codes for letters equal the ASCII capitals, so both cases of a letter give one
    // code: XK_c is XK_a + 2 and becomes 'C'.
    if (keysym >= XK_a && keysym <= XK_z)
        return { static_cast<uint32_t>('A' + (keysym - XK_a)), false };
    if (keysym >= XK_A && keysym <= XK_Z)
        return { static_cast<uint32_t>('A' + (keysym - XK_A)), false };
    if (keysym >= XK_0 && keysym <= XK_9)
        return { static_cast<uint32_t>('0' + (keysym - XK_0)), false };
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return { static_cast<uint32_t>(VK_NUMPAD0 + (keysym - XK_KP_0)), false };
    // Both ranges are contiguous, so XK_F5 becomes VK_F1 + 4.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return { static_cast<uint32_t>(VK_F1 + (keysym - XK_F1)), false };

    switch (keysym) {
    case XK_Escape:
        return { VK_ESCAPE, false };
    case XK_Tab:
    // X commonly reports Shift+Tab as this keysym; without it the Tab key would be lost while
    // Shift is held.
    case XK_ISO_Left_Tab:
        return { VK_TAB, false };
    case XK_Return:
        return { VK_RETURN, false };
    case XK_BackSpace:
        return { VK_BACK, false };
    case XK_space:
        return { VK_SPACE, false };

    // The dedicated navigation keys set the flag. The keypad keys further down give the same codes
    // without it, so the flag is all that tells the two groups apart.
    case XK_Prior:
        return { VK_PRIOR, true };
    case XK_Next:
        return { VK_NEXT, true };
    case XK_Home:
        return { VK_HOME, true };
    case XK_End:
        return { VK_END, true };
    case XK_Insert:
        return { VK_INSERT, true };
    case XK_Delete:
        return { VK_DELETE, true };
    case XK_Up:
        return { VK_UP, true };
    case XK_Down:
        return { VK_DOWN, true };
    case XK_Left:
        return { VK_LEFT, true };
    case XK_Right:
        return { VK_RIGHT, true };

    case XK_KP_Prior:
        return { VK_PRIOR, false };
    case XK_KP_Next:
        return { VK_NEXT, false };
    case XK_KP_Home:
        return { VK_HOME, false };
    case XK_KP_End:
        return { VK_END, false };
    case XK_KP_Insert:
        return { VK_INSERT, false };
    case XK_KP_Delete:
        return { VK_DELETE, false };
    case XK_KP_Up:
        return { VK_UP, false };
    case XK_KP_Down:
        return { VK_DOWN, false };
    case XK_KP_Left:
        return { VK_LEFT, false };
    case XK_KP_Right:
        return { VK_RIGHT, false };
    // The keypad's 5 with Num Lock off.
    case XK_KP_Begin:
        return { VK_CLEAR, false };
    // Shares its code with the main Return key; only the flag differs.
    case XK_KP_Enter:
        return { VK_RETURN, true };
    case XK_KP_Decimal:
        return { VK_DECIMAL, false };
    case XK_KP_Separator:
        return { VK_SEPARATOR, false };
    case XK_KP_Add:
        return { VK_ADD, false };
    case XK_KP_Subtract:
        return { VK_SUBTRACT, false };
    case XK_KP_Multiply:
        return { VK_MULTIPLY, false };
    // The one arithmetic key of the keypad that sets the flag, since Windows treats it as
    // extended.
    case XK_KP_Divide:
        return { VK_DIVIDE, true };

    case XK_Num_Lock:
        return { VK_NUMLOCK, true };
    case XK_Scroll_Lock:
        return { VK_SCROLL, false };
    case XK_Caps_Lock:
        return { VK_CAPITAL, false };
    case XK_Print:
    case XK_Sys_Req:
        return { VK_SNAPSHOT, true };
    case XK_Pause:
    case XK_Break:
        return { VK_PAUSE, false };

    case XK_Shift_L:
        return { VK_SHIFT, false };
    // Windows does not mark the right Shift as extended, so both Shift keys give an identical
    // result here, unlike Control and Alt.
    case XK_Shift_R:
        return { VK_SHIFT, false };
    case XK_Control_L:
        return { VK_CONTROL, false };
    case XK_Control_R:
        return { VK_CONTROL, true };
    case XK_Alt_L:
    case XK_Meta_L:
        return { VK_MENU, false };
    case XK_Alt_R:
    case XK_Meta_R:
    // AltGr on many layouts, which Windows reports as the right Alt key.
    case XK_ISO_Level3_Shift:
        return { VK_MENU, true };
    case XK_Super_L:
        return { VK_LWIN, true };
    case XK_Super_R:
        return { VK_RWIN, true };
    case XK_Menu:
        return { VK_APPS, true };

    // Only the unshifted symbols of a US layout are listed. XK_colon, for example, finds no entry,
    // so the keysym passed in should be the one the key gives without Shift.
    case XK_semicolon:
        return { VK_OEM_1, false };
    case XK_slash:
        return { VK_OEM_2, false };
    case XK_grave:
        return { VK_OEM_3, false };
    case XK_bracketleft:
        return { VK_OEM_4, false };
    case XK_backslash:
        return { VK_OEM_5, false };
    case XK_bracketright:
        return { VK_OEM_6, false };
    case XK_apostrophe:
        return { VK_OEM_7, false };
    case XK_minus:
        return { VK_OEM_MINUS, false };
    case XK_equal:
        return { VK_OEM_PLUS, false };
    case XK_comma:
        return { VK_OEM_COMMA, false };
    case XK_period:
        return { VK_OEM_PERIOD, false };
    // The additional key beside the left Shift on ISO keyboards.
    case XK_less:
        return { VK_OEM_102, false };
    // Keys without a counterpart, accented letters among them, give a value-initialized
    // VirtualKey.
    default:
        return {};
    }
}

}
