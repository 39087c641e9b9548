#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "framework/lua/luaobject.h"

namespace httplib {
class ClientImpl;
class SSLClient;
}

// The login screen's account client: one JSON POST to the login service, over HTTPS unless the
// script asks for plain HTTP. The exchange blocks a worker-pool thread; the outcome reaches the
// script module EnterGame (loginSuccess / loginFailed) on the logic thread.
class LoginHttp : public LuaObject
{
public:
    struct HttpResponse
    {
        bool ok{ false };
        int32_t status{ -1 };
        std::string reason;
        std::string body;
    };

    // Replies larger than this are cut off and count as no response.
    static constexpr size_t MAX_RESPONSE_BYTES = 1024 * 1024;
    static constexpr std::chrono::milliseconds DEFAULT_CONNECT_TIMEOUT = std::chrono::seconds(10);
    static constexpr std::chrono::milliseconds DEFAULT_IO_TIMEOUT = std::chrono::seconds(20);

    // Logic thread. Returns at once; a host written "http://name" asks for plain HTTP like
    // httpOnly does.
    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
        const std::string& password, int requestId, bool httpOnly, const std::string& authenticatorToken);

    // The blocking attempts; any thread, one login per object at a time.
    HttpResponse loginHttpsJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
        const std::string& password, const std::string& authenticatorToken);
    HttpResponse loginHttpJson(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
        const std::string& password, const std::string& authenticatorToken);

    // True when the reply is accepted (the three JSON texts filled), else false with errorText set.
    bool parseJsonResponse(const std::string& body);

    // Turns on certificate and host-name checking with the bundle of the virtual file system,
    // or the system bundle when it has none.
    static void findCaBundle(httplib::SSLClient& client);

    // The request body: compact JSON, members in key order. Throws on credentials that are not UTF-8.
    static std::string buildRequestBody(const std::string& email, const std::string& password,
        const std::string& authenticatorToken, bool withAuthenticatorToken);

    // Native only: how long connecting and each read or write may take.
    void setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds io);

    const std::string& getCharactersJson() const { return m_charactersJson; }
    const std::string& getWorldsJson() const { return m_worldsJson; }
    const std::string& getSessionJson() const { return m_sessionJson; }
    const std::string& getErrorText() const { return m_errorText; }

private:
    struct Job;

    void runJob(const Job& job);
    HttpResponse postJson(httplib::ClientImpl& client, bool tls, const std::string& path, const std::string& body);
    std::pair<std::string, int> failureOf(const HttpResponse& response) const;

    std::string m_charactersJson;
    std::string m_worldsJson;
    std::string m_sessionJson;
    std::string m_errorText;
    std::chrono::milliseconds m_connectTimeout{ DEFAULT_CONNECT_TIMEOUT };
    std::chrono::milliseconds m_ioTimeout{ DEFAULT_IO_TIMEOUT };
};

using LoginHttpPtr = std::shared_ptr<LoginHttp>;
