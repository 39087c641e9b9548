/*
 * Turns key and mouse state into input events for one installed handler, whichever platform class
 * supplies the messages. A key-down marks the key in m_keyInfo and sends a down and a press event,
 * repeatPressedKeys sends further presses while the mark stands, and a key-up clears it. The
 * events reuse the one m_inputEvent, so a handler that wants to keep one must copy it. Cursor
 * images are checked here and built by the platform class.
 */
#include "platformwindow.h"

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/image.h"

PlatformWindow::PlatformWindow()
{
    m_keyRepeatStart = g_clock.millis();
}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    const ImagePtr image = Image::load(file);
    if (!image) {
        g_logger.traceError("unable to load cursor image file {}", file);
        return -1;
    }
    if (image->getBpp() != 4) {
        g_logger.error("The cursor image must have 4 channels");
        return -1;
    }
    return internalLoadMouseCursor(image, hotSpot);
}

bool PlatformWindow::isKeyPressed(Fw::Key keyCode) const
{
    // Fw::Key is 8-bit: codes 151 to 255 exist as values but lie outside the table.
    if (keyCode >= Fw::KEY_COUNT)
        return false;
    return m_keyInfo[keyCode].pressed;
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton mouseButton) const
{
    // One load, so both tests below see the same state. Each button owns the bit of its number:
    // with states 6, button 2 tests 6 & 4 and counts as pressed.
    const int32_t states = m_mouseButtonStates;
    if (mouseButton == Fw::MouseNoButton)
        return states != 0;
    return (states & (1 << mouseButton)) != 0;
}

void PlatformWindow::setKeyDelay(Fw::Key key, uint8_t delay)
{
    if (key >= Fw::KEY_COUNT)
        return;
    m_keyInfo[key].delay = delay;
}

void PlatformWindow::setKeyboardModifiers(int modifiers)
{
    m_inputEvent.keyboardModifiers = modifiers;
    m_keyboardModifiers = modifiers;
}

void PlatformWindow::setMousePosition(const Point& pos)
{
    m_inputEvent.mousePos = pos;
    m_mousePosition = pos;
}

void PlatformWindow::handleInputEvent()
{
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void PlatformWindow::processKeyDown(Fw::Key keyCode)
{
    if (keyCode == Fw::KeyUnknown || keyCode >= Fw::KEY_COUNT)
        return;

    // Modifier keys are seen only through the modifiers.
    switch (keyCode) {
    case Fw::KeyCtrl:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers | Fw::KeyboardCtrlModifier);
        return;
    case Fw::KeyAlt:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers | Fw::KeyboardAltModifier);
        return;
    case Fw::KeyMeta:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers | Fw::KeyboardMetaModifier);
        return;
    case Fw::KeyShift:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers | Fw::KeyboardShiftModifier);
        return;
    default:
        break;
    }

    KeyState& key = m_keyInfo[keyCode];
    // The platform's own repeated key-down messages are ignored: repeats come from poll.
    if (key.pressed)
        return;

    // Set before the handler runs, so isKeyPressed already answers true inside it.
    key.pressed = true;
    key.lastKeyPress = -1;

    m_inputEvent.reset(Fw::KeyDownInputEvent);
    m_inputEvent.keyCode = keyCode;
    handleInputEvent();

    // The handler just called may have been cleared through setInputHandler, so it is tested
    // again.
    if (m_onInputEvent) {
        m_inputEvent.reset(Fw::KeyPressInputEvent);
        m_inputEvent.keyCode = keyCode;
        // Repeats are timed from here: both stamps are set before the press event goes out.
        key.lastKeyPress = key.firstKeyPress = g_clock.millis();
        m_onInputEvent(m_inputEvent);
    }
}

void PlatformWindow::processKeyUp(Fw::Key keyCode)
{
    if (keyCode == Fw::KeyUnknown || keyCode >= Fw::KEY_COUNT)
        return;

    switch (keyCode) {
    case Fw::KeyCtrl:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers & ~Fw::KeyboardCtrlModifier);
        return;
    case Fw::KeyAlt:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers & ~Fw::KeyboardAltModifier);
        return;
    case Fw::KeyMeta:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers & ~Fw::KeyboardMetaModifier);
        return;
    case Fw::KeyShift:
        setKeyboardModifiers(m_inputEvent.keyboardModifiers & ~Fw::KeyboardShiftModifier);
        return;
    default:
        break;
    }

    // Releasing Num Lock ends the keypad digits it made.
    if (keyCode == Fw::KeyNumLock) {
        // The recursion ends after one level, since no digit key is KeyNumLock. The digits'
        // key-ups go out before Num Lock's own.
        for (int k = Fw::KeyNumpad0; k <= Fw::KeyNumpad9; ++k) {
            if (m_keyInfo[k].pressed)
                processKeyUp(static_cast<Fw::Key>(k));
        }
    }

    KeyState& key = m_keyInfo[keyCode];
    // A key-up without a recorded key-down sends no event.
    if (!key.pressed)
        return;
    key.pressed = false;
    if (m_onInputEvent) {
        m_inputEvent.reset(Fw::KeyUpInputEvent);
        m_inputEvent.keyCode = keyCode;
        m_onInputEvent(m_inputEvent);
    }
}

void PlatformWindow::releaseAllKeys()
{
    for (int k = 0; k < Fw::KEY_COUNT; ++k) {
        if (m_keyInfo[k].pressed)
            processKeyUp(static_cast<Fw::Key>(k));
    }
    // The modifiers are cleared last, after the key-up events have gone out. Mouse buttons are
    // dropped without release events.
    setKeyboardModifiers(Fw::KeyboardNoModifier);
    m_mouseButtonStates = 0;
}

void PlatformWindow::repeatPressedKeys()
{
    if (g_clock.millis() - m_keyRepeatStart < KEY_REPEAT_INTERVAL)
        return;
    m_keyRepeatStart = g_clock.millis();
    const int64_t now = g_clock.millis();
    for (int k = 0; k < Fw::KEY_COUNT; ++k) {
        KeyState& key = m_keyInfo[k];
        // With the default delay of 30, a key pressed at 1000 is passed over at 1029 and repeats
        // at 1030 with autoRepeatTicks 30; the next repeat counts from 1030.
        if (!key.pressed || now - key.lastKeyPress < key.delay)
            continue;
        if (m_onInputEvent) {
            m_inputEvent.reset(Fw::KeyPressInputEvent);
            m_inputEvent.keyCode = static_cast<Fw::Key>(k);
            m_inputEvent.autoRepeatTicks = static_cast<int32_t>(now - key.firstKeyPress);
            m_onInputEvent(m_inputEvent);
        }
        key.lastKeyPress = now;
    }
}

void PlatformWindow::storeUnmaximizedGeometry()
{
    // While the window is maximized or fullscreen, the last normal geometry is kept.
    if (!m_maximized && !m_fullscreen) {
        m_unmaximizedPos = m_position.load();
        m_unmaximizedSize = m_size.load();
    }
}

void PlatformWindow::fireInputListeners()
{
    for (const OnInputEventCallback& listener : m_inputListeners)
        listener(m_inputEvent);
}
