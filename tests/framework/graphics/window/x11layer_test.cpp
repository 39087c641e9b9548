// The X11 layer's own translations, which need no display.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "framework/platform/x11/keytranslation.h"
#include "framework/platform/x11/latin1.h"
#include "framework/platform/x11/windowmessage.h"

using namespace x11;

namespace {

// One row: an X keysym, the virtual-key code expected for it, and the extended flag, which tells
// apart keys that share a code, as Return and keypad Enter do.
struct KeysymCase
{
    unsigned long keysym;
    uint32_t vk;
    bool extended;
};

TEST(X11KeyTranslation, KeysymsGiveWindowsVirtualKeys)
{
    // Letters give the upper-case code whichever case the keysym has, so XK_a expects 'A'. A
    // keysym with no counterpart, such as XK_eacute or 0, expects code 0 and no extended flag.
    const KeysymCase cases[] = {
        { XK_a, 'A', false },
        { XK_Z, 'Z', false },
        { XK_7, '7', false },
        { XK_F6, VK_F1 + 5, false },
        { XK_F12, VK_F1 + 11, false },
        { XK_Return, VK_RETURN, false },
        { XK_KP_Enter, VK_RETURN, true },
        { XK_Up, VK_UP, true },     // arrow cluster
        { XK_KP_Up, VK_UP, false }, // keypad 8 with Num Lock off
        { XK_KP_8, VK_NUMPAD0 + 8, false },
        { XK_KP_Begin, VK_CLEAR, false }, // keypad 5 with Num Lock off
        { XK_Insert, VK_INSERT, true },
        { XK_KP_Insert, VK_INSERT, false },
        { XK_KP_Separator, VK_SEPARATOR, false },
        { XK_KP_Divide, VK_DIVIDE, true },
        { XK_Control_L, VK_CONTROL, false },
        { XK_Control_R, VK_CONTROL, true },
        { XK_Alt_L, VK_MENU, false },
        { XK_ISO_Level3_Shift, VK_MENU, true },
        { XK_Super_L, VK_LWIN, true },
        { XK_Menu, VK_APPS, true },
        { XK_Num_Lock, VK_NUMLOCK, true },
        { XK_ISO_Left_Tab, VK_TAB, false },
        { XK_semicolon, VK_OEM_1, false },
        { XK_equal, VK_OEM_PLUS, false },
        { XK_grave, VK_OEM_3, false },
        { XK_apostrophe, VK_OEM_7, false },
        { XK_eacute, 0, false },
        { 0, 0, false },
    };
    for (const KeysymCase& c : cases) {
        const VirtualKey key = virtualKeyFromKeysym(c.keysym);
        EXPECT_EQ(key.code, c.vk) << std::hex << c.keysym;
        EXPECT_EQ(key.extended, c.extended) << std::hex << c.keysym;
    }
    // The virtual key can't answer this: XK_KP_Up and XK_Up both give VK_UP, so the keysym itself
    // is asked.
    EXPECT_TRUE(isKeypadKeysym(XK_KP_Up));
    EXPECT_TRUE(isKeypadKeysym(XK_KP_9));
    EXPECT_FALSE(isKeypadKeysym(XK_Up));
    EXPECT_FALSE(isKeypadKeysym(XK_9));
}

TEST(X11Text, Latin1AndUtf8)
{
    // 0xE9 splits into 0xC0 | 3 and 0x80 | 0x29, hence C3 A9.
    EXPECT_EQ(latin1ToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(utf8ToLatin1("caf\xC3\xA9"), "caf\xE9");
    // Outside Latin-1, truncated and broken sequences: one '?' each, nothing read past the end.
    EXPECT_EQ(utf8ToLatin1("\xE2\x82\xAC!"), "?!");
    EXPECT_EQ(utf8ToLatin1("a\xC3"), "a?");
    // The byte after 0xC3 is no continuation byte, so only the lead becomes '?' and '(' survives
    // as a character of its own.
    EXPECT_EQ(utf8ToLatin1("\xC3(x"), "?(x");
    EXPECT_EQ(utf8ToLatin1("\xF0\x9F\x98\x80"), "?");
}

TEST(X11Messages, PointParametersKeepSignedCoordinates)
{
    // x goes in the low 16 bits and y in the next 16: -5 is stored as 0xFFFB and 300 as 0x012C.
    // Without the cast to int16_t, x would read back as 65531.
    const int64_t packed = makePointParam(-5, 300);
    EXPECT_EQ(static_cast<int16_t>(packed & 0xFFFF), -5);
    EXPECT_EQ(static_cast<int16_t>((packed >> 16) & 0xFFFF), 300);
}

}
