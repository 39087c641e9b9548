/*
 * Posts a login as JSON from a worker-pool thread and reports the outcome to the script's
 * `EnterGame` table through the dispatcher. `httpLogin` packs its arguments into a job, and
 * `runJob` sends it over HTTPS or plain HTTP; both ways meet in `postJson`. A reply with status
 * 200 goes through `parseJsonResponse`, which keeps the session, worlds and characters as JSON
 * text for the success call. Otherwise `failureOf` builds the message and code. `m_errorText`
 * carries the reason from the step that failed to `failureOf`, so it is cleared before each job is
 * posted.
 */
#include "framework/net/loginhttp.h"
#include "framework/net/certificates.h"

#include <cmath>
#include <limits>

#include <asio/post.hpp>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <openssl/x509.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/workerpool.h"
#include "framework/lua/luainterface.h"
#include "framework/net/boundedjson.h"
#include "framework/net/loginhttplog.h"
#include "framework/resources/resourcemanager.h"

namespace {

constexpr std::string_view INVALID_JSON = "Invalid response received from server (expected JSON).";
constexpr std::string_view NOT_UTF8 = "The login data is not valid UTF-8.";
constexpr std::string_view UNSAFE_ADDRESS = "Invalid login server address or path.";
constexpr std::string_view TOO_LARGE = "Response from server too large.";

// An "errorCode" as an integer: booleans count as 0 or 1, numbers saturate. Anything else is a
// type failure of the reply.
int64_t readErrorCode(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Tested before the signed case, because the library's `is_number_integer` is also true for
    // unsigned values, and a large one would turn negative there. 18446744073709551615 becomes
    // 9223372036854775807.
    if (value.is_number_unsigned())
        return static_cast<int64_t>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int64_t>::max()));
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isnan(number))
            return 0;
        // The bounds lie just inside the 64-bit range, as casting a double outside it is
        // undefined. 1e300 becomes 9200000000000000000, and 2.7 is cut to 2.
        return static_cast<int64_t>(std::clamp(number, -9.2e18, 9.2e18));
    }
    // Both callers catch this: `parseJsonResponse` then reports invalid JSON, and `failureOf`
    // keeps the HTTP status as its code.
    throw std::invalid_argument("errorCode is not a number");
}

// The script receives the code as an int; 5000000000 becomes 2147483647 rather than wrapping to an
// unrelated code.
int32_t saturate32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Host and path go into the request line and the Host header as they are: control characters
// or spaces there would let the text add headers or requests of its own.
bool isSafeRequestText(std::string_view text)
{
    // Compared as unsigned, since a UTF-8 byte such as 0xC3 is negative in a signed char and would
    // count as a control character. Empty text passes, which is why `runJob` tests for an empty
    // host itself.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
}

} // namespace

// Owns copies of the arguments, because the references given to `httpLogin` may be gone when the
// worker gets to them.
struct LoginHttp::Job
{
    std::string host;
    std::string path;
    uint16_t port;
    std::string email;
    std::string password;
    std::string authenticatorToken;
    int requestId;
    bool httpOnly;
};

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
    const std::string& password, int requestId, bool httpOnly, const std::string& authenticatorToken)
{
    m_errorText.clear();

    Job job{ host, path, port, email, password, authenticatorToken, requestId, httpOnly };
    constexpr std::string_view plainScheme = "http://";
    constexpr std::string_view tlsScheme = "https://";
    if (job.host.starts_with(plainScheme)) {
        job.host.erase(0, plainScheme.size());
        job.httpOnly = true;
    } else if (job.host.starts_with(tlsScheme)) {
        job.host.erase(0, tlsScheme.size());
    }

    // The job keeps the object alive until its outcome call has run.
    auto self = std::static_pointer_cast<LoginHttp>(shared_from_this());
    asio::post(g_workerPool, [self, job = std::move(job)] { self->runJob(job); });
}

// Worker-pool thread.
void LoginHttp::runJob(const Job& job)
{
    // Stays as constructed when the address is refused, and `failureOf` then relies on `ok` being
    // false to answer with `UNSAFE_ADDRESS` and code -1.
    HttpResponse response;
    if (!isSafeRequestText(job.host) || !isSafeRequestText(job.path) || job.host.empty())
        m_errorText = UNSAFE_ADDRESS;
    else if (job.httpOnly)
        response = loginHttpJson(job.host, job.path, job.port, job.email, job.password, job.authenticatorToken);
    else
        // No retry over plain HTTP: it would send the password in the clear to whoever made the
        // TLS attempt fail.
        response = loginHttpsJson(job.host, job.path, job.port, job.email, job.password, job.authenticatorToken);

    auto self = std::static_pointer_cast<LoginHttp>(shared_from_this());
    const int requestId = job.requestId;
    // The order of the tests matters: the body is parsed only for a reply with status 200, and a
    // successful parse has filled the three JSON members before the event that reads them is
    // queued.
    if (response.ok && response.status == 200 && parseJsonResponse(response.body)) {
        g_dispatcher.addEvent([self, requestId] {
            g_lua.callGlobalField("EnterGame", "loginSuccess", requestId, self->m_sessionJson, self->m_worldsJson, self->m_charactersJson);
        });
        return;
    }

    // Must follow `parseJsonResponse`, whose error text it picks up.
    auto [message, code] = failureOf(response);
    g_dispatcher.addEvent([self, requestId, message = std::move(message), code = code] {
        g_lua.callGlobalField("EnterGame", "loginFailed", requestId, message, code);
    });
}

// Code -1 means that no usable HTTP reply arrived. Otherwise the code is the HTTP status unless
// the reply has its own `errorCode`: status 200 with errorCode 3 and errorMessage "Wrong password"
// gives "Wrong password" and 3.
std::pair<std::string, int> LoginHttp::failureOf(const HttpResponse& response) const
{
    if (!response.ok)
        return { m_errorText.empty() ? std::string("Failed to connect to login server.") : m_errorText, -1 };

    int code = response.status;
    std::string message = m_errorText;
    try {
        const auto reply = boundedjson::parse(response.body);
        // A text set earlier by `postJson` or `parseJsonResponse` wins over the one in the reply.
        // A 401 whose body holds errorCode 3 therefore keeps its "HTTP 401" text but reports code
        // 3.
        if (message.empty() && reply.is_object() && reply.contains("errorMessage"))
            message = reply.at("errorMessage").get<std::string>();
        if (reply.is_object() && reply.contains("errorCode"))
            code = saturate32(readErrorCode(reply.at("errorCode")));
    } catch (const std::exception&) {
        // Not JSON, or not the expected types: the status and texts stand.
    }
    if (message.empty()) {
        if (code == 200)
            message = INVALID_JSON;
        else
            message = fmt::format("HTTP {} - {}", code, response.reason.empty() ? "Unknown status" : response.reason);
    }
    return { message, code };
}

LoginHttp::HttpResponse LoginHttp::loginHttpsJson(const std::string& host, const std::string& path, uint16_t port,
    const std::string& email, const std::string& password,
    const std::string& authenticatorToken)
{
    std::string body;
    try {
        // Serializing throws when a string is not valid UTF-8. Building the body before the client
        // exists means that such data fails without a connection being opened.
        body = buildRequestBody(email, password, authenticatorToken, true);
    } catch (const nlohmann::json::exception&) {
        m_errorText = NOT_UTF8;
        return {};
    }
    httplib::SSLClient client(host, port);
    client.set_logger(&LoginHttpLog::logHttpExchange);
    // Has to come before `postJson`, which performs the handshake against these certificates.
    findCaBundle(client);
    return postJson(client, true, path, body);
}

LoginHttp::HttpResponse LoginHttp::loginHttpJson(const std::string& host, const std::string& path, uint16_t port,
    const std::string& email, const std::string& password,
    const std::string& authenticatorToken)
{
    std::string body;
    try {
        body = buildRequestBody(email, password, authenticatorToken, false);
    } catch (const nlohmann::json::exception&) {
        m_errorText = NOT_UTF8;
        return {};
    }
    httplib::ClientImpl client(host, port);
    client.set_logger(&LoginHttpLog::logHttpExchange);
    return postJson(client, false, path, body);
}

// Serves both transports, as the TLS client derives from `ClientImpl`; `tls` only picks the name
// used in logs and error texts.
LoginHttp::HttpResponse LoginHttp::postJson(httplib::ClientImpl& client, bool tls, const std::string& path, const std::string& body)
{
    const std::string_view transport = tls ? "HTTPS" : "HTTP";
    client.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(m_connectTimeout));
    client.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(m_ioTimeout));
    client.set_write_timeout(std::chrono::duration_cast<std::chrono::microseconds>(m_ioTimeout));
    // A redirect would carry the credentials to a place the script did not name.
    client.set_follow_location(false);

    httplib::Request request;
    request.method = "POST";
    request.path = path;
    request.headers = { { "User-Agent", "Mozilla/5.0" }, { "Content-Type", "application/json" } };
    request.body = body;

    httplib::Response response;
    bool tooLarge = false;
    // Collects the body itself so that its size is checked before each piece is added. Were the
    // limit 1000 with 900 bytes held, a piece of 100 would be taken and one of 101 refused.
    // Returning false makes `send` fail, and `tooLarge` tells that failure from a connection
    // error.
    request.content_receiver = [&response, &tooLarge](const char* data, size_t length, uint64_t, uint64_t) {
        if (response.body.size() + length > MAX_RESPONSE_BYTES) {
            tooLarge = true;
            return false;
        }
        response.body.append(data, length);
        return true;
    };

    auto error = httplib::Error::Success;
    if (!client.send(request, response, error)) {
        if (tooLarge) {
            m_errorText = TOO_LARGE;
            g_logger.warning("{} error: response larger than {} bytes", transport, MAX_RESPONSE_BYTES);
        } else {
            m_errorText = fmt::format("Failed to connect to server ({}). Check the address and port.", transport);
            g_logger.warning("{} error: {}", transport, httplib::to_string(error));
        }
        return {};
    }

    if (response.status == 200) {
        g_logger.debug("{} status: HTTP {}", transport, response.status);
    } else {
        // A status other than 200 still counts as a reply: the text, such as "HTTP 503 - Service
        // Unavailable", is kept for `failureOf`, and `runJob` rejects the status.
        m_errorText = fmt::format("HTTP {}", response.status);
        if (!response.reason.empty())
            m_errorText += " - " + response.reason;
        g_logger.warning("{} request returned HTTP {} {}", transport, response.status, response.reason);
    }
    // The leading true says that an HTTP reply arrived, not that the login succeeded.
    return { true, response.status, response.reason, std::move(response.body) };
}

bool LoginHttp::parseJsonResponse(const std::string& body)
{
    try {
        const auto reply = boundedjson::parse(body);
        if (reply.is_object() && reply.contains("errorCode")) {
            const int64_t code = readErrorCode(reply.at("errorCode"));
            // A missing or zero `errorCode` lets the reply go on to the session check; any other
            // value rejects it even when session data is present.
            if (code != 0) {
                m_errorText = reply.contains("errorMessage") ? reply.at("errorMessage").get<std::string>() : "Authenticator token required.";
                g_logger.debug("Error code: {}, message: {}", code, m_errorText);
                return false;
            }
        }
        if (reply.is_object() && reply.contains("session") && reply.contains("playdata")) {
            const auto& playdata = reply.at("playdata");
            if (playdata.is_object() && playdata.contains("characters") && playdata.contains("worlds")) {
                // The members are written only after every required key has been found, and are
                // stored as text so that the event can hand them to the script.
                m_sessionJson = reply.at("session").dump();
                m_charactersJson = playdata.at("characters").dump();
                m_worldsJson = playdata.at("worlds").dump();
                return true;
            }
            m_errorText = "Missing characters or worlds.";
            return false;
        }
        m_errorText = "Missing session or playdata.";
        return false;
    } catch (const std::exception&) {
        g_logger.warning("Failed to parse json response");
        m_errorText = INVALID_JSON;
        return false;
    }
}

void LoginHttp::findCaBundle(httplib::SSLClient& client)
{
    client.enable_server_certificate_verification(true);
    const std::string bundlePath(CA_BUNDLE_PATH);
    // A bundle among the resources replaces the system one entirely. If it cannot be read, the
    // system bundle is not tried instead.
    if (!g_resources.fileExists(bundlePath)) {
        client.set_ca_cert_path(std::string(SYSTEM_CA_BUNDLE));
        return;
    }

    // An empty store makes the handshake fail, as an unusable bundle must.
    X509_STORE* store = X509_STORE_new();
    try {
        addPemCertificates(store, g_resources.readFileContents(bundlePath));
    } catch (const std::exception& e) {
        g_logger.warning("Unable to read the CA bundle '{}': {}", bundlePath, e.what());
    }
    client.set_ca_cert_store(store); // the client owns it from here
}

// The token is left out when empty. Otherwise it is sent as "token", and over HTTPS as
// "authenticatorToken" too.
std::string LoginHttp::buildRequestBody(const std::string& email, const std::string& password, const std::string& authenticatorToken,
    bool withAuthenticatorToken)
{
    nlohmann::json body = { { "email", email }, { "password", password }, { "stayloggedin", true }, { "type", "login" } };
    if (!authenticatorToken.empty()) {
        body["token"] = authenticatorToken;
        if (withAuthenticatorToken)
            body["authenticatorToken"] = authenticatorToken;
    }
    return body.dump();
}

// Call before `httpLogin`: `postJson` reads both values on the worker thread when it sets up the
// client. `io` applies to reads and to writes.
void LoginHttp::setTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds io)
{
    m_connectTimeout = connect;
    m_ioTimeout = io;
}
