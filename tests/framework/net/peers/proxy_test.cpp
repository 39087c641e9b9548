// Relay proxies against a relay peer of ours (relaypeer.py, several relay ports in one process)
// and a game server on loopback behind it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bindings/luaapi.h"
#include "framework/net/protocolfixture.h"
#include "framework/net/proxymanager.h"
#include "framework/net/relayclock.h"
#include "framework/net/relayframe.h"
#include "framework/net/session.h"
#include "support/luarun.h"

// Drives relay routing end to end: a Python relay process is spawned once for the executable,
// tests register its ports with g_proxy, open a protocol to a loopback server through them, and
// compare the payloads with the counters the process reports. g_proxy and the relay process
// outlive a single test, so the fixture resets the process's rules before a test and clears the
// relays after it. Results reach the test thread while it pumps, which is why the tests wait on
// conditions with pumpUntil. The session tests leave the relays out and hand packets to a Session
// on the proxy thread, with RelayClock moved by hand for the timeouts.
extern char** environ;

namespace {

using peerframing::Bytes;
using peerframing::bytesOf;

// The relay peer process: commands go to its standard input, each answered by one line.
class RelayPeerProcess
{
public:
    // Tests index relays from 0 to 2, and the Lua test uses the last one, so a smaller number
    // makes port() throw there.
    static constexpr int RELAYS = 3;

    // Returns only once the peer has announced its ports, so no test can connect before they are
    // known. A failure at any step throws.
    RelayPeerProcess()
    {
        // mkdtemp writes the generated name over the X's, so this has to be a writable array and
        // not a pointer to a literal.
        char dir[] = "/tmp/relaypeer-XXXXXX";
        if (!::mkdtemp(dir))
            throw std::runtime_error("no temp dir for the relay peer");
        m_logPath = std::string(dir) + "/relaypeer.log";

        // In each pair index 0 is the end to read from and index 1 the end to write to.
        int toPeer[2];
        int fromPeer[2];
        if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0)
            throw std::runtime_error("no pipes for the relay peer");
        // The child carries these out in the order they are added: the pipes become its standard
        // input and output, its error output goes to the log file, and then it drops the ends that
        // belong to this process.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toPeer[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromPeer[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // If the child kept a copy of the write end of its own input, closing m_in here would
        // never show it an end of file.
        posix_spawn_file_actions_addclose(&actions, toPeer[1]);
        posix_spawn_file_actions_addclose(&actions, fromPeer[0]);
        const std::string script = std::string(VEMRIX_TEST_DATA_DIR) + "/relaypeer.py";
        const std::string relays = std::to_string(RELAYS);
        // The pointers refer to script and relays, which must live until the spawn call returns.
        // The array has to end with a null pointer.
        std::vector<char*> argv{ const_cast<char*>("python3"), const_cast<char*>(script.c_str()), const_cast<char*>("--relays"),
            const_cast<char*>(relays.c_str()), nullptr };
        // posix_spawnp returns an error number, with 0 for success. The result is checked further
        // down, after the pipe ends have been sorted out.
        const int spawned = ::posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
        // The child has its own copies of its pipe ends by now, so this process closes them. With
        // fromPeer[1] still open here, a dead peer would give no end of file and readLine would
        // sit out its full timeout.
        posix_spawn_file_actions_destroy(&actions);
        ::close(toPeer[0]);
        ::close(fromPeer[1]);
        m_in = toPeer[1];
        m_out = fromPeer[0];
        if (spawned != 0)
            throw std::runtime_error("the relay peer did not start");

        // The first line is the word PORTS and the port numbers: "PORTS 4001 4002 4003" would fill
        // m_ports with three entries, in relay order.
        std::istringstream line(readLine());
        std::string word;
        line >> word;
        if (word != "PORTS")
            throw std::runtime_error("the relay peer said '" + word + "', see " + m_logPath);
        uint16_t port = 0;
        while (line >> port)
            m_ports.push_back(port);
    }

    ~RelayPeerProcess()
    {
        // Closing its input ends the peer; the signal covers a peer that hangs.
        ::close(m_in);
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_out);
    }

    // at() throws for a relay the peer did not announce, so a short PORTS line shows up here.
    uint16_t port(size_t index) const { return m_ports.at(index); }

    // Strictly one line out and one line back. An answer left unread would be taken for the answer
    // to the next command.
    std::string command(const std::string& text)
    {
        const std::string line = text + "\n";
        if (::write(m_in, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            throw std::runtime_error("the relay peer is gone");
        const std::string answer = readLine();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (answer.rfind("OK", 0) != 0)
            throw std::runtime_error("the relay peer answered '" + answer + "'");
        // Position 3 skips "OK" and the space after it: "OK 17" gives "17", while a bare "OK" has
        // size 2 and gives an empty string.
        return answer.size() > 3 ? answer.substr(3) : std::string();
    }

    // Each call is a round trip to the peer, so a pumpUntil condition that uses it sees fresh
    // counters every time it runs.
    nlohmann::json stats() { return nlohmann::json::parse(command("stats")); }

private:
    // Reads byte by byte, so nothing after the newline is taken from the pipe and no leftover has
    // to be kept between calls.
    std::string readLine()
    {
        std::string line;
        for (;;) {
            // The 30 seconds apply to each byte, not to the whole line. When the peer has exited,
            // poll still reports the pipe and the read then returns 0, which gives the "ended"
            // error instead of the timeout.
            pollfd entry{ m_out, POLLIN, 0 };
            if (::poll(&entry, 1, 30000) <= 0)
                throw std::runtime_error("the relay peer did not answer, see " + m_logPath);
            char c;
            if (::read(m_out, &c, 1) != 1)
                throw std::runtime_error("the relay peer ended, see " + m_logPath);
            if (c == '\n')
                return line;
            line += c;
        }
    }

    // m_in and m_out are named from the peer's side: this process writes to m_in and reads from
    // m_out.
    pid_t m_pid{ -1 };
    int m_in{ -1 };
    int m_out{ -1 };
    std::string m_logPath;
    std::vector<uint16_t> m_ports;
};

// Set only between the environment's SetUp and TearDown. ProxyTest::peer() dereferences it
// unchecked, so it must not be called during static initialisation.
RelayPeerProcess* s_relayPeer = nullptr;

class RelayEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        s_relayPeer = new RelayPeerProcess();
        g_proxy.startThread();
    }
    void TearDown() override
    {
        // The reverse of SetUp: with the proxy thread stopped first, nothing on it can react to
        // connections that break when the peer goes away.
        g_proxy.stopThread();
        delete s_relayPeer;
        s_relayPeer = nullptr;
    }
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may do so.
[[maybe_unused]] const auto* const s_environment = ::testing::AddGlobalTestEnvironment(new RelayEnvironment);

// Runs `read` on the proxy thread and waits for its answer.
template<typename F>
auto onProxyThread(F read)
{
    // The promise takes its type from what `read` returns. A `read` returning void would not
    // compile in set_value, which is why callers with nothing to report return 0.
    std::promise<decltype(read())> promise;
    auto future = promise.get_future();
    // The lambda refers to locals of this call, which is why the call waits for it. Calling this
    // from the proxy thread would block the very thread that has to run the lambda.
    asio::post(g_proxy.getContext(), [&] { promise.set_value(read()); });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("the proxy thread did not answer");
    return future.get();
}

// Puts the payload size in front as two bytes, low byte first: "echo:m1" has 7 bytes and starts
// with 7, 0, while a payload of 300 bytes starts with 44, 1. Two bytes hold sizes up to 65535, so
// payloads must stay within that.
Bytes framed(const std::string& payload)
{
    Bytes frame(2 + payload.size());
    frame[0] = static_cast<uint8_t>(payload.size());
    frame[1] = static_cast<uint8_t>(payload.size() >> 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + 2);
    return frame;
}

// A game server that answers each of `count` frames with "echo:" and the payload, and keeps
// what it received.
struct EchoServer
{
    testpeer::TestPeer peer;
    // Filled by the serving callback. The tests look at it only after peer.finish().
    std::vector<std::string> received;

    // The callback keeps `this`, so the server must stay where it was built while it serves.
    // `count` has to match the frames a test sends: with fewer the loop keeps waiting, and frames
    // beyond it get no echo.
    explicit EchoServer(int count)
    {
        peer.serve([this, count](testpeer::PeerSocket& socket) {
            for (int i = 0; i < count; ++i) {
                const auto size = socket.receive(2);
                // The shift binds tighter than the or, so this is low byte plus 256 times the high
                // byte: 7, 0 gives 7 and 44, 1 gives 300.
                const auto body = socket.receive(static_cast<size_t>(size[0] | size[1] << 8));
                const std::string text(body.begin(), body.end());
                received.push_back(text);
                socket.send(framed("echo:" + text));
            }
            // Keeps the connection open until the other side closes it, so the tests end the
            // session with g_proxy.clear() before they call finish().
            socket.receiveUntilClosed();
        });
    }
};

std::vector<std::string> texts(const std::vector<Bytes>& payloads)
{
    std::vector<std::string> result;
    for (const auto& payload : payloads)
        result.emplace_back(payload.begin(), payload.end());
    return result;
}

// Numbered from 1 like the messages of sendAll, so echoes(3) is what sendAll(protocol, 3) should
// bring back: "echo:m1", "echo:m2", "echo:m3".
std::vector<std::string> echoes(int count, const std::string& prefix = "m")
{
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i)
        result.push_back("echo:" + prefix + std::to_string(i));
    return result;
}

class ProxyTest : public NetFixture
{
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        luaapi::registerProxy();
        resetPeer();
    }

    void TearDown() override
    {
        g_proxy.clear();
        // Tests change this limit on the global g_proxy, so it goes back to 2 for the next one.
        g_proxy.setMaxActiveProxies(2);
        NetFixture::TearDown();
    }

    static RelayPeerProcess& peer() { return *s_relayPeer; }

    // Forgets the peer's rules but keeps its pongs a few milliseconds late: a pong on loopback
    // comes back in under a millisecond and measures 0, which reads as a relay not yet ready.
    static void resetPeer()
    {
        // The delay is a rule too, so it must be set after the reset, which would otherwise wipe
        // it.
        peer().command("reset");
        peer().command("pong-delay 5");
    }

    // Must match the "host:port" keys of the maps that getProxies and getProxiesDebugInfo return.
    static std::string key(size_t relay) { return "127.0.0.1:" + std::to_string(peer().port(relay)); }

    // Adds relays and waits until each has measured a latency.
    static void addReadyRelays(size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            g_proxy.addProxy("127.0.0.1", peer().port(i), 0);
        // A fatal failure here leaves only this helper, not the test, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. A latency of 0 means nothing measured yet and LOST_LATENCY a
        // lost connection; neither counts as ready.
        ASSERT_TRUE(nettest::pumpUntil([count] {
            const auto proxies = g_proxy.getProxies();
            for (size_t i = 0; i < count; ++i) {
                const auto it = proxies.find(key(i));
                if (it == proxies.end() || it->second == 0 || it->second == Proxy::LOST_LATENCY)
                    return false;
            }
            return true;
        })) << "relays not ready: "
            << debugText();
    }

    // The relays' counters texts, to tell a relay that never connected from one whose pongs
    // came back in under a millisecond.
    static std::string debugText()
    {
        std::string text;
        for (const auto& [relay, info] : g_proxy.getProxiesDebugInfo())
            text += "\n  " + relay + " " + info;
        return text;
    }

    static std::shared_ptr<RecordingProtocol> tunnel(uint16_t gamePort)
    {
        auto protocol = makeProtocol();
        protocol->plainConnect = true;
        protocol->connect("127.0.0.1", gamePort);
        return protocol;
    }

    // Sends back to back without waiting for echoes, so several packets can be on their way at
    // once.
    static void sendAll(const std::shared_ptr<RecordingProtocol>& protocol, int count, const std::string& prefix = "m")
    {
        for (int i = 1; i <= count; ++i)
            protocol->send(messageOf(bytesOf(prefix + std::to_string(i))));
    }
};

TEST_F(ProxyTest, RelaysConnectMeasureTheirLatencyAndReconnectAfterALoss)
{
    // Replaces the 5 ms of the fixture, so that the measured latency has a lower bound worth
    // checking.
    peer().command("pong-delay 60");
    g_proxy.addProxy("127.0.0.1", peer().port(0), 100);
    g_proxy.addProxy("127.0.0.1", peer().port(1), 0);
    // The same host and port again is the same relay, whatever its priority.
    g_proxy.addProxy("127.0.0.1", peer().port(0), 7);
    EXPECT_EQ(g_proxy.getProxies().size(), 2u);

    ASSERT_TRUE(nettest::pumpUntil([] {
        const auto proxies = g_proxy.getProxies();
        return proxies.at(key(0)) != 0 && proxies.at(key(1)) != 0;
    }));
    // The pong left the peer 60 ms after the ping came in.
    const auto proxies = g_proxy.getProxies();
    EXPECT_GE(proxies.at(key(0)), 60u);
    EXPECT_GE(proxies.at(key(1)), 60u);
    // The ping is the lowest plain latency; the priority of 100 given to relay 0 plays no part in
    // it.
    EXPECT_EQ(static_cast<uint32_t>(g_proxy.getPing()), std::min(proxies.at(key(0)), proxies.at(key(1))));

    // Groups 1 and 2 are the score and the latency, 3 and 4 the frames and bytes received, 5 and 6
    // the frames and bytes sent.
    const std::string info = g_proxy.getProxiesDebugInfo().at(key(0));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(info, match, std::regex(R"(P: (\d+) RP: (\d+) In: (\d+) \((\d+)\)  Out: (\d+) \((\d+)\) Conns: 1 Sess: 0 R: 127\.0\.0\.1)")))
        << info;
    // A latency of 61 gives a score of 161. The 100 comes from the first addProxy; had the
    // repeated call with 7 replaced it, the score would be 68.
    EXPECT_EQ(std::stoi(match[1]), std::stoi(match[2]) + 100) << "score is priority plus latency";
    // Pongs are 14 bytes, pings 18; a frame may be counted a moment before its bytes.
    const int in = std::stoi(match[3]);
    const int out = std::stoi(match[5]);
    EXPECT_GE(in, 1);
    EXPECT_GE(out, 1);
    // With three pongs counted the bytes may read 42, or 30 if only two bytes of the third are in
    // the sum. With three pings sent they read 54, or 36 before the last one is added.
    EXPECT_TRUE(std::stoi(match[4]) == 14 * in || std::stoi(match[4]) == 14 * (in - 1) + 2) << info;
    EXPECT_TRUE(std::stoi(match[6]) == 18 * out || std::stoi(match[6]) == 18 * (out - 1)) << info;

    // The first ping of a relay carries no measurement yet; after the peer drops every
    // connection the relays come back, and their first pings carry the lost-connection value.
    EXPECT_EQ(peer().stats()["pings"][0], 0);
    peer().command("drop-connections");
    ASSERT_TRUE(nettest::pumpUntil([] {
        const auto pings = peer().stats()["pings"];
        return std::count(pings.begin(), pings.end(), Proxy::LOST_LATENCY) >= 2;
    }));
    // The space after the 2 keeps a count such as 20 from matching.
    ASSERT_TRUE(nettest::pumpUntil([] { return g_proxy.getProxiesDebugInfo().at(key(0)).find("Conns: 2 ") != std::string::npos; }));

    g_proxy.removeProxy("127.0.0.1", peer().port(0));
    EXPECT_EQ(g_proxy.getProxies().size(), 1u);
    EXPECT_EQ(g_proxy.getProxies().count(key(1)), 1u);
}

TEST_F(ProxyTest, TunnelledProtocolCarriesNumberedAndAcknowledgedDataBothWays)
{
    ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
    EchoServer server(4);
    auto protocol = tunnel(server.peer.port());
    // The relay route connects at once, before connect returns.
    EXPECT_EQ(protocol->connects, 1);
    EXPECT_TRUE(protocol->isConnected());
    EXPECT_FALSE(protocol->isConnecting());

    // Each message goes out only after the echo of the one before has come back, so every
    // data frame must acknowledge all echoes received so far.
    for (int i = 1; i <= 3; ++i) {
        protocol->send(messageOf(bytesOf("m" + std::to_string(i))));
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == static_cast<size_t>(i); }));
    }
    EXPECT_EQ(texts(protocol->payloads), echoes(3));
    protocol->send(messageOf(bytesOf("last")));
    // This waits for the relay's counter and not for an echo, because the statistics read next
    // must already hold the fourth data frame.
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["delivered_up"] == 4; }));

    // The first copy of each number is the one built when it was sent; later copies (a slow
    // machine's resends) carry newer acknowledgements.
    std::map<uint32_t, uint32_t> firstAck;
    const auto stats = peer().stats();
    // Each entry starts with the packet number and the acknowledgement it carried. emplace leaves
    // an existing key alone, so the first copy of a number wins.
    for (const auto& frame : stats["up"])
        firstAck.emplace(frame[0].get<uint32_t>(), frame[1].get<uint32_t>());
    // Number 1 leaves before any echo and acknowledges 0; number 4 leaves after three echoes and
    // acknowledges 3.
    EXPECT_EQ(firstAck, (std::map<uint32_t, uint32_t>{ { 1, 0 }, { 2, 1 }, { 3, 2 }, { 4, 3 } }));

    g_proxy.clear();
    server.peer.finish();
    EXPECT_EQ(server.received, (std::vector<std::string>{ "m1", "m2", "m3", "last" }));
}

TEST_F(ProxyTest, RedundantRelaysDeliverEachPacketOnce)
{
    ASSERT_NO_FATAL_FAILURE(addReadyRelays(2));
    EchoServer server(4);
    auto protocol = tunnel(server.peer.port());
    // A session takes its second relay one check after the first.
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["opens"] == 2; }));

    // Both relays have opened the session by now. Frames sent sooner could have gone out through
    // one relay only, and the count of 8 below would prove less.
    sendAll(protocol, 4);
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() >= 4; }));
    // Leaves time for the slower relay's copies to arrive, so that one delivered twice would show
    // up as a fifth payload.
    nettest::pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(texts(protocol->payloads), echoes(4));

    // Both relays carried every data frame; the game server saw each once.
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["data_in"] >= 8; }));
    // Four frames over two relays make the 8 waited for above, and resends can only add to that.
    // What went on to the server must still be exactly 4.
    EXPECT_EQ(peer().stats()["delivered_up"], 4);
    g_proxy.clear();
    server.peer.finish();
    EXPECT_EQ(server.received, (std::vector<std::string>{ "m1", "m2", "m3", "m4" }));
}

TEST_F(ProxyTest, DroppedAndReorderedPacketsStillArriveInOrderAndComplete)
{
    // With a single relay there is no second copy that could hide a lost packet.
    g_proxy.setMaxActiveProxies(1);
    ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
    EchoServer server(5);
    auto protocol = tunnel(server.peer.port());
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["opens"] == 1; }));

    // Upstream packet 2 is lost once: the relay keeps 3 to 5 waiting and acknowledges only 1,
    // so the client must send again. Downstream, echo 1 is lost once and echo 2 overtaken by 3.
    peer().command("drop-up 2 1");
    peer().command("drop-down 1 1");
    peer().command("hold-down 2 3");
    sendAll(protocol, 5);

    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() >= 5; })) << protocol->payloads.size() << " echoes";
    EXPECT_EQ(texts(protocol->payloads), echoes(5));
    const auto stats = peer().stats();
    // Shows that the rules really took effect; without these two checks the test would also pass
    // if nothing had been lost.
    EXPECT_EQ(stats["dropped_up"], 1);
    EXPECT_EQ(stats["dropped_down"], 1);
    g_proxy.clear();
    server.peer.finish();
    EXPECT_EQ(server.received, (std::vector<std::string>{ "m1", "m2", "m3", "m4", "m5" }));
}

TEST_F(ProxyTest, ASessionWhoseRelayIsRemovedMovesToAnother)
{
    g_proxy.setMaxActiveProxies(1);
    // The better score takes the session first.
    g_proxy.addProxy("127.0.0.1", peer().port(0), 0);
    // The score is priority plus latency, so on loopback the 1000 leaves this relay far behind
    // relay 0.
    g_proxy.addProxy("127.0.0.1", peer().port(1), 1000);
    ASSERT_TRUE(nettest::pumpUntil([] {
        const auto proxies = g_proxy.getProxies();
        return proxies.at(key(0)) != 0 && proxies.at(key(1)) != 0;
    }));
    EchoServer server(2);
    auto protocol = tunnel(server.peer.port());
    protocol->send(messageOf(bytesOf("m1")));
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 1; }));
    // Proves that relay 0 carried the session before its removal; otherwise the rest would not
    // test a move.
    EXPECT_NE(g_proxy.getProxiesDebugInfo().at(key(0)).find(" Sess: 1 "), std::string::npos);

    g_proxy.removeProxy("127.0.0.1", peer().port(0));
    // Sent right after the removal, so the session may have no relay at this moment and has to
    // keep the frame until relay 1 takes over.
    protocol->send(messageOf(bytesOf("m2")));
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 2; }));
    EXPECT_EQ(texts(protocol->payloads), echoes(2));
    EXPECT_NE(g_proxy.getProxiesDebugInfo().at(key(1)).find(" Sess: 1 "), std::string::npos);
    g_proxy.clear();
    server.peer.finish();
}

TEST_F(ProxyTest, ADirectConnectLeavesTheRelayRoute)
{
    ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
    // Holds back the old route's frame until the protocol has switched to the direct connection.
    testpeer::Signal late;
    testpeer::TestPeer tunnelled;
    tunnelled.serve([&](testpeer::PeerSocket& socket) {
        late.wait();
        socket.send(framed("late"));
        socket.receiveUntilClosed();
    });
    std::string direct;
    testpeer::Signal received;
    testpeer::TestPeer server;
    server.serve([&](testpeer::PeerSocket& socket) {
        const auto size = socket.receive(2);
        // The low size byte is enough here, as "direct" has only 6 bytes.
        const auto body = socket.receive(size[0]);
        direct.assign(body.begin(), body.end());
        received.raise();
        socket.receiveUntilClosed();
    });

    auto protocol = tunnel(tunnelled.port());
    // The relay must know the session before the second connect; otherwise there would be no live
    // session to replace and no close to count.
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["sessions"] == 1; }));
    // "127.1" is loopback too, but not the address that relays take over.
    protocol->connect("127.1", server.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->connects == 2; }));
    late.raise();
    protocol->send(messageOf(bytesOf("direct")));
    ASSERT_TRUE(nettest::pumpUntil([&] { return server.done() || received.raised(); }));
    // Gives the late frame time to come through the relay, so the empty payload list below means
    // it was discarded and not merely still under way.
    nettest::pumpFor(std::chrono::milliseconds(200));

    EXPECT_EQ(direct, "direct");
    EXPECT_TRUE(protocol->payloads.empty()) << "the replaced session still delivered";
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_EQ(peer().stats()["closes"], 1) << "the replaced session was closed at the relay";
    // Clearing g_proxy does not reach the direct connection, and its server waits for a close, so
    // it is ended separately before finish().
    protocol->disconnect();
    g_proxy.clear();
    server.finish();
    tunnelled.finish();
}

TEST_F(ProxyTest, FramesSentBeforeAnyRelayIsReadyGoOutWhenOneJoins)
{
    EchoServer server(2);
    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    // "proxy" takes the relay route even with no relay configured.
    protocol->connect("proxy", server.peer.port());
    // The protocol counts as connected although no relay exists yet, so the two frames sent next
    // have to wait in the session.
    EXPECT_EQ(protocol->connects, 1);
    sendAll(protocol, 2);
    nettest::pumpFor(std::chrono::milliseconds(50));

    ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() >= 2; }));
    EXPECT_EQ(texts(protocol->payloads), echoes(2));
    g_proxy.clear();
    server.peer.finish();
    EXPECT_EQ(server.received, (std::vector<std::string>{ "m1", "m2" }));
}

TEST_F(ProxyTest, GameFrameClaimingMoreThanItsRelayFrameHoldsIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
    // Keeps the server's frame back until the bogus one has gone through, so that both compete for
    // the same number.
    testpeer::Signal sendReal;
    testpeer::TestPeer server;
    server.serve([&](testpeer::PeerSocket& socket) {
        sendReal.wait();
        socket.send(framed("real"));
        socket.receiveUntilClosed();
    });
    auto protocol = tunnel(server.port());
    ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["sessions"] == 1; }));

    // The bogus frame takes the number that the real one gets next: had it been taken, the
    // real frame would now be a copy and be ignored.
    peer().command("oversize");
    nettest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(protocol->payloads.empty());
    sendReal.raise();
    ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->payloads.empty(); }));
    nettest::pumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(texts(protocol->payloads), std::vector<std::string>{ "real" });
    EXPECT_TRUE(protocol->errors.empty());
    EXPECT_EQ(g_proxy.getProxiesDebugInfo().at(key(0)).find("Conns: 1 ") != std::string::npos, true) << "the relay connection stays";
    g_proxy.clear();
    server.finish();
}

TEST_F(ProxyTest, SessionEndsWithEndOfFileWhenClearedOrClosedByTheRelay)
{
    // Both endings must look alike to the protocol: one end-of-file error, then disconnected.
    // Relays are added anew in each round because g_proxy.clear() removes them.
    for (const std::string ending : { "clear", "relay close" }) {
        SCOPED_TRACE(ending);
        ASSERT_NO_FATAL_FAILURE(addReadyRelays(1));
        testpeer::TestPeer server;
        server.serve([](testpeer::PeerSocket& socket) { socket.receiveUntilClosed(); });
        auto protocol = tunnel(server.port());
        ASSERT_TRUE(nettest::pumpUntil([] { return peer().stats()["sessions"] == 1; }));

        if (ending == "clear")
            g_proxy.clear();
        else
            peer().command("close-sessions");
        ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); }));
        // Time for a second report of the same end to surface before the errors are counted.
        nettest::pumpFor(std::chrono::milliseconds(50));
        ASSERT_EQ(protocol->errors.size(), 1u);
        EXPECT_EQ(protocol->errors[0], asio::error::make_error_code(asio::error::misc_errors::eof));
        EXPECT_FALSE(protocol->isConnected());
        g_proxy.clear();
        server.finish();
        resetPeer();
    }
}

TEST_F(ProxyTest, SilentSessionTimesOutOnceAndLeavesTheProtocolDisconnected)
{
    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    // No relay is configured, so nothing ever answers this session and port 7171 is not contacted.
    protocol->connect("proxy", 7171);
    // Lets the session start before the clock jumps, so that the whole jump counts as silence.
    nettest::pumpFor(std::chrono::milliseconds(20));
    RelayClock::advance(std::chrono::milliseconds(Session::SILENCE_TIMEOUT_MS + 1000));
    ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); }));
    // An error that comes after the session has ended must be ignored: the list stays at one entry
    // and still holds the timeout.
    protocol->postSessionError(asio::error::make_error_code(asio::error::misc_errors::eof));
    nettest::pumpFor(std::chrono::milliseconds(50));
    ASSERT_EQ(protocol->errors.size(), 1u);
    EXPECT_EQ(protocol->errors[0], asio::error::make_error_code(asio::error::timed_out));
    EXPECT_FALSE(protocol->isConnected());
}

// A session driven directly on the proxy thread, with no relay: what relays would hand it.
class SessionTest : public ProxyTest
{
protected:
    void SetUp() override
    {
        ProxyTest::SetUp();
        // The first callback drops the two size bytes, so a fed "a" is recorded as "a". Both
        // callbacks use this fixture and run on the proxy thread.
        session = std::make_shared<Session>(
            g_proxy.getContext(), 7171,
            [this](const Session::FramePtr& frame) { delivered.emplace_back(frame->begin() + 2, frame->end()); },
            [this](const std::error_code& error) {
                // Stored before `ended` is raised, so a test that has seen the flag finds the
                // matching error.
                endedWith = error;
                ended = true;
            },
            1);
        session->start();
    }

    void TearDown() override
    {
        session->terminate(asio::error::make_error_code(asio::error::misc_errors::eof));
        // The end runs on the proxy thread and calls back into this fixture, so the fixture
        // must outlive it; the thread runs what was posted in order.
        onProxyThread([] { return 0; });
        ProxyTest::TearDown();
    }

    // Waits until the proxy thread has handled the packet, so consecutive calls reach the session
    // in exactly the order written.
    void feed(uint32_t number, const std::string& text, uint32_t acknowledgement = 0)
    {
        auto frame = std::make_shared<Session::Frame>(framed(text));
        onProxyThread([&] {
            session->onPacket(number, acknowledgement, frame);
            return 0;
        });
    }

    std::vector<std::string> deliveredNow()
    {
        return onProxyThread([&] { return delivered; });
    }

    SessionPtr session;
    // Written on the proxy thread, read through it.
    std::vector<std::string> delivered;
    // Atomic because the test thread polls it directly while the proxy thread sets it.
    std::atomic<bool> ended{ false };
    std::error_code endedWith;
};

TEST_F(SessionTest, PacketsAreDeliveredInOrderOnceAndOnlyWithinTheWindow)
{
    // Number 0 is no data; 3 waits for 2; copies are ignored.
    feed(0, "zero");
    feed(1, "a");
    feed(3, "c");
    feed(3, "c again");
    // Number 3 is held and not delivered, since 2 is still due; feeding 2 then releases both at
    // once.
    EXPECT_EQ(deliveredNow(), (std::vector<std::string>{ "a" }));
    feed(2, "b");
    feed(2, "b again");
    EXPECT_EQ(deliveredNow(), (std::vector<std::string>{ "a", "b", "c" }));

    // The next one due is 4: a relay cannot make the session hold packets past the window.
    feed(4 + Session::RECEIVE_WINDOW, "too far");
    // With 4 due, the window runs from 4 to 4 + RECEIVE_WINDOW - 1. This is its last number, while
    // the one fed before lies just outside, so one packet is held and not two.
    feed(4 + Session::RECEIVE_WINDOW - 1, "last in window");
    EXPECT_EQ(onProxyThread([&] { return session->getHeldCount(); }), 1u);
    for (uint32_t n = 4; n < 4 + Session::RECEIVE_WINDOW - 1; ++n)
        feed(n, "x");
    const auto all = deliveredNow();
    // The three from before, RECEIVE_WINDOW - 1 from the loop, and the held packet that the last
    // of those releases.
    ASSERT_EQ(all.size(), 3 + Session::RECEIVE_WINDOW);
    EXPECT_EQ(all.back(), "last in window");
    EXPECT_EQ(onProxyThread([&] { return session->getHeldCount(); }), 0u);
}

TEST_F(SessionTest, AGapThatNeverClosesEndsTheSession)
{
    // Number 1 never comes, so everything fed here stays behind the gap.
    feed(2, "b");
    RelayClock::advance(std::chrono::milliseconds(20000));
    // Later packets keep the session from falling silent, but the gap before them stays.
    feed(3, "c");
    // The gap is now 35 seconds old but the last packet only 15, so it is the age of the gap that
    // ends the session.
    RelayClock::advance(std::chrono::milliseconds(15000));
    ASSERT_TRUE(nettest::pumpUntil([&] { return ended.load(); }));
    EXPECT_EQ(onProxyThread([&] { return endedWith; }), asio::error::make_error_code(asio::error::timed_out));
    EXPECT_TRUE(deliveredNow().empty());
}

TEST_F(SessionTest, FramesNobodyAcknowledgesAreBoundedAndReleasedByAnAcknowledgement)
{
    const auto frame = std::make_shared<Session::Frame>(framed("payload"));
    for (size_t i = 0; i < 100; ++i)
        session->send(frame);
    EXPECT_EQ(onProxyThread([&] { return session->getUnacknowledgedCount(); }), 100u);
    // An acknowledgement riding on an incoming packet releases what it covers.
    feed(1, "in", 60);
    // Acknowledgements are cumulative: 60 covers numbers 1 to 60 and leaves 40 of the 100.
    EXPECT_EQ(onProxyThread([&] { return session->getUnacknowledgedCount(); }), 40u);

    // Starts from the 40 still held and fills up to exactly the limit, which the session must
    // survive; the single send after that ends it with no_buffer_space.
    for (size_t i = 40; i < Session::MAX_UNACKNOWLEDGED; ++i)
        session->send(frame);
    EXPECT_EQ(onProxyThread([&] { return session->getUnacknowledgedCount(); }), Session::MAX_UNACKNOWLEDGED);
    EXPECT_FALSE(ended.load());
    session->send(frame);
    ASSERT_TRUE(nettest::pumpUntil([&] { return ended.load(); }));
    EXPECT_EQ(onProxyThread([&] { return endedWith; }), asio::error::make_error_code(asio::error::no_buffer_space));
}

TEST_F(SessionTest, InvalidOutgoingFramesEndTheSession)
{
    // The two sizes just outside the valid range of 1 to MAX_PAYLOAD.
    for (const size_t size : { size_t{ 0 }, relayframe::MAX_PAYLOAD + 1 }) {
        SCOPED_TRACE(size);
        auto local = std::make_shared<Session>(
            g_proxy.getContext(), 7171, nullptr, [this](const std::error_code& error) {
                endedWith = error;
                ended = true;
            },
            1);
        local->start();
        // Cleared before each send, or the flag left by the first round would satisfy the wait of
        // the second.
        ended = false;
        local->send(std::make_shared<Session::Frame>(size, 'x'));
        ASSERT_TRUE(nettest::pumpUntil([&] { return ended.load(); }));
        EXPECT_EQ(onProxyThread([&] { return endedWith; }), asio::error::make_error_code(asio::error::misc_errors::eof));
    }
    // The largest frame that fits is taken.
    ended = false;
    // Goes to the fixture's own session, which the failing sends above did not touch.
    session->send(std::make_shared<Session::Frame>(relayframe::MAX_PAYLOAD, 'x'));
    EXPECT_EQ(onProxyThread([&] { return session->getUnacknowledgedCount(); }), 1u);
    EXPECT_FALSE(ended.load());
}

TEST_F(ProxyTest, LuaNamesOfGProxy)
{
    const uint16_t port = peer().port(2);
    const std::string result = runLuaChunk("local port = " + std::to_string(port) + R"(
        local out = {}
        out[#out + 1] = g_proxy.getPing()
        g_proxy.addProxy('127.0.0.1', port, 10)
        g_proxy.addProxy('127.0.0.1', port, 99)
        g_proxy.addProxy('localhost', port, 0)
        g_proxy.addProxy('LOCALHOST', port, 0)
        local count = 0
        for key, ping in pairs(g_proxy.getProxies()) do count = count + 1 end
        out[#out + 1] = count
        out[#out + 1] = type(g_proxy.getProxiesDebugInfo()['127.0.0.1:' .. port])
        g_proxy.removeProxy('LOCALHOST', port)
        g_proxy.removeProxy('nowhere', 1)
        count = 0
        for key in pairs(g_proxy.getProxies()) do count = count + 1 end
        out[#out + 1] = count
        g_proxy.setMaxActiveProxies(0)
        g_proxy.clear()
        out[#out + 1] = next(g_proxy.getProxies()) == nil and 'empty' or 'left'
        return table.concat(out, ' ')
    )");
    // Ping 0 with nothing measured; three relays, since the repeated address counts once while
    // localhost and LOCALHOST are separate keys; a text from the debug info; two left after one
    // removal, the unknown relay being ignored; none after the clear.
    EXPECT_EQ(result, "0 3 string 2 empty");
    // Values below 1 are raised to 1, which holds for the 0 set in the script and for the -5 that
    // follows.
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    runLuaChunk("g_proxy.setMaxActiveProxies(-5)");
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 1);
    runLuaChunk("g_proxy.setMaxActiveProxies(3)");
    EXPECT_EQ(g_proxy.getMaxActiveProxies(), 3);
}

} // namespace
