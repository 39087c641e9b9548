// Message buffers: a message from the input, read by a sequence of typed reads that the input
// chooses too; every read past the end must be refused, never reach outside the buffer.
#include <cstdint>
#include <string>

#include <fuzzer/FuzzedDataProvider.h>

#include "framework/core/exception.h"
#include "framework/net/inputmessage.h"

// Takes up to 64 operation bytes and a body from the input, puts the body in one message and runs
// one operation per byte. What an operation leaves in the message carries over to the next, and a
// refused one does not stop the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // Taken before the body, which consumes all that is left.
    const std::string reads = input.ConsumeRandomLengthString(64);
    const std::string body = input.ConsumeRemainingBytesAsString();

    InputMessage message;
    try {
        message.setBuffer(body);
    } catch (const stdext::exception&) {
        return 0;
    }
    for (const char read : reads) {
        // Unsigned, since a negative char would give a negative remainder and match no case: 0xFF
        // becomes 255, and 255 % 14 picks case 3.
        const auto op = static_cast<uint8_t>(read);
        try {
            switch (op % 14) {
            case 0:
                message.getU8();
                break;
            case 1:
                message.getU16();
                break;
            case 2:
                message.getU32();
                break;
            case 3:
                message.getU64();
                break;
            case 4:
                message.getString();
                break;
            case 5:
                message.getDouble();
                break;
            case 6:
                message.getU64Raw();
                break;
            case 7:
                message.peekU8();
                break;
            case 8:
                message.peekU16();
                break;
            case 9:
                message.peekU32();
                break;
            case 10:
                message.peekU64();
                break;
            case 11:
                message.peekBytes(op);
                break;
            case 12:
                // Here op is at most 250, so the product fits 16 bits: 250 * 257 = 64250.
                message.skipBytes(uint16_t(op) * 257);
                break;
            case 13:
                // Capped at the body's size, so the copy never reads past its source; op is at
                // most 251, which asks for 1757 bytes.
                message.appendBytes(reinterpret_cast<const uint8_t*>(body.data()), uint16_t(std::min<size_t>(body.size(), op * 7)));
                break;
            }
        } catch (const stdext::exception&) {
        }
    }
    return 0;
}
