#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"

void luaapi::registerLoginHttp() {}

void luaapi::registerHttp() {}
