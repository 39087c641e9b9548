// Strict Base64: any bytes encode and decode back; what decodes, encodes to a text that decodes
// to the same bytes (unused low bits of the last digit are not checked, as RFC 4648 allows).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (Crypt::base64Decode(Crypt::base64Encode(input)) != input)
        std::abort();
    try {
        const std::string decoded = Crypt::base64Decode(input);
        if (Crypt::base64Decode(Crypt::base64Encode(decoded)) != decoded)
            std::abort();
    } catch (const stdext::exception&) {
    }
    return 0;
}
