/*
 * Builds cursors from pixels or by standard id, and decides which one the window shows. The chosen
 * cursor and the pointer's visibility are kept separately in the shared window state: setCursor
 * records a choice even when it cannot be shown yet, and setPointerVisible applies it once the
 * pointer is shown again. A cursor value of 0 means none, which leaves the window with its
 * parent's cursor.
 */
#include "nativewindowimpl.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>
#include <algorithm>

namespace x11 {

NativeCursor NativeWindow::createCursor(int width, int height, const uint8_t* rgba, int hotX, int hotY)
{
    if (!m->connected() || width <= 0 || height <= 0)
        return 0;
    XcursorImage* image = XcursorImageCreate(width, height);
    if (!image)
        return 0;
    // The hot spot has to lie inside the image, and XcursorDim is unsigned, so a negative value
    // would wrap. For a width of 32, 40 becomes 31 and -5 becomes 0.
    image->xhot = static_cast<XcursorDim>(std::clamp(hotX, 0, width - 1));
    image->yhot = static_cast<XcursorDim>(std::clamp(hotY, 0, height - 1));
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < count; ++i) {
        // Rows are tightly packed, four bytes a pixel in R, G, B, A order. A red of 200 with alpha
        // 128 is stored as 200 * 128 / 255 = 100.
        const uint8_t* p = rgba + i * 4;
        const unsigned a = p[3];
        // Xcursor wants premultiplied ARGB.
        image->pixels[i] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
    }
    const Cursor cursor = XcursorImageLoadCursor(m->display, image);
    XcursorImageDestroy(image);
    return cursor;
}

NativeCursor NativeWindow::loadStandardCursor(uint32_t idc)
{
    if (!m->connected())
        return 0;
    struct Entry
    {
        uint32_t idc;
        const char* name;
        unsigned shape;
    };
    static constexpr Entry entries[] = {
        { IDC_ARROW, "left_ptr", XC_left_ptr },
        { IDC_IBEAM, "xterm", XC_xterm },
        { IDC_WAIT, "watch", XC_watch },
        { IDC_CROSS, "crosshair", XC_crosshair },
        { IDC_UPARROW, "center_ptr", XC_center_ptr },
        { IDC_SIZENWSE, "bottom_right_corner", XC_bottom_right_corner },
        { IDC_SIZENESW, "bottom_left_corner", XC_bottom_left_corner },
        { IDC_SIZEWE, "sb_h_double_arrow", XC_sb_h_double_arrow },
        { IDC_SIZENS, "sb_v_double_arrow", XC_sb_v_double_arrow },
        { IDC_SIZEALL, "fleur", XC_fleur },
        { IDC_NO, "crossed_circle", XC_X_cursor },
        { IDC_HAND, "hand2", XC_hand2 },
        { IDC_APPSTARTING, "left_ptr_watch", XC_watch },
        { IDC_HELP, "question_arrow", XC_question_arrow },
    };
    for (const Entry& entry : entries) {
        if (entry.idc != idc)
            continue;
        // The cursor theme is tried first, then the X cursor font. That font has no crossed circle
        // and no arrow with a watch, so those two rows name a substitute shape.
        if (Cursor cursor = XcursorLibraryLoadCursor(m->display, entry.name))
            return cursor;
        return XCreateFontCursor(m->display, entry.shape);
    }
    return 0;
}

void NativeWindow::freeCursor(NativeCursor cursor)
{
    if (!m->connected() || !cursor)
        return;
    // Otherwise currentCursor would keep a freed id, which setPointerVisible would hand to the
    // server later.
    if (m->currentCursor == cursor)
        setCursor(0);
    XFreeCursor(m->display, cursor);
}

void NativeWindow::setCursor(NativeCursor cursor)
{
    m->currentCursor = cursor;
    // While the pointer is hidden the blank cursor must stay defined, so the choice is only
    // recorded.
    if (!m->windowUp() || !m->pointerVisible)
        return;
    if (cursor)
        XDefineCursor(m->display, m->window, cursor);
    else
        XUndefineCursor(m->display, m->window);
    XFlush(m->display);
}

void NativeWindow::setPointerVisible(bool visible)
{
    m->pointerVisible = visible;
    if (!m->windowUp())
        return;
    if (!visible)
        XDefineCursor(m->display, m->window, m->blankCursor);
    else if (m->currentCursor)
        XDefineCursor(m->display, m->window, m->currentCursor);
    else
        XUndefineCursor(m->display, m->window);
    XFlush(m->display);
}

}
