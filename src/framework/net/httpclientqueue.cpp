/*
 * Performs HTTP requests one after another on a worker thread and hands each result to the job's
 * completion. enqueue appends a job and wakes run, which takes the oldest one, lets perform carry
 * it through its redirects and then calls the completion. m_mutex guards the job list, the stop
 * flag and m_running, which the destructor needs to cancel the request in progress. Jobs still
 * waiting when the queue is destroyed complete with a Canceled failure.
 */
#include "framework/net/httpclientqueue.h"
#include "framework/net/certificates.h"

#include <chrono>
#include <cstdlib>

#include <fmt/format.h>
#include <httplib.h>
#include <openssl/x509.h>

#include "framework/net/httprequest.h"
#include "framework/net/httpurl.h"

namespace {

// Other 3xx codes, such as 304, are returned as ordinary responses.
bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// The library takes over the store.
X509_STORE* makeCertificateStore(const std::string& pem)
{
    X509_STORE* store = X509_STORE_new();
    addPemCertificates(store, pem);
    return store;
}

std::shared_ptr<HttpResponse> failure(HttpRequestError code, std::string message)
{
    auto response = std::make_shared<HttpResponse>();
    response->errorCode = static_cast<int>(code);
    response->errorMessage = std::move(message);
    return response;
}

} // namespace

// The thread starts inside the initializer, so the members that run uses have to be declared
// before m_worker.
HttpClientQueue::HttpClientQueue() :
    m_worker([this] { run(); })
{
}

// Once this returns, no completion is left to run: the running job's is called on the worker
// before the join ends, the waiting ones' on this thread. It must not run on the worker, which
// cannot join itself.
HttpClientQueue::~HttpClientQueue()
{
    std::deque<Job> pending;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        pending.swap(m_jobs);
        if (m_running)
            m_running->cancel();
    }
    m_wake.notify_all();
    m_worker.join();
    for (Job& job : pending) {
        job.request->cancel();
        job.completion(failure(HttpRequestError::Canceled, "Canceled"));
    }
}

bool HttpClientQueue::enqueue(std::shared_ptr<HttpRequest> request, Completion completion)
{
    {
        std::lock_guard lock(m_mutex);
        // On false the completion is dropped uncalled, so the caller has to report the failure.
        if (m_stopping || !request || !completion)
            return false;
        m_jobs.push_back({ std::move(request), std::move(completion) });
    }
    m_wake.notify_one();
    return true;
}

void HttpClientQueue::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            // Set under the same lock that took the job off the list, so that the destructor finds
            // it in one place or the other.
            m_running = job.request;
        }
        auto response = perform(*job.request);
        {
            std::lock_guard lock(m_mutex);
            m_running.reset();
        }
        // Called without the lock, so that a completion may enqueue another request.
        job.completion(response);
    }
}

std::shared_ptr<HttpResponse> HttpClientQueue::perform(HttpRequest& request)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once ahead of the loop, so that redirects share the time instead of each getting a new
    // allowance.
    const auto deadline = Clock::now() + std::chrono::seconds(request.transferTimeoutSeconds);
    std::string url = request.url;
    std::string verb = request.verb;
    std::string requestBody = request.body;

    for (int redirects = 0;; ++redirects) {
        if (request.isCancelled())
            return failure(HttpRequestError::Canceled, "Canceled");
        HttpUrl parsed;
        if (!parseHttpUrl(url, parsed))
            return failure(HttpRequestError::BadUrl, fmt::format("Invalid URL: {}", url));

        httplib::Client client(parsed.origin);
        if (!client.is_valid())
            return failure(HttpRequestError::BadUrl, fmt::format("Invalid URL: {}", url));
        client.set_connection_timeout(request.connectTimeoutSeconds);
        client.set_read_timeout(request.transferTimeoutSeconds);
        client.set_write_timeout(request.transferTimeoutSeconds);
        // The loop follows redirects itself, so that the cancel check, the deadline and the
        // redirect limit apply to each hop.
        client.set_follow_location(false);
        client.set_socket_options([&request](socket_t socket) { request.watchSocket(socket); });
        client.set_keep_alive(false);
        if (parsed.scheme == "https") {
            client.enable_server_certificate_verification(true);
            if (!request.caBundle.empty())
                client.set_ca_cert_store(makeCertificateStore(request.caBundle));
            else if (!request.caBundleFile.empty())
                client.set_ca_cert_path(request.caBundleFile);
        }

        httplib::Request req;
        req.method = verb;
        req.path = parsed.path;
        for (const auto& [name, value] : request.headers)
            req.set_header(name, value);
        req.body = requestBody;

        std::string body;
        bool tooLarge = false;
        bool timedOut = false;
        // Asked by the handlers below, whose false return makes the library give up the transfer.
        const auto stopHere = [&] {
            if (request.isCancelled())
                return true;
            if (request.wholeTransferTimeout && Clock::now() > deadline) {
                timedOut = true;
                return true;
            }
            return false;
        };
        req.response_handler = [&](const httplib::Response& res) {
            // A declared length beyond the bound is refused before any of the body is read.
            if (res.has_header("Content-Length")) {
                // A length that is not a number parses as 0 and passes; the receiver below still
                // counts the real bytes.
                const auto length = std::strtoull(res.get_header_value("Content-Length").c_str(), nullptr, 10);
                if (length > request.maxResponseSize) {
                    tooLarge = true;
                    return false;
                }
            }
            return !stopHere();
        };
        req.content_receiver = [&](const char* data, size_t size, uint64_t, uint64_t) {
            if (stopHere())
                return false;
            // The body never grows past the limit, so the subtraction cannot wrap. With a limit of
            // 100 and 90 bytes held, 10 more are taken and 11 are refused.
            if (size > request.maxResponseSize - body.size()) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        };
        req.progress = [&](uint64_t done, uint64_t expected) {
            if (stopHere())
                return false;
            return !request.progress || request.progress(done, expected);
        };

        httplib::Response res;
        httplib::Error error = httplib::Error::Success;
        // The client lives for one pass of the loop, so the pointer is cleared as soon as send
        // returns.
        request.setRunningClient(&client);
        client.send(req, res, error);
        request.setRunningClient(nullptr);

        // These reasons are tested before the library's error, which for a transfer stopped by a
        // handler would not tell why.
        if (request.isCancelled())
            return failure(HttpRequestError::Canceled, "Canceled");
        if (tooLarge)
            return failure(HttpRequestError::TooLarge,
                fmt::format("Response larger than {} bytes refused", request.maxResponseSize));
        // The clock is read again because a stalled transfer can run past the deadline without a
        // handler being called.
        if (timedOut || (request.wholeTransferTimeout && Clock::now() > deadline))
            return failure(HttpRequestError::TransferTimeout,
                fmt::format("Transfer not finished within {} s", request.transferTimeoutSeconds));
        if (error != httplib::Error::Success) {
            auto response = std::make_shared<HttpResponse>();
            response->errorCode = static_cast<int>(error);
            response->errorMessage = httplib::to_string(error);
            return response;
        }

        if (isRedirect(res.status) && res.has_header("Location")) {
            // With a limit of 5, five redirects are followed and the sixth fails.
            if (redirects >= request.maxRedirects)
                return failure(HttpRequestError::TooManyRedirects,
                    fmt::format("More than {} redirects", request.maxRedirects));
            url = resolveHttpLocation(parsed, res.get_header_value("Location"));
            // A 303 turns into a GET whatever the verb was, a 301 or 302 when it was a POST; 307
            // and 308 repeat the verb and body.
            if (res.status == 303 || ((res.status == 301 || res.status == 302) && verb == "POST")) {
                verb = "GET";
                requestBody.clear();
            }
            continue;
        }

        // A status such as 404 also ends here as a plain response; judging it is left to the
        // completion.
        auto response = std::make_shared<HttpResponse>();
        response->status = res.status;
        response->body = std::move(body);
        return response;
    }
}
