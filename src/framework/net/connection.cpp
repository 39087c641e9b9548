#include "framework/net/connection.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <string>

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/write.hpp>

#include "framework/core/callbackrelease.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/statscope.h"
#include "framework/net/receivebudget.h"

namespace {

asio::io_context& service()
{
    static asio::io_context context;
    return context;
}

// Emptied buffers of finished writes, reused by the next poll's first write.
std::deque<Connection::OutputBufferPtr>& outputPool()
{
    static std::deque<Connection::OutputBufferPtr> pool;
    return pool;
}

// Reads that wait for the next poll to start their socket read (see Connection::read); each
// holds its connection, as a pending socket read does.
std::vector<std::shared_ptr<Connection>>& deferredReads()
{
    static std::vector<std::shared_ptr<Connection>> reads;
    return reads;
}

std::chrono::milliseconds s_timeout = Connection::DEFAULT_TIMEOUT;

bool isAborted(const std::error_code& error) { return error == asio::error::operation_aborted; }

} // namespace

Connection::Connection() :
    m_readTimer(service()),
    m_writeTimer(service()),
    m_delayedWriteTimer(service()),
    m_resolver(service()),
    m_socket(service())
{ }

Connection::~Connection()
{
    // Pending operations hold the connection, so nothing of ours is in flight here and there is
    // no owner left to call back.
    m_outputStream.reset();
    close();
}

asio::io_context& Connection::getService() { return service(); }

void Connection::setTimeout(std::chrono::milliseconds timeout) { s_timeout = timeout; }

size_t Connection::getOutputPoolSize() { return outputPool().size(); }

void Connection::poll()
{
    StatScope scope(StatLoop, "PollConnection");
    auto& context = service();
    if (context.stopped())
        context.restart();
    // What an earlier poll's budget held back goes first, before anything newer.
    ReceiveBudget::startPoll();
    startDeferredReads();
    // A throwing handler leaves the context usable: keep polling the rest of what is ready.
    for (;;) {
        try {
            context.poll();
            return;
        } catch (const std::exception& e) {
            g_logger.error("network event failed: {}", e.what());
        }
    }
}

void Connection::startDeferredReads()
{
    auto& reads = deferredReads();
    if (reads.empty())
        return;
    // Swapped with a kept list: no allocation per poll.
    static std::vector<std::shared_ptr<Connection>> starting;
    starting.swap(reads);
    for (const auto& connection : starting) {
        if (!connection->m_readDeferred)
            continue;
        connection->m_readDeferred = false;
        // One connection's failing callback must not hold up the reads of the others.
        try {
            connection->readAvailable();
        } catch (const std::exception& e) {
            g_logger.error("network event failed: {}", e.what());
        }
    }
    starting.clear();
}

void Connection::terminate()
{
    service().stop();
    deferredReads().clear();
    outputPool().clear();
    ReceiveBudget::clear();
}

void Connection::armTimer(asio::steady_timer& timer)
{
    timer.expires_after(s_timeout);
    timer.async_wait([self = asConnection(), &timer](const std::error_code& error) { self->onTimeout(timer, error); });
}

void Connection::connect(std::string_view host, uint16_t port, ConnectCallback connectCallback)
{
    m_connected = false;
    m_connecting = true;
    m_error.clear();
    m_connectCallback = std::move(connectCallback);
    // What an earlier connection read ahead is not of this stream.
    m_inputStream.consume(m_inputStream.size());
    m_socketDrained = false;

    m_resolver.async_resolve(std::string(host), std::to_string(port), asio::ip::resolver_base::address_configured,
        [self = asConnection()](const std::error_code& error, const asio::ip::tcp::resolver::results_type& results) {
            self->onResolve(error, results);
        });
    armTimer(m_readTimer);
}

void Connection::onResolve(const std::error_code& error, const asio::ip::tcp::resolver::results_type& results)
{
    m_readTimer.cancel();
    if (isAborted(error) || !m_connecting)
        return;
    if (error || results.empty()) {
        handleError(error ? error : asio::error::host_not_found);
        return;
    }

    const asio::ip::tcp::endpoint endpoint = results.begin()->endpoint();
    std::error_code openError;
    if (!m_socket.is_open())
        m_socket.open(endpoint.protocol(), openError);
    if (openError) {
        handleError(openError);
        return;
    }
    m_socket.async_connect(endpoint, [self = asConnection()](const std::error_code& connectError) { self->onConnect(connectError); });
    armTimer(m_readTimer);
}

void Connection::onConnect(const std::error_code& error)
{
    m_readTimer.cancel();
    // Closed meanwhile: a completion that was already queued must not revive the connection.
    if (isAborted(error) || !m_connecting)
        return;

    if (!error) {
        if (!registerForReading())
            return;
        m_connected = true;
        std::error_code ignored;
        m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        if (m_connectCallback) {
            const auto callback = m_connectCallback;
            callback();
        }
    } else {
        reportError(error);
    }
    m_connecting = false;
}

bool Connection::registerForReading()
{
    // The connect's wait for writability stays registered with the reactor: every frame that
    // arrives would then also report the socket writable and cost the poll a second round.
    std::error_code error;
    const auto protocol = m_socket.local_endpoint(error).protocol();
    if (error)
        return true;
    const auto handle = m_socket.release(error);
    if (error)
        return true;
    m_socket.assign(protocol, handle, error);
    if (!error)
        return true;
    ::close(handle);
    reportError(error);
    return false;
}

void Connection::write(const uint8_t* buffer, size_t size)
{
    if (!m_outputStream) {
        auto& pool = outputPool();
        if (pool.empty()) {
            m_outputStream = std::make_shared<OutputBuffer>();
        } else {
            m_outputStream = std::move(pool.front());
            pool.pop_front();
        }
        m_delayedWriteTimer.expires_after(std::chrono::milliseconds(0));
        m_delayedWriteTimer.async_wait([self = asConnection()](const std::error_code& error) { self->onCanWrite(error); });
    }
    m_outputStream->insert(m_outputStream->end(), buffer, buffer + size);
}

void Connection::onCanWrite(const std::error_code& error)
{
    if (isAborted(error))
        return;
    if (m_connected)
        internalWrite();
}

void Connection::internalWrite()
{
    // One socket write at a time keeps the byte order; what gathers meanwhile follows it.
    if (!m_connected || m_writing || !m_outputStream)
        return;

    OutputBufferPtr buffer = std::move(m_outputStream);
    m_writing = true;
    asio::async_write(m_socket, asio::buffer(*buffer),
        [self = asConnection(), buffer](const std::error_code& error, size_t) { self->onWrite(error, buffer); });
    m_writeTimer.cancel();
    armTimer(m_writeTimer);
}

void Connection::onWrite(const std::error_code& error, const OutputBufferPtr& buffer)
{
    m_writeTimer.cancel();
    m_writing = false;
    if (isAborted(error))
        return;

    buffer->clear();
    // A burst of writes must not keep its largest buffer for the rest of the run.
    if (buffer->capacity() > MAX_POOLED_BUFFER_BYTES)
        OutputBuffer().swap(*buffer);
    outputPool().push_back(buffer);

    if (!m_connected)
        return;
    if (error)
        handleError(error);
    else
        internalWrite();
}

void Connection::read(uint16_t bytes, RecvCallback callback)
{
    if (!m_connected || m_reading)
        return;

    m_recvCallback = std::move(callback);
    m_reading = true;
    m_readSize = bytes;
    if (m_inputStream.size() >= bytes) {
        // Read ahead already. Asked for from a read callback, the delivery loop hands it over
        // once that callback has returned; otherwise it comes from the queue like any
        // completion. Never inside this call.
        if (!m_delivering)
            asio::post(service(), [self = asConnection()] { self->onRecv({}); });
        return;
    }
    armReadDeadline();
    if (m_socketDrained) {
        // The last socket read found no more than it took: an attempt now would find nothing
        // and cost a system call. The next poll starts it; bytes that come meanwhile wait
        // there, as they would for the poll that reports them.
        m_readDeferred = true;
        deferredReads().push_back(asConnection());
        return;
    }
    readSome();
}

size_t Connection::readAsk() const
{
    const size_t missing = m_readSize - m_inputStream.size();
    return std::max(missing, READ_AHEAD_BYTES);
}

void Connection::readAvailable()
{
    // What came since the socket was found empty is taken at once: through the reactor it would
    // cost a readiness wait and a queued completion, a second round of the network context.
    std::error_code error;
    if (!m_socket.non_blocking()) {
        m_socket.non_blocking(true, error);
        if (error) {
            readSome();
            return;
        }
    }
    const size_t asked = readAsk();
    const size_t received = m_socket.read_some(m_inputStream.prepare(asked), error);
    if (error == asio::error::would_block || error == asio::error::try_again || error == asio::error::interrupted) {
        readSome();
        return;
    }
    onReadSome(error, received, asked);
}

void Connection::readSome()
{
    const size_t asked = readAsk();
    m_socket.async_read_some(m_inputStream.prepare(asked),
        [self = asConnection(), asked](const std::error_code& error, size_t received) { self->onReadSome(error, received, asked); });
}

void Connection::onReadSome(const std::error_code& error, size_t received, size_t asked)
{
    m_socketDrained = received < asked;
    m_inputStream.commit(received);
    if (!error && m_connected && m_inputStream.size() < m_readSize) {
        readSome();
        return;
    }
    onRecv(error);
}

void Connection::onRecv(const std::error_code& error)
{
    m_reading = false;
    if (isAborted(error) || !m_connected)
        return;
    if (error) {
        handleError(error);
        return;
    }

    m_delivering = true;
    try {
        do {
            m_reading = false;
            const auto* bytes = static_cast<const uint8_t*>(m_inputStream.data().data());
            // Taken before the call: the callback may ask for the next read, which must see
            // only what follows. The bytes stay in place until such a read.
            m_inputStream.consume(m_readSize);
            if (m_recvCallback) {
                const RecvCallback callback = std::move(m_recvCallback);
                callback(bytes, m_readSize);
            }
            // A read the callback asked for whose bytes are here already.
        } while (m_reading && m_connected && m_inputStream.size() >= m_readSize);
    } catch (...) {
        m_delivering = false;
        if (m_reading && m_connected && m_inputStream.size() >= m_readSize)
            asio::post(service(), [self = asConnection()] { self->onRecv({}); });
        throw;
    }
    m_delivering = false;
}

void Connection::armReadDeadline()
{
    m_readDeadline = asio::steady_timer::clock_type::now() + s_timeout;
    if (!m_readDeadlineWaiting)
        waitForReadDeadline();
}

void Connection::waitForReadDeadline()
{
    m_readDeadlineWaiting = true;
    m_readTimer.expires_at(m_readDeadline);
    // Held weakly: a connection nobody reads from must not live on for the time-out.
    m_readTimer.async_wait([weakSelf = std::weak_ptr<Connection>(asConnection())](const std::error_code& error) {
        if (const auto self = weakSelf.lock())
            self->onReadDeadline(error);
    });
}

void Connection::onReadDeadline(const std::error_code& error)
{
    m_readDeadlineWaiting = false;
    if (isAborted(error) || !m_reading || !m_connected)
        return;
    // Reads since the wait began moved the deadline on.
    if (asio::steady_timer::clock_type::now() < m_readDeadline) {
        waitForReadDeadline();
        return;
    }
    reportError(asio::error::make_error_code(asio::error::timed_out));
}

void Connection::onTimeout(asio::steady_timer& timer, const std::error_code& error)
{
    // A wait that completed just before the timer was re-armed is stale, not a time-out.
    if (isAborted(error) || timer.expiry() > asio::steady_timer::clock_type::now())
        return;
    reportError(asio::error::make_error_code(asio::error::timed_out));
}

void Connection::handleError(const std::error_code& error)
{
    if (isAborted(error))
        return;
    reportError(error);
}

void Connection::reportError(const std::error_code& error)
{
    m_error = error;
    if (m_errorCallback) {
        const auto callback = m_errorCallback;
        callback(error);
    }
    if (m_connected || m_connecting)
        close();
}

void Connection::close()
{
    if (!m_connected && !m_connecting)
        return;

    if (m_connected && !m_error && m_outputStream)
        internalWrite();

    // A read waiting for the next poll has no socket operation to be cancelled: it ends here.
    if (m_readDeferred) {
        m_readDeferred = false;
        m_reading = false;
    }
    m_connected = false;
    m_connecting = false;
    releaseCallback(m_connectCallback);
    releaseCallback(m_errorCallback);
    releaseCallback(m_recvCallback);

    std::error_code ignored;
    m_resolver.cancel();
    m_readTimer.cancel();
    m_writeTimer.cancel();
    m_delayedWriteTimer.cancel();
    m_socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    m_socket.close(ignored);
}

size_t Connection::getUnreadBytes() const
{
    std::error_code error;
    const size_t bytes = m_socket.available(error);
    return (error ? 0 : bytes) + m_inputStream.size();
}

int Connection::getIp()
{
    std::error_code error;
    const auto endpoint = m_socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    if (!endpoint.address().is_v4())
        throw stdext::exception("the peer address {} is not an IPv4 address", endpoint.address().to_string());
    const uint32_t address = endpoint.address().to_v4().to_uint();
    // asio keeps the first octet in the highest byte; ours keep it in the lowest.
    return static_cast<int>(((address & 0xFF) << 24) | ((address & 0xFF00) << 8) | ((address >> 8) & 0xFF00) | (address >> 24));
}
