#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A client websocket running on a thread of its own. The implementation lives in one translation
// unit of its own, so that no caller sees the websocket library.
class WebSocketClient
{
public:
    enum class EventType
    {
        Open,
        Message,
        Error,
        Close,
    };

    struct Options
    {
        std::string url;
        int handshakeTimeoutMs = 2000;
        int pingIntervalMs = 10000;
        std::vector<std::pair<std::string, std::string>> headers;
        // PEM text of the trusted certificates for "wss", or else the file that holds them.
        std::string caBundle;
        std::string caBundleFile;
    };

    // Called on the websocket's own thread. text is the payload of a message or the reason of an error.
    using Handler = std::function<void(EventType type, std::string text)>;

    WebSocketClient(Options options, Handler handler);
    // Stops the connection and joins its thread.
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Connects on the websocket's own thread. Once only.
    void start();
    // Any thread but the websocket's own. False when the message cannot be queued (not open, closing).
    bool send(const std::string& text);
    // Any thread but the websocket's own: closes with the code and reason and waits for the thread.
    void stop(uint16_t code, const std::string& reason);

    // The library's session behind the interface.
    class Impl;

private:
    // Shared with the websocket's thread, which may outlive this object when it is destroyed there.
    std::shared_ptr<Impl> m_impl;
};

using WebSocketClientPtr = std::shared_ptr<WebSocketClient>;
