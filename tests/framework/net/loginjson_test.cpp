#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "framework/net/boundedjson.h"
#include "framework/net/loginhttp.h"
#include "framework/net/loginhttplog.h"
#include "protocolfixture.h"

namespace {

const std::string INVALID_JSON = "Invalid response received from server (expected JSON).";
const std::string PLAYDATA = R"("playdata":{"characters":[],"worlds":[]})";

std::string nestedArrays(int levels, const std::string& inner = "")
{
    return std::string(static_cast<size_t>(levels), '[') + inner + std::string(static_cast<size_t>(levels), ']');
}

// A reply object (one level) whose "session" holds `levels` nested arrays.
std::string replyWithSession(int levels) { return R"({"session":)" + nestedArrays(levels) + "," + PLAYDATA + "}"; }

} // namespace

// Nesting up to the bound is read as before; one level more, or a reply built to exhaust the
// stack, is a reply that cannot be read.
TEST(LoginJson, RepliesNestedBeyondTheBoundAreRefusedAsUnreadable)
{
    constexpr int MAX = boundedjson::MAX_DEPTH;
    struct Case
    {
        std::string body;
        bool accepted;
        std::string errorText;
    };
    const Case cases[] = {
        { replyWithSession(MAX - 1), true, "" },
        { replyWithSession(MAX), false, INVALID_JSON },
        { replyWithSession(100'000), false, INVALID_JSON },
        { nestedArrays(MAX), false, "Missing session or playdata." },
        { nestedArrays(MAX + 1), false, INVALID_JSON },
        { R"({"errorCode":1,"errorMessage":"no",)" + std::string(R"("x":)") + nestedArrays(MAX) + "}", false, INVALID_JSON },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80) + " (" + std::to_string(c.body.size()) + " bytes)");
        const auto login = std::make_shared<LoginHttp>();
        EXPECT_EQ(login->parseJsonResponse(c.body), c.accepted);
        EXPECT_EQ(login->getErrorText(), c.errorText);
        if (c.accepted) {
            EXPECT_EQ(login->getSessionJson(), nestedArrays(MAX - 1));
        }
    }
}

TEST(LoginJson, TheMaskedLogWalksDeepBodiesWithoutRecursing)
{
    constexpr int MAX = boundedjson::MAX_DEPTH;
    // At the bound the body is still walked to its bottom and masked there.
    EXPECT_EQ(LoginHttpLog::redactBody(nestedArrays(MAX - 1, R"({"refresh_token":"abc"})"), false),
        nestedArrays(MAX - 1, R"({"refresh_token":"***"})"));
    // Deeper, it is not shown: as text it would carry whatever secrets it holds.
    const std::string deep = nestedArrays(MAX, R"({"session":"SESSION-KEY-0123456789abcdef"})");
    EXPECT_EQ(LoginHttpLog::redactBody(deep, false), "[unparsed-body] ***");
    EXPECT_EQ(LoginHttpLog::redactBody(nestedArrays(100'000), true), "[unparsed-body] ***");

    // A value built in memory, far deeper than any parse lets through, is masked all the way.
    constexpr int LEVELS = 100'000;
    nlohmann::json value = { { "password", "secret" }, { "keep", 1 } };
    for (int i = 0; i < LEVELS; ++i) {
        // Moved, never copied: a copy recurses once per level too.
        nlohmann::json outer = nlohmann::json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    LoginHttpLog::redactJsonBody(value, true);
    const nlohmann::json* bottom = &value;
    for (int i = 0; i < LEVELS; ++i)
        bottom = &bottom->at(0);
    EXPECT_EQ(bottom->at("password"), "***");
    EXPECT_EQ(bottom->at("keep"), 1);
}

// The whole road: a 200 KB reply of nested arrays reaches the worker thread's parse and the
// script hears of a reply it could not read.
class LoginJsonExchange : public NetFixture
{ };

TEST_F(LoginJsonExchange, AStackExhaustingReplyBecomesALoginFailure)
{
    const std::string reply = replyWithSession(100'000);
    httplib::Server server;
    server.Post("/login", [&reply](const httplib::Request&, httplib::Response& response) { response.set_content(reply, "application/json"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.listen_after_bind(); });

    runLua(R"(
        EnterGame = {}
        function EnterGame.loginSuccess(id, session) outcome = "success" end
        function EnterGame.loginFailed(id, message, code) outcome = message .. "|" .. code end
    )");
    const auto login = std::make_shared<LoginHttp>();
    login->setTimeouts(std::chrono::seconds(10), std::chrono::seconds(10));
    login->httpLogin("127.0.0.1", "/login", static_cast<uint16_t>(port), "player@example.com", "password", 1, true, "");
    const bool answered = nettest::pumpUntil([] { return globalText("outcome") != "nil"; });

    server.stop();
    serving.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(globalText("outcome"), INVALID_JSON + "|200");
}
