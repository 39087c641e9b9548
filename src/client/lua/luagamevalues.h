#pragma once

// Lua forms of the game's value records, found by the binder through argument-dependent lookup.
// Include before the binder templates are instantiated. Lua thread only.

#include "client/declarations.h"
#include "client/outfit.h"
#include "framework/core/demangle.h"
#include "framework/core/position.h"

struct RaceType;
struct MarketData;
struct NPCData;

// {x, y, z}; the invalid position (65535, 65535, 255) is nil.
int luavalue_push(const Position& position);
// Must be a table: x and y as signed 32-bit, z as its low 8 bits; missing keys read as 0.
bool luavalue_cast(int index, Position& position);

template<>
struct stdext::TypeDisplayName<Position>
{
    static std::string get() { return "class Position"; }
};

// The Outfit table: the keys of features that are off at the moment of the call are left out.
int luavalue_push(const Outfit& outfit);
// Reads the keys that the push writes, under the same feature conditions.
bool luavalue_cast(int index, Outfit& outfit);
// {color, intensity}
int luavalue_push(const Light& light);
// {raceId, name, outfit, category, hasCategory, boss}
int luavalue_push(const RaceType& race);
// {category, name, requiredLevel, restrictVocation, showAs, tradeAs}
int luavalue_push(const MarketData& market);
// {name, location, salePrice, buyPrice, currencyObjectTypeId, currencyQuestFlagDisplayName}
int luavalue_push(const NPCData& npc);

