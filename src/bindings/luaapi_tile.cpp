#include "bindings/luaapi.h"

void luaapi::registerTile() { }
