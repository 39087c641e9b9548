/*
 * Stores a widget's look, state bits and sounds, and asks for the refresh each change needs.
 * Drawing setters mostly assign a field and end in repaint(), while the all-sides border setters
 * also run the layout again. On and checked are written straight into m_states and followed by
 * updateStyle(), so conditional styles are applied again. Sounds sit in a map per widget, from
 * kind to sound, and are played through one player that all widgets share and that has to be
 * installed before anything is heard.
 */
#include <algorithm>
#include <functional>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr uint8_t MAX_DRAW_ORDER = 4;

// Common path of the draw-order setters. An order above the limit is lowered to it, so 9 is stored
// as 4. The UI drawing is marked stale, but no repaint of the foreground pool is requested here.
void assignDrawOrder(uint8_t& field, uint8_t order)
{
    field = std::min(order, MAX_DRAW_ORDER);
    g_ui.invalidateDrawing();
}

// The function-local static is built on first use, so it is ready however early a caller comes.
// Returning a reference lets setSoundPlayer() assign through it. It holds an empty function until
// then.
std::function<void(int)>& soundPlayer()
{
    static std::function<void(int)> player;
    return player;
}

}

void UIWidget::setFixedSize(bool fixed)
{
    // There is no check for an unchanged value: each call makes the parent lay its children out
    // again.
    setFlag(FlagFixedSize, fixed);
    updateParentLayout();
}

void UIWidget::setOn(bool on)
{
    // Leaving early spares a style rebuild. The bit is edited here because updateState() returns
    // without effect for this state.
    if (hasState(Fw::OnState) == on)
        return;
    m_states = on ? (m_states | Fw::OnState) : (m_states & ~Fw::OnState);
    updateStyle();
}

void UIWidget::setChecked(bool checked)
{
    // The guard means scripts hear of real changes only, and a handler that sets the same value
    // again stops here instead of recursing.
    if (hasState(Fw::CheckedState) == checked)
        return;
    m_states = checked ? (m_states | Fw::CheckedState) : (m_states & ~Fw::CheckedState);
    // The script sees the checked look already applied.
    updateStyle();
    callLuaField("onCheckChange", checked);
}

void UIWidget::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba())
        return;
    // Must come before the assignment below, while m_color still holds the colour being replaced.
    recolorDefaultTextRuns(color);
    m_color = color;
    repaint();
}

void UIWidget::setBackgroundColor(const Color& color)
{
    m_backgroundColor = color;
    repaint();
}

void UIWidget::setOpacity(float opacity)
{
    // Out-of-range values are pinned: 1.7 is stored as 1 and -0.2 as 0.
    m_opacity = std::clamp(opacity, 0.0f, 1.0f);
    repaint();
}

void UIWidget::setRotation(float degrees)
{
    m_rotation = degrees;
    repaint();
}

void UIWidget::setBackgroundDrawOrder(uint8_t order) { assignDrawOrder(m_backgroundDrawOrder, order); }
void UIWidget::setImageDrawOrder(uint8_t order) { assignDrawOrder(m_imageDrawOrder, order); }
void UIWidget::setIconDrawOrder(uint8_t order) { assignDrawOrder(m_iconDrawOrder, order); }
void UIWidget::setBorderDrawOrder(uint8_t order) { assignDrawOrder(m_borderDrawOrder, order); }
void UIWidget::setTextDrawOrder(uint8_t order) { assignDrawOrder(m_textDrawOrder, order); }

// The X and Y forms move one edge and so change the extent; the point form keeps the size.
void UIWidget::setBackgroundOffsetX(int x)
{
    m_backgroundRect.setLeft(x);
    repaint();
}

void UIWidget::setBackgroundOffsetY(int y)
{
    m_backgroundRect.setTop(y);
    repaint();
}

void UIWidget::setBackgroundOffset(const Point& pos)
{
    m_backgroundRect.moveTo(pos);
    repaint();
}

void UIWidget::setBackgroundWidth(int width)
{
    m_backgroundRect.setWidth(width);
    repaint();
}

void UIWidget::setBackgroundHeight(int height)
{
    m_backgroundRect.setHeight(height);
    repaint();
}

void UIWidget::setBackgroundSize(const Size& size)
{
    m_backgroundRect.setWidth(size.width());
    m_backgroundRect.setHeight(size.height());
    repaint();
}

void UIWidget::setBackgroundRect(const Rect& rect)
{
    m_backgroundRect = rect;
    repaint();
}

void UIWidget::setIconColor(const Color& color)
{
    m_iconColor = color;
    repaint();
}

void UIWidget::setIconOffsetX(int x)
{
    m_iconOffset.x = x;
    repaint();
}

void UIWidget::setIconOffsetY(int y)
{
    m_iconOffset.y = y;
    repaint();
}

void UIWidget::setIconOffset(const Point& pos)
{
    m_iconOffset = pos;
    repaint();
}

void UIWidget::setIconWidth(int width)
{
    m_iconRect.setWidth(width);
    repaint();
}

void UIWidget::setIconHeight(int height)
{
    m_iconRect.setHeight(height);
    repaint();
}

void UIWidget::setIconSize(const Size& size)
{
    m_iconRect.setWidth(size.width());
    m_iconRect.setHeight(size.height());
    repaint();
}

void UIWidget::setIconRect(const Rect& rect)
{
    m_iconRect = rect;
    repaint();
}

void UIWidget::setIconClip(const Rect& rect)
{
    m_iconClip = rect;
    repaint();
}

void UIWidget::setIconAlign(Fw::AlignmentFlag align)
{
    m_iconAlign = align;
    repaint();
}

// All sides at once is how styles give a border, and a border can change the space children get.
void UIWidget::setBorderWidth(int width)
{
    m_borderWidth = { width, width, width, width };
    invalidateDrawing();
    updateLayout();
}

void UIWidget::setBorderWidthTop(int width)
{
    m_borderWidth.top = width;
    repaint();
}

void UIWidget::setBorderWidthRight(int width)
{
    m_borderWidth.right = width;
    repaint();
}

void UIWidget::setBorderWidthBottom(int width)
{
    m_borderWidth.bottom = width;
    repaint();
}

void UIWidget::setBorderWidthLeft(int width)
{
    m_borderWidth.left = width;
    repaint();
}

void UIWidget::setBorderColor(const Color& color)
{
    m_borderColor = { color, color, color, color };
    invalidateDrawing();
    updateLayout();
}

void UIWidget::setBorderColorTop(const Color& color)
{
    m_borderColor.top = color;
    repaint();
}

void UIWidget::setBorderColorRight(const Color& color)
{
    m_borderColor.right = color;
    repaint();
}

void UIWidget::setBorderColorBottom(const Color& color)
{
    m_borderColor.bottom = color;
    repaint();
}

void UIWidget::setBorderColorLeft(const Color& color)
{
    m_borderColor.left = color;
    repaint();
}

void UIWidget::addSound(int kind, int sound)
{
    if (kind <= 0)
        return;
    // A sound of zero or less removes the entry, so addSound(2, 0) silences kind 2 and the map
    // holds positive sounds only.
    if (sound > 0)
        m_sounds[kind] = sound;
    else
        m_sounds.erase(kind);
}

void UIWidget::removeSound(int kind)
{
    // Here a kind of zero or less means every kind, whereas addSound() ignores such a kind.
    if (kind <= 0)
        m_sounds.clear();
    else
        m_sounds.erase(kind);
}

void UIWidget::playEventSound(int kind)
{
    if (kind <= 0)
        return;
    // find() is used because operator[] would insert an entry for each kind that is merely asked
    // about.
    const auto it = m_sounds.find(kind);
    if (it == m_sounds.end() || it->second <= 0)
        return;
    // Calling an empty std::function throws, so the player is tested first and the event stays
    // silent without one.
    if (const auto& player = soundPlayer())
        player(it->second);
}

void UIWidget::setSoundPlayer(std::function<void(int)> player) { soundPlayer() = std::move(player); }

void UIWidget::repaint()
{
    // Both steps are needed for a visible change: the first marks the UI drawing stale, the second
    // asks the foreground pool to paint again.
    invalidateDrawing();
    g_drawPool.repaint(DrawPoolType::FOREGROUND);
}

void UIWidget::invalidateDrawing() { g_ui.invalidateDrawing(); }

void UIWidget::setClipping(bool clipping)
{
    if (hasFlag(FlagClipping) == clipping)
        return;
    // The flag also steers the recursive look-ups by position, which skip a clipping widget's
    // subtree for points outside its padding rectangle.
    setFlag(FlagClipping, clipping);
    invalidateDrawing();
}
