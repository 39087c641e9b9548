/*
 * Builds the text of a Lua error, with or without a traceback, and stores it both for what() and
 * in the base class.
 */
#include "framework/lua/luaexception.h"

#include "framework/lua/luainterface.h"

LuaException::LuaException(std::string_view error, int traceLevel)
{
    if (g_lua.hasState())
        g_lua.clearStack();
    buildErrorText(error, traceLevel);
}

std::string LuaException::errorText(std::string_view error, int traceLevel)
{
    // Without a state the bare error takes the traceback's place; a level of -1 puts the text on a
    // line of its own.
    if (traceLevel >= 0)
        return stdext::format("LUA ERROR: {}", g_lua.hasState() ? g_lua.traceback(error, traceLevel) : std::string(error));
    return stdext::format("LUA ERROR:\n{}", error);
}

void LuaException::buildErrorText(std::string_view error, int traceLevel)
{
    m_error = errorText(error, traceLevel);
    m_what = m_error;
}

LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view nativeTypeName)
{
    buildErrorText(stdext::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, nativeTypeName), 0);
}
