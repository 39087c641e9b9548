#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/session/game.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerGameWalking()
{
}
