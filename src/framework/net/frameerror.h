#pragma once

#include <system_error>

// Why a received frame was not delivered. A frame that cannot be inflated is dropped and the
// stream read on; the others mean that the peer and the protocol no longer agree on the key or
// the framing, so that nothing after them can be trusted: they end the session with this reason.
enum class FrameError
{
    BadChecksum = 1,
    NotDecrypted,
    Unreadable,
    NotInflated,
};

const std::error_category& frameErrorCategory();
std::error_code make_error_code(FrameError error);

template<>
struct std::is_error_code_enum<FrameError> : std::true_type
{
};
