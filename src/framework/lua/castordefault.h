#pragma once

#include "framework/core/cast.h"

namespace stdext {

// The conversion of stdext::cast, or `fallback` when it fails with cast_exception; every other
// exception passes on.
template<typename R, typename T>
R castOrDefault(const T& value, const R& fallback)
{
    try {
        return cast<R>(value);
    } catch (const cast_exception&) {
        return fallback;
    }
}

} // namespace stdext
