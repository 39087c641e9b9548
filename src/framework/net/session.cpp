/*
 * Carries one game connection over several relays at once, as numbered packets that are kept until
 * acknowledged and delivered in order on the other side of the callbacks. Public calls only post
 * to the context, so the packet maps and the relay selection are changed there alone. A periodic
 * check ends a silent or stuck session, adjusts the selection and resends. Ending goes through
 * terminate, which queues the clean-up once. The session must be owned by a shared pointer before
 * start, since its handlers hold references to it.
 */
#include "framework/net/session.h"

#include <asio/error.hpp>
#include <asio/post.hpp>

#include "framework/net/proxymanager.h"
#include "framework/net/relayframe.h"

namespace {

uint32_t newSessionId()
{
    // The low 32 bits of the nanosecond clock, which repeat about every 4.3 seconds; zero is never
    // handed out.
    const auto id = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
    return id == 0 ? 1 : id;
}

std::error_code endOfFile() { return asio::error::make_error_code(asio::error::misc_errors::eof); }

} // namespace

Session::Session(asio::io_context& context, uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback, int maxProxies) :
    m_context(context), m_id(newSessionId()), m_port(port), m_recvCallback(std::move(recvCallback)), m_errorCallback(std::move(errorCallback)),
    m_maxProxies(maxProxies), m_checkTimer(context) { }

void Session::start()
{
    asio::post(m_context, [self = shared_from_this()] {
        g_proxy.registerSession(self);
        const auto now = RelayClock::now();
        self->m_lastReceive = now;
        self->m_lastAckProgress = now;
        self->m_gapSince = now;
        self->check({});
    });
}

void Session::check(const std::error_code& error)
{
    // Returning here without rearming the timer ends the chain of checks and releases the
    // reference its handler held.
    if (error || m_terminated)
        return;

    if (static_cast<uint32_t>(RelayClock::millisSince(m_lastReceive)) > SILENCE_TIMEOUT_MS) {
        terminate(asio::error::make_error_code(asio::error::timed_out));
        return;
    }
    // Packets keep arriving behind a gap that nothing fills: the stream cannot go on.
    if (!m_received.empty() && static_cast<uint32_t>(RelayClock::millisSince(m_gapSince)) > GAP_TIMEOUT_MS) {
        terminate(asio::error::make_error_code(asio::error::timed_out));
        return;
    }

    selectProxies();

    if (!m_unacknowledged.empty() && RelayClock::millisSince(m_lastAckProgress) > RESEND_AFTER_MS)
        resendUnacknowledged();

    m_checkTimer.expires_after(std::chrono::milliseconds(CHECK_PERIOD_MS));
    m_checkTimer.async_wait([self = shared_from_this()](const std::error_code& waitError) { self->check(waitError); });
}

// A lower score is better. One pass finds the best and worst selected relays and the best ready
// one outside; at most one relay joins per check, so an empty selection fills up over several
// checks.
void Session::selectProxies()
{
    Proxy* best = nullptr;
    Proxy* worst = nullptr;
    Proxy* candidate = nullptr;

    // A removed relay is no longer among the running ones, so the pass below would never see
    // it; kept, it would hold a place of the selection for good.
    std::erase_if(m_proxies, [](const ProxyPtr& proxy) { return proxy->isTerminated(); });

    for (const auto& proxy : g_proxy.getRunningProxies()) {
        const bool selected = m_proxies.count(proxy) > 0;
        if (proxy->getState() != Proxy::Ready) {
            if (selected)
                m_proxies.erase(proxy);
            continue;
        }
        const uint32_t score = proxy->getScore();
        if (selected) {
            if (!best || score < best->getScore())
                best = proxy.get();
            if (!worst || score > worst->getScore())
                worst = proxy.get();
        } else if (!candidate || score < candidate->getScore()) {
            candidate = proxy.get();
        }
    }

    if (!candidate)
        return;

    // The margin keeps relays with nearly equal scores from displacing each other at every check.
    const bool replaces = worst && worst != best && worst->getScore() > candidate->getScore() + SWITCH_MARGIN;
    if (static_cast<int>(m_proxies.size()) != m_maxProxies || replaces) {
        const auto joining = candidate->shared_from_this();
        // The opening frame, packet number 0 with the port as third word, must precede the data.
        // The unacknowledged packets follow, so the new relay can fill in for losses elsewhere.
        joining->send(relayframe::make(m_id, 0, m_port));
        joining->addOpenSession();
        m_proxies.insert(joining);
        for (const auto& [number, frame] : m_unacknowledged)
            joining->send(frame);
    }

    // With a limit of 2, a replacing relay makes three for a moment and the worst one leaves.
    if (static_cast<int>(m_proxies.size()) > m_maxProxies && worst) {
        const auto leaving = worst->shared_from_this();
        leaving->closeSession(m_id);
        m_proxies.erase(leaving);
    }
}

void Session::send(const FramePtr& frame)
{
    // Header and payload together must fit in 65535 bytes, which leaves 65521 for the payload.
    if (!frame || frame->empty() || frame->size() + relayframe::HEADER_SIZE > 0xFFFF) {
        terminate(endOfFile());
        return;
    }
    asio::post(m_context, [self = shared_from_this(), frame] { self->internalSend(frame); });
}

void Session::internalSend(const FramePtr& frame)
{
    if (m_unacknowledged.size() >= MAX_UNACKNOWLEDGED) {
        terminate(asio::error::make_error_code(asio::error::no_buffer_space));
        return;
    }
    const uint32_t number = m_nextSend++;
    auto dataFrame = relayframe::make(m_id, number, m_nextReceive - 1, frame->data(), frame->size());
    // Without outstanding packets the progress time is stale; kept, it would make an idle session
    // resend its next packet too early.
    if (m_unacknowledged.empty())
        m_lastAckProgress = RelayClock::now();
    // Stored even when no relay is selected: a relay that joins later receives it from here.
    m_unacknowledged.emplace(number, dataFrame);
    sendThroughSelection(dataFrame);
}

void Session::sendThroughSelection(const FramePtr& frame)
{
    for (const auto& proxy : m_proxies)
        proxy->send(frame);
}

void Session::resendUnacknowledged()
{
    // The copies carry the current acknowledgement, so that the relay side also learns what
    // arrived here; the stored frames may still sit in write queues and stay untouched.
    for (const auto& [number, frame] : m_unacknowledged) {
        auto copy = std::make_shared<Frame>(*frame);
        // The third word starts at byte 10, after the 2-byte length, the 4-byte id and the 4-byte
        // number.
        relayframe::putU32(copy->data() + 10, m_nextReceive - 1);
        sendThroughSelection(copy);
    }
    m_lastAckProgress = RelayClock::now();
}

void Session::onPacket(uint32_t number, uint32_t acknowledgement, const FramePtr& frame)
{
    if (number < m_nextReceive)
        return;
    // Far ahead of what is due: no honest relay gets there, and holding it would let one
    // grow the session without bound.
    if (number - m_nextReceive >= RECEIVE_WINDOW)
        return;

    // An acknowledgement covers all numbers up to it: with 5, 6 and 7 outstanding, 6 removes 5 and
    // 6 and leaves 7.
    const auto acknowledged = m_unacknowledged.upper_bound(acknowledgement);
    if (acknowledged != m_unacknowledged.begin()) {
        m_unacknowledged.erase(m_unacknowledged.begin(), acknowledged);
        m_lastAckProgress = RelayClock::now();
    }

    m_lastReceive = RelayClock::now();
    if (!m_received.emplace(number, frame).second)
        return;

    if (number != m_nextReceive) {
        // The gap's age counts from the first packet held behind it; later ones must not restart
        // it.
        if (m_received.size() == 1)
            m_gapSince = m_lastReceive;
        return;
    }
    // If 4 is due while 5 and 6 are held, the arrival of 4 delivers all three and makes 7 due.
    // Number and map are updated before each callback, and the local pointer keeps the erased
    // frame alive.
    while (!m_received.empty() && m_received.begin()->first == m_nextReceive) {
        ++m_nextReceive;
        const auto delivered = m_received.begin()->second;
        m_received.erase(m_received.begin());
        if (m_recvCallback)
            m_recvCallback(delivered);
    }
    // Packets still held now wait behind a different gap, which gets its full time.
    m_gapSince = m_lastReceive;
}

void Session::terminate(const std::error_code& error)
{
    // Only the first call takes effect, so the error callback gets the first reason and later ones
    // are dropped.
    if (m_terminated.exchange(true))
        return;
    asio::post(m_context, [self = shared_from_this(), error] { self->internalTerminate(error); });
}

void Session::internalTerminate(const std::error_code& error)
{
    g_proxy.unregisterSession(m_id);
    if (m_errorCallback)
        m_errorCallback(error);
    for (const auto& proxy : m_proxies)
        proxy->closeSession(m_id);
    m_proxies.clear();
}
