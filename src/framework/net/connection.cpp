#include "framework/net/connection.h"

#include <deque>
#include <exception>
#include <string>

#include <asio/read.hpp>
#include <asio/write.hpp>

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

void Connection::terminate()
{
    service().stop();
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
    asio::async_read(m_socket, m_inputStream, asio::transfer_exactly(bytes),
        [self = asConnection()](const std::error_code& error, size_t received) { self->onRecv(error, received); });
    m_readTimer.cancel();
    armTimer(m_readTimer);
}

void Connection::onRecv(const std::error_code& error, size_t bytes)
{
    m_readTimer.cancel();
    m_reading = false;
    if (isAborted(error))
        return;

    if (m_connected) {
        if (error) {
            handleError(error);
        } else if (m_recvCallback) {
            const auto callback = m_recvCallback;
            callback(static_cast<const uint8_t*>(m_inputStream.data().data()), static_cast<uint16_t>(bytes));
        }
    }
    if (!error)
        m_inputStream.consume(bytes);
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

    m_connected = false;
    m_connecting = false;
    m_connectCallback = nullptr;
    m_errorCallback = nullptr;
    m_recvCallback = nullptr;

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
    return error ? 0 : bytes;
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
