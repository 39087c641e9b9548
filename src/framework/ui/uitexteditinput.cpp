/*
 * Turns key, text, mouse, focus and hover events into cursor moves, selection changes and edits of
 * a text field. Key presses, mouse moves and double clicks go to a Lua handler first, and a true
 * result from it ends the handling. m_cursorPos counts in m_text, while line ends are searched in
 * m_displayedText, so displayPos and textPos convert between the two. m_selectionAnchor is the
 * fixed end of a selection: presses set it, and shift moves and drags select from it. Edits made
 * here change a copy of the text, set m_cursorPos and then hand the copy to setText.
 */
#include <cctype>

#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luacalls.h"
#include "framework/ui/uitextedit.h"

namespace {

// Bytes from 128 up count as letters, so a word with multi-byte characters is not split. The
// unsigned parameter matters: std::isalnum is undefined for negative values other than EOF.
bool isWordByte(uint8_t c) { return c >= 128 || c == '_' || std::isalnum(c); }

// The bound keeps the locale from classing a high byte, perhaps part of a longer character, as a
// space.
bool isSpaceByte(uint8_t c) { return c < 128 && std::isspace(c); }

}

bool UITextEdit::shiftHeld() const { return (g_window.getKeyboardModifiers() & Fw::KeyboardShiftModifier) != 0; }

// The anchor is taken only when nothing is selected, so repeated moves keep one fixed end: from
// cursor 3, two steps right select 3 to 4, then 3 to 5. `cursorBefore` must be the position before
// the move.
void UITextEdit::extendSelectionTo(int pos, int cursorBefore)
{
    if (!hasSelection())
        m_selectionAnchor = cursorBefore;
    setSelection(m_selectionAnchor, pos);
}

// Walks back until the byte before is a newline: in "ab\ncd", displayed unchanged, cursor 4 gives
// 3.
int UITextEdit::lineStartTextPos() const
{
    const int cursorDisplay = displayPos(m_cursorPos);
    int start = cursorDisplay;
    while (start > 0 && m_displayedText[static_cast<size_t>(start - 1)] != '\n')
        --start;
    return textPos(start);
}

int UITextEdit::lineEndTextPos() const
{
    const int length = static_cast<int>(m_displayedText.size());
    int end = displayPos(m_cursorPos);
    while (end < length && m_displayedText[static_cast<size_t>(end)] != '\n')
        ++end;
    // Advances through text positions as long as the next one still displays at or before the
    // line's end. In "ab\ncd", displayed unchanged, cursor 0 gives 2, just before the newline.
    int pos = m_cursorPos;
    while (pos < static_cast<int>(m_text.size()) && displayPos(pos + 1) <= end)
        ++pos;
    return pos;
}

bool UITextEdit::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks)
{
    if (callLuaField<bool>("onKeyPress", keyCode, keyboardModifiers, autoRepeatTicks))
        return true;

    // With shift navigation on, plain arrows and either Tab are refused, and Shift with Home, End
    // or an arrow moves the cursor without selecting.
    const bool shiftNavigation = isShiftNavigation();
    const int length = static_cast<int>(m_text.size());

    // Modifiers are compared whole, not bit by bit, so a combination such as Ctrl+Shift matches no
    // branch and returns false.
    if (keyboardModifiers == Fw::KeyboardNoModifier) {
        switch (keyCode) {
        case Fw::KeyTab:
            if (shiftNavigation)
                return false;
            clearSelection();
            if (m_parent)
                m_parent->focusNextChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyBackspace:
        case Fw::KeyDelete:
            if (!isEditable())
                return false;
            if (hasSelection())
                deleteSelection();
            else if (!m_text.empty())
                removeCharacter(keyCode == Fw::KeyDelete);
            else
                return false;
            return true;
        case Fw::KeyEnter: {
            if (!isMultiline() || !isEditable())
                return false;
            // Asked before the selection is deleted, so a refused newline leaves the text as it
            // was. The key still counts as handled.
            if (acceptsInsertion("\n")) {
                if (hasSelection())
                    deleteSelection();
                // Copied only after the deletion, which changes the text the newline goes into.
                std::string text = m_text;
                text.insert(static_cast<size_t>(m_cursorPos), 1, '\n');
                ++m_cursorPos;
                setText(text);
            }
            return true;
        }
        case Fw::KeyHome:
            clearSelection();
            setCursorPos(lineStartTextPos(), true);
            return true;
        case Fw::KeyEnd:
            clearSelection();
            setCursorPos(lineEndTextPos(), true);
            return true;
        case Fw::KeyLeft:
        case Fw::KeyRight:
            if (shiftNavigation)
                return false;
            clearSelection();
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (shiftNavigation || !isMultiline())
                return false;
            clearSelection();
            // The flag is true for up here, whereas moveCursorHorizontally takes true for right.
            moveCursorVertically(keyCode == Fw::KeyUp);
            return true;
        default:
            return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardShiftModifier) {
        const int before = m_cursorPos;
        // Call this after the move: it reads the new m_cursorPos and pairs it with the position
        // saved in `before`.
        const auto select = [&] {
            if (shiftNavigation)
                clearSelection();
            else
                extendSelectionTo(m_cursorPos, before);
        };
        switch (keyCode) {
        case Fw::KeyTab:
            if (shiftNavigation)
                return false;
            if (m_parent)
                m_parent->focusPreviousChild(Fw::KeyboardFocusReason, true);
            return true;
        case Fw::KeyHome:
        case Fw::KeyEnd: {
            const int target = keyCode == Fw::KeyHome ? lineStartTextPos() : lineEndTextPos();
            if (shiftNavigation)
                clearSelection();
            else
                extendSelectionTo(target, before);
            setCursorPos(target, true);
            return true;
        }
        case Fw::KeyLeft:
        case Fw::KeyRight:
            moveCursorHorizontally(keyCode == Fw::KeyRight);
            select();
            return true;
        case Fw::KeyUp:
        case Fw::KeyDown:
            if (!isMultiline())
                return false;
            moveCursorVertically(keyCode == Fw::KeyUp);
            select();
            return true;
        default:
            return false;
        }
    }

    if (keyboardModifiers == Fw::KeyboardCtrlModifier) {
        switch (keyCode) {
        case Fw::KeyBackspace: {
            if (!isEditable() || m_text.empty())
                return false;
            if (hasSelection()) {
                deleteSelection();
                return true;
            }
            if (m_cursorPos > 0) {
                // Skips spaces to the left, then the word before them: in "foo bar  " with the
                // cursor at 9, start goes to 7, then 4, leaving "foo ". Only ' ' separates words
                // here, so tabs and newlines are erased along with the word.
                int start = std::min(m_cursorPos, length);
                while (start > 0 && m_text[static_cast<size_t>(start - 1)] == ' ')
                    --start;
                while (start > 0 && m_text[static_cast<size_t>(start - 1)] != ' ')
                    --start;
                std::string text = m_text;
                text.erase(static_cast<size_t>(start), static_cast<size_t>(m_cursorPos - start));
                m_cursorPos = start;
                setText(text);
            }
            return true;
        }
        case Fw::KeyA:
            if (!isSelectable() || m_text.empty())
                return false;
            selectAll();
            return true;
        case Fw::KeyC:
            if (!isSelectable() || !hasSelection())
                return false;
            copy();
            return true;
        case Fw::KeyV:
            if (!isEditable())
                return false;
            paste(g_window.getClipboardText());
            return true;
        case Fw::KeyX:
            if (!isEditable() || !isSelectable() || !hasSelection())
                return false;
            // Copying comes first, as the deletion removes the selected text.
            copy();
            deleteSelection();
            return true;
        default:
            return false;
        }
    }
    return false;
}

bool UITextEdit::onKeyText(const std::string& keyText)
{
    if (keyText == "\x7f" || !isEditable())
        return false;
    // Keeps what precedes the first null byte; without one, find gives npos and substr keeps the
    // whole string.
    appendText(keyText.substr(0, keyText.find('\0')));
    return true;
}

bool UITextEdit::onMousePress(const Point& mousePos, Fw::MouseButton button)
{
    if (UIWidget::onMousePress(mousePos, button))
        return true;
    if (button != Fw::MouseLeftButton)
        return false;

    const int pos = getTextPos(mousePos);
    if (!isSelectable())
        setCursorPos(pos, false);
    else if (shiftHeld()) {
        // Must run before setCursorPos, as the old cursor position may become the anchor.
        extendSelectionTo(pos, m_cursorPos);
        setCursorPos(pos, false);
    } else {
        setCursorPos(pos, false);
        m_selectionAnchor = pos;
        clearSelection();
    }
    return true;
}

bool UITextEdit::onMouseMove(const Point& mousePos, const Point& mouseMoved)
{
    if (callLuaField<bool>("onMouseMove", mousePos, mouseMoved))
        return true;
    if (!isSelectable() || !isPressed())
        return false;
    const int pos = getTextPos(mousePos);
    // Selects anew from the anchor on each move, so dragging back shrinks the selection.
    setSelection(m_selectionAnchor, pos);
    setCursorPos(pos, false);
    return true;
}

bool UITextEdit::onDoubleClick(const Point& mousePos)
{
    if (callLuaField<bool>("onDoubleClick", mousePos))
        return true;
    if (!isSelectable() || m_text.empty())
        return false;

    const int length = static_cast<int>(m_text.size());
    // A click past the end may give the text's length, which is no byte; the last byte stands in
    // for it.
    const int clicked = std::min(getTextPos(mousePos), length - 1);
    const auto byteAt = [&](int i) { return static_cast<uint8_t>(m_text[static_cast<size_t>(i)]); };
    // Selects the run of bytes of one kind (space, word or other) around the click: in "foo, bar",
    // byte 1 gives 0 to 3 and the comma gives 3 to 4.
    const auto kind = [&](uint8_t c) { return isSpaceByte(c) ? 0 : isWordByte(c) ? 1
                                                                                 : 2; };
    const int clickedKind = kind(byteAt(clicked));
    int start = clicked;
    while (start > 0 && kind(byteAt(start - 1)) == clickedKind)
        --start;
    int end = clicked + 1;
    while (end < length && kind(byteAt(end)) == clickedKind)
        ++end;

    if (shiftHeld()) {
        if (!hasSelection())
            m_selectionAnchor = m_cursorPos;
        // Takes the run's edge farther from the anchor: in "foo bar", anchor 0 and a click on byte
        // 5 select up to 7.
        const int target = clicked < m_selectionAnchor ? start : end;
        setSelection(m_selectionAnchor, target);
        setCursorPos(target, true);
    } else {
        setSelection(start, end);
        setCursorPos(end, true);
        m_selectionAnchor = start;
    }
    return true;
}

void UITextEdit::onFocusChange(bool focused, Fw::FocusReason reason)
{
    if (focused) {
        // Keyboard focus puts the cursor at the end; other reasons leave it in place.
        if (reason == Fw::KeyboardFocusReason)
            setCursorPos(static_cast<int>(m_text.size()), true);
        else
            blinkCursor();
        update(true);

        if (reason == Fw::MouseFocusReason && isEditable()) {
            UIWidgetPtr child = asUIWidget();
            // Focuses the whole chain of ancestors, each on the child leading here. `child` must
            // take the old parent before `parent` moves up.
            for (UIWidgetPtr parent = m_parent; parent; child = parent, parent = parent->getParent())
                parent->focusChild(child, Fw::MouseFocusReason);
        }
    } else if (isSelectable())
        clearSelection();

    UIWidget::onFocusChange(focused, reason);
}

void UITextEdit::onHoverChange(bool hovered)
{
    if (!isChangingCursorImage())
        return;
    // The native cursor is switched through the window, and g_mouse's pushed cursors stay
    // untouched.
    if (g_mouse.isUsingNativeCursor()) {
        if (hovered)
            g_window.setSystemCursor("text");
        else
            g_window.restoreMouseCursor();
        return;
    }
    if (hovered && !g_mouse.isCursorChanged())
        g_mouse.pushCursor("text");
    else
        g_mouse.popCursor("text");
}
