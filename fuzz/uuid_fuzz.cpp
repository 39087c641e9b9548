// The lenient UUID reader, and the protected machine UUID text that scripts hand back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (const auto uuid = Crypt::parseUUID(input)) {
        const auto again = Crypt::parseUUID(Crypt::uuidToText(*uuid));
        if (!again || *again != *uuid)
            std::abort();
    }
    static Crypt crypt;
    try {
        crypt.setMachineUUID(input);
    } catch (const stdext::exception&) {
    }
    try {
        crypt.decryptText(input, false);
    } catch (const stdext::exception&) {
    }
    return 0;
}
