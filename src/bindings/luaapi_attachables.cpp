#include "bindings/luaapi.h"

void luaapi::registerAttachedEffectManager() { }

void luaapi::registerPaperdollManager() { }

void luaapi::registerAttachableObject() { }

void luaapi::registerAttachedEffect() { }

void luaapi::registerPaperdoll() { }
