// The websocket client against a loopback peer that replays the input. The first byte picks what
// the peer sends after reading the client's opening request: the input as its whole reply, or a
// valid handshake reply followed by the input as frames, or a valid reply carrying the input's
// first part (up to the part separator) as extra header lines, then the rest as frames. The peer
// then ends its side and reads whatever the client sends; once open, the client sends a message.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "framework/net/websocketclient.h"
#include "fuzzsupport.h"

namespace {

enum Mode : uint8_t
{
    RawReply = 0,
    Frames = 1,
    HeadersAndFrames = 2,
};

constexpr std::chrono::seconds HANG_GUARD{ 10 };

// What the client reported, from its own thread.
struct Events
{
    std::mutex mutex;
    std::condition_variable changed;
    bool opened{ false };
    bool finished{ false };
};

// The accept key of a handshake reply: Base64 of the SHA-1 of the client's key and the
// protocol's fixed text.
std::string acceptKey(std::string_view key)
{
    const std::string text = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), size_t(length));
}

std::string headerValue(const std::string& request, std::string_view name)
{
    std::string lower = request;
    for (char& c : lower)
        c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    const size_t at = lower.find(std::string("\r\n") + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    size_t start = at + 3 + name.size();
    while (start < request.size() && request[start] == ' ')
        ++start;
    return request.substr(start, request.find("\r\n", start) - start);
}

// websocketpp keeps the reply's status code in an enum whose values run from 0 to 511 without
// checking it, which is undefined behaviour for any other number (reported). Replies whose status line
// carries one are left out, so that the run goes on to the rest of the client.
bool statusCodeFitsTheLibrary(std::string_view reply)
{
    const std::string_view line = reply.substr(0, reply.find("\r\n"));
    const size_t first = line.find(' ');
    if (first == std::string_view::npos)
        return true;
    const size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos)
        return true;
    std::istringstream token(std::string(line.substr(first + 1, second - first - 1)));
    int code = 0;
    return (token >> code).fail() || (code >= 0 && code <= 511);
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
    const auto mode = Mode(data[0] % 3);
    const auto parts = fuzzsupport::splitParts(data + 1, size - 1, mode == HeadersAndFrames ? 2 : 1);
    if (mode == RawReply && !statusCodeFitsTheLibrary(parts[0]))
        return 0;
    const auto deadline = fuzzsupport::Clock::now() + HANG_GUARD;

    Events events;
    WebSocketClient::Options options;
    options.url = "ws://127.0.0.1:" + std::to_string(fuzzsupport::LoopbackListener::instance().port()) + "/fuzz";
    options.headers = { { "User-Agent", "vemrix-fuzz" }, { "Origin", "http://127.0.0.1" } };
    WebSocketClient client(options, [&events](WebSocketClient::EventType type, std::string) {
        const std::lock_guard lock(events.mutex);
        if (type == WebSocketClient::EventType::Open)
            events.opened = true;
        else if (type != WebSocketClient::EventType::Message)
            events.finished = true;
        events.changed.notify_all();
    });
    client.start();

    const int peer = fuzzsupport::acceptPeer(deadline);
    if (peer < 0)
        std::abort();
    std::string request;
    while (request.find("\r\n\r\n") == std::string::npos && fuzzsupport::Clock::now() < deadline && fuzzsupport::readSome(peer, request, 10)) { }

    if (mode == RawReply) {
        fuzzsupport::sendAll(peer, parts[0]);
    } else {
        std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
            + acceptKey(headerValue(request, "sec-websocket-key")) + "\r\n";
        if (mode == HeadersAndFrames && parts.size() > 1)
            reply += std::string(parts[0]) + "\r\n";
        fuzzsupport::sendAll(peer, reply + "\r\n");
        fuzzsupport::sendAll(peer, parts.back());
    }
    ::shutdown(peer, SHUT_WR);

    bool sent = false;
    std::string received;
    while (fuzzsupport::Clock::now() < deadline) {
        {
            std::unique_lock lock(events.mutex);
            if (events.finished)
                break;
            if (events.opened && !sent) {
                sent = true;
                lock.unlock();
                client.send("from the client");
            }
        }
        if (!fuzzsupport::readSome(peer, received, 10))
            break;
    }
    client.stop(1000, "done");
    ::close(peer);
    return 0;
}
