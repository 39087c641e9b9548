#include "bindings/luaapi.h"

void luaapi::registerSatelliteMap() { }
void luaapi::registerMinimapWidget() { }
void luaapi::registerMapAnchorLayout() { }
