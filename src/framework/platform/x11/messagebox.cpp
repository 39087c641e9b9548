/*
 * Shows a modal text box with an OK button, drawn with plain Xlib calls on its own display
 * connection. The text is recoded to Latin-1 and wrapped first, because the window's size, the
 * button's place and the drawing all follow from the finished lines. An event loop then runs until
 * a key, a click on the button or a close request ends it, or the connection is lost. A normal end
 * releases everything, while a loss parks the Xlib objects in a process-wide list.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "latin1.h"
#include "nativewindow.h"
#include "xinit.h"

namespace x11 {

namespace {

constexpr int MARGIN = 16;
constexpr int BUTTON_WIDTH = 80;
constexpr int BUTTON_HEIGHT = 26;
constexpr size_t WRAP_COLUMNS = 90;
constexpr size_t MAX_LINES = 40;

// The handles left over from a box whose connection broke; the pointers stay reachable through
// g_abandoned.
struct AbandonedBox
{
    Display* display;
    GC gc;
    XFontStruct* font;
};
// Boxes may run on several threads at once, so pushes into the shared list are serialized.
std::mutex g_abandonedMutex;
// Never destroyed, so that it still holds them when the leak check looks at the end.
auto* const g_abandoned = new std::vector<AbandonedBox>;

// Splits at newlines, then breaks long lines at spaces, and drops whatever exceeds MAX_LINES.
// Empty text gives one empty line, and a newline at the end adds an empty last line.
std::vector<std::string> wrapLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < MAX_LINES) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (line.size() > WRAP_COLUMNS && lines.size() < MAX_LINES) {
            // The search includes index 90, so a line of exactly 90 characters followed by a space
            // keeps its full width. The loop condition guarantees that line[cut] exists.
            size_t cut = line.rfind(' ', WRAP_COLUMNS);
            // Without a usable space the word is cut hard at 90; a space at index 0 would give an
            // empty line.
            if (cut == std::string::npos || cut == 0)
                cut = WRAP_COLUMNS;
            lines.push_back(line.substr(0, cut));
            // The space at the break is swallowed, so the next line does not start with it; after
            // a hard cut nothing is lost.
            line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
        }
        if (lines.size() < MAX_LINES)
            lines.push_back(line);
        // For the last line end is text.size(), so start passes it and the loop stops.
        start = end + 1;
    }
    return lines;
}

}

bool showMessageBox(std::string_view title, std::string_view utf8Text, unsigned long ownerWindow)
{
    std::atomic<bool> lost{ false };
    Display* display = openDisplay(lost);
    if (!display)
        return false;

    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XFontStruct* font = XLoadQueryFont(display, "fixed");
    // The core fonts are Latin-1, as is the program's own text.
    const std::vector<std::string> lines = wrapLines(utf8ToLatin1(utf8Text));
    // If the server has no such font, estimates stand in: 15 pixels per line here, 7 per character
    // below. Text is then drawn in the GC's default font.
    const int lineHeight = font ? font->ascent + font->descent + 2 : 15;
    int textWidth = 0;
    for (const std::string& line : lines)
        textWidth = std::max(textWidth, font ? XTextWidth(font, line.data(), static_cast<int>(line.size())) : static_cast<int>(line.size()) * 7);
    const int width = std::clamp(textWidth + 2 * MARGIN, 320, DisplayWidth(display, screen));
    // The three margins lie above the text, between text and button, and below the button: 10
    // lines of 15 pixels give 150 + 48 + 26 = 224.
    const int height = static_cast<int>(lines.size()) * lineHeight + 3 * MARGIN + BUTTON_HEIGHT;
    const int x = std::max(0, (DisplayWidth(display, screen) - width) / 2);
    const int y = std::max(0, (DisplayHeight(display, screen) - height) / 2);

    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display, screen);
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    const Window box = XCreateWindow(display, root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height),
        0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
        &attributes);

    const std::string titleText(title);
    const std::string latin1Title = utf8ToLatin1(titleText);
    // The title is stored twice: as UTF-8 for window managers that read _NET_WM_NAME, and as
    // Latin-1 in the older WM_NAME.
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_NAME", False),
        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(titleText.data()), static_cast<int>(titleText.size()));
    XChangeProperty(display, box, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
        reinterpret_cast<const unsigned char*>(latin1Title.data()), static_cast<int>(latin1Title.size()));
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, box, &deleteWindow, 1);
    const Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    // Xlib takes format 32 data as an array of longs, which is why an Atom can be passed directly.
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&dialog), 1);
    const Atom modal = XInternAtom(display, "_NET_WM_STATE_MODAL", False);
    XChangeProperty(display, box, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
        reinterpret_cast<const unsigned char*>(&modal), 1);
    if (ownerWindow)
        XSetTransientForHint(display, box, ownerWindow);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize | PPosition;
    // Equal minimum and maximum keep the user from resizing, as the layout is computed only once.
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, box, hints);
    XFree(hints);

    GC gc = XCreateGC(display, box, 0, nullptr);
    XSetForeground(display, gc, BlackPixel(display, screen));
    if (font)
        XSetFont(display, gc, font->fid);
    const int buttonX = (width - BUTTON_WIDTH) / 2;
    const int buttonY = height - MARGIN - BUTTON_HEIGHT;

    XMapRaised(display, box);
    bool open = true;
    while (open) {
        XEvent event;
        if (!nextEvent(display, lost, event))
            break;
        switch (event.type) {
        case MapNotify:
            // X refuses the focus to a window that is not viewable, so this waits for the map
            // event.
            XSetInputFocus(display, box, RevertToParent, CurrentTime);
            break;
        case Expose: {
            // More exposures of the same series follow; the last one redraws the whole box.
            if (event.xexpose.count > 0)
                break;
            XClearWindow(display, box);
            const int ascent = font ? font->ascent : 11;
            for (size_t i = 0; i < lines.size(); ++i)
                XDrawString(display, box, gc, MARGIN, MARGIN + ascent + static_cast<int>(i) * lineHeight,
                    lines[i].data(), static_cast<int>(lines[i].size()));
            XDrawRectangle(display, box, gc, buttonX, buttonY, BUTTON_WIDTH, BUTTON_HEIGHT);
            const int okWidth = font ? XTextWidth(font, "OK", 2) : 14;
            // Centres the label: 14 pixels wide, it starts (80 - 14) / 2 = 33 pixels into the
            // button.
            XDrawString(display, box, gc, buttonX + (BUTTON_WIDTH - okWidth) / 2,
                buttonY + (BUTTON_HEIGHT + ascent) / 2, "OK", 2);
            break;
        }
        case KeyPress: {
            // Index 0 ignores Shift and the other modifiers.
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            if (key == XK_Return || key == XK_KP_Enter || key == XK_Escape || key == XK_space)
                open = false;
            break;
        }
        case ButtonRelease: {
            const int bx = event.xbutton.x, by = event.xbutton.y;
            if (bx >= buttonX && bx <= buttonX + BUTTON_WIDTH && by >= buttonY && by <= buttonY + BUTTON_HEIGHT)
                open = false;
            break;
        }
        case ClientMessage:
            // The first data item names the window-manager protocol, compared here with the atom
            // registered above.
            if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow)
                open = false;
            break;
        default:
            break;
        }
    }

    if (lost) {
        // Releasing the box would talk to a server that is gone: what Xlib holds for it is kept.
        std::lock_guard lock(g_abandonedMutex);
        g_abandoned->push_back({ display, gc, font });
        return false;
    }
    // The GC and font belong to this connection, so they are released before it closes.
    XFreeGC(display, gc);
    if (font)
        XFreeFont(display, font);
    XDestroyWindow(display, box);
    XCloseDisplay(display);
    return true;
}

}
