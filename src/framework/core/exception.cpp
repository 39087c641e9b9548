/*
 * Keeps the throw of the failed-cast error out of line.
 */
#include "framework/core/exception.h"

namespace stdext {

void throwCastException() { throw cast_exception("failed to cast value"); }

}
