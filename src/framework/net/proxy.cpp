/*
 * Runs one relay link as a small state machine, driven by a repeating timer and by asio
 * completions. check moves it along: Idle leads to connect, then through onResolve and onConnect
 * to Connected, and the first answer to a ping makes it Ready. From Connected on, readHeader,
 * onHeader and onFrame form the read loop, while send, writeFirst and onWrite drain the write
 * queue. Read errors, write errors and time-outs end in disconnect, which returns to Idle, so the
 * next check dials again. Socket and resolver completions carry the attempt number they started
 * under and are ignored once it has changed.
 */
#include "framework/net/proxy.h"

#include <asio/connect.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <fmt/format.h>

#include "framework/net/proxymanager.h"
#include "framework/net/relayframe.h"

Proxy::Proxy(asio::io_context& context, std::string host, uint16_t port, int priority) :
    m_context(context), m_checkTimer(context), m_socket(context), m_host(std::move(host)), m_port(port), m_priority(priority) { }

void Proxy::start()
{
    g_proxy.getRunningProxies().insert(shared_from_this());
    // An empty error code counts as success, so this dials at once and starts the timer chain.
    check({});
}

void Proxy::terminate()
{
    if (m_terminated.exchange(true))
        return;
    // The teardown is posted so that it runs on the context's thread, where the socket and timer
    // are used; the captured pointer keeps the object alive until then.
    asio::post(m_context, [self = shared_from_this()] {
        g_proxy.getRunningProxies().erase(self);
        self->disconnect();
        // The cancelled wait reaches check with an error, so no new wait is scheduled and the
        // timer's reference is released. If the wait had already completed, the m_terminated test
        // in check ends the chain instead.
        self->m_checkTimer.cancel();
    });
}

void Proxy::check(const std::error_code& error)
{
    if (error || m_terminated)
        return;

    const int64_t elapsed = RelayClock::millisSince(m_referenceTime);
    switch (m_state.load()) {
    case Idle:
        connect();
        break;
    case Connecting:
        if (elapsed + CHECK_SLACK_MS > CONNECT_TIMEOUT_MS)
            disconnect();
        break;
    case Connected:
        if (m_pingPending && elapsed + CHECK_SLACK_MS > CONNECT_TIMEOUT_MS)
            disconnect();
        break;
    case Ready:
        // Checks come every 2500 ms, so an unanswered ping is given up at the third check after
        // it: 7500 + 50 exceeds 7500. Without the slack, an elapsed time of exactly 7500 would
        // wait for a fourth check.
        if (!m_pingPending)
            sendPing();
        else if (elapsed + CHECK_SLACK_MS > PONG_TIMEOUT_MS)
            disconnect();
        break;
    }
    scheduleCheck();
}

void Proxy::scheduleCheck()
{
    m_checkTimer.expires_after(std::chrono::milliseconds(CHECK_PERIOD_MS));
    m_checkTimer.async_wait([self = shared_from_this()](const std::error_code& error) { self->check(error); });
}

void Proxy::connect()
{
    // Frames left from the last connection are dropped, not resent. A stale entry would also make
    // send believe a write is under way, and nothing would ever be written.
    m_writeQueue.clear();
    m_pingPending = false;
    m_state = Connecting;
    ++m_connectionAttempts;
    m_openSessions = 0;
    const uint64_t attempt = ++m_attempt;

    m_resolver = std::make_shared<asio::ip::tcp::resolver>(m_context);
    m_resolver->async_resolve(m_host, std::to_string(m_port),
        [self = shared_from_this(), resolver = m_resolver, attempt](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
            self->onResolve(attempt, error, results);
        });
}

void Proxy::onResolve(uint64_t attempt, const std::error_code& error, const asio::ip::tcp::resolver::results_type& results)
{
    if (attempt != m_attempt || m_terminated)
        return;

    asio::ip::tcp::endpoint endpoint;
    // When resolution yields nothing, the host is tried as a literal IP address; if it is not one,
    // the state returns to Idle and a later check tries again.
    if (error || results.empty()) {
        std::error_code parseError;
        const auto address = asio::ip::make_address(m_host, parseError);
        if (parseError) {
            m_state = Idle;
            return;
        }
        endpoint = asio::ip::tcp::endpoint(address, m_port);
    } else {
        endpoint = results.begin()->endpoint();
        endpoint.port(m_port);
    }

    {
        std::lock_guard lock(m_addressMutex);
        m_addressText = endpoint.address().to_string();
    }

    m_socket = asio::ip::tcp::socket(m_context);
    // The connect time-out counts from here, so the time spent resolving is not charged to it.
    m_referenceTime = RelayClock::now();

    std::error_code openError;
    m_socket.open(endpoint.protocol(), openError);
    if (openError) {
        onConnect(attempt, openError);
        return;
    }
    m_socket.async_connect(endpoint, [self = shared_from_this(), attempt](const std::error_code& connectError) { self->onConnect(attempt, connectError); });
}

void Proxy::onConnect(uint64_t attempt, const std::error_code& error)
{
    if (attempt != m_attempt || m_terminated)
        return;
    if (error) {
        m_state = Idle;
        return;
    }

    std::error_code ignored;
    m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    m_socket.set_option(asio::socket_base::send_buffer_size(SOCKET_BUFFER_SIZE), ignored);
    m_socket.set_option(asio::socket_base::receive_buffer_size(SOCKET_BUFFER_SIZE), ignored);
    // Not Ready yet: the relay must first answer the ping sent below. Until then check applies the
    // longer connect time-out to that ping.
    m_state = Connected;
    readHeader();
    sendPing();
}

void Proxy::sendPing()
{
    m_referenceTime = RelayClock::now();
    m_pingPending = true;
    const int32_t latency = m_latency;
    // The last measured latency travels least significant byte first: 5000 goes out as 88 13 00
    // 00.
    const uint8_t body[4] = { static_cast<uint8_t>(latency), static_cast<uint8_t>(latency >> 8), static_cast<uint8_t>(latency >> 16),
        static_cast<uint8_t>(latency >> 24) };
    send(relayframe::make(0, 0, ProxyManager::getInstanceNumber(), body, sizeof(body)));
}

void Proxy::readHeader()
{
    asio::async_read(m_socket, asio::buffer(m_receiveBuffer.data(), 2),
        [self = shared_from_this(), attempt = m_attempt](const std::error_code& error, size_t count) { self->onHeader(attempt, error, count); });
}

void Proxy::onHeader(uint64_t attempt, const std::error_code& error, size_t count)
{
    if (attempt != m_attempt)
        return;
    if (error || count != 2) {
        disconnect();
        return;
    }
    ++m_framesReceived;
    m_bytesReceived += 2;

    const uint16_t length = relayframe::getU16(m_receiveBuffer.data());
    // Only the lower bound needs a test, since the buffer's 65535 bytes hold any length a 16-bit
    // field can name.
    if (length < relayframe::MIN_LENGTH) {
        disconnect();
        return;
    }
    asio::async_read(m_socket, asio::buffer(m_receiveBuffer.data(), length),
        [self = shared_from_this(), attempt](const std::error_code& readError, size_t read) { self->onFrame(attempt, readError, read); });
}

void Proxy::onFrame(uint64_t attempt, const std::error_code& error, size_t count)
{
    if (attempt != m_attempt)
        return;
    if (error || count < relayframe::MIN_LENGTH) {
        disconnect();
        return;
    }
    m_bytesReceived += static_cast<uint32_t>(count);

    const uint8_t* body = m_receiveBuffer.data();
    const uint32_t sessionId = relayframe::getU32(body);
    const uint32_t number = relayframe::getU32(body + 4);

    // Session 0 is the link itself, so such a frame answers the ping. Starting the next read first
    // is harmless: its handler cannot run before this one returns.
    if (sessionId == 0) {
        readHeader();
        if (m_state == Connected)
            m_state = Ready;
        m_pingPending = false;
        m_latency = static_cast<int32_t>(RelayClock::millisSince(m_referenceTime));
        return;
    }

    if (number == relayframe::CLOSE_NUMBER) {
        if (const auto session = g_proxy.findRunningSession(sessionId))
            session->terminate(asio::error::make_error_code(asio::error::misc_errors::eof));
        readHeader();
        return;
    }

    // The game frame's own size must stay inside the relay frame; one that claims more is
    // dropped rather than read past the frame's end.
    const size_t bodyRoom = count - relayframe::MIN_LENGTH;
    if (bodyRoom >= 2) {
        const size_t frameSize = 2 + static_cast<size_t>(relayframe::getU16(body + 12));
        if (frameSize <= bodyRoom) {
            if (const auto session = g_proxy.findRunningSession(sessionId)) {
                // The copy keeps the game frame's size field, so an inner size of 10 gives 12
                // bytes. It must be made before readHeader, because the next read overwrites the
                // buffer.
                auto frame = std::make_shared<Frame>(body + 12, body + 12 + frameSize);
                session->onPacket(number, relayframe::getU32(body + 8), frame);
            }
        }
    }
    readHeader();
}

void Proxy::send(const FramePtr& frame)
{
    // The front entry stays queued while it is being written, so a non-empty queue means a write
    // is in progress. Starting a second one could interleave the bytes of two frames on the
    // socket.
    const bool idle = m_writeQueue.empty();
    m_writeQueue.push_back(frame);
    if (idle)
        writeFirst();
}

void Proxy::writeFirst()
{
    const FramePtr& frame = m_writeQueue.front();
    // The handler holds its own reference to the frame, because connect may clear the queue while
    // this write is still outstanding.
    asio::async_write(m_socket, asio::buffer(*frame),
        [self = shared_from_this(), frame, attempt = m_attempt](const std::error_code& error, size_t count) { self->onWrite(attempt, error, count); });
}

void Proxy::onWrite(uint64_t attempt, const std::error_code& error, size_t count)
{
    // After a reconnect the queue belongs to the new connection, and popping here would remove a
    // frame that was not written.
    if (attempt != m_attempt)
        return;
    if (error) {
        disconnect();
        return;
    }
    ++m_framesSent;
    m_bytesSent += static_cast<uint32_t>(count);
    m_writeQueue.pop_front();
    if (!m_writeQueue.empty())
        writeFirst();
}

void Proxy::closeSession(uint32_t sessionId)
{
    send(relayframe::make(sessionId, relayframe::CLOSE_NUMBER, 0));
    --m_openSessions;
}

void Proxy::disconnect()
{
    std::error_code ignored;
    m_socket.close(ignored);
    if (m_resolver)
        m_resolver->cancel();
    // Whatever the closed socket or the overtaken resolution still completes belongs to the
    // attempt that ends here.
    ++m_attempt;
    // The high value worsens this relay's score while it is down: with priority 0 it goes from,
    // say, 40 to 5000.
    m_latency = LOST_LATENCY;
    m_state = Idle;
}

std::string Proxy::getAddressText() const
{
    std::lock_guard lock(m_addressMutex);
    return m_addressText;
}

std::string Proxy::getDebugInfo() const
{
    // One reading of the latency, so that the score and the latency shown agree.
    const int32_t latency = m_latency.load();
    // The same unsigned sum as getScore, but shown signed: priority -100 with latency 40 reads -60
    // here, while getScore returns 4294967236.
    const auto score = static_cast<int32_t>(static_cast<uint32_t>(m_priority) + static_cast<uint32_t>(latency));
    return fmt::format("P: {} RP: {} In: {} ({})  Out: {} ({}) Conns: {} Sess: {} R: {}", score, latency, m_framesReceived.load(),
        m_bytesReceived.load(), m_framesSent.load(), m_bytesSent.load(), m_connectionAttempts.load(), m_openSessions.load(), getAddressText());
}
