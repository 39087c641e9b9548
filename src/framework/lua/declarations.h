#pragma once

#include <functional>
#include <memory>

class LuaInterface;
class LuaObject;
class LuaException;
class LuaBadValueCastException;

using LuaObjectPtr = std::shared_ptr<LuaObject>;

// Every native function that Lua can call: reads its arguments from the stack of g_lua,
// pushes its results and returns their number.
using LuaNativeFunction = std::function<int(LuaInterface*)>;
