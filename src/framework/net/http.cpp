/*
 * Starts HTTP transfers and websockets for scripts and turns their outcomes into calls on the Lua
 * global g_http. A started operation gets an id and a record in m_operations; its request goes to
 * the client queue, which calls back with progress and then the completion, which drops the record
 * and posts the Lua event. Finished download bodies stay in m_downloads, where the resource
 * manager finds them through the lookup that init installs. m_mutex guards the three maps and is
 * released before a request or socket is called. init must run before an operation can start.
 */
#include "framework/net/http.h"

#include <algorithm>
#include <strings.h>
#include <utility>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/crypt.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luacalls.h"
#include "framework/net/certificates.h"
#include "framework/net/httpclientqueue.h"
#include "framework/net/httprequest.h"
#include "framework/net/websocketclient.h"
#include "framework/resources/resourcemanager.h"

Http g_http;

namespace {

constexpr const char* DEFAULT_USER_AGENT = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                                           "Chrome/120.0.0.0 Safari/537.36";

using Headers = std::vector<std::pair<std::string, std::string>>;

// Header names compare without regard to case; a later value replaces an earlier one in place.
void setHeader(Headers& headers, const std::string& name, const std::string& value)
{
    const auto it = std::find_if(headers.begin(), headers.end(),
        [&](const auto& header) { return strcasecmp(header.first.c_str(), name.c_str()) == 0; });
    if (it != headers.end())
        *it = { name, value };
    else
        headers.emplace_back(name, value);
}

// Lets "/a.png" and "a.png" name the same download. One slash is removed, so "//a" becomes "/a".
std::string stripLeadingSlash(const std::string& path) { return path.starts_with('/') ? path.substr(1) : path; }

// Returns an empty string for success, which postCompletion tests before it stores a download. A
// cancel wins even over a response that arrived complete. A 204 gives the empty string, a 404
// without a message "http_status::404".
std::string errorText(const std::shared_ptr<HttpResponse>& response, bool cancelled)
{
    if (!response)
        return "http_error::no_response";
    if (cancelled || response->errorCode == static_cast<int>(HttpRequestError::Canceled))
        return "canceled";
    if (response->errorCode != 0)
        return response->errorMessage.empty() ? fmt::format("http_error_code::{}", response->errorCode)
                                              : response->errorMessage;
    if (response->status >= 200 && response->status <= 299)
        return {};
    if (!response->errorMessage.empty())
        return fmt::format("http_status::{} {}", response->status, response->errorMessage);
    return fmt::format("http_status::{}", response->status);
}

// The progress callback's own state; only the worker touches it.
struct ProgressState
{
    // Time and byte count of the last speed sample; the next speed is measured from here.
    int64_t lastMeasure = 0;
    uint64_t lastBytes = 0;
    int64_t lastReport = 0;
    // False until the first report, which is let through without regard to the interval.
    bool reported = false;
};

} // namespace

Http::Http() :
    m_userAgent(DEFAULT_USER_AGENT)
{
}

Http::~Http() = default;

void Http::init()
{
    if (m_running.load())
        return;
    const std::string bundlePath(CA_BUNDLE_PATH);
    // A missing bundle leaves the string empty, and transfers then name the system's bundle file
    // instead.
    m_caBundle = g_resources.fileExists(bundlePath) ? g_resources.readFileContents(bundlePath) : std::string();
    if (!m_client)
        m_client = std::make_shared<HttpClientQueue>();
    g_resources.setDownloadLookup([this](const std::string& key) { return findDownload(key); });
    // Set last, so that a running client has its queue and bundle in place.
    m_running.store(true);
}

void Http::terminate()
{
    if (!m_running.exchange(false))
        return;

    // These copies keep the sockets and requests alive once the maps are cleared.
    std::vector<std::shared_ptr<WebSocketClient>> sockets;
    std::vector<std::shared_ptr<HttpRequest>> requests;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [id, socket] : m_websockets)
            sockets.push_back(socket);
        for (auto& [id, result] : m_operations) {
            // Marked here so that progress events already waiting in the dispatcher see the flag
            // and stay silent.
            result->cancelled.store(true);
            if (result->request)
                requests.push_back(result->request);
        }
        m_websockets.clear();
        m_operations.clear();
        m_downloads.clear();
    }
    // The websockets' own callbacks take the lock, so they are stopped after it is released.
    for (const auto& request : requests)
        request->cancel();
    for (const auto& socket : sockets)
        socket->stop(1000, "Normal closure");
    // Joins the worker.
    m_client.reset();
}

int Http::get(const std::string& url, int timeout) { return startOperation(Kind::Get, url, {}, {}, timeout, false); }

// An empty body is refused with -1 before an id is assigned, so no event follows. The last
// parameter is ignored.
int Http::post(const std::string& url, const std::string& data, int timeout, bool isJson, bool)
{
    if (data.empty()) {
        g_logger.error("Invalid post request for {}, empty data, use get instead", url);
        return -1;
    }
    return startOperation(Kind::Post, url, data, {}, timeout, isJson);
}

int Http::download(const std::string& url, const std::string& path, int timeout)
{
    return startOperation(Kind::Download, url, {}, path, timeout, false);
}

// Ids start at 1, apart from the -1 of a refused start. Transfers and websockets draw on the same
// counter, so cancel can look one id up in both maps.
std::shared_ptr<HttpResult> Http::newOperation(const std::string& url)
{
    auto result = std::make_shared<HttpResult>();
    result->url = url;
    result->operationId = m_nextOperationId.fetch_add(1);
    std::lock_guard lock(m_mutex);
    m_operations[result->operationId] = result;
    return result;
}

// Returns -1 with just a log line when the client is not running. Once an id exists, success or
// failure comes as an event.
int Http::startOperation(Kind kind, const std::string& url, const std::string& data, const std::string& path,
    int timeout, bool isJson)
{
    if (!m_running.load() || !m_client) {
        const char* name = kind == Kind::Get ? "get" : kind == Kind::Post ? "post"
                                                                          : "download";
        g_logger.error("Http::{} called while the client is not running ({})", name, url);
        return -1;
    }

    const auto result = newOperation(url);
    const int id = result->operationId;

    // Zero or less means the default of 2 s. With m_timeoutOnReadWrite off, a timeout of 5 gives 5
    // s to connect and 1800 s for the transfer; with it on, both are 5 s and the whole transfer
    // has to fit.
    const int seconds = timeout > 0 ? timeout : DEFAULT_TIMEOUT_SECONDS;
    auto request = std::make_shared<HttpRequest>();
    request->verb = kind == Kind::Post ? "POST" : "GET";
    request->url = url;
    request->connectTimeoutSeconds = seconds;
    request->transferTimeoutSeconds = m_timeoutOnReadWrite ? seconds : DEFAULT_TRANSFER_TIMEOUT_SECONDS;
    request->wholeTransferTimeout = m_timeoutOnReadWrite;
    request->maxRedirects = MAX_REDIRECTS;
    request->maxResponseSize = MAX_RESPONSE_SIZE;
    request->caBundle = m_caBundle;
    if (request->caBundle.empty())
        request->caBundleFile = std::string(SYSTEM_CA_BUNDLE);
    // Order decides here, since a later setHeader replaces the earlier value: a custom header can
    // override the user agent, but the headers set for a POST below override custom ones.
    setHeader(request->headers, "User-Agent", m_userAgent);
    for (const auto& [name, value] : m_customHeaders)
        setHeader(request->headers, name, value);
    if (kind == Kind::Post) {
        request->body = data;
        setHeader(request->headers, "Accept", "*/*");
        setHeader(request->headers, "Connection", "close");
        setHeader(request->headers, "Content-Type", isJson ? "application/json" : "application/x-www-form-urlencoded");
    }
    result->request = request;

    auto state = std::make_shared<ProgressState>();
    state->lastMeasure = g_clock.millis();
    // Weak: the result holds the request, which holds this callback.
    request->progress = [weakResult = std::weak_ptr<HttpResult>(result), state, kind](uint64_t done, uint64_t expected) {
        const int percent = progressPercent(done, expected);
        const HttpResultPtr result = weakResult.lock();
        // Returning false makes the queue abort the transfer.
        if (!result || result->finished.load() || result->cancelled.load())
            return false;

        const int64_t now = g_clock.millis();
        int32_t speed = result->speed.load();
        // Bytes per second since the last sample: 50,000 bytes in 100 ms give 500,000. A count
        // that went backwards, as when a redirect starts a new response, is taken as 0 bytes
        // instead of wrapping. Two calls within one millisecond keep the old speed, which avoids a
        // division by zero.
        if (kind == Kind::Download && now - state->lastMeasure > 0) {
            const int64_t bytes = static_cast<int64_t>(done - std::min(done, state->lastBytes));
            speed = static_cast<int32_t>(std::min<int64_t>(bytes * 1000 / (now - state->lastMeasure), INT32_MAX));
            result->speed.store(speed);
            state->lastMeasure = now;
            state->lastBytes = done;
        }

        // The first call and those at 100 percent get through; the others are spaced at least 100
        // ms apart, so that a fast transfer does not flood the logic thread.
        if (percent >= 100 || !state->reported || now - state->lastReport >= PROGRESS_INTERVAL_MS) {
            state->reported = true;
            state->lastReport = now;
            g_dispatcher.addEvent([result, kind, percent, speed] {
                // Checked again because the operation may have ended or been cancelled while the
                // event waited.
                if (result->finished.load() || result->cancelled.load())
                    return;
                if (kind == Kind::Download)
                    g_lua.callGlobalField("g_http", "onDownloadProgress", result->operationId, result->url, percent, speed);
                else
                    g_lua.callGlobalField("g_http", kind == Kind::Get ? "onGetProgress" : "onPostProgress",
                        result->operationId, result->url, percent);
            });
        }
        return true;
    };

    // Runs on the queue's worker, or, for a job that never started, on the thread that destroys
    // the queue. The captured result keeps the record alive after it is erased from the map.
    const bool queued = m_client->enqueue(request, [this, result, kind, path](const std::shared_ptr<HttpResponse>& response) {
        result->finished.store(true);
        if (response)
            result->response = std::move(response->body);
        result->error = errorText(response, result->cancelled.load());
        {
            std::lock_guard lock(m_mutex);
            m_operations.erase(result->operationId);
        }
        postCompletion(kind, result, path);
    });
    // The queue does not call the completion of a request it refuses, so the failure is posted
    // from here and the caller still gets an id.
    if (!queued) {
        result->finished.store(true);
        result->error = "http_error::queue";
        {
            std::lock_guard lock(m_mutex);
            m_operations.erase(id);
        }
        postCompletion(kind, result, path);
    }
    return id;
}

// Any thread: hands the finished result to the logic thread.
void Http::postCompletion(Kind kind, const HttpResultPtr& result, const std::string& path)
{
    if (kind != Kind::Download) {
        g_dispatcher.addEvent([result, kind, error = result->error, body = result->response] {
            g_lua.callGlobalField("g_http", kind == Kind::Get ? "onGet" : "onPost", result->operationId, result->url,
                error, body);
        });
        return;
    }
    // The checksum is computed before the event is queued, so that after a transfer the worker
    // bears the cost and not the logic thread.
    g_dispatcher.addEvent([this, result, path, error = result->error, checksum = Crypt::crc32(result->response, false)] {
        // A store emptied by terminate stays empty.
        if (error.empty() && m_running.load()) {
            // Stored before onDownload runs, so that the script can already use the file there.
            // The lock ends before that call, since findDownload takes it too. A second download
            // to the same path replaces the first.
            std::lock_guard lock(m_mutex);
            m_downloads[stripLeadingSlash(path)] = result;
        }
        g_lua.callGlobalField("g_http", "onDownload", result->operationId, result->url, error, path, checksum);
    });
}

// A websocket has an entry in both maps, but its record holds no request, so it is just stopped.
// The exchange makes a second cancel of the same transfer return false. Both calls wait until the
// lock is released, because a websocket's handler takes it.
bool Http::cancel(int id)
{
    std::shared_ptr<WebSocketClient> socket;
    std::shared_ptr<HttpRequest> request;
    bool found = false;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_websockets.find(id); it != m_websockets.end()) {
            socket = it->second;
            found = true;
        }
        if (const auto it = m_operations.find(id); it != m_operations.end() && !it->second->cancelled.exchange(true)) {
            request = it->second->request;
            found = true;
        }
    }
    if (socket)
        socket->stop(1000, "Normal closure");
    if (request)
        request->cancel();
    return found;
}

int Http::ws(const std::string& url, int timeout)
{
    if (!m_running.load()) {
        g_logger.error("Http::ws called while the client is not running ({})", url);
        return -1;
    }

    const auto result = newOperation(url);
    const int id = result->operationId;

    WebSocketClient::Options options;
    options.url = url;
    // Seconds become milliseconds: a timeout of 0 gives 2000.
    options.handshakeTimeoutMs = (timeout > 0 ? timeout : DEFAULT_TIMEOUT_SECONDS) * 1000;
    options.pingIntervalMs = WEBSOCKET_PING_INTERVAL_SECONDS * 1000;
    setHeader(options.headers, "User-Agent", m_userAgent);
    for (const auto& [name, value] : m_customHeaders)
        setHeader(options.headers, name, value);
    options.caBundle = m_caBundle;
    if (options.caBundle.empty())
        options.caBundleFile = std::string(SYSTEM_CA_BUNDLE);

    // Runs on the websocket's own thread.
    auto handler = [this, result](WebSocketClient::EventType type, std::string text) {
        const int32_t socketId = result->operationId;
        switch (type) {
        case WebSocketClient::EventType::Open:
            g_dispatcher.addEvent(
                [result] { g_lua.callGlobalField("g_http", "onWsOpen", result->operationId, "code::websocket_open"); });
            return;
        case WebSocketClient::EventType::Message:
            g_dispatcher.addEvent([result, payload = std::move(text)] {
                g_lua.callGlobalField("g_http", "onWsMessage", result->operationId, payload);
            });
            return;
        case WebSocketClient::EventType::Error:
        case WebSocketClient::EventType::Close: {
            const bool failed = type == WebSocketClient::EventType::Error;
            // Taking the socket out of the map makes later wsSend calls for this id return false.
            // After terminate the map is empty and the event carries a null pointer.
            std::shared_ptr<WebSocketClient> socket;
            {
                std::lock_guard lock(m_mutex);
                if (const auto it = m_websockets.find(socketId); it != m_websockets.end()) {
                    socket = std::move(it->second);
                    m_websockets.erase(it);
                }
                m_operations.erase(socketId);
                if (failed)
                    result->error = text;
            }
            std::string message = failed ? fmt::format("close_code::error {}", text) : "close_code::normal";
            // The last reference to the websocket rides in the event, so that it ends on the logic thread.
            g_dispatcher.addEvent([result, failed, message = std::move(message), socket = std::move(socket)] {
                g_lua.callGlobalField("g_http", failed ? "onWsError" : "onWsClose", result->operationId, message);
            });
            return;
        }
        }
    };

    auto socket = std::make_shared<WebSocketClient>(std::move(options), std::move(handler));
    {
        // Registered before start, because the handler runs on another thread and may at once look
        // for the socket to remove it after an early error.
        std::lock_guard lock(m_mutex);
        m_websockets[id] = socket;
    }
    socket->start();
    return id;
}

bool Http::wsSend(int id, const std::string& message)
{
    // The copy keeps the socket alive during the send, even if its handler removes it from the map
    // meanwhile.
    std::shared_ptr<WebSocketClient> socket;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_websockets.find(id); it != m_websockets.end())
            socket = it->second;
    }
    return socket && socket->send(message);
}

bool Http::wsClose(int id) { return cancel(id); }

std::shared_ptr<const std::string> Http::findDownload(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_downloads.find(stripLeadingSlash(key));
    if (it == m_downloads.end())
        return nullptr;
    // Shares ownership of the whole result while pointing at its body, so nothing is copied and
    // the text stays valid for its holder after terminate clears the store.
    return std::shared_ptr<const std::string>(it->second, &it->second->response);
}

// An unknown size, given as 0, reads as 0 percent. The fraction is cut off, so 199 of 200 bytes
// give 99, and more bytes than expected are clamped to 100.
int Http::progressPercent(uint64_t done, uint64_t expected)
{
    if (expected == 0)
        return 0;
    const double percent = static_cast<double>(done) / static_cast<double>(expected) * 100.0;
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}
