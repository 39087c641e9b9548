#include "bindings/luaapi.h"

void luaapi::registerItem() { }

void luaapi::registerEffect() { }

void luaapi::registerMissile() { }

void luaapi::registerTexts() { }
