#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "framework/net/httpresult.h"

class HttpClientQueue;
class WebSocketClient;

// The scripts' asynchronous HTTP client and websockets (`g_http`). Script calls come on the logic
// thread; transfers run on the queue's worker and each websocket on its own thread; every result is
// handed to g_dispatcher, so that the scripts' events run on the logic thread.
class Http
{
public:
    // Responses beyond this many bytes are refused rather than held in memory.
    static constexpr size_t MAX_RESPONSE_SIZE = 64 * 1024 * 1024;
    static constexpr int MAX_REDIRECTS = 5;
    static constexpr int DEFAULT_TIMEOUT_SECONDS = 2;
    static constexpr int DEFAULT_TRANSFER_TIMEOUT_SECONDS = 1800;
    static constexpr int WEBSOCKET_PING_INTERVAL_SECONDS = 10;
    static constexpr int64_t PROGRESS_INTERVAL_MS = 100;

    Http();
    ~Http();

    void init();
    void terminate();
    bool isRunning() const { return m_running.load(); }

    void setUserAgent(const std::string& userAgent) { m_userAgent = userAgent; }
    void setEnableTimeOutOnReadWrite(bool enable) { m_timeoutOnReadWrite = enable; }
    void addCustomHeader(const std::string& name, const std::string& value) { m_customHeaders[name] = value; }

    int get(const std::string& url, int timeout);
    int post(const std::string& url, const std::string& data, int timeout, bool isJson, bool flag);
    int download(const std::string& url, const std::string& path, int timeout);
    // False when no operation or websocket of that id was left to cancel.
    bool cancel(int id);

    int ws(const std::string& url, int timeout);
    // False when no open websocket of that id took the message.
    bool wsSend(int id, const std::string& message);
    bool wsClose(int id);

    // The body of a finished download by its store key (with or without one leading "/").
    std::shared_ptr<const std::string> findDownload(const std::string& key) const;

    // Any thread: the percentage of a transfer, 0 to 100.
    static int progressPercent(uint64_t done, uint64_t expected);

private:
    enum class Kind
    {
        Get,
        Post,
        Download,
    };

    // A new operation id with its result record, registered as running.
    std::shared_ptr<HttpResult> newOperation(const std::string& url);
    int startOperation(Kind kind, const std::string& url, const std::string& data, const std::string& path,
        int timeout, bool isJson);
    void postCompletion(Kind kind, const HttpResultPtr& result, const std::string& path);

    std::atomic<bool> m_running{ false };
    bool m_timeoutOnReadWrite = false;
    std::atomic<int32_t> m_nextOperationId{ 1 };
    std::unordered_map<int, HttpResultPtr> m_operations;
    std::unordered_map<int, std::shared_ptr<WebSocketClient>> m_websockets;
    std::unordered_map<std::string, HttpResultPtr> m_downloads;
    std::string m_userAgent;
    std::unordered_map<std::string, std::string> m_customHeaders;
    mutable std::mutex m_mutex;

    std::shared_ptr<HttpClientQueue> m_client;
    // Read once at init on the logic thread, handed to every TLS transfer.
    std::string m_caBundle;
};

extern Http g_http;
