/*
 * Turns X events into Windows-style messages. poll drains the queue on the window thread, offers
 * each event to the clipboard, handles monitor changes itself and passes the rest to dispatch. The
 * handlers first bring the shared Impl state (modifiers, held keys, pointer, geometry, maximized
 * flag) up to date and then call the message handler directly, so it runs inside poll. Comparing
 * events with that state is what suppresses duplicate focus, move and maximize messages. The
 * clipboard accessors at the end choose a path by calling thread.
 */
#include "nativewindowimpl.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include "keytranslation.h"

namespace x11 {

// Finds out which of Mod1 to Mod5 carry Alt, Super and Num Lock, as this depends on the keyboard
// setup. A modifier that is not found keeps its previous mask.
void NativeWindow::Impl::readModifierMasks()
{
    if (!connected())
        return;
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map)
        return;
    const KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
    const KeyCode altL = XKeysymToKeycode(display, XK_Alt_L);
    const KeyCode altR = XKeysymToKeycode(display, XK_Alt_R);
    const KeyCode superL = XKeysymToKeycode(display, XK_Super_L);
    const KeyCode superR = XKeysymToKeycode(display, XK_Super_R);
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The map is a flat table with max_keypermod keycodes per modifier; starting at Mod1
            // skips the Shift, Lock and Control rows.
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            // Zero marks an unused slot. XKeysymToKeycode also answers 0 for a missing key, so
            // without this check the two would match.
            if (!code)
                continue;
            // Row index and mask bit agree: Mod1MapIndex is 3, and 1 << 3 is Mod1Mask.
            const unsigned mask = 1u << modifier;
            if (code == numLock)
                numLockMask = mask;
            else if (code == altL || code == altR)
                altMask = mask;
            else if (code == superL || code == superR)
                superMask = mask;
        }
    }
    XFreeModifiermap(map);
}

// Translates an X modifier mask into KEYSTATE bits; Alt, Super and Num Lock go through the masks
// found by readModifierMasks.
uint32_t NativeWindow::Impl::keyStateFromMask(unsigned mask) const
{
    uint32_t state = 0;
    if (mask & ControlMask)
        state |= KEYSTATE_CONTROL;
    if (mask & ShiftMask)
        state |= KEYSTATE_SHIFT;
    if (mask & altMask)
        state |= KEYSTATE_ALT;
    if (mask & superMask)
        state |= KEYSTATE_WIN;
    if (mask & numLockMask)
        state |= KEYSTATE_NUMLOCK;
    return state;
}

void NativeWindow::poll(const MessageHandler& handler)
{
    if (!m->windowUp()) {
        // Called for its side effect: after a loss the waiting clipboard reads must still be
        // ended.
        connectionLost();
        return;
    }
    // The clipboard is used unchecked from here on, so it has to exist whenever a window does.
    m->clipboard->serviceRequests();
    // The loss shows inside an X call: the loop looks before every event, and what is still
    // queued then is dropped.
    while (m->connected() && XPending(m->display)) {
        XEvent event;
        XNextEvent(m->display, &event);
        if (m->clipboard->handleEvent(event))
            continue;
        if (m->randrEventBase >= 0 && event.type == m->randrEventBase + RRScreenChangeNotify) {
            // Refreshes the screen size that Xlib caches, which updateDisplaySize reads through
            // DisplayWidth and DisplayHeight; hence the order.
            XRRUpdateConfiguration(&event);
            updateDisplaySize();
            continue;
        }
        m->dispatch(event, handler);
    }
    if (!connectionLost())
        m->clipboard->serviceRequests();
}

void NativeWindow::Impl::dispatch(XEvent& event, const MessageHandler& handler)
{
    switch (event.type) {
    case KeyPress:
    case KeyRelease:
        if (event.xkey.window == window)
            onKey(event.xkey, event.type == KeyPress, handler);
        break;
    case ButtonPress:
    case ButtonRelease:
        if (event.xbutton.window == window)
            onButton(event.xbutton, event.type == ButtonPress, handler);
        break;
    case MotionNotify:
        if (event.xmotion.window != window)
            break;
        lastTime = event.xmotion.time;
        keyState = keyStateFromMask(event.xmotion.state);
        pointerX = event.xmotion.x;
        pointerY = event.xmotion.y;
        emit(handler, WM_MOUSEMOVE, 0, makePointParam(pointerX, pointerY));
        break;
    case FocusIn:
    case FocusOut: {
        const XFocusChangeEvent& focus = event.xfocus;
        // Grabs (a menu, the window manager moving us) and focus inside our own window are
        // not activation changes.
        if (focus.window != window || focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyInferior)
            break;
        const bool nowFocused = event.type == FocusIn;
        // Only a real change is reported, so repeated focus events do not activate the window
        // twice.
        if (nowFocused == focused)
            break;
        focused = nowFocused;
        // Releases now go to another window. Keys left marked as held would make their next press
        // look like a repeat.
        if (!focused)
            keyDown.fill(false);
        emit(handler, WM_ACTIVATE, focused ? WA_ACTIVE : WA_INACTIVE, 0);
        break;
    }
    case ConfigureNotify:
        if (event.xconfigure.window == window)
            onConfigure(handler);
        break;
    case MapNotify:
        if (event.xmap.window != window)
            break;
        // Set first, because onConfigure reports a size only for a mapped window.
        mapped = true;
        onConfigure(handler);
        // Sent even if the geometry is unchanged, since the last size message may have said
        // minimized.
        emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
        // A one-time request. The connection is checked again because the calls above may have
        // noticed its loss.
        if (focusOnMap && connected()) {
            focusOnMap = false;
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
        }
        break;
    case UnmapNotify:
        if (event.xunmap.window != window || !mapped)
            break;
        mapped = false;
        // Hidden and minimized alike: the window is no longer seen.
        emitSize(handler, SIZE_MINIMIZED);
        break;
    case PropertyNotify:
        if (event.xproperty.window == window && event.xproperty.atom == netWmState)
            onStateChange(handler);
        break;
    case ClientMessage:
        if (event.xclient.message_type == wmProtocols && static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow)
            emit(handler, WM_CLOSE, 0, 0);
        break;
    case MappingNotify:
        if (event.xmapping.request != MappingPointer) {
            // The keycode lookups in readModifierMasks use Xlib's cached keyboard map, so that is
            // refreshed first.
            XRefreshKeyboardMapping(&event.xmapping);
            readModifierMasks();
        }
        break;
    default:
        break;
    }
}

// Handles one key event: drops the release half of an auto-repeat, finds the virtual key, corrects
// the modifier state and sends the key message, followed on a press by a character message if the
// key types one.
void NativeWindow::Impl::onKey(XKeyEvent& event, bool press, const MessageHandler& handler)
{
    lastTime = event.time;
    // XPeekEvent blocks on an empty queue, so it is called only when something is queued.
    if (!press && XEventsQueued(display, QueuedAfterReading) && connected()) {
        // Servers without detectable auto-repeat send a release right before each repeated
        // press, with the same time: that pair is a repeat, not a release.
        XEvent next;
        XPeekEvent(display, &next);
        if (next.type == KeyPress && next.xkey.window == window && next.xkey.keycode == event.keycode && next.xkey.time == event.time)
            return;
    }

    char text[8] = {};
    KeySym keysym = NoSymbol;
    const int length = XLookupString(&event, text, sizeof(text), &keysym, nullptr);
    const KeySym unshifted = XLookupKeysym(&event, 0);
    // Shift+1 yields the keysym for '!', but the key is still 1, so the unshifted keysym counts.
    // Keypad keys differ, as Num Lock decides what they are.
    VirtualKey key = virtualKeyFromKeysym(isKeypadKeysym(keysym) ? keysym : unshifted);
    // Second try for keys whose unshifted keysym has no virtual key.
    if (!key.code)
        key = virtualKeyFromKeysym(keysym);

    // X reports the modifiers before the event; Windows' key state already includes it.
    keyState = keyStateFromMask(event.state);
    // The bit this key itself contributes. Pressing Ctrl arrives without ControlMask and gets the
    // bit added; releasing it arrives with the mask still set and gets it removed.
    uint32_t own = 0;
    switch (key.code) {
    case VK_CONTROL:
        own = KEYSTATE_CONTROL;
        break;
    case VK_SHIFT:
        own = KEYSTATE_SHIFT;
        break;
    case VK_MENU:
        own = KEYSTATE_ALT;
        break;
    case VK_LWIN:
    case VK_RWIN:
        own = KEYSTATE_WIN;
        break;
    default:
        break;
    }
    if (press)
        keyState |= own;
    else
        keyState &= ~own;
    if (press && key.code == VK_NUMLOCK)
        keyState |= KEYSTATE_NUMLOCK;

    const bool alt = (keyState & KEYSTATE_ALT) != 0;
    // Alt combinations and F10 are the system's keys; AltGr (Ctrl with Alt) is not.
    const bool system = (alt && !(keyState & KEYSTATE_CONTROL)) || key.code == VK_F10 || (key.code == VK_MENU && !press);
    const unsigned keycode = event.keycode & 0xFF;
    // Repeat count 1 in the low word, scan code in bits 16 to 23. X keycodes start at 8, so
    // keycode 38 becomes 30 and data 0x1E0001.
    int64_t data = 1 | (static_cast<int64_t>((keycode - 8) & 0xFF) << 16);
    if (key.extended)
        data |= KEYDATA_EXTENDED;
    if (alt)
        data |= KEYDATA_ALTDOWN;

    if (press) {
        // Read before the next line overwrites it, otherwise each press would look like a repeat.
        if (keyDown[keycode])
            data |= KEYDATA_PREVIOUS_DOWN;
        keyDown[keycode] = true;
        if (key.code)
            emit(handler, system ? WM_SYSKEYDOWN : WM_KEYDOWN, key.code, data);
        const auto byte = static_cast<unsigned char>(text[0]);
        // Delete types nothing on Windows; X gives it the character 127.
        if (length == 1 && byte != 0x7F)
            emit(handler, system ? WM_SYSCHAR : WM_CHAR, byte, data);
    } else {
        keyDown[keycode] = false;
        // A release by definition follows a held key, so both flags are set without asking
        // keyDown.
        if (key.code)
            emit(handler, system ? WM_SYSKEYUP : WM_KEYUP, key.code, data | KEYDATA_PREVIOUS_DOWN | KEYDATA_TRANSITION);
    }
}

// Maps X button numbers to mouse messages, with the wheel as buttons 4 and 5 and the side buttons
// as 8 and 9.
void NativeWindow::Impl::onButton(const XButtonEvent& event, bool press, const MessageHandler& handler)
{
    lastTime = event.time;
    keyState = keyStateFromMask(event.state);
    // Windows reports the pointer's arrival before a click there.
    if (event.x != pointerX || event.y != pointerY) {
        pointerX = event.x;
        pointerY = event.y;
        emit(handler, WM_MOUSEMOVE, 0, makePointParam(pointerX, pointerY));
    }
    const int64_t position = makePointParam(event.x, event.y);
    switch (event.button) {
    case Button1:
        emit(handler, press ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, position);
        break;
    case Button2:
        emit(handler, press ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, position);
        break;
    case Button3:
        emit(handler, press ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, position);
        break;
    case Button4:
    case Button5: {
        // X sends a press and a release for each wheel notch; counting both would double the
        // scrolling.
        if (!press)
            break;
        const int delta = event.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
        // The narrowing to 16 bits keeps the sign out of the higher bits: -120 becomes 0xFF88, and
        // the parameter 0xFF880000.
        emit(handler, WM_MOUSEWHEEL, (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16), position);
        break;
    }
    case 8:
    case 9: {
        const uint64_t which = event.button == 8 ? XBUTTON1 : XBUTTON2;
        emit(handler, press ? WM_XBUTTONDOWN : WM_XBUTTONUP, which << 16, position);
        break;
    }
    default:
        break; // horizontal scrolling has no message here
    }
}

// Asks the server for the current geometry instead of trusting the event, and reports position and
// size separately, each only if it changed.
void NativeWindow::Impl::onConfigure(const MessageHandler& handler)
{
    const Geometry now = queryGeometry();
    // A query that the loss cut short answers zeros, not a new geometry.
    if (!connected())
        return;
    if (now.x != reported.x || now.y != reported.y) {
        reported.x = now.x;
        reported.y = now.y;
        emit(handler, WM_MOVE, 0, makePointParam(now.x, now.y));
    }
    if (now.width != reported.width || now.height != reported.height) {
        // Stored before sending, because emitSize reads the size from reported.
        reported.width = now.width;
        reported.height = now.height;
        // While unmapped the size is only remembered; the map event reports it later.
        if (mapped)
            emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
}

void NativeWindow::Impl::onStateChange(const MessageHandler& handler)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool horizontal = false, vertical = false;
    // Reads at most 64 atoms without deleting the property. A missing property leaves data null,
    // which counts as not maximized.
    if (XGetWindowProperty(display, window, netWmState, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
            &data)
            == Success
        && data) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            horizontal |= atoms[i] == netWmStateMaxHorz;
            vertical |= atoms[i] == netWmStateMaxVert;
        }
    }
    if (data)
        XFree(data);
    // Maximized in just one direction does not count.
    const bool nowMaximized = horizontal && vertical;
    if (nowMaximized == maximized)
        return;
    maximized = nowMaximized;
    // A hidden window only records the flag, and MapNotify then sends the matching size kind.
    // Otherwise the geometry is refreshed first, so that the message carries the new size.
    if (mapped) {
        onConfigure(handler);
        emitSize(handler, maximized ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
}

void NativeWindow::setClipboardText(std::string utf8)
{
    if (m->clipboard && m->connected())
        m->clipboard->setText(std::move(utf8), CurrentTime);
}

std::string NativeWindow::getClipboardText(std::chrono::milliseconds timeout)
{
    if (!m->clipboard)
        return {};
    // Other threads hand their request to the window thread, which serves it in poll. The window
    // thread would be waiting for itself there, so it reads directly.
    if (std::this_thread::get_id() == m->windowThread)
        return m->clipboard->readOnWindowThread(timeout);
    return m->clipboard->requestText(timeout);
}

}
