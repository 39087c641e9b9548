#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace httplib {
class Client;
}

// What the worker of HttpClientQueue answers for one request.
struct HttpResponse
{
    int status = 0;
    std::string body;
    // 0 when the transfer itself succeeded (whatever the status); the HttpRequestError value otherwise.
    int errorCode = 0;
    std::string errorMessage;
};

// Transfer failures of our own, numbered after the client library's error codes.
enum class HttpRequestError
{
    Canceled = 7,
    TooLarge = 100,
    TransferTimeout = 101,
    BadUrl = 102,
    TooManyRedirects = 103,
};

// One request as the script client builds it on the logic thread and the queue's worker performs it.
// Only the cancel flag and the running client are shared while it runs.
class HttpRequest
{
public:
    // Bytes done and bytes expected (0 when unknown); false stops the transfer.
    using Progress = std::function<bool(uint64_t done, uint64_t expected)>;

    std::string verb = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int connectTimeoutSeconds = 2;
    // Bounds the whole transfer when timeoutOnReadWrite is on, else each read and write.
    int transferTimeoutSeconds = 1800;
    bool wholeTransferTimeout = false;
    int maxRedirects = 5;
    size_t maxResponseSize = 64 * 1024 * 1024;
    // PEM text of the trusted certificates, or else the file that holds them.
    std::string caBundle;
    std::string caBundleFile;
    Progress progress;

    HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    ~HttpRequest();

    // Any thread: stops a running transfer at once and any later one before it starts.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

    // The worker only: the client performing this request, which cancel interrupts; null once
    // it has returned, which also lets go of its socket.
    void setRunningClient(httplib::Client* client);
    // The worker only, as the client makes its socket: a cancel before the client holds the
    // socket would be lost to the client's own stop, so it reaches the socket directly.
    void watchSocket(int socket);

private:
    std::atomic<bool> m_cancelled{ false };
    std::mutex m_clientMutex;
    httplib::Client* m_runningClient = nullptr;
    // A duplicate of the running socket: its number cannot go to another socket while held. Its
    // own lock, as the client holds a lock of its own while it makes the socket and while it stops.
    std::mutex m_socketMutex;
    int m_socket = -1;
};
