#pragma once

#include <string>

#include <physfs.h>

// PhysicsFS keeps an error code per thread until it is read; clearing it before a call makes the text
// read after a failure belong to that call rather than to an earlier one (a missed file lookup, say).
void clearPhysfsError();

// PhysicsFS's text for its last error code on the calling thread; the fallback's text when the failing
// call set no code (short reads at the end of a file set none).
std::string physfsLastError(PHYSFS_ErrorCode fallback = PHYSFS_ERR_OTHER_ERROR);
