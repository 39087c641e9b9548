/*
 * Defines registerThing with an empty body, so calling it registers nothing.
 */
#include "bindings/luaapi.h"

void luaapi::registerThing() { }
