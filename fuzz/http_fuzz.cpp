// The script HTTP client's transfers against a loopback peer that replays the input as its
// responses. The first byte picks the request: bits 0 to 2 the redirects allowed (0 to 5), bit 3
// a response bound of 256 bytes, bit 4 a POST with a body instead of a GET. The rest holds the
// responses, one per connection, split at the part separator; "{peer}" in them stands for the
// peer's own address, the only one a redirect may name. The client follows at most the
// redirects allowed, sends well-formed requests with the verb each redirect asks for, keeps to the
// bound, and gives the status and the body the last response carried.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/net/httpclientqueue.h"
#include "framework/net/httprequest.h"
#include "fuzzsupport.h"

namespace {

constexpr size_t MAX_RESPONSES = 6;
constexpr size_t SMALL_BOUND = 256;
constexpr std::string_view PLACEHOLDER = "{peer}";
constexpr std::string_view POST_BODY = "name=value&other=1";
constexpr std::chrono::seconds HANG_GUARD{ 20 };
constexpr char TLS_HANDSHAKE = 0x16;
constexpr std::string_view TLS_VERB = "(TLS)";

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    return lower;
}

std::string peerAddress() { return "127.0.0.1:" + std::to_string(fuzzsupport::LoopbackListener::instance().port()); }

// Every "//" must begin the peer's own authority, whole: a redirect anywhere else would leave
// the loopback.
bool staysOnThePeer(std::string_view text)
{
    const std::string authority = "//" + peerAddress();
    for (size_t at = text.find("//"); at != std::string_view::npos; at = text.find("//", at + 1)) {
        if (text.substr(at, authority.size()) != authority)
            return false;
        const size_t after = at + authority.size();
        if (after < text.size() && std::string_view("/?#\r\n").find(text[after]) == std::string_view::npos)
            return false;
    }
    return true;
}

// The status of a response's first line as the client library reads it ("HTTP/1.x ddd" then a
// blank or the line's end); none when it reads no status there.
std::optional<int> statusOf(std::string_view response)
{
    if (response.size() < 13 || !response.starts_with("HTTP/1.") || (response[7] != '0' && response[7] != '1') || response[8] != ' ')
        return std::nullopt;
    int status = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (response[i] < '0' || response[i] > '9')
            return std::nullopt;
        status = status * 10 + (response[i] - '0');
    }
    if (response[12] != ' ' && response.substr(12, 2) != "\r\n")
        return std::nullopt;
    return status;
}

struct Request
{
    std::string verb;
    std::string target;
    std::string head;
    std::string body;
};

// One request as the peer read it, head and body; the head is checked to be well-formed.
Request readRequest(int peer, fuzzsupport::Clock::time_point deadline)
{
    std::string bytes;
    Request request;
    while (bytes.find("\r\n\r\n") == std::string::npos && fuzzsupport::Clock::now() < deadline && fuzzsupport::readSome(peer, bytes, 1)) {
        // A redirect to https: the peer speaks no TLS, and the handshake fails.
        if (!bytes.empty() && bytes[0] == TLS_HANDSHAKE) {
            request.verb = TLS_VERB;
            return request;
        }
    }
    const size_t headEnd = bytes.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        fuzzsupport::fail("the client sent no whole request head: " + bytes);
    request.head = bytes.substr(0, headEnd + 2);
    const size_t lineEnd = request.head.find("\r\n");
    const std::string line = request.head.substr(0, lineEnd);
    const size_t first = line.find(' ');
    const size_t second = line.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos || line.substr(second) != " HTTP/1.1")
        fuzzsupport::fail("the client sent a malformed request line: " + line);
    request.verb = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    if (!request.target.starts_with('/')
        || std::any_of(request.target.begin(), request.target.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        fuzzsupport::fail("the client sent a request target that is no URL path: " + line);
    if (lowerCase(request.head).find("\r\nhost: " + peerAddress() + "\r\n") == std::string::npos)
        fuzzsupport::fail("the client named another host than the peer: " + request.head);

    const std::string lower = lowerCase(request.head);
    const size_t length = lower.find("\r\ncontent-length: ");
    size_t expected = 0;
    if (length != std::string::npos)
        expected = std::strtoul(request.head.c_str() + length + 18, nullptr, 10);
    request.body = bytes.substr(headEnd + 4);
    while (request.body.size() < expected && fuzzsupport::Clock::now() < deadline && fuzzsupport::readSome(peer, request.body, 1)) { }
    return request;
}

void checkVerbs(const std::vector<Request>& requests, const std::vector<std::string>& responses, const std::string& verb)
{
    std::string expected = verb;
    for (size_t i = 0; i < requests.size() && requests[i].verb != TLS_VERB; ++i) {
        if (i > 0) {
            const std::optional<int> status = statusOf(i - 1 < responses.size() ? responses[i - 1] : std::string());
            // A status the client reads differently (a "100 Continue" before the real one) is not judged.
            if (!status || *status == 100)
                return;
            if (*status == 303 || ((*status == 301 || *status == 302) && expected == "POST"))
                expected = "GET";
        }
        if (requests[i].verb != expected)
            fuzzsupport::fail("request " + std::to_string(i + 1) + " went out as " + requests[i].verb + ", not " + expected);
        const std::string_view body = expected == "POST" ? POST_BODY : std::string_view();
        if (requests[i].body != body)
            fuzzsupport::fail("request " + std::to_string(i + 1) + " carried the body '" + requests[i].body + "'");
    }
}

void checkResponse(const HttpResponse& response, const std::string& served, size_t bound)
{
    if (response.errorCode != 0)
        return;
    if (response.status < 0 || response.status > 999)
        fuzzsupport::fail("the status " + std::to_string(response.status) + " has no three digits");
    if (response.body.size() > bound)
        fuzzsupport::fail("a body of " + std::to_string(response.body.size()) + " bytes passed the bound of " + std::to_string(bound));
    // Chunks and compression change the bytes; otherwise the body is some of what was served.
    const std::string lower = lowerCase(served);
    if (lower.find("transfer-encoding") == std::string::npos && lower.find("content-encoding") == std::string::npos
        && served.find(response.body) == std::string::npos)
        fuzzsupport::fail("the body given is not what the last response carried");
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::LoopbackListener::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    std::vector<std::string> responses;
    for (const std::string_view part : fuzzsupport::splitParts(data + 1, size - 1, MAX_RESPONSES)) {
        std::string response(part);
        for (size_t at = response.find(PLACEHOLDER); at != std::string::npos; at = response.find(PLACEHOLDER, at))
            response.replace(at, PLACEHOLDER.size(), peerAddress());
        if (!staysOnThePeer(response))
            return 0;
        responses.push_back(std::move(response));
    }

    static HttpClientQueue queue;
    auto request = std::make_shared<HttpRequest>();
    request->verb = (options & 16) ? "POST" : "GET";
    request->url = "http://" + peerAddress() + "/fuzz/page?x=1";
    if (options & 16) {
        request->body = POST_BODY;
        request->headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    request->maxRedirects = (options & 7) % 6;
    request->maxResponseSize = (options & 8) ? SMALL_BOUND : request->maxResponseSize;
    request->connectTimeoutSeconds = 5;
    request->transferTimeoutSeconds = 5;
    std::promise<std::shared_ptr<HttpResponse>> answered;
    auto answer = answered.get_future();
    if (!queue.enqueue(request, [&answered](const std::shared_ptr<HttpResponse>& response) { answered.set_value(response); }))
        fuzzsupport::fail("the queue took no request");

    const auto deadline = fuzzsupport::Clock::now() + HANG_GUARD;
    const int listener = fuzzsupport::LoopbackListener::instance().fd();
    std::vector<Request> requests;
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (fuzzsupport::Clock::now() >= deadline)
            fuzzsupport::fail("the transfer did not end");
        pollfd entry{ listener, POLLIN, 0 };
        if (::poll(&entry, 1, 1) <= 0)
            continue;
        const int peer = ::accept(listener, nullptr, nullptr);
        if (peer < 0)
            continue;
        requests.push_back(readRequest(peer, deadline));
        if (requests.size() <= responses.size())
            fuzzsupport::sendAll(peer, responses[requests.size() - 1]);
        ::shutdown(peer, SHUT_WR);
        std::string rest;
        while (fuzzsupport::Clock::now() < deadline && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready
            && fuzzsupport::readSome(peer, rest, 1)) { }
        ::close(peer);
    }
    const std::shared_ptr<HttpResponse> response = answer.get();
    if (!response)
        fuzzsupport::fail("the transfer gave no response record");

    if (requests.size() > size_t(request->maxRedirects) + 1)
        fuzzsupport::fail(std::to_string(requests.size()) + " requests went out with " + std::to_string(request->maxRedirects) + " redirects allowed");
    checkVerbs(requests, responses, request->verb);
    if (!requests.empty())
        checkResponse(*response, requests.size() <= responses.size() ? responses[requests.size() - 1] : std::string(), request->maxResponseSize);
    return 0;
}
