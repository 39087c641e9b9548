/*
 * Holds the arity adjustment, the nil-object warning and the empty-callable throw that the
 * binder's templates share.
 */
#include "framework/lua/luabinder.h"

#include "framework/core/logger.h"

namespace luabinder::detail {

void adjustArity(LuaInterface* lua, int count)
{
    // Read once, before the pushes below change the stack.
    const int size = lua->stackSize();
    if (size > count) {
        lua->pop(size - count);
    } else {
        for (int i = size; i < count; ++i)
            lua->pushNil();
    }
}

void warnNilObject() { g_logger.warning("Lua warning: member function call skipped because the passed object is nil"); }

void throwEmptyCallable() { throw std::bad_function_call(); }

} // namespace luabinder::detail
