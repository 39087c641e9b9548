#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "framework/net/httprequest.h"

namespace {

// Whether the socket's reading side has been shut down: a read then ends at once instead of
// waiting for data.
bool isShutDown(int socket)
{
    char byte;
    return ::recv(socket, &byte, 1, MSG_DONTWAIT) == 0;
}

// A cancel must reach the request's socket whether it comes before the client made the socket
// or after, and must not reach a socket the request no longer runs on.
TEST(HttpRequestCancel, ReachesTheSocketOfTheRunningTransferOnly)
{
    enum class Order
    {
        CancelThenSocket,
        SocketThenCancel,
        SocketDoneThenCancel,
    };
    const struct
    {
        const char* what;
        Order order;
        bool shutDown;
    } cases[] = {
        { "cancelled before the socket was made", Order::CancelThenSocket, true },
        { "cancelled while the socket runs", Order::SocketThenCancel, true },
        { "cancelled after the transfer returned", Order::SocketDoneThenCancel, false },
    };
    for (const auto& c : cases) {
        int sockets[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0) << errno;
        {
            HttpRequest request;
            switch (c.order) {
            case Order::CancelThenSocket:
                request.cancel();
                request.watchSocket(sockets[0]);
                break;
            case Order::SocketThenCancel:
                request.watchSocket(sockets[0]);
                request.cancel();
                break;
            case Order::SocketDoneThenCancel:
                request.watchSocket(sockets[0]);
                request.setRunningClient(nullptr);
                request.cancel();
                break;
            }
            EXPECT_EQ(isShutDown(sockets[0]), c.shutDown) << c.what;
        }
        // The request's own copy of the socket is gone with it; the socket itself stays open.
        EXPECT_EQ(::send(sockets[1], "x", 1, MSG_NOSIGNAL), c.shutDown ? -1 : 1) << c.what;
        ::close(sockets[0]);
        ::close(sockets[1]);
    }
}

} // namespace
