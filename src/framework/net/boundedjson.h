#pragma once

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "framework/core/exception.h"

// JSON from outside (a server's reply) is read with a bound on its nesting. The parser itself
// keeps its own stack, but the library's walks over a parsed value (dump, comparison, copy)
// recurse once per level: a reply of 100,000 nested arrays, small enough to arrive, would
// overflow the stack of whichever thread touches it.
namespace boundedjson {

// Far deeper than any reply of ours goes; far shallower than what a thread's stack can walk.
inline constexpr int MAX_DEPTH = 128;

class TooDeepError : public stdext::exception
{
public:
    using stdext::exception::exception;
};

// Any thread. Throws nlohmann's parse errors for text that is not JSON, and TooDeepError when
// arrays and objects nest more than maxDepth levels (a top-level array is level 1).
nlohmann::json parse(std::string_view text, int maxDepth = MAX_DEPTH);

}
