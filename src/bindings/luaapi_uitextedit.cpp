/*
 * Gives Lua scripts the text input widget: its construction, its cursor and selection, its editing
 * commands and its display settings. Everything is entered on g_lua in one pass after the class is
 * declared, and each call goes straight to the UITextEdit member with no logic in between.
 * registerUIClasses calls this near its end, when UIWidget already has its declaration and its own
 * entries.
 */
#include "bindings/luaapi.h"

#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uitextedit.h"

void luaapi::registerUITextEdit()
{
    // With UIWidget as the base, the general widget calls such as setId, addAnchor or focus come
    // from the entries bound there. Only what UITextEdit adds needs a line in this list.
    g_lua.declareClass<UITextEdit, UIWidget>();
    // Builds the widget with no parent argument, as UIWidget's create does, so the script attaches
    // it afterwards.
    g_lua.exposeClassFunction<UITextEdit>("create", [] { return std::make_shared<UITextEdit>(); });
    g_lua.exposeClassMethod<UITextEdit>("setCursorPos", &UITextEdit::setCursorPos);
    // Selection is written through this one entry but read through several: getSelection,
    // getSelectionStart, getSelectionEnd and hasSelection. A change to how the selection is stored
    // therefore has to keep all of these in agreement.
    g_lua.exposeClassMethod<UITextEdit>("setSelection", &UITextEdit::setSelection);
    g_lua.exposeClassMethod<UITextEdit>("setCursorVisible", &UITextEdit::setCursorVisible);
    g_lua.exposeClassMethod<UITextEdit>("setChangeCursorImage", &UITextEdit::setChangeCursorImage);
    g_lua.exposeClassMethod<UITextEdit>("setTextHidden", &UITextEdit::setTextHidden);
    g_lua.exposeClassMethod<UITextEdit>("setValidCharacters", &UITextEdit::setValidCharacters);
    g_lua.exposeClassMethod<UITextEdit>("setShiftNavigation", &UITextEdit::setShiftNavigation);
    g_lua.exposeClassMethod<UITextEdit>("setMultiline", &UITextEdit::setMultiline);
    g_lua.exposeClassMethod<UITextEdit>("setEditable", &UITextEdit::setEditable);
    g_lua.exposeClassMethod<UITextEdit>("setSelectable", &UITextEdit::setSelectable);
    g_lua.exposeClassMethod<UITextEdit>("setSelectionColor", &UITextEdit::setSelectionColor);
    g_lua.exposeClassMethod<UITextEdit>("setSelectionBackgroundColor", &UITextEdit::setSelectionBackgroundColor);
    g_lua.exposeClassMethod<UITextEdit>("setMaxLength", &UITextEdit::setMaxLength);
    g_lua.exposeClassMethod<UITextEdit>("setTextVirtualOffset", &UITextEdit::setTextVirtualOffset);
    g_lua.exposeClassMethod<UITextEdit>("getTextVirtualOffset", &UITextEdit::getTextVirtualOffset);
    g_lua.exposeClassMethod<UITextEdit>("getTextVirtualSize", &UITextEdit::getTextVirtualSize);
    g_lua.exposeClassMethod<UITextEdit>("getTextTotalSize", &UITextEdit::getTextTotalSize);
    g_lua.exposeClassMethod<UITextEdit>("moveCursorHorizontally", &UITextEdit::moveCursorHorizontally);
    g_lua.exposeClassMethod<UITextEdit>("moveCursorVertically", &UITextEdit::moveCursorVertically);
    g_lua.exposeClassMethod<UITextEdit>("appendText", &UITextEdit::appendText);
    g_lua.exposeClassMethod<UITextEdit>("wrapText", &UITextEdit::wrapText);
    g_lua.exposeClassMethod<UITextEdit>("removeCharacter", &UITextEdit::removeCharacter);
    g_lua.exposeClassMethod<UITextEdit>("blinkCursor", &UITextEdit::blinkCursor);
    // The script name follows the C++ member, here and in the rest of the list. Renaming a member
    // makes the compiler point at its line, but renaming the string compiles and breaks only the
    // scripts that use the old name.
    g_lua.exposeClassMethod<UITextEdit>("del", &UITextEdit::del);
    g_lua.exposeClassMethod<UITextEdit>("paste", &UITextEdit::paste);
    g_lua.exposeClassMethod<UITextEdit>("copy", &UITextEdit::copy);
    g_lua.exposeClassMethod<UITextEdit>("cut", &UITextEdit::cut);
    g_lua.exposeClassMethod<UITextEdit>("selectAll", &UITextEdit::selectAll);
    g_lua.exposeClassMethod<UITextEdit>("clearSelection", &UITextEdit::clearSelection);
    g_lua.exposeClassMethod<UITextEdit>("getDisplayedText", &UITextEdit::getDisplayedText);
    g_lua.exposeClassMethod<UITextEdit>("getSelection", &UITextEdit::getSelection);
    g_lua.exposeClassMethod<UITextEdit>("getTextPos", &UITextEdit::getTextPos);
    g_lua.exposeClassMethod<UITextEdit>("getCursorPos", &UITextEdit::getCursorPos);
    g_lua.exposeClassMethod<UITextEdit>("getMaxLength", &UITextEdit::getMaxLength);
    g_lua.exposeClassMethod<UITextEdit>("getSelectionStart", &UITextEdit::getSelectionStart);
    g_lua.exposeClassMethod<UITextEdit>("getSelectionEnd", &UITextEdit::getSelectionEnd);
    g_lua.exposeClassMethod<UITextEdit>("getSelectionColor", &UITextEdit::getSelectionColor);
    g_lua.exposeClassMethod<UITextEdit>("getSelectionBackgroundColor", &UITextEdit::getSelectionBackgroundColor);
    g_lua.exposeClassMethod<UITextEdit>("hasSelection", &UITextEdit::hasSelection);
    g_lua.exposeClassMethod<UITextEdit>("isEditable", &UITextEdit::isEditable);
    g_lua.exposeClassMethod<UITextEdit>("isSelectable", &UITextEdit::isSelectable);
    g_lua.exposeClassMethod<UITextEdit>("isCursorVisible", &UITextEdit::isCursorVisible);
    // The reading side of setChangeCursorImage. The two names differ in form, so a search for the
    // setter's name will not find this entry.
    g_lua.exposeClassMethod<UITextEdit>("isChangingCursorImage", &UITextEdit::isChangingCursorImage);
    g_lua.exposeClassMethod<UITextEdit>("isTextHidden", &UITextEdit::isTextHidden);
    g_lua.exposeClassMethod<UITextEdit>("isShiftNavigation", &UITextEdit::isShiftNavigation);
    g_lua.exposeClassMethod<UITextEdit>("isMultiline", &UITextEdit::isMultiline);
}
