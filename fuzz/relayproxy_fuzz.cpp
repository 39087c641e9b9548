// Relay frames: a relay of g_proxy connected to a loopback peer that replays the input, with one
// tunnelled session open. The first byte gives how many game frames (0 to 7) the session sends
// before the replay; the rest is what the relay sends, frame after frame, where a session id of 1
// stands for the session's own. The session must hand on exactly the game frames the input
// carried for it, each once and in packet order; a session-close frame ends it with the
// end-of-file error and nothing is handed on after that.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/error.hpp>

#include "framework/net/proxymanager.h"
#include "framework/net/relayframe.h"
#include "framework/net/session.h"
#include "fuzzsupport.h"

namespace {

constexpr uint32_t OWN_SESSION = 1;
constexpr uint16_t GAME_PORT = 7171;
constexpr std::chrono::seconds HANG_GUARD{ 10 };

// What the relay reads of the peer's bytes, frame by frame, until a frame it refuses or the end.
struct Replay
{
    std::string bytes;
    // The game frames carried for the session, by packet number.
    std::multimap<uint32_t, std::string> frames;
    bool closes{ false };
    uint32_t largestAck{ 0 };
};

Replay replayFor(std::string_view input, uint32_t sessionId)
{
    Replay replay;
    replay.bytes = input;
    size_t at = 0;
    while (input.size() - at >= 2) {
        const uint16_t length = relayframe::getU16(reinterpret_cast<const uint8_t*>(input.data() + at));
        if (length < relayframe::MIN_LENGTH || input.size() - at - 2 < length)
            break;
        auto* frame = reinterpret_cast<uint8_t*>(replay.bytes.data() + at);
        if (relayframe::getU32(frame + 2) == OWN_SESSION)
            relayframe::putU32(frame + 2, sessionId);
        const uint32_t id = relayframe::getU32(frame + 2);
        const uint32_t number = relayframe::getU32(frame + 6);
        const size_t room = length - relayframe::MIN_LENGTH;
        if (id == sessionId && number == relayframe::CLOSE_NUMBER) {
            replay.closes = true;
        } else if (id == sessionId && room >= 2 && !replay.closes) {
            const size_t gameFrame = 2 + relayframe::getU16(frame + relayframe::HEADER_SIZE);
            if (gameFrame <= room) {
                replay.frames.emplace(number, std::string(reinterpret_cast<const char*>(frame + relayframe::HEADER_SIZE), gameFrame));
                replay.largestAck = std::max(replay.largestAck, relayframe::getU32(frame + 10));
            }
        }
        at += 2 + size_t(length);
    }
    return replay;
}

struct Outcome
{
    std::vector<std::string> delivered;
    std::vector<std::error_code> errors;
    size_t deliveredBeforeError{ 0 };
};

void pump()
{
    while (g_proxy.getContext().poll() > 0) { }
}

void check(const Replay& replay, const Outcome& outcome, const Session& session, size_t sent)
{
    for (size_t i = 0; i < outcome.delivered.size(); ++i) {
        const auto [first, last] = replay.frames.equal_range(uint32_t(i + 1));
        bool carried = false;
        for (auto it = first; it != last && !carried; ++it)
            carried = it->second == outcome.delivered[i];
        if (!carried)
            fuzzsupport::fail("packet " + std::to_string(i + 1) + " was handed on, but the relay carried no such frame");
    }
    if (session.getNextReceive() != outcome.delivered.size() + 1)
        fuzzsupport::fail("the next packet due is not the one after the last handed on");
    if (session.getHeldCount() > Session::RECEIVE_WINDOW)
        fuzzsupport::fail("the session holds more packets than its window");
    if (session.getUnacknowledgedCount() > sent || (replay.largestAck == 0 && session.getUnacknowledgedCount() != sent))
        fuzzsupport::fail("the session lost frames that nothing acknowledged");

    if (outcome.errors.size() > 1)
        fuzzsupport::fail("the session reported more than one error");
    if (replay.closes != !outcome.errors.empty())
        fuzzsupport::fail(replay.closes ? "a session-close frame did not end the session" : "the session ended without a cause");
    if (!outcome.errors.empty()) {
        if (outcome.errors[0] != asio::error::make_error_code(asio::error::misc_errors::eof))
            fuzzsupport::fail("a session-close frame ended the session with " + outcome.errors[0].message());
        if (outcome.deliveredBeforeError != outcome.delivered.size())
            fuzzsupport::fail("a packet was handed on after the session had ended");
        return;
    }
    // Without a close, every packet from 1 up to the first gap is handed on, as long as none lies
    // beyond the window of the first.
    if (!replay.frames.empty() && replay.frames.rbegin()->first <= Session::RECEIVE_WINDOW) {
        uint32_t due = 1;
        while (replay.frames.count(due) > 0)
            ++due;
        if (outcome.delivered.size() != due - 1)
            fuzzsupport::fail("the packets up to " + std::to_string(due - 1) + " arrived but " + std::to_string(outcome.delivered.size()) + " were handed on");
    }
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::LoopbackListener::instance();
    return 0;
}

// The relay network context runs on this thread, polled, instead of on the proxy thread: each
// completion is then seen in the order the relay's reads deliver them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t sent = data[0] & 7;
    const auto deadline = fuzzsupport::Clock::now() + HANG_GUARD;

    Outcome outcome;
    const auto session = std::make_shared<Session>(
        g_proxy.getContext(), GAME_PORT, [&outcome](const Session::FramePtr& frame) { outcome.delivered.emplace_back(frame->begin(), frame->end()); },
        [&outcome](const std::error_code& error) {
            outcome.errors.push_back(error);
            outcome.deliveredBeforeError = outcome.delivered.size();
        },
        1);
    session->start();
    g_proxy.addSession(session);
    for (size_t i = 0; i < sent; ++i)
        session->send(std::make_shared<Session::Frame>(Session::Frame{ 2, 0, uint8_t('a' + i), uint8_t(i) }));
    g_proxy.addProxy("127.0.0.1", fuzzsupport::LoopbackListener::instance().port(), 0);

    const int peer = fuzzsupport::acceptPeer(deadline, pump);
    if (peer < 0)
        fuzzsupport::fail("the relay did not connect");
    const Replay replay = replayFor(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), session->getId());
    fuzzsupport::sendAll(peer, replay.bytes);
    ::shutdown(peer, SHUT_WR);

    // The relay reads up to the end of the replay or a frame it refuses, then closes its side.
    std::string received;
    for (;;) {
        if (fuzzsupport::Clock::now() >= deadline)
            fuzzsupport::fail("the relay kept its connection after the peer's end");
        pump();
        if (!fuzzsupport::readSome(peer, received, 1))
            break;
    }
    ::close(peer);
    pump();

    check(replay, outcome, *session, sent);
    g_proxy.clear();
    pump();
    return 0;
}
