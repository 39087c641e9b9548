// Markup nodes to and from Lua tables.

#include <lua.hpp>

#include "framework/core/cast.h"
#include "framework/core/logger.h"
#include "framework/lua/luavaluecasts.h"
#include "framework/ztml/ztmlnode.h"

namespace {

constexpr int SLOTS_PER_LEVEL = 4;

// Fills `node` from the table at `index`; false when the table nests too deep (or contains
// itself), with the stack as it was.
bool tableToNode(int index, const ZTMLNodePtr& node, int depth)
{
    lua_State* L = g_lua.getLuaState();
    if (depth > LuaInterface::MAX_TABLE_DEPTH || !lua_checkstack(L, SLOTS_PER_LEVEL))
        return false;

    const int table = index < 0 ? lua_gettop(L) + index + 1 : index;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        std::string tag;
        const int keyType = lua_type(L, -2);
        if (keyType == LUA_TSTRING || keyType == LUA_TNUMBER) {
            // A copy of the key: converting a number key in place would break the traversal.
            lua_pushvalue(L, -2);
            luavalue_cast(-1, tag);
            lua_pop(L, 1);
        }

        if (lua_istable(L, -1)) {
            const ZTMLNodePtr child = ZTMLNode::create();
            child->setUnique(true);
            if (!tableToNode(-1, child, depth + 1)) {
                lua_pop(L, 2);
                return false;
            }
            if (tag.empty())
                child->setUnique(false);
            else
                child->setTag(tag);
            node->addChild(child);
        } else {
            std::string text;
            if (lua_isboolean(L, -1))
                text = stdext::cast<std::string>(lua_toboolean(L, -1) != 0);
            else
                luavalue_cast(-1, text);
            if (tag.empty())
                node->writeIn(text);
            else
                node->writeAt(tag, text);
        }
        lua_pop(L, 1);
    }
    return true;
}

void pushChildren(const ZTMLNodePtr& node, bool topLevel, int depth);

// The typed form of a value text, the table of the children, or nil.
void pushContent(const ZTMLNodePtr& node, int depth)
{
    if (node->hasValue()) {
        const std::string text = node->rawValue();
        bool boolean = false;
        int integer = 0;
        double number = 0;
        if (stdext::cast(text, boolean))
            g_lua.pushBoolean(boolean);
        else if (stdext::cast(text, integer))
            g_lua.pushInteger(integer);
        else if (stdext::cast(text, number))
            g_lua.pushNumber(number);
        else
            g_lua.pushString(text);
    } else if (node->hasChildren()) {
        pushChildren(node, false, depth);
    } else {
        g_lua.pushNil();
    }
}

// A table of the node's children: unique ones under their tags, the others in a list from 1.
// Below the top level, children without content are dropped and a table that would stay
// empty becomes nil.
void pushChildren(const ZTMLNodePtr& node, bool topLevel, int depth)
{
    if (depth > LuaInterface::MAX_TABLE_DEPTH || !lua_checkstack(g_lua.getLuaState(), SLOTS_PER_LEVEL)) {
        g_logger.error("Markup node nested deeper than {} levels: its deeper children are left out", LuaInterface::MAX_TABLE_DEPTH);
        g_lua.pushNil();
        return;
    }

    g_lua.newTable();
    int listIndex = 0;
    bool stored = false;
    for (const ZTMLNodePtr& child : node->children()) {
        pushContent(child, depth + 1);
        if (!topLevel && g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        if (child->isUnique() && (!topLevel || !child->tag().empty()))
            g_lua.setField(child->tag());
        else
            g_lua.rawSeti(++listIndex);
        stored = true;
    }
    if (!topLevel && !stored) {
        g_lua.pop();
        g_lua.pushNil();
    }
}

} // namespace

bool luavalue_cast(int index, ZTMLNodePtr& node)
{
    node = ZTMLNode::create();
    node->setUnique(true);
    if (!g_lua.isTable(index))
        return false;
    return tableToNode(index, node, 1);
}

int luavalue_push(const ZTMLNodePtr& node)
{
    if (!node) {
        g_lua.pushNil();
        return 1;
    }
    pushChildren(node, true, 1);
    return 1;
}
