/*
 * Builds a text dump of one HTTP request and its response and logs it line by line at debug level.
 * Bodies are parsed as JSON, masked member by member in place and written out again, while headers
 * are masked by their name. Requests and replies are masked by different rules, so an isRequest
 * flag travels from the formatter down to the walk over the members. Nothing is kept between
 * calls.
 */
#include "framework/net/loginhttplog.h"

#include <array>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <spdlog/logger.h>

#include "framework/core/logger.h"
#include "framework/net/boundedjson.h"

namespace {

constexpr std::string_view MASK = "***";
// Compared with the whole lower-cased header name, so entries must be lower case.
constexpr std::array<std::string_view, 5> MASKED_HEADERS = { "authorization", "proxy-authorization", "cookie", "set-cookie", "x-auth-token" };
// Passwords are masked in replies too: a reply that echoes one must not put it in the log.
constexpr std::array<std::string_view, 3> REQUEST_KEY_PARTS = { "password", "token", "session" };
// Looked for anywhere in the lower-cased key, so "token" also matches "accessToken". Entries must
// be lower case.
constexpr std::array<std::string_view, 4> RESPONSE_KEY_PARTS = { "password", "token", "session", "cookie" };
// A reply's secret shows its first and last PREVIEW_BYTES only when that is at most a third of it.
constexpr size_t PREVIEW_BYTES = 4;
// 24 bytes, of which the two ends show 8.
constexpr size_t PREVIEW_MIN_BYTES = 6 * PREVIEW_BYTES;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

template<size_t N>
bool containsAny(const std::string& key, const std::array<std::string_view, N>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [&key](std::string_view part) { return key.find(part) != std::string::npos; });
}

// Needs at least PREVIEW_BYTES of text, or the tail subtraction wraps around; the caller passes 24
// or more.
std::string preview(const std::string& text)
{
    const size_t head = LoginHttpLog::utf8PrefixLength(text, PREVIEW_BYTES);
    size_t tail = text.size() - PREVIEW_BYTES;
    // The head is shortened and the tail starts later when a cut would split a character, so
    // neither end shows more than 4 bytes. For 24 ASCII bytes the result is bytes 0-3, the dots
    // and bytes 20-23.
    while (tail < text.size() && isContinuationByte(text[tail]))
        ++tail;
    return text.substr(0, head) + "..." + text.substr(tail);
}

// "player@example.com" -> "p***@example.com"; the domain says where, not who.
std::string maskEmail(const std::string& address)
{
    const size_t at = address.rfind('@');
    if (at == std::string::npos)
        return std::string(MASK);
    // The address is cut at the '@' before measuring, so an empty local part gives
    // "***@example.com". A first character of several bytes does not fit the limit of 1 and is
    // left out.
    return address.substr(0, LoginHttpLog::utf8PrefixLength(address.substr(0, at), 1)) + std::string(MASK) + address.substr(at);
}

std::string headerLine(const std::string& name, const std::string& value)
{
    const std::string lower = LoginHttpLog::lowerCase(name);
    const bool masked = std::find(MASKED_HEADERS.begin(), MASKED_HEADERS.end(), lower) != MASKED_HEADERS.end();
    return fmt::format("{}\t{}", name, masked ? MASK : std::string_view(value));
}

} // namespace

void LoginHttpLog::logHttpExchange(const httplib::Request& request, const httplib::Response& response)
{
    const auto sink = Logger::getSpdLogger();
    // Tested first, so that parsing and masking cost nothing unless debug lines are wanted.
    if (!sink || !sink->should_log(spdlog::level::debug))
        return;
    for (const auto& line : formatExchange(request, response))
        g_logger.log(Fw::LogDebug, line);
}

std::vector<std::string> LoginHttpLog::formatExchange(const httplib::Request& request, const httplib::Response& response)
{
    std::vector<std::string> lines;
    lines.emplace_back("======= HTTP LOG =======");
    lines.emplace_back("-- REQUEST --");
    lines.push_back(request.method);
    lines.push_back(request.path);
    lines.push_back(redactBody(request.body, true));
    for (const auto& [name, value] : request.headers)
        lines.push_back(headerLine(name, value));
    lines.emplace_back("-- RESPONSE --");
    lines.push_back(response.version);
    lines.push_back(std::to_string(response.status));
    lines.push_back(response.reason);
    lines.push_back(redactBody(response.body, false));
    lines.push_back(response.location);
    for (const auto& [name, value] : response.headers)
        lines.push_back(headerLine(name, value));
    lines.emplace_back("=========");
    return lines;
}

std::string LoginHttpLog::redactBody(const std::string& text, bool isRequest)
{
    // An empty body is no JSON and would otherwise be reported as unparsed.
    if (text.empty())
        return {};
    try {
        auto value = boundedjson::parse(text);
        redactJsonBody(value, isRequest);
        // The default error handler throws on invalid UTF-8. That would land in the last catch,
        // which shows a reply as plain text, so bad bytes are replaced and the masked form is
        // kept.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const boundedjson::TooDeepError&) {
        // JSON whose secrets cannot be masked without walking it: shown as text it would hand
        // them to the log.
        return "[unparsed-body] " + std::string(MASK);
    } catch (const nlohmann::json::exception&) {
        // Our requests are always JSON; one that is not would show the credentials as text.
        if (isRequest)
            return "[unparsed-body] " + std::string(MASK);
        if (text.size() <= UNPARSED_PREVIEW_BYTES)
            return "[unparsed-body] " + text;
        return "[unparsed-body] " + text.substr(0, utf8PrefixLength(text, UNPARSED_PREVIEW_BYTES)) + "...";
    }
}

void LoginHttpLog::redactJsonBody(nlohmann::json& value, bool isRequest)
{
    // A work list instead of recursion, so that no nesting reaches the end of the stack. Only
    // members that stay are listed, so no listed value is replaced before its turn.
    std::vector<nlohmann::json*> pending{ &value };
    while (!pending.empty()) {
        // The pointers stay valid during the walk: members get new values, but no array or object
        // gains or loses an element.
        nlohmann::json& current = *pending.back();
        pending.pop_back();
        if (current.is_array()) {
            for (auto& element : current)
                pending.push_back(&element);
            continue;
        }
        if (!current.is_object())
            continue;

        for (auto& [key, member] : current.items()) {
            const std::string lower = lowerCase(key);
            const bool sensitive = isRequest ? containsAny(lower, REQUEST_KEY_PARTS) : containsAny(lower, RESPONSE_KEY_PARTS);
            // Tested before the e-mail rule, so a key such as "emailToken" is masked whole. The
            // value's type does not matter: an object or array under "session" is replaced as a
            // unit and its members are not visited.
            if (sensitive) {
                // Only a reply's string of 24 bytes or more gets the preview; a number or a
                // shorter string becomes the plain mask.
                if (!isRequest && member.is_string() && member.get_ref<const std::string&>().size() >= PREVIEW_MIN_BYTES)
                    member = preview(member.get_ref<const std::string&>());
                else
                    member = MASK;
            } else if (lower.find("email") != std::string::npos && member.is_string()) {
                member = maskEmail(member.get_ref<const std::string&>());
            } else {
                // An object or array under an e-mail key comes here too, so its own members are
                // still looked at.
                pending.push_back(&member);
            }
        }
    }
}

// Changes ASCII letters only, whatever the locale, and leaves the bytes of longer UTF-8 characters
// alone.
std::string LoginHttpLog::lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

size_t LoginHttpLog::utf8PrefixLength(std::string_view text, size_t limit)
{
    // Also guarantees that text[length] below is inside the text.
    if (text.size() <= limit)
        return text.size();
    size_t length = limit;
    // Steps back while the first byte left out belongs to a character already begun. With limit 4
    // and three ASCII letters before a two-byte character, byte 4 is a continuation byte, so the
    // result is 3.
    while (length > 0 && isContinuationByte(text[length]))
        --length;
    return length;
}
