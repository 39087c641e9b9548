#include "bindings/luaapi.h"

void luaapi::registerThingWidgets() { }
void luaapi::registerProgressAndGraph() { }
