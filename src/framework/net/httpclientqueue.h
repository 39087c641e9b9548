#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class HttpRequest;
struct HttpResponse;

// The asynchronous HTTP client of the scripts: one queue and one worker thread that performs the
// queued requests one after another with cpp-httplib.
class HttpClientQueue
{
public:
    // Called on the worker thread once per queued request; null when no response was produced.
    using Completion = std::function<void(const std::shared_ptr<HttpResponse>& response)>;

    HttpClientQueue();
    // Interrupts the running request, answers the queued ones as cancelled and joins the worker.
    ~HttpClientQueue();
    HttpClientQueue(const HttpClientQueue&) = delete;
    HttpClientQueue& operator=(const HttpClientQueue&) = delete;

    // Any thread. False when the queue no longer takes requests.
    bool enqueue(std::shared_ptr<HttpRequest> request, Completion completion);

    // Performs one request on the calling thread, redirects and bounds included.
    static std::shared_ptr<HttpResponse> perform(HttpRequest& request);

private:
    struct Job
    {
        std::shared_ptr<HttpRequest> request;
        Completion completion;
    };

    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::shared_ptr<HttpRequest> m_running;
    bool m_stopping = false;
    std::thread m_worker;
};
