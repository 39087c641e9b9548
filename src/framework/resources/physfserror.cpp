#include "framework/resources/physfserror.h"

// Reading the code is what resets it: PhysicsFS ignores a request to set "no error".
void clearPhysfsError() { PHYSFS_getLastErrorCode(); }

std::string physfsLastError(PHYSFS_ErrorCode fallback)
{
    PHYSFS_ErrorCode code = PHYSFS_getLastErrorCode();
    if (code == PHYSFS_ERR_OK)
        code = fallback;
    const char* text = PHYSFS_getErrorByCode(code);
    return text ? text : "unknown error";
}
