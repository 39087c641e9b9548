#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class HttpRequest;

// The record of one script HTTP operation or websocket, shared by the registry and by the callbacks
// still pending.
struct HttpResult
{
    std::string url;
    int32_t operationId = 0;
    std::atomic<int32_t> speed{ 0 };
    std::atomic<bool> finished{ false };
    std::atomic<bool> cancelled{ false };
    // Written once by the completion before the result is posted to the logic thread.
    std::string response;
    std::string error;
    // Null for websockets.
    std::shared_ptr<HttpRequest> request;
};

using HttpResultPtr = std::shared_ptr<HttpResult>;
