#pragma once

// Lua forms of the game's value records, found by the binder through argument-dependent lookup.
// Include before the binder templates are instantiated. Lua thread only.

#include "client/declarations.h"
#include "client/outfit.h"

struct RaceType;

// The Outfit table: the keys of features that are off at the moment of the call are left out.
int luavalue_push(const Outfit& outfit);
// Reads the keys that the push writes, under the same feature conditions.
bool luavalue_cast(int index, Outfit& outfit);
// {color, intensity}
int luavalue_push(const Light& light);
// {raceId, name, outfit, category, hasCategory, boss}
int luavalue_push(const RaceType& race);
