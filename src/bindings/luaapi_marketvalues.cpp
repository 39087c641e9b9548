/*
 * Turns market and NPC-sale records into new Lua tables with named fields. Each field is written
 * in two steps: the value is pushed, then setField stores it in the table below and takes it off
 * the stack.
 */
#include "bindings/luaapi_marketvalues.h"

#include "client/data/thingtype.h"
#include "framework/lua/luainterface.h"

int luavalue_push(const MarketData& market)
{
    g_lua.createTable(0, 6);
    g_lua.pushInteger(market.category);
    g_lua.setField("category");
    g_lua.pushString(market.name);
    g_lua.setField("name");
    g_lua.pushInteger(market.requiredLevel);
    g_lua.setField("requiredLevel");
    g_lua.pushInteger(market.restrictVocation);
    g_lua.setField("restrictVocation");
    g_lua.pushInteger(market.showAs);
    g_lua.setField("showAs");
    g_lua.pushInteger(market.tradeAs);
    g_lua.setField("tradeAs");
    // Tells the caller that one value, the finished table, is left on the stack.
    return 1;
}

int luavalue_push(const NPCData& npc)
{
    g_lua.createTable(0, 6);
    g_lua.pushString(npc.name);
    g_lua.setField("name");
    g_lua.pushString(npc.location);
    g_lua.setField("location");
    // Prices go as numbers: above 2^31 an integer would turn negative.
    g_lua.pushNumber(npc.salePrice);
    g_lua.setField("salePrice");
    g_lua.pushNumber(npc.buyPrice);
    g_lua.setField("buyPrice");
    // Pushed as a number like the prices, so an id of 3000000000 stays positive.
    g_lua.pushNumber(npc.currencyObjectTypeId);
    g_lua.setField("currencyObjectTypeId");
    g_lua.pushString(npc.currencyQuestFlagDisplayName);
    g_lua.setField("currencyQuestFlagDisplayName");
    return 1;
}
