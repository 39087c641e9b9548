#pragma once

#include <deque>
#include <string>
#include <unordered_map>

#include "framework/core/point.h"
#include "framework/graphics/window/inputevent.h"

// Named cursors over the window's cursor list, and the stack of cursors that widgets push
// while the pointer is over them. Logic thread; the window changes it asks for are posted
// to the main thread in call order.
class Mouse
{
public:
    void loadCursors(std::string filename);
    void addCursor(const std::string& name, const std::string& file, const Point& hotSpot);
    bool pushCursor(const std::string& name);
    void popCursor(const std::string& name);
    bool isCursorChanged() const { return !m_cursorStack.empty(); }
    bool isPressed(Fw::MouseButton mouseButton) const;
    int getCursorId(const std::string& name) const;
    void setUseNativeCursor(bool use) { m_useNativeCursor = use; }
    bool isUsingNativeCursor() const { return m_useNativeCursor; }
    // Forgets every name; the application calls it when it terminates.
    void clearCursors();

    const std::deque<int>& getCursorStack() const { return m_cursorStack; }

private:
    std::unordered_map<std::string, int> m_cursors;
    std::deque<int> m_cursorStack;
    bool m_useNativeCursor{ false };
};

extern Mouse g_mouse;
