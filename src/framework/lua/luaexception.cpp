#include "framework/lua/luaexception.h"

#include "framework/lua/luainterface.h"

LuaException::LuaException(std::string_view error, int traceLevel)
{
    if (g_lua.hasState())
        g_lua.clearStack();
    buildErrorText(error, traceLevel);
}

void LuaException::buildErrorText(std::string_view error, int traceLevel)
{
    if (traceLevel >= 0)
        m_error = stdext::format("LUA ERROR: {}", g_lua.hasState() ? g_lua.traceback(error, traceLevel) : std::string(error));
    else
        m_error = stdext::format("LUA ERROR:\n{}", error);
    m_what = m_error;
}

LuaBadValueCastException::LuaBadValueCastException(std::string_view luaTypeName, std::string_view nativeTypeName)
{
    buildErrorText(stdext::format("attempt to cast a '{}' lua value to '{}'", luaTypeName, nativeTypeName), 0);
}
