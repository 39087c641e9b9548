#pragma once

struct SoundDebugSnapshot;

// The debug snapshot of g_sounds as a nested Lua table, built in place.
int luavalue_push(const SoundDebugSnapshot& snapshot);
