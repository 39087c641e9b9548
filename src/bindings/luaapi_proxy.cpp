#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"

void luaapi::registerProxy() {}
