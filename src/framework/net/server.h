#pragma once

// A standard header before asio: its configuration reads the library's feature macros, and
// must read the same in every file.
#include <system_error>

#include <asio/ip/tcp.hpp>

#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"

// A listening TCP socket for scripts on the shared network context: each acceptNext accepts
// one connection and reports it through the Lua field "onAccept" (connection, error text,
// error code). Logic thread only.
class Server : public LuaObject
{
public:
    // Opens, binds to the IPv4 any-address and listens; throws std::system_error on failure.
    explicit Server(int port);

    // Null (and the failure logged) when the socket cannot be set up.
    static ServerPtr create(int port);

    bool isOpen() const { return m_isOpen; }
    void close();
    void acceptNext();

private:
    void onAccept(const ConnectionPtr& connection, const std::error_code& error);

    bool m_isOpen{ true };
    asio::ip::tcp::acceptor m_acceptor;
};
