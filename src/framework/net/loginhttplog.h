#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace httplib {
struct Request;
struct Response;
}

// The debug dump of one login exchange. Credentials, tokens, session values and e-mail
// addresses are masked so that a log of a login holds none of them.
class LoginHttpLog
{
public:
    static constexpr size_t UNPARSED_PREVIEW_BYTES = 2048;

    // Called by the HTTP client on the login job's thread after each exchange.
    static void logHttpExchange(const httplib::Request& request, const httplib::Response& response);

    // The dump's lines, one log message each.
    static std::vector<std::string> formatExchange(const httplib::Request& request, const httplib::Response& response);

    static std::string redactBody(const std::string& text, bool isRequest);
    static void redactJsonBody(nlohmann::json& value, bool isRequest);
    static std::string lowerCase(std::string_view text);
    // The longest prefix of at most `limit` bytes that does not split a UTF-8 sequence.
    static size_t utf8PrefixLength(std::string_view text, size_t limit);
};
