#include "bindings/luaapi.h"

void luaapi::registerCreature() { }

void luaapi::registerPlayers() { }
