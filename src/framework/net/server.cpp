/*
 * Listens on a TCP port and hands each accepted connection to a script. Every acceptNext call
 * starts a single asynchronous accept, whose completion reaches onAccept and then the Lua field,
 * so a script must call again for the next peer.
 */
#include "framework/net/server.h"

#include <system_error>

#include "framework/core/logger.h"
#include "framework/lua/luacalls.h"
#include "framework/net/connection.h"

namespace {
constexpr int MAX_PORT = 65535;
}

Server::Server(int port) :
    m_acceptor(Connection::getService())
{
    // Checked before the cast below, which would turn 70000 into 4464.
    if (port < 0 || port > MAX_PORT)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument), "port " + std::to_string(port));

    const asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v4(), static_cast<uint16_t>(port));
    m_acceptor.open(endpoint.protocol());
    // Address reuse has to be set before bind to have an effect on it.
    m_acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
    m_acceptor.bind(endpoint);
    m_acceptor.listen(asio::socket_base::max_listen_connections);
}

ServerPtr Server::create(int port)
{
    try {
        return std::make_shared<Server>(port);
    } catch (const std::system_error& e) {
        g_logger.error("Failed to initialize server: {}", e.code().message());
        return nullptr;
    }
}

void Server::close()
{
    m_isOpen = false;
    std::error_code ignored;
    // A pending accept completes with an error, so its Lua callback still runs after the close.
    m_acceptor.cancel(ignored);
    m_acceptor.close(ignored);
}

void Server::acceptNext()
{
    const auto connection = std::make_shared<Connection>();
    connection->m_connecting = true;
    connection->m_connected = false;
    // The handler owns both the server and the connection, keeping them alive until the accept
    // completes.
    const auto self = std::static_pointer_cast<Server>(shared_from_this());
    m_acceptor.async_accept(connection->m_socket, [self, connection](const std::error_code& error) { self->onAccept(connection, error); });
}

void Server::onAccept(const ConnectionPtr& connection, const std::error_code& error)
{
    if (!error) {
        connection->m_connected = true;
        connection->m_connecting = false;
        std::error_code ignored;
        connection->m_socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    }
    callLuaField("onAccept", connection, error.message(), error.value());
}
