#pragma once

#include <string>
#include <string_view>

#include "framework/core/exception.h"
#include "framework/lua/declarations.h"

// An error of the Lua state. Building one clears the current stack frame of g_lua, so a
// failed call leaves nothing behind for its caller. Lua thread only.
class LuaException : public stdext::exception
{
public:
    // A trace level of 0 or more appends the Lua traceback from that level; a negative one
    // takes the text as it is (it already carries a traceback).
    LuaException(std::string_view error, int traceLevel);
    ~LuaException() override = default;

    const char* what() const noexcept override { return m_error.c_str(); }

    // The text such an exception carries, built without touching the stack.
    static std::string errorText(std::string_view error, int traceLevel);

protected:
    LuaException() = default;
    void buildErrorText(std::string_view error, int traceLevel);

    std::string m_error;
};

// A Lua value that does not convert to the wanted native type. Leaves the stack as it is.
class LuaBadValueCastException : public LuaException
{
public:
    LuaBadValueCastException(std::string_view luaTypeName, std::string_view nativeTypeName);
    ~LuaBadValueCastException() override = default;
};
