/*
 * Maps cursor names read from a ZTML file to the ids that g_window hands out, and keeps a stack of
 * ids whose last entry is the one to show. Pushing asks the window for a cursor, and popping falls
 * back to the entry below, then to "default", then to the window's own cursor. A name must have
 * been added before a push can find it.
 */
#include "mouse.h"

#include <algorithm>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/window/win32window.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"

Mouse g_mouse;

void Mouse::loadCursors(std::string filename)
{
    try {
        filename = ResourceManager::guessFilePath(filename, "ztml");
        const ZTMLDocumentPtr document = ZTMLDocument::parse(filename);
        const ZTMLNodePtr cursors = document->at("Cursors");
        for (const ZTMLNodePtr& cursor : cursors->children()) {
            const auto hotSpot = cursor->at("hot-spot")->value<Point>();
            const std::string image = stdext::resolvePath(cursor->at("image")->value(), cursor->source());
            addCursor(cursor->tag(), image, hotSpot);
        }
        if (const auto it = m_cursors.find("default"); it != m_cursors.end())
            g_window.setMouseCursor(it->second);
    } catch (const stdext::exception& e) {
        // Cursors added before the exception stay registered.
        g_logger.error("Unable to load cursors file: {}", e.what());
    }
}

void Mouse::addCursor(const std::string& name, const std::string& file, const Point& hotSpot)
{
    const int id = g_window.loadMouseCursor(file, hotSpot);
    if (id < 0) {
        g_logger.error("Unable to load cursor {}", name);
        return;
    }
    // Adding a known name again replaces its id; the older cursor stays in the window's list.
    m_cursors[name] = id;
}

bool Mouse::pushCursor(const std::string& name)
{
    const auto it = m_cursors.find(name);
    if (it == m_cursors.end())
        return false;
    g_window.setMouseCursor(it->second);
    m_cursorStack.push_back(it->second);
    return true;
}

void Mouse::popCursor(const std::string& name)
{
    if (m_cursorStack.empty())
        return;

    // An empty or unknown name takes the top entry off; a known one that is not on the stack
    // changes nothing.
    const auto it = name.empty() ? m_cursors.end() : m_cursors.find(name);
    if (it != m_cursors.end()) {
        const int id = it->second;
        const auto last = std::find(m_cursorStack.rbegin(), m_cursorStack.rend(), id);
        if (last == m_cursorStack.rend())
            return;
        // erase needs a forward iterator, and base() points one past its element: in [3, 5, 3, 7],
        // popping id 3 removes index 2 and leaves [3, 5, 7].
        m_cursorStack.erase(std::next(last).base());
    } else
        m_cursorStack.pop_back();

    if (!m_cursorStack.empty())
        g_window.setMouseCursor(m_cursorStack.back());
    else if (const auto def = m_cursors.find("default"); def != m_cursors.end())
        g_window.setMouseCursor(def->second);
    else
        g_window.restoreMouseCursor();
}

bool Mouse::isPressed(Fw::MouseButton mouseButton) const
{
    return g_window.isMouseButtonPressed(mouseButton);
}

int Mouse::getCursorId(const std::string& name) const
{
    const auto it = m_cursors.find(name);
    return it != m_cursors.end() ? it->second : -1;
}

void Mouse::clearCursors()
{
    m_cursors.clear();
}
