#include "client/world/model/luafieldscopy.h"

#include <string>
#include <string_view>

#include "framework/lua/luainterface.h"
#include "framework/lua/luaobject.h"

void copyLuaFields(LuaObject& from, LuaObject& to)
{
    if (!g_lua.hasState() || !from.hasFieldsTable())
        return;
    from.pushFieldsTable();
    g_lua.pushNil();
    while (g_lua.next(-2)) {
        // Only string keys: converting a number key in place would break the traversal.
        if (std::string_view(g_lua.typeName(-2)) == "string") {
            const std::string key = g_lua.toString(-2);
            to.setLuaField(key);
        } else {
            g_lua.pop();
        }
    }
    g_lua.pop();
}
