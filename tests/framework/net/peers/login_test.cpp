/*
 * Exercises the login client against a local nginx and its backend, and compares what a script is
 * told, what the backend received and what was logged. Each Login test gets a fresh Lua state
 * whose EnterGame functions append to `outcomes`; login() sends one request, pumps until that
 * table has an entry and returns its values as texts. The peer and its request record outlive the
 * single test, so tests tell their requests apart by query, and a CA bundle installed by one test
 * is withdrawn in TearDown. The LoginLog tests need neither Lua nor a server: they call the
 * masking functions directly.
 */
#include <poll.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <lua.hpp>
#include <nlohmann/json.hpp>

#include "bindings/luaapi.h"
#include "framework/lua/luainterface.h"
#include "framework/net/loginhttp.h"
#include "framework/net/loginhttplog.h"
#include "framework/net/nettestsupport.h"
#include "framework/net/peers/nginxpeer.h"
#include "framework/resources/resourcemanager.h"
#include "support/luarun.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Outcome = std::vector<std::string>;

// The backend accepts this pair; the same address with the password "wrong" is answered with error
// code 3.
const std::string EMAIL = "player@example.com";
const std::string PASSWORD = "right-password";
// A script gets only this general text for a failed connection, together with "-1" because there
// is no HTTP status. Tests that care about the cause look for it in the captured log.
const std::string CONNECT_FAILED_HTTPS = "Failed to connect to server (HTTPS). Check the address and port.";
const std::string CONNECT_FAILED_HTTP = "Failed to connect to server (HTTP). Check the address and port.";
const std::string INVALID_JSON = "Invalid response received from server (expected JSON).";

std::string urlEncode(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        // The cast matters: std::isalnum is undefined for negative values, which a plain char can
        // have for bytes from 0x80 up.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.')
            out += c;
        else
            out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    }
    return out;
}

// The login client against nginx and its backend; the script module EnterGame records every
// outcome call in the Lua table `outcomes`.
class Login : public ::testing::Test
{
protected:
    // EnterGame must exist before the first login, since outcomes are delivered by calling it.
    // `run` returns an empty text on success, so the comparison with "" also prints the Lua error
    // if the setup chunk fails.
    void SetUp() override
    {
        // The first call in the process starts nginx and the backend, and throws if they can't
        // start; later tests reuse them.
        peer = &NginxPeer::get();
        g_lua.init();
        luaapi::registerLoginHttp();
        ASSERT_EQ(run(R"(
            outcomes = {}
            EnterGame = {}
            function EnterGame.loginSuccess(...) table.insert(outcomes, { "success", ... }) end
            function EnterGame.loginFailed(...) table.insert(outcomes, { "failed", ... }) end
        )"),
            "");
    }

    // Withdraws the bundle before the next test. If the search path stayed, the tests' CA would
    // still be trusted and the unknown-authority test would depend on the order of the tests.
    void TearDown() override
    {
        if (!m_bundleRoot.empty()) {
            g_resources.removeSearchPath(m_bundleRoot.string());
            std::filesystem::remove_all(m_bundleRoot);
        }
        g_lua.terminate();
    }

    // Empty when the chunk ran; the error otherwise.
    static std::string run(const std::string& code) { return runLuaChunk(code); }

    static size_t outcomeCount()
    {
        lua_State* L = g_lua.getLuaState();
        lua_getglobal(L, "outcomes");
        const size_t count = lua_objlen(L, -1);
        // Leaves the stack as it was found; this runs again and again inside the polling loop, and
        // a value left behind each time would pile up.
        lua_pop(L, 1);
        return count;
    }

    // The arguments of the first outcome call, its kind first; every value as Lua's text.
    static Outcome waitForOutcome()
    {
        // On a timeout the single text matches none of the expected outcomes, so the comparison in
        // the test fails with a readable reason instead of indexing a missing entry.
        if (!nettest::pumpUntil([] { return outcomeCount() > 0; }))
            return { "no outcome" };
        lua_State* L = g_lua.getLuaState();
        lua_getglobal(L, "outcomes");
        // Entry 1 is the oldest outcome. A test that logs in more than once therefore has to empty
        // `outcomes` before each login, or it would be handed the previous result at once.
        lua_rawgeti(L, -1, 1);
        Outcome values;
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, -1)); ++i) {
            lua_rawgeti(L, -1, i);
            size_t length = 0;
            // lua_tolstring turns a number into text in its stack slot, which is only a copy, so
            // the table keeps its number. It gives null for nil, booleans and tables, which show
            // up as "?".
            const char* text = lua_tolstring(L, -1, &length);
            values.emplace_back(text ? std::string(text, length) : "?");
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return values;
    }

    // Sends one login with the fixed request id 5, which is why expected outcomes carry "5" in
    // second place. The order of host, port and path here differs from that of httpLogin. The
    // local shared pointer keeps the client alive until the outcome is in.
    Outcome login(const std::string& host, uint16_t port, const std::string& path, bool httpOnly,
        const std::string& email = EMAIL, const std::string& password = PASSWORD, const std::string& token = "")
    {
        auto client = std::make_shared<LoginHttp>();
        client->setTimeouts(std::chrono::seconds(10), std::chrono::seconds(10));
        client->httpLogin(host, path, port, email, password, 5, httpOnly, token);
        return waitForOutcome();
    }

    // The tests' CA as "/data/certs/cacert.pem" of the virtual file system.
    void installCaBundle()
    {
        // The counter gives each installation in this process its own folder below the shared peer
        // directory. The member is set before any step that can fail, so TearDown also clears up a
        // half-made bundle.
        m_bundleRoot = peer->dir() / ("bundle-" + std::to_string(::getpid()) + "-" + std::to_string(++s_bundles));
        std::filesystem::create_directories(m_bundleRoot / "data" / "certs");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its folder joins the search path.
        std::ofstream(m_bundleRoot / "data" / "certs" / "cacert.pem") << peer->caPem();
        ASSERT_TRUE(g_resources.addSearchPath(m_bundleRoot.string()));
    }

    // What the backend saw for requests to exactly this path (query included).
    std::vector<nlohmann::json> backendSaw(const std::string& backendPath) const
    {
        // The record covers the whole process, not just this test, hence the distinct "case" value
        // in the queries. Paths are as the backend sees them: a request for
        // "/backend/login?case=token" through nginx is found as "/login?case=token".
        std::vector<nlohmann::json> seen;
        for (const auto& line : peer->backendRequests()) {
            auto request = nlohmann::json::parse(line);
            if (request["path"] == backendPath)
                seen.push_back(std::move(request));
        }
        return seen;
    }

    // Not owned: points to the one peer of the process.
    NginxPeer* peer = nullptr;
    nettest::LogCapture log;

private:
    // Empty until installCaBundle() runs; TearDown takes that as the sign that there is nothing to
    // withdraw.
    std::filesystem::path m_bundleRoot;
    // Static because each test has its own fixture object, and a plain member would start from 0
    // every time.
    static inline int s_bundles = 0;
};

// Expected session, worlds and characters, in the order loginSuccess receives them. They are
// compared as exact text, so spacing and the alphabetical order of the keys count.
const std::string SESSION_JSON = R"({"ispremium":true,"lastlogintime":0,"sessionkey":"SESSION-KEY-0123456789abcdef","status":"active"})";
const std::string WORLDS_JSON = R"([{"externaladdress":"127.0.0.1","externalport":7172,"id":0,"name":"Testworld"}])";
const std::string CHARACTERS_JSON = R"([{"level":8,"name":"Tester","worldid":0}])";

TEST_F(Login, SucceedsOverTheTransportTheScriptChose)
{
    installCaBundle();
    struct Case
    {
        std::string host;
        bool https;
        bool httpOnly;
        std::string scheme;
    };
    const Case cases[] = {
        { "127.0.0.1", true, false, "https" },
        { "https://localhost", true, false, "https" },
        { "127.0.0.1", false, true, "http" },
        { "http://127.0.0.1", false, false, "http" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + (c.httpOnly ? " http only" : ""));
        const std::string query = "?case=" + urlEncode(c.host) + (c.httpOnly ? "-plain" : "");
        run("outcomes = {}");
        EXPECT_THAT(login(c.host, c.https ? peer->httpsPort() : peer->httpPort(), "/backend/login" + query, c.httpOnly),
            ElementsAre("success", "5", SESSION_JSON, WORLDS_JSON, CHARACTERS_JSON));

        const auto seen = backendSaw("/login" + query);
        // Must be an ASSERT: going on with an empty vector would index past its end.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["scheme"], c.scheme);
        EXPECT_EQ(seen[0]["method"], "POST");
        // The token was empty, so the body has no token key at all.
        EXPECT_EQ(seen[0]["body"], R"({"email":"player@example.com","password":"right-password","stayloggedin":true,"type":"login"})");
        EXPECT_EQ(seen[0]["headers"]["User-Agent"], "Mozilla/5.0");
        EXPECT_EQ(seen[0]["headers"]["Content-Type"], "application/json");
    }
}

// Covers the script binding: create() has to return a new client each time, and the id 42 has to
// come back with the outcome. Both clients are locals of the chunk, so no script variable names
// them once it ends, yet the outcome must still arrive.
TEST_F(Login, ScriptsCreateClientsAndReceiveTheOutcome)
{
    // The chunk is a fmt format string: its one {} takes the port, and a literal Lua brace would
    // have to be doubled.
    ASSERT_EQ(run(fmt::format(R"(
        local first, second = LoginHttp.create(), LoginHttp.create()
        assert(first ~= second)
        first:httpLogin("127.0.0.1", "/backend/login?case=lua", {}, "player@example.com", "wrong", 42, true, "")
    )",
                  peer->httpPort())),
        "");
    EXPECT_THAT(waitForOutcome(), ElementsAre("failed", "42", "Account email address or password is not correct.", "3"));
}

// A given token is sent as "token" on both transports, and as "authenticatorToken" too only over
// TLS. An empty token adds neither key.
TEST_F(Login, TokensGoIntoTheBodyOnlyWhenGiven)
{
    struct Case
    {
        std::string token;
        bool tls;
        std::string body;
    };
    const Case cases[] = {
        { "", true, R"({"email":"a@b.c","password":"pw","stayloggedin":true,"type":"login"})" },
        { "", false, R"({"email":"a@b.c","password":"pw","stayloggedin":true,"type":"login"})" },
        { "123456", true,
            R"({"authenticatorToken":"123456","email":"a@b.c","password":"pw","stayloggedin":true,"token":"123456","type":"login"})" },
        { "123456", false, R"({"email":"a@b.c","password":"pw","stayloggedin":true,"token":"123456","type":"login"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginHttp::buildRequestBody("a@b.c", "pw", c.token, c.tls), c.body) << c.token << " tls " << c.tls;

    // And on the wire, over HTTPS.
    installCaBundle();
    EXPECT_THAT(login("127.0.0.1", peer->httpsPort(), "/backend/login?case=token", false, EMAIL, PASSWORD, "654321"),
        ElementsAre("success", "5", SESSION_JSON, WORLDS_JSON, CHARACTERS_JSON));
    const auto seen = backendSaw("/login?case=token");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["body"], R"({"authenticatorToken":"654321","email":"player@example.com","password":"right-password","stayloggedin":true,"token":"654321","type":"login"})");
}

// Replies of the login service (straight from the backend, so that status lines are its own)
// and what the script is told.
TEST_F(Login, RepliesBecomeOutcomes)
{
    struct Case
    {
        int status;
        std::string reason;
        std::string body;
        Outcome outcome;
    };
    // The last value is the body's errorCode if it has a usable one, otherwise the HTTP status. A
    // boolean counts as a number, so true gives "1", but the string "7" makes the whole reply
    // invalid. With a status other than 200 the message is built from the status line, so the 503
    // case reports code 12 but not its "Maintenance" text.
    const Case cases[] = {
        { 200, "OK", R"({"errorCode":0,"session":"s","playdata":{"characters":[],"worlds":[]}})",
            { "success", "5", "\"s\"", "[]", "[]" } },
        { 200, "OK", R"({"errorCode":3,"errorMessage":"Wrong password."})", { "failed", "5", "Wrong password.", "3" } },
        { 200, "OK", R"({"errorCode":7})", { "failed", "5", "Authenticator token required.", "7" } },
        { 200, "OK", R"({"errorCode":true})", { "failed", "5", "Authenticator token required.", "1" } },
        { 200, "OK", R"({"session":1,"playdata":2})", { "failed", "5", "Missing characters or worlds.", "200" } },
        { 200, "OK", R"({"session":1,"playdata":{"worlds":[]}})", { "failed", "5", "Missing characters or worlds.", "200" } },
        { 200, "OK", "[]", { "failed", "5", "Missing session or playdata.", "200" } },
        { 200, "OK", "", { "failed", "5", INVALID_JSON, "200" } },
        { 200, "OK", "<html>maintenance</html>", { "failed", "5", INVALID_JSON, "200" } },
        { 200, "OK", R"({"errorCode":"7"})", { "failed", "5", INVALID_JSON, "200" } },
        { 404, "Not Found", "no such page", { "failed", "5", "HTTP 404 - Not Found", "404" } },
        { 404, "", "no such page", { "failed", "5", "HTTP 404", "404" } },
        { 503, "Service Unavailable", R"({"errorCode":12,"errorMessage":"Maintenance"})",
            { "failed", "5", "HTTP 503 - Service Unavailable", "12" } },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        run("outcomes = {}");
        // Reason and body travel in the query, so they must be encoded or their quotes, spaces and
        // braces would break the request line. The running number gives each case its own path.
        const std::string path = fmt::format("/reply?status={}&reason={}&body={}&n={}", c.status, urlEncode(c.reason), urlEncode(c.body), ++n);
        EXPECT_EQ(login("127.0.0.1", peer->backendPort(), path, true), c.outcome);
    }
}

// The connection succeeds and only the reply is missing, so the 500 ms limit is the one that runs
// out, as "Read" in the log shows. The client is made here because login() would wait with its
// limit of 10 seconds. The script gets the same text as for a failed connect.
TEST_F(Login, AServerThatNeverAnswersTimesOut)
{
    auto client = std::make_shared<LoginHttp>();
    client->setTimeouts(std::chrono::seconds(5), std::chrono::milliseconds(500));
    client->httpLogin("127.0.0.1", "/backend/hang", peer->httpPort(), EMAIL, PASSWORD, 9, true, "");
    EXPECT_THAT(waitForOutcome(), ElementsAre("failed", "9", CONNECT_FAILED_HTTP, "-1"));
    EXPECT_TRUE(log.contains("HTTP error: Read")) << log.all();
}

// Leaves out installCaBundle() on purpose, and relies on TearDown having withdrawn the bundles of
// earlier tests.
TEST_F(Login, ACertificateOfAnUnknownAuthorityIsRefused)
{
    // No bundle in the virtual file system: the system bundle, which does not know the tests' CA.
    EXPECT_THAT(login("127.0.0.1", peer->httpsPort(), "/backend/login?case=unknown-ca", false),
        ElementsAre("failed", "5", CONNECT_FAILED_HTTPS, "-1"));
    EXPECT_TRUE(log.contains("HTTPS error: SSLServerVerification")) << log.all();
    // Verification fails during the handshake, before the request with the password is sent, so
    // the backend has no trace of it.
    EXPECT_TRUE(backendSaw("/login?case=unknown-ca").empty());
}

// Here the CA is known, which leaves the name as the only reason to refuse: the certificate is for
// other.example, the client asked for 127.0.0.1.
TEST_F(Login, ACertificateForAnotherNameIsRefused)
{
    installCaBundle();
    EXPECT_THAT(login("127.0.0.1", peer->otherNamePort(), "/backend/login?case=other-name", false),
        ElementsAre("failed", "5", CONNECT_FAILED_HTTPS, "-1"));
    EXPECT_TRUE(log.contains("HTTPS error: SSLServerVerification")) << log.all();
    EXPECT_TRUE(backendSaw("/login?case=other-name").empty());
}

// A failed TLS attempt is not followed by a plain one: that would hand the password to
// whoever made TLS fail. The peer here reads everything sent to it and closes.
TEST_F(Login, AFailedTlsAttemptIsNotRetriedInTheClear)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    // The port was left at 0, so the system chose one at bind; this reads it back for the client
    // to use.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::atomic<bool> stop{ false };
    std::atomic<int> connections{ 0 };
    // Has no lock: only the acceptor writes it, and the test reads it after join().
    std::string received;
    std::thread acceptor([&] {
        while (!stop) {
            pollfd entry{ listener, POLLIN, 0 };
            // The 20 ms limit brings the loop back to check `stop`; a blocking accept would keep
            // join() waiting forever once no more clients come.
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections;
            pollfd data{ fd, POLLIN, 0 };
            char buffer[4096];
            // Waits up to 5 seconds for the client's first bytes and keeps what one recv returns.
            // Closing without a reply is what makes the TLS handshake fail.
            if (::poll(&data, 1, 5000) > 0) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n > 0)
                    received.append(buffer, static_cast<size_t>(n));
            }
            ::close(fd);
        }
    });

    const auto outcome = login("127.0.0.1", ntohs(address.sin_port), "/backend/login", false);
    // The order matters: stop, join, then close the listener the thread polls. No ASSERT may stand
    // between the thread's start and its join, because an early return would destroy a joinable
    // thread and end the process.
    stop = true;
    acceptor.join();
    ::close(listener);

    EXPECT_THAT(outcome, ElementsAre("failed", "5", CONNECT_FAILED_HTTPS, "-1"));
    // A second connection would be a retry.
    EXPECT_EQ(connections, 1);
    EXPECT_THAT(received, Not(HasSubstr(PASSWORD)));
}

TEST_F(Login, OversizeRepliesAreCutOff)
{
    // The announced and the sent length are equal, so the reply is not a truncated one and the
    // size limit alone can be what fails it.
    const std::string path = fmt::format("/cut?length={}&send={}", 2 * LoginHttp::MAX_RESPONSE_BYTES, 2 * LoginHttp::MAX_RESPONSE_BYTES);
    EXPECT_THAT(login("127.0.0.1", peer->backendPort(), path, true), ElementsAre("failed", "5", "Response from server too large.", "-1"));
}

// Bad input fails the login before anything is sent.
TEST_F(Login, BadInputIsRefusedBeforeSending)
{
    struct Case
    {
        std::string host;
        std::string path;
        std::string password;
        std::string message;
    };
    // The line breaks in path and host would otherwise start a header line of their own in the
    // request. The byte 0xFF occurs nowhere in valid UTF-8, so that password can't be written as
    // JSON.
    const Case cases[] = {
        { "127.0.0.1", "/login?case=split HTTP/1.1\r\nX-Injected: 1\r\n", PASSWORD, "Invalid login server address or path." },
        { "127.0.0.1\r\nX-Injected: 1", "/login?case=host", PASSWORD, "Invalid login server address or path." },
        { "", "/login?case=nohost", PASSWORD, "Invalid login server address or path." },
        { "127.0.0.1", "/login?case=utf8", "pass\xff", "The login data is not valid UTF-8." },
    };
    // The record is cumulative, so the test compares its size before and after instead of
    // expecting it to be empty.
    const size_t before = peer->backendRequests().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        run("outcomes = {}");
        EXPECT_THAT(login(c.host, peer->backendPort(), c.path, true, EMAIL, c.password), ElementsAre("failed", "5", c.message, "-1"));
    }
    EXPECT_EQ(peer->backendRequests().size(), before);
}

// Header names must match as a whole: X-Auth-Token is masked, X-Auth-Token-Extra is shown. Bodies
// are written anew with sorted keys, which puts "playdata" before "sessionkey". An e-mail address
// keeps its first letter and its domain.
TEST(LoginLog, TheDumpMasksCredentialsHeadersAndAddresses)
{
    httplib::Request request;
    request.method = "POST";
    request.path = "/login";
    request.body = R"({"authenticatorToken":"123456","email":"player@example.com","password":"right-password","stayloggedin":true,"token":"123456","type":"login"})";
    request.headers = { { "Authorization", "Bearer abc" }, { "Content-Type", "application/json" }, { "X-Auth-Token-Extra", "shown" } };
    httplib::Response response;
    response.version = "HTTP/1.1";
    response.status = 200;
    response.reason = "OK";
    response.body = R"({"sessionkey":"SESSION-KEY-0123456789abcdef","playdata":{"email":"player@example.com"}})";
    response.headers = { { "Set-Cookie", "id=1" }, { "X-Auth-Token", "tok" } };

    EXPECT_THAT(LoginHttpLog::formatExchange(request, response),
        ElementsAre("======= HTTP LOG =======", "-- REQUEST --", "POST", "/login",
            R"({"authenticatorToken":"***","email":"p***@example.com","password":"***","stayloggedin":true,"token":"***","type":"login"})",
            "Authorization\t***", "Content-Type\tapplication/json", "X-Auth-Token-Extra\tshown", "-- RESPONSE --", "HTTP/1.1",
            "200", "OK", R"({"playdata":{"email":"p***@example.com"},"sessionkey":"SESS...cdef"})", "", "Set-Cookie\t***", "X-Auth-Token\t***",
            "========="));
}

TEST(LoginLog, BodiesAreMaskedByKey)
{
    struct Case
    {
        bool isRequest;
        std::string body;
        std::string shown;
    };
    // Keys match regardless of case and at any depth, and a secret that is an object or a number
    // is masked whole. A preview shows 4 + 4 bytes, so it needs a value of at least 24: 23 bytes
    // give "***". In the two-byte case the first four bytes end inside the second é, so the head
    // shrinks to three bytes; the tail shrinks likewise. Masking goes by key, so the address under
    // "list" stays as it is.
    const Case cases[] = {
        { true, R"({"Password":"a","newPassword":{"x":1},"name":"n"})", R"({"Password":"***","name":"n","newPassword":"***"})" },
        { true, R"({"sessionKey":"0123456789abcdef0123456789abcdef"})", R"({"sessionKey":"***"})" },
        // A reply's password is masked too, and so is its cookie.
        { false, R"({"password":"right-password","Cookie":"c","name":"n"})", R"({"Cookie":"***","name":"n","password":"***"})" },
        { true, R"([{"a":{"refresh_token":"r"}}])", R"([{"a":{"refresh_token":"***"}}])" },
        { false, R"([{"a":{"refresh_token":"r"}}])", R"([{"a":{"refresh_token":"***"}}])" },
        // Reply secrets: a preview only when it shows at most a third of the value.
        { false, R"({"session":"12345678"})", R"({"session":"***"})" },
        { false, R"({"session":"12345678901234567890123"})", R"({"session":"***"})" },
        { false, R"({"session":"123456789012345678901234"})", R"({"session":"1234...1234"})" },
        { false, R"({"session":42})", R"({"session":"***"})" },
        // A preview stops before a character it would split.
        { false, "{\"token\":\"a\xC3\xA9\xC3\xA9xxxxxxxxxxxxxxxxxx\xC3\xA9\xC3\xA9x\"}", "{\"token\":\"a\xC3\xA9...\xC3\xA9x\"}" },
        { false, R"({"account":{"email":"someone@example.org"},"list":["x@y.z"]})", R"({"account":{"email":"s***@example.org"},"list":["x@y.z"]})" },
        { false, "", "" },
        { true, "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoginHttpLog::redactBody(c.body, c.isRequest), c.shown) << c.body;
}

TEST(LoginLog, UnparsedBodiesAreCutSafely)
{
    const std::string long_(3000, 'b');
    // Text that isn't JSON has no keys to mask by, so a reply is shown up to 2048 bytes; the dots
    // appear only when something was cut.
    EXPECT_EQ(LoginHttpLog::redactBody(long_, false), "[unparsed-body] " + std::string(2048, 'b') + "...");
    EXPECT_EQ(LoginHttpLog::redactBody("short text", false), "[unparsed-body] short text");

    // Byte 2048 would fall inside the two-byte character at 2047.
    const std::string straddling = std::string(2047, 'a') + "\xC3\xA9" + std::string(100, 'a');
    // The cut moves back to byte 2047, dropping the whole character, so the log line stays valid
    // UTF-8.
    EXPECT_EQ(LoginHttpLog::redactBody(straddling, false), "[unparsed-body] " + std::string(2047, 'a') + "...");

    // A request body is ours and always JSON; if it ever is not, its text is not shown.
    EXPECT_EQ(LoginHttpLog::redactBody("email=a&password=secret", true), "[unparsed-body] ***");
}

} // namespace
