// Replies of the login service: the body is read as the login reads a 200 reply, and the
// exchange is written as its debug log, the body sent as the reply and as the request. An
// accepted reply gives JSON texts that read back; no secret reaches the log: every member the
// log masks reads "***" there, or for a long secret of a reply its first and last bytes only.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "framework/net/loginhttp.h"
#include "framework/net/loginhttplog.h"
#include "fuzzsupport.h"

namespace {

bool masksKey(const std::string& key, bool isRequest)
{
    const std::string lower = LoginHttpLog::lowerCase(key);
    for (const char* part : { "password", "token", "session" }) {
        if (lower.find(part) != std::string::npos)
            return true;
    }
    return !isRequest && lower.find("cookie") != std::string::npos;
}

// A masked value: "***", or in a reply the first and last bytes of a long text around "...".
bool isMasked(const nlohmann::json& value, bool isRequest)
{
    if (!value.is_string())
        return false;
    const auto& text = value.get_ref<const std::string&>();
    return text == "***" || (!isRequest && text.find("...") != std::string::npos && text.size() <= 4 + 3 + 4);
}

// Walks the logged body without recursion and checks every member the log must mask. JSON
// that the log cannot walk (nested too deep) may only be shown wholly masked.
void checkMasked(const std::string& logged, bool isRequest)
{
    if (logged == "[unparsed-body] ***")
        return;
    const auto body = nlohmann::json::parse(logged, nullptr, false);
    if (body.is_discarded())
        fuzzsupport::fail("the logged body is not JSON: " + logged);
    std::vector<const nlohmann::json*> pending{ &body };
    while (!pending.empty()) {
        const nlohmann::json* at = pending.back();
        pending.pop_back();
        if (at->is_object()) {
            for (const auto& [key, member] : at->items()) {
                if (masksKey(key, isRequest) && !isMasked(member, isRequest))
                    fuzzsupport::fail("the log shows the secret member '" + key + "': " + logged);
                pending.push_back(&member);
            }
        } else if (at->is_array()) {
            for (const auto& element : *at)
                pending.push_back(&element);
        }
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);

    const auto login = std::make_shared<LoginHttp>();
    if (login->parseJsonResponse(body)) {
        for (const std::string* text : { &login->getSessionJson(), &login->getWorldsJson(), &login->getCharactersJson() }) {
            if (!nlohmann::json::accept(*text))
                fuzzsupport::fail("an accepted reply gives a text that is no JSON: " + *text);
        }
    }

    httplib::Request request;
    request.method = "POST";
    request.path = "/login";
    request.body = body;
    request.headers.emplace("Authorization", "Bearer secret");
    httplib::Response response;
    response.version = "HTTP/1.1";
    response.status = 200;
    response.reason = "OK";
    response.body = body;
    response.headers.emplace("Set-Cookie", "session=secret");
    const std::vector<std::string> lines = LoginHttpLog::formatExchange(request, response);
    for (const std::string& line : lines) {
        if (line.find("secret") != std::string::npos && body.find("secret") == std::string::npos)
            fuzzsupport::fail("a masked header reached the log: " + line);
    }

    // The request body is the fifth line of the log; the reply's is checked as the log reads it.
    if (nlohmann::json::accept(body)) {
        checkMasked(lines.at(4), true);
        checkMasked(LoginHttpLog::redactBody(body, false), false);
    }
    return 0;
}
