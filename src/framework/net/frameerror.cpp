/*
 * Turns the FrameError values into std::error_code, so that a bad frame can be reported the same
 * way as a socket error, with a readable message.
 */
#include "framework/net/frameerror.h"

#include <string>

namespace {

class FrameErrorCategory : public std::error_category
{
public:
    const char* name() const noexcept override { return "network frame"; }
    std::string message(int value) const override
    {
        switch (static_cast<FrameError>(value)) {
        case FrameError::BadChecksum:
            return "A message from the server failed its checksum";
        case FrameError::NotDecrypted:
            return "A message from the server could not be decrypted";
        case FrameError::Unreadable:
            return "A message from the server was shorter than its framing";
        case FrameError::NotInflated:
            return "A message from the server could not be decompressed";
        }
        // Reached for values outside the enum, such as 0.
        return "Unknown network frame error";
    }
};

} // namespace

const std::error_category& frameErrorCategory()
{
    // One instance for the whole program, because error codes compare their categories by address.
    static const FrameErrorCategory category;
    return category;
}

std::error_code make_error_code(FrameError error) { return { static_cast<int>(error), frameErrorCategory() }; }
