#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/core/color.h"
#include "framework/core/exception.h"
#include "framework/core/rect.h"

// Text-to-value conversions in three forms under one name:
//   bool ok = stdext::cast(text, value);            reports, never throws cast_exception
//   auto v = stdext::cast<int>(text);                throws cast_exception on failure
//   auto v = stdext::cast<uint32_t>(text, 0);        returns the fallback on failure
// The stream-based ones (Color, rectangles, sizes, points, uint32_t) succeed only when the
// whole text is consumed, and let the errors of the type's own stream reader through.
namespace stdext {

// Exactly "true" or "false".
bool cast(std::string_view in, bool& out);
// Only "-0123456789" with at most one leading "-"; "" and "-" are 0. Fails out of range.
bool cast(std::string_view in, int& out);
// As for int plus ".", which may be neither first nor last nor doubled; no exponent.
bool cast(std::string_view in, double& out);
// Stream extraction; a negative number fails instead of wrapping around.
bool cast(std::string_view in, uint32_t& out);
bool cast(std::string_view in, std::string& out);
bool cast(std::string_view in, Color& out);
bool cast(std::string_view in, TRect<int>& out);
bool cast(std::string_view in, TSize<int>& out);
bool cast(std::string_view in, TPoint<int>& out);
bool cast(std::string_view in, TPoint<float>& out);

// Two integers (width, height); the whole text must be consumed.
bool parseIntPair(std::string_view in, TSize<int>& out);

namespace detail {
std::string uint16ToString(uint16_t value);
}

// Decimal digits in the classic locale (no digit grouping).
template<typename T>
requires std::same_as<T, uint16_t>
    std::string to_string(T value)
{
    return detail::uint16ToString(value);
}

// Value-to-text conversions; they cannot fail. The input types are exact so that a text
// never ends up converted as a bool.
template<typename B>
requires std::same_as<B, bool>
bool cast(B in, std::string& out)
{
    out = in ? "true" : "false";
    return true;
}
template<typename U>
requires std::same_as<U, uint16_t>
bool cast(U in, std::string& out)
{
    out = to_string<uint16_t>(in);
    return true;
}
bool cast(const Color& in, std::string& out);
bool cast(const TRect<int>& in, std::string& out);
bool cast(const TSize<int>& in, std::string& out);
bool cast(const TPoint<int>& in, std::string& out);

template<typename R, typename In>
R cast(const In& in)
{
    R out{};
    if (!cast(in, out))
        throwCastException();
    return out;
}

// The fallback's type is not deduced, so this form is only chosen with an explicit result type
// and never competes with the reporting form.
template<typename R, typename In>
R cast(const In& in, const std::type_identity_t<R>& fallback)
{
    try {
        return cast<R>(in);
    } catch (const cast_exception&) {
        return fallback;
    }
}

} // namespace stdext
