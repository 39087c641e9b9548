/*
 * Loads a recording into two queues and replays the received one against the clock. The
 * constructor reads the file; the owner then sets start time and callbacks and schedules the first
 * tick. Each tick delivers what is due and schedules the next, until the queue is empty and the
 * end is reported. Sent messages are loaded but only counted.
 */
#include "framework/net/packetplayer.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <asio/error.hpp>

#include "framework/core/callbackrelease.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stringutils.h"
#include "framework/net/recordfile.h"

namespace {

// Two characters per byte, read as a hexadecimal number up to the first non-digit (no digits
// give 0); an odd last character is a byte of its own.
PacketPlayer::Payload parseBytes(std::string_view text)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    bytes->reserve((text.size() + 1) / 2);
    // "0a1" gives the bytes 0x0a and 0x01, and "4g" gives 0x04.
    for (size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (size_t j = i; j < std::min(i + 2, text.size()); ++j) {
            const int digit = stdext::hexDigitValue(text[j]);
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        bytes->push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

// Recorded times are whatever the file holds: the sum saturates instead of overflowing.
int64_t saturatingAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b tells the
    // direction.
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace

PacketPlayer::PacketPlayer(std::string_view file) { load(file); }

PacketPlayer::~PacketPlayer()
{
    if (m_tickEvent)
        m_tickEvent->cancel();
}

void PacketPlayer::load(std::string_view file)
{
    const auto path = recordfile::pathOf(file);
    if (!path)
        return;
    std::ifstream stream(*path);
    if (!stream.is_open())
        return;

    // Line by line, so that a line without a bytes field (an empty message) stays one entry.
    std::string line;
    while (std::getline(stream, line)) {
        std::istringstream fields(line);
        std::string kind;
        int64_t time = 0;
        // A blank line is skipped, but a line whose time is no number ends the reading; the
        // entries before it are kept.
        if (!(fields >> kind))
            continue;
        if (!(fields >> time))
            break;
        std::string bytes;
        // Without a bytes field the string stays empty and gives an empty payload.
        fields >> bytes;
        if (kind == "<")
            m_incoming.push_back({ time, parseBytes(bytes) });
        else if (kind == ">")
            m_outgoing.push_back({ time, parseBytes(bytes) });
    }
}

void PacketPlayer::onTick()
{
    // This event has fired, so there is nothing left for stop() to cancel.
    m_tickEvent.reset();
    int64_t delay = 0;
    while (!m_incoming.empty()) {
        // Start 1000, recorded time 250 and clock 1200 leave a delay of 50. A message at most 1 ms
        // ahead is delivered now.
        delay = saturatingAdd(saturatingAdd(m_startTime, m_incoming.front().time), -g_clock.millis());
        if (delay > 1)
            break;
        // Taken off the queue before the callback runs, so that code reached from it sees the
        // queue without this entry.
        const Payload bytes = std::move(m_incoming.front().bytes);
        m_incoming.pop_front();
        if (m_deliveryCallback)
            m_deliveryCallback(bytes);
    }

    // Reached straight after the last delivery, and on the first tick of an empty recording.
    if (m_incoming.empty()) {
        finish(asio::error::make_error_code(asio::error::eof));
        return;
    }

    const std::weak_ptr<PacketPlayer> weakSelf = std::static_pointer_cast<PacketPlayer>(shared_from_this());
    // The event holds the player weakly, so a pending tick does not keep it alive. A delay beyond
    // 32 bits is cut short; that tick finds nothing due and schedules again.
    m_tickEvent = g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [weakSelf] {
            if (const auto self = weakSelf.lock())
                self->onTick();
        },
        static_cast<int32_t>(std::min<int64_t>(delay, INT32_MAX)));
}

void PacketPlayer::finish(const std::error_code& error)
{
    // Works on a copy, because the callback may lead to stop(), which lets go of the member while
    // it runs.
    if (const auto callback = m_endCallback)
        callback(error);
    stop();
}

void PacketPlayer::stop()
{
    if (m_tickEvent) {
        m_tickEvent->cancel();
        m_tickEvent.reset();
    }
    // The callbacks set by Protocol::playRecord hold the protocol, which holds this player;
    // letting go of them breaks that cycle.
    releaseCallback(m_deliveryCallback);
    releaseCallback(m_endCallback);
}
