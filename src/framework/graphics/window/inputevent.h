#pragma once

#include <cstdint>
#include <string>

#include "framework/core/point.h"

namespace Fw {

// Scripts refer to keys by these numbers.
enum Key : uint8_t
{
    KeyUnknown = 0,
    KeyEscape = 1,
    KeyTab = 2,
    KeyBackspace = 3,
    KeyEnter = 5,
    KeyInsert = 6,
    KeyDelete = 7,
    KeyPause = 8,
    KeyPrintScreen = 9,
    KeyHome = 10,
    KeyEnd = 11,
    KeyPageUp = 12,
    KeyPageDown = 13,
    KeyUp = 14,
    KeyDown = 15,
    KeyLeft = 16,
    KeyRight = 17,
    KeyNumLock = 18,
    KeyScrollLock = 19,
    KeyCapsLock = 20,
    KeyCtrl = 21,
    KeyShift = 22,
    KeyAlt = 23,
    KeyMeta = 25,
    KeyMenu = 26,
    KeySpace = 32,
    KeyApostrophe = 39,
    KeyComma = 44,
    KeyMinus = 45,
    KeyPeriod = 46,
    KeySlash = 47,
    Key0 = 48,
    Key1,
    Key2,
    Key3,
    Key4,
    Key5,
    Key6,
    Key7,
    Key8,
    Key9 = 57,
    KeySemicolon = 59,
    KeyEqual = 61,
    KeyA = 65,
    KeyB,
    KeyC,
    KeyD,
    KeyE,
    KeyF,
    KeyG,
    KeyH,
    KeyI,
    KeyJ,
    KeyK,
    KeyL,
    KeyM,
    KeyN,
    KeyO,
    KeyP,
    KeyQ,
    KeyR,
    KeyS,
    KeyT,
    KeyU,
    KeyV,
    KeyW,
    KeyX,
    KeyY,
    KeyZ = 90,
    KeyLeftBracket = 91,
    KeyBackslash = 92,
    KeyRightBracket = 93,
    KeyGrave = 96,
    KeyF1 = 128,
    KeyF2,
    KeyF3,
    KeyF4,
    KeyF5 = 132,
    KeyF6 = 134,
    KeyF7,
    KeyF8,
    KeyF9,
    KeyF10,
    KeyF11,
    KeyF12 = 140,
    KeyNumpad0 = 141,
    KeyNumpad1,
    KeyNumpad2,
    KeyNumpad3,
    KeyNumpad4,
    KeyNumpad5,
    KeyNumpad6,
    KeyNumpad7,
    KeyNumpad8,
    KeyNumpad9 = 150,
};

// Number of entries of the key table (codes 0 to 150).
constexpr int KEY_COUNT = 151;

enum MouseButton : uint8_t
{
    MouseNoButton = 0,
    MouseLeftButton = 1,
    MouseRightButton = 2,
    MouseMidButton = 3,
    MouseXButton1 = 4,
    MouseXButton2 = 5,
};

enum MouseWheelDirection : uint8_t
{
    MouseNoWheel = 0,
    MouseWheelUp = 1,
    MouseWheelDown = 2,
};

// Ctrl sets two bits at once; nothing sets bit 16 alone.
enum KeyboardModifier : int32_t
{
    KeyboardNoModifier = 0,
    KeyboardCtrlModifier = 17,
    KeyboardAltModifier = 2,
    KeyboardShiftModifier = 4,
    KeyboardMetaModifier = 8,
};

enum InputEventType : uint8_t
{
    NoInputEvent = 0,
    KeyTextInputEvent = 1,
    KeyDownInputEvent = 2,
    KeyPressInputEvent = 3,
    KeyUpInputEvent = 4,
    MousePressInputEvent = 5,
    MouseReleaseInputEvent = 6,
    MouseMoveInputEvent = 7,
    MouseWheelInputEvent = 8,
};

}

// One input event. The window keeps one for its whole life and hands it out by reference:
// a receiver that keeps an event copies it.
struct InputEvent
{
    InputEvent() { reset(); }

    // Modifiers and mouse position keep their values: every event carries them.
    void reset(Fw::InputEventType eventType = Fw::NoInputEvent)
    {
        type = eventType;
        wheelDirection = Fw::MouseNoWheel;
        mouseButton = Fw::MouseNoButton;
        keyCode = Fw::KeyUnknown;
        keyText.clear();
        mouseMoved = Point();
        autoRepeatTicks = 0;
    }

    Fw::InputEventType type{ Fw::NoInputEvent };
    Fw::MouseWheelDirection wheelDirection{ Fw::MouseNoWheel };
    Fw::MouseButton mouseButton{ Fw::MouseNoButton };
    Fw::Key keyCode{ Fw::KeyUnknown };
    // One byte in the program's 8-bit character set.
    std::string keyText;
    int32_t keyboardModifiers{ 0 };
    // Window coordinates divided by the display density.
    Point mousePos;
    Point mouseMoved;
    // For repeated key presses: milliseconds since the key went down.
    int32_t autoRepeatTicks{ 0 };
};
