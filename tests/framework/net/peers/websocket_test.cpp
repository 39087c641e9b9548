/*
 * Drives the websocket functions of g_http through Lua snippets against real peers on loopback. A
 * shared child process answers messages, and a listener that never replies stands in for a stalled
 * server. A test calls open() for an operation id, then follows that id through the recorded
 * onWsOpen, onWsMessage, onWsClose and onWsError events. Waiting for onWsOpen comes before
 * sending, because a send on an id that is not open returns false.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/resources/resourcemanager.h"
#include "httpfixture.h"
#include "nginxpeer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// data/wsecho.py on loopback, started on first use and stopped at exit; its TLS port uses the
// nginx peer's certificate, made by the tests' own CA.
class WsEchoPeer
{
public:
    static WsEchoPeer& get()
    {
        // The child process starts in the constructor on the first call and is shared by later
        // calls. If the constructor throws, the static stays unset and the next call tries again.
        static WsEchoPeer peer;
        return peer;
    }

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(m_port) + "/"; }
    // The host is a parameter because the client checks it against the certificate, while the port
    // stays that of the one TLS listener.
    std::string secureUrl(const std::string& host) const { return "wss://" + host + ":" + std::to_string(m_tlsPort) + "/"; }

    ~WsEchoPeer()
    {
        // kill() with -1 would signal every process it may reach, so only a real child's pid goes
        // through. waitpid() then blocks until the child is gone, before its directory is removed.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        // The overload with an error code reports file errors there instead of throwing out of a
        // destructor, which would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

private:
    WsEchoPeer()
    {
        // A writable array, because mkdtemp() replaces the X characters in place with the name it
        // made.
        char pattern[] = "/tmp/vemrix-wsecho-XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("wsecho peer: no temp dir");
        m_dir = pattern;
        const std::string portFile = (m_dir / "port").string();
        const std::string log = (m_dir / "wsecho.log").string();
        const std::string script = std::string(VEMRIX_TEST_DATA_DIR) + "/wsecho.py";
        // Both paths are fetched before the fork, so whatever NginxPeer::get() does happens in the
        // test process and not in the child.
        const std::string certificate = (NginxPeer::get().dir() / "server.pem").string();
        const std::string key = (NginxPeer::get().dir() / "server.key").string();
        // Taken before the fork, for the child to compare with its own getppid().
        const pid_t parent = ::getpid();
        m_pid = ::fork();
        if (m_pid < 0)
            throw std::runtime_error("wsecho peer: fork failed");
        if (m_pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // The death signal only covers a parent that dies after prctl(). If it died between
            // fork() and that call, the child already has another parent and leaves by itself.
            if (::getppid() != parent)
                ::_exit(127);
            // The script's error output goes to the log file, whose text ends up in the exception
            // below when the start fails.
            if (FILE* out = std::freopen(log.c_str(), "a", stderr))
                (void)out;
            // execlp() takes a name with a slash as a path and looks up a plain name in PATH. It
            // returns only on failure, and then _exit() leaves without running the test program's
            // exit handlers.
            const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
            ::execlp(python, python, script.c_str(), portFile.c_str(), certificate.c_str(), key.c_str(),
                static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The port file appearing is the sign that the peer is ready. waitpid() with WNOHANG gives
        // 0 while the child runs, so a script that exits early ends the wait at once instead of
        // after 30 seconds.
        while (!std::filesystem::exists(portFile)) {
            if (std::chrono::steady_clock::now() > deadline || ::waitpid(m_pid, nullptr, WNOHANG) != 0) {
                std::ifstream in(log);
                throw std::runtime_error("wsecho peer did not start: "
                    + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The order matters: the file holds the plain port first and the TLS port second.
        std::ifstream in(portFile);
        in >> m_port >> m_tlsPort;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_tlsPort = 0;
};

// A loopback port that completes TCP connections (the kernel's backlog) and never answers.
class SilentListener
{
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The braces leave sin_port at 0, so bind() picks a free port and getsockname() writes the
        // chosen one back into this variable.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("silent listener: no socket");
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class WebSocketTest : public HttpFixture
{
protected:
    static int open(const std::string& url, int timeout = 0)
    {
        return runInt("return g_http.ws('" + url + "', " + std::to_string(timeout) + ")");
    }
    // The text is pasted between single quotes without escaping, so Lua interprets backslashes in
    // it and a single quote would end the string.
    static std::string send(int id, const std::string& text)
    {
        return run("return g_http.wsSend(" + std::to_string(id) + ", '" + text + "')");
    }
    // The payloads of the operation's messages so far.
    static std::vector<std::string> messages(int id)
    {
        std::vector<std::string> result;
        // event[0] is the callback's name and event[2] the payload, which is read only after the
        // name has matched.
        for (const auto& event : eventsOf(id))
            if (event[0] == "onWsMessage")
                result.push_back(event[2]);
        return result;
    }
    static void waitForMessages(int id, size_t count)
    {
        // The loop also ends at the hang guard, and the assertion then reports the shortfall.
        // Being fatal, it leaves only this helper, and the calling test goes on.
        const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
        while (messages(id).size() < count && std::chrono::steady_clock::now() < deadline)
            pumpFor(std::chrono::milliseconds(5));
        ASSERT_EQ(messages(id).size(), count);
    }
};

TEST_F(WebSocketTest, EchoesTextAndBinaryWithTheHandshakeHeaders)
{
    // Agent and header are set before opening, since the handshake carries them. The "agent?" and
    // "header?" messages make the peer send back what it received.
    run("g_http.setUserAgent('VemrixTest/ws')");
    run("g_http.addCustomHeader('X-World', 'Testworld')");
    const int id = open(WsEchoPeer::get().url());
    EXPECT_THAT(waitFor("onWsOpen", id), ElementsAre(std::to_string(id), "code::websocket_open"));

    EXPECT_EQ(send(id, "hello"), "true");
    EXPECT_EQ(send(id, "binary raw\\0bytes"), "true");
    EXPECT_EQ(send(id, "agent?"), "true");
    EXPECT_EQ(send(id, "header? X-World"), "true");
    waitForMessages(id, 4);
    // Lua turns the escape into a real zero byte, so the reply has 3 + 1 + 5 = 9 bytes. Without
    // the explicit length the std::string would stop after "raw".
    EXPECT_THAT(messages(id), ElementsAre("hello", std::string("raw\0bytes", 9), "VemrixTest/ws", "Testworld"));

    // Closed from this side: the close event follows, and the id is gone.
    EXPECT_EQ(run("return g_http.wsClose(" + std::to_string(id) + ")"), "true");
    EXPECT_THAT(waitFor("onWsClose", id), ElementsAre(std::to_string(id), "close_code::normal"));
    EXPECT_EQ(send(id, "late"), "false");
    EXPECT_EQ(run("return g_http.wsClose(" + std::to_string(id) + ")"), "false");
}

TEST_F(WebSocketTest, APeerThatClosesInAnyWayGivesTheNormalClose)
{
    for (const std::string command : { "close 1000 done", "close 4001 custom reason", "close 1011", "drop" }) {
        SCOPED_TRACE(command);
        const int id = open(WsEchoPeer::get().url());
        waitFor("onWsOpen", id);
        EXPECT_EQ(send(id, command), "true");
        EXPECT_THAT(waitFor("onWsClose", id), ElementsAre(std::to_string(id), "close_code::normal"));
        EXPECT_EQ(send(id, "after"), "false");
        // onWsClose has already arrived, so an error reported ahead of it would be in this list.
        for (const auto& event : eventsOf(id))
            EXPECT_NE(event[0], "onWsError");
    }
}

TEST_F(WebSocketTest, AHandshakeWithoutAnswerFailsAfterTheTimeOut)
{
    SilentListener silent;
    const std::string url = "ws://127.0.0.1:" + std::to_string(silent.port()) + "/";
    // The plain request goes first and the websocket directly after it: another operation in
    // between would shift the id compared below.
    const int httpId = runInt("return g_http.get('http://127.0.0.1:" + std::to_string(silent.port()) + "/', 1)");
    const int id = open(url, 1);
    EXPECT_EQ(id, httpId + 1) << "websockets and requests count on one counter";
    // Nothing is open yet, so nothing can be sent.
    EXPECT_EQ(send(id, "early"), "false");

    const auto failed = waitFor("onWsError", id);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_THAT(failed[1], StartsWith("close_code::error "));
    EXPECT_GT(failed[1].size(), std::string("close_code::error ").size()) << "the library's reason";
    EXPECT_EQ(send(id, "late"), "false");
    EXPECT_EQ(run("return g_http.cancel(" + std::to_string(id) + ")"), "false") << "gone from the registry";
    // The request is brought to its end while the listener still exists, as `silent` closes its
    // port when the test returns.
    run("g_http.cancel(" + std::to_string(httpId) + ")");
    waitFor("onGet", httpId);
}

TEST_F(WebSocketTest, BadUrlsAndRefusedConnectionsFail)
{
    int port = 0;
    {
        // Only the port number outlives this scope. The listener is closed by then, so connecting
        // to that number is refused.
        SilentListener closed;
        port = closed.port();
    }
    for (const std::string& url : { std::string("not a url"), "ws://127.0.0.1:" + std::to_string(port) + "/" }) {
        SCOPED_TRACE(url);
        const int id = open(url);
        // Even a text that is no url gets a valid id, and its failure arrives as an event like the
        // others.
        ASSERT_GT(id, 0);
        EXPECT_THAT(waitFor("onWsError", id), ElementsAre(std::to_string(id), StartsWith("close_code::error ")));
    }
}

// "wss" checks the server's certificate and name against the bundle of the virtual file system.
TEST_F(WebSocketTest, SecureWebsocketsCheckTheServer)
{
    // Runs before the test CA is trusted: the same url that must fail here opens further down.
    const int untrusted = open(WsEchoPeer::get().secureUrl("127.0.0.1"));
    EXPECT_THAT(waitFor("onWsError", untrusted), ElementsAre(std::to_string(untrusted), StartsWith("close_code::error ")));

    ASSERT_NO_FATAL_FAILURE(restartTrustingTheTestCa(NginxPeer::get().dir() / "wsbundle"));

    for (const char* host : { "127.0.0.1", "localhost" }) {
        SCOPED_TRACE(host);
        const int id = open(WsEchoPeer::get().secureUrl(host));
        waitFor("onWsOpen", id);
        EXPECT_EQ(send(id, "over tls"), "true");
        waitForMessages(id, 1);
        EXPECT_THAT(messages(id), ElementsAre("over tls"));
        run("g_http.wsClose(" + std::to_string(id) + ")");
        waitFor("onWsClose", id);
    }
}

TEST_F(WebSocketTest, TerminateClosesOpenWebsockets)
{
    const int id = open(WsEchoPeer::get().url());
    waitFor("onWsOpen", id);
    // Called directly, without a wsClose from Lua, and the script must still be told of the close.
    g_http.terminate();
    EXPECT_THAT(waitFor("onWsClose", id), ElementsAre(std::to_string(id), "close_code::normal"));
    EXPECT_EQ(send(id, "after"), "false");
}

} // namespace
