/*
 * Carries error texts through one exception base class, formatted when the exception is made, so
 * that what() only hands out the stored text and cannot fail.
 */
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace stdext {

// The one error family of the program: every exception carries a ready-made message.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string_view message) :
        m_what(message) { }

    // At least one argument is required, so a lone text takes the constructor above and its braces
    // stay as they are instead of being read as a pattern.
    template<typename... Args>
    requires(sizeof...(Args) > 0) explicit exception(fmt::format_string<Args...> pattern, Args&&... args) :
        m_what(fmt::format(pattern, std::forward<Args>(args)...))
    { }

    ~exception() override = default;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

class cast_exception : public exception
{
public:
    using exception::exception;
};

class string_error : public exception
{
public:
    using exception::exception;
};

// Throws cast_exception("failed to cast value").
[[noreturn]] void throwCastException();

template<typename... Args>
std::string format(fmt::format_string<Args...> pattern, Args&&... args)
{
    return fmt::format(pattern, std::forward<Args>(args)...);
}

} // namespace stdext
