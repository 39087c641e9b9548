#pragma once

class LuaObject;

// Gives `to` its own table holding the string-keyed Lua fields of `from` (event handlers set on a
// template reach its copies). Lua thread.
void copyLuaFields(LuaObject& from, LuaObject& to);
