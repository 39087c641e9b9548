/*
 * Tests the server's accepting side over real loopback sockets. The fixture opens a server on a
 * free port and gives it a Lua onAccept handler that appends its arguments to the global table
 * accepts; the tests call acceptNext(), pump until that table has grown and then read the entries
 * back from Lua. They cover one accept for each request, a protocol running over an accepted
 * connection, the cancelling of a pending accept by close(), and ports that cannot be opened.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/net/server.h"
#include "protocolfixture.h"

namespace {

using namespace std::chrono_literals;
using peerframing::Bytes;

// A client of the server under test: a plain blocking socket connected to 127.0.0.1.
class Client
{
public:
    explicit Client(uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        // The system completes the handshake for a listening socket by itself, so this succeeds
        // even before the server accepts.
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~Client() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error that the assertion reports,
    // where SIGPIPE would end the whole test program.
    void send(const Bytes& bytes) { ASSERT_EQ(::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

private:
    int m_fd{ -1 };
    bool m_connected{ false };
};

// A port that was free a moment ago.
uint16_t freePort()
{
    // The probe listens on a port picked by the system, and its destructor closes that listener
    // before the caller has the number.
    testpeer::TestPeer probe;
    return probe.port();
}

class ServerTest : public NetFixture
{
protected:
    // Gives null when the port cannot be opened, so callers assert the result first. The Lua table
    // starts empty for each server made, and serverPort is set only on success.
    ServerPtr makeServer()
    {
        const uint16_t port = freePort();
        auto server = Server::create(port);
        if (!server)
            return nullptr;
        serverPort = port;
        setGlobalObject("server", server);
        runLua(R"(
            accepts = {}
            function server.onAccept(self, connection, text, code)
                table.insert(accepts, { connection = connection, text = text, code = code })
            end
        )");
        return server;
    }

    // The length is read from the top of the Lua stack, and the pop leaves the stack as it was.
    int acceptCount()
    {
        g_lua.getGlobal("accepts");
        const int count = static_cast<int>(lua_objlen(g_lua.getLuaState(), -1));
        g_lua.pop();
        return count;
    }

    // Field of the accept number `index` (from 1) as text.
    std::string acceptField(int index, const std::string& field)
    {
        runLua("value = tostring(accepts[" + std::to_string(index) + "]." + field + ")");
        return globalText("value");
    }

    // Passes the connection through a Lua global to get it back as a C++ object; the result is
    // null when the entry holds something other than a Connection. The index counts from 1, as in
    // Lua.
    ConnectionPtr acceptedConnection(int index)
    {
        runLua("value = accepts[" + std::to_string(index) + "].connection");
        g_lua.getGlobal("value");
        auto connection = std::dynamic_pointer_cast<Connection>(g_lua.toObject());
        g_lua.pop();
        return connection;
    }

    uint16_t serverPort{ 0 };
    nettest::LogCapture log;
};

TEST_F(ServerTest, AcceptsOneConnectionPerAcceptNext)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->isOpen());

    Client first(serverPort);
    Client second(serverPort);
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected()) << "the second waits in the backlog";

    server->acceptNext();
    ASSERT_TRUE(nettest::pumpUntil([&] { return acceptCount() == 1; }));
    // Both clients are already connected, so a server that went on accepting without being asked
    // would add a second entry during this extra time.
    nettest::pumpFor(50ms);
    EXPECT_EQ(acceptCount(), 1);
    EXPECT_EQ(acceptField(1, "code"), "0");
    EXPECT_EQ(acceptField(1, "text"), "Success");
    const auto connection = acceptedConnection(1);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());
    EXPECT_EQ(connection->getIp(), 0x0100007F);

    server->acceptNext();
    ASSERT_TRUE(nettest::pumpUntil([&] { return acceptCount() == 2; }));
    EXPECT_EQ(acceptField(2, "code"), "0");
    server->close();
    EXPECT_FALSE(server->isOpen());
}

TEST_F(ServerTest, AcceptedConnectionCarriesAProtocol)
{
    nettest::SessionScope session(1100);
    auto server = makeServer();
    ASSERT_TRUE(server);
    server->acceptNext();
    Client client(serverPort);
    ASSERT_TRUE(nettest::pumpUntil([&] { return acceptCount() == 1; }));

    auto protocol = makeProtocol();
    protocol->enableChecksum();
    protocol->setConnection(acceptedConnection(1));
    protocol->recv();
    client.send(peerframing::buildFrame({ 0x42, 0x43 }, { false, peerframing::Field::Checksum, 0, false, nullptr }));
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 1; })) << log.all();
    EXPECT_EQ(protocol->payloads.front(), (Bytes{ 0x42, 0x43 }));
    server->close();
}

TEST_F(ServerTest, ClosingCancelsThePendingAcceptOnce)
{
    auto server = makeServer();
    ASSERT_TRUE(server);
    server->acceptNext();
    nettest::pumpFor(10ms);
    server->close();
    ASSERT_TRUE(nettest::pumpUntil([&] { return acceptCount() == 1; }));
    // Keeps pumping after the first report, so that a second report of the same cancelled accept
    // would be counted.
    nettest::pumpFor(50ms);
    EXPECT_EQ(acceptCount(), 1);
    EXPECT_EQ(acceptField(1, "code"), std::to_string(ECANCELED));
    EXPECT_EQ(acceptField(1, "text"), "Operation aborted.");

    // Asking a closed server still calls the handler, this time with EBADF and a connection object
    // that is not connected.
    server->acceptNext();
    ASSERT_TRUE(nettest::pumpUntil([&] { return acceptCount() == 2; }));
    EXPECT_EQ(acceptField(2, "code"), std::to_string(EBADF));
    const auto unusable = acceptedConnection(2);
    ASSERT_TRUE(unusable);
    EXPECT_FALSE(unusable->isConnected());
}

TEST_F(ServerTest, PortsThatCannotBeOpenedGiveNoServer)
{
    // The holder keeps listening until the end of the test, so its port stays taken while the
    // server tries to open it.
    testpeer::TestPeer holder;
    EXPECT_EQ(Server::create(holder.port()), nullptr);
    EXPECT_TRUE(log.contains("Failed to initialize server: Address already in use")) << log.all();

    // These are the nearest values outside the 16-bit port range of 0 to 65535.
    for (const int port : { -1, 65536 }) {
        EXPECT_EQ(Server::create(port), nullptr) << port;
        EXPECT_TRUE(log.contains("Failed to initialize server: Invalid argument")) << log.all();
    }
}

} // namespace
