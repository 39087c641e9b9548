#pragma once

// Lua forms of a thing type's market and NPC-sale records for the world-object bindings, found
// by the binder through argument-dependent lookup. Include before the binder templates.

struct MarketData;
struct NPCData;

// {category, name, requiredLevel, restrictVocation, showAs, tradeAs}
int luavalue_push(const MarketData& market);
// {name, location, salePrice, buyPrice, currencyObjectTypeId, currencyQuestFlagDisplayName}
int luavalue_push(const NPCData& npc);
