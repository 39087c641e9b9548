#include "bindings/luaapi.h"

// Filled by the map widget work.
void luaapi::registerViewportEdge() { }
void luaapi::registerClient() { }
