// The one translation unit that sees websocketpp; it is built as C++17.
#include "framework/net/websocketclient.h"
#include "framework/net/certificates.h"

#include <condition_variable>
#include <mutex>
#include <strings.h>
#include <thread>

#include <asio/ssl/host_name_verification.hpp>
#include <openssl/x509.h>
#include <websocketpp/client.hpp>
#include <websocketpp/config/asio_client.hpp>

// What WebSocketClient needs from a connection, free of the library's config type: its constructor
// picks one of two Session instantiations and then works through these virtual calls alone. run()
// blocks for the life of the connection, so it belongs on thread.
class WebSocketClient::Impl
{
public:
    virtual ~Impl() = default;
    virtual void run() = 0;
    virtual bool send(const std::string& text) = 0;
    virtual void requestClose(uint16_t code, const std::string& reason) = 0;

    std::thread thread;
};

namespace {

using SslContextPtr = std::shared_ptr<asio::ssl::context>;

void addCertificates(asio::ssl::context& context, const std::string& pem)
{
    addPemCertificates(SSL_CTX_get_cert_store(context.native_handle()), pem);
}

// One connection over one endpoint. The library's callbacks run inside run() on the websocket's
// thread; send and requestClose may come from other threads, so m_connection and the two flags are
// shared under m_mutex. The fail and close handlers both end in finish.
template<class Config>
class Session final : public WebSocketClient::Impl
{
public:
    using Endpoint = websocketpp::client<Config>;
    using ConnectionPtr = typename Endpoint::connection_ptr;

    Session(WebSocketClient::Options options, WebSocketClient::Handler handler) :
        m_options(std::move(options)), m_handler(std::move(handler))
    {
    }

    // The websocket's own thread.
    void run() override
    {
        m_endpoint.clear_access_channels(websocketpp::log::alevel::all);
        m_endpoint.clear_error_channels(websocketpp::log::elevel::all);
        websocketpp::lib::error_code ec;
        m_endpoint.init_asio(ec);
        if (ec) {
            finish(WebSocketClient::EventType::Error, ec.message());
            return;
        }
        m_endpoint.set_open_handshake_timeout(m_options.handshakeTimeoutMs);
        m_endpoint.set_close_handshake_timeout(CLOSE_HANDSHAKE_TIMEOUT_MS);
        installTlsInit(m_endpoint);

        // Handlers go on the endpoint before get_connection, because a connection copies them when
        // it is made; set later, they would not reach this one.
        m_endpoint.set_open_handler([this](websocketpp::connection_hdl) {
            m_handler(WebSocketClient::EventType::Open, {});
            schedulePing();
        });
        m_endpoint.set_message_handler([this](websocketpp::connection_hdl, typename Endpoint::message_ptr message) {
            m_handler(WebSocketClient::EventType::Message, message->get_payload());
        });
        m_endpoint.set_fail_handler([this](websocketpp::connection_hdl hdl) {
            std::string reason;
            if (const auto con = m_endpoint.get_con_from_hdl(hdl))
                reason = con->get_ec().message();
            finish(WebSocketClient::EventType::Error, reason);
        });
        m_endpoint.set_close_handler(
            [this](websocketpp::connection_hdl) { finish(WebSocketClient::EventType::Close, {}); });

        // A connection takes the endpoint's user agent when it is made.
        for (const auto& [name, value] : m_options.headers)
            if (strcasecmp(name.c_str(), "User-Agent") == 0)
                m_endpoint.set_user_agent(value);
        // Builds the connection object without any traffic. A URL that cannot be parsed ends as an
        // Error event.
        ConnectionPtr con = m_endpoint.get_connection(m_options.url, ec);
        if (ec) {
            finish(WebSocketClient::EventType::Error, ec.message());
            return;
        }
        for (const auto& [name, value] : m_options.headers)
            if (strcasecmp(name.c_str(), "User-Agent") != 0)
                con->replace_header(name, value);
        {
            std::lock_guard lock(m_mutex);
            if (m_closeRequested) {
                finish(WebSocketClient::EventType::Close, {});
                return;
            }
            m_connection = con;
        }
        // connect only queues asynchronous work; run() carries it out and returns once none is
        // left, which is what ends the thread.
        m_endpoint.connect(con);
        m_endpoint.run();
    }

    // Any thread but the websocket's own.
    bool send(const std::string& text) override
    {
        ConnectionPtr con;
        {
            std::lock_guard lock(m_mutex);
            if (m_closeRequested || m_finished)
                return false;
            con = m_connection;
        }
        // The connection is null until run() has stored it, and text is turned away until the
        // handshake is done.
        if (!con || con->get_state() != websocketpp::session::state::open)
            return false;
        // The library returns an error code, so the negation means success: the text was queued,
        // not that the peer received it.
        return !con->send(text, websocketpp::frame::opcode::text);
    }

    // Any thread.
    void requestClose(uint16_t code, const std::string& reason) override
    {
        ConnectionPtr con;
        {
            std::lock_guard lock(m_mutex);
            // The first request decides the code and reason; later ones return here. Once the flag
            // is set, send refuses new text.
            if (m_closeRequested)
                return;
            m_closeRequested = true;
            con = m_connection;
        }
        // A stored connection also proves that init_asio has run, so the io service used below
        // exists.
        if (!con)
            return;
        // Closing runs on the websocket's thread, which owns the connection's state.
        asio::post(m_endpoint.get_io_service(), [this, con, code, reason] {
            // Being posted, this runs after the callback now executing, so it also cancels a ping
            // that the open handler arms after its Open event asked for the close.
            cancelPing();
            websocketpp::lib::error_code ec;
            // An open connection gets a closing handshake and ends in the close handler. One still
            // connecting has no session to close, so it is cut off and ends in the fail handler,
            // as an Error event.
            if (con->get_state() == websocketpp::session::state::open)
                con->close(code, reason, ec);
            else if (con->get_state() == websocketpp::session::state::connecting)
                con->terminate(websocketpp::error::make_error_code(websocketpp::error::operation_canceled));
        });
    }

private:
    static constexpr long CLOSE_HANDSHAKE_TIMEOUT_MS = 2000;

    // Overload resolution on the endpoint type picks the TLS setup at compile time; a plain
    // endpoint has no TLS init handler to set.
    void installTlsInit(websocketpp::client<websocketpp::config::asio_client>&) { }

    void installTlsInit(websocketpp::client<websocketpp::config::asio_tls_client>& endpoint)
    {
        endpoint.set_tls_init_handler([this](websocketpp::connection_hdl) -> SslContextPtr {
            // No context fails the connection with the library's reason; nothing may throw on this thread.
            try {
                auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
                context->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                    | asio::ssl::context::no_sslv3);
                // This demands a valid chain; the callback set below also demands that the
                // certificate names the URL's host, since a valid certificate for another host
                // would otherwise pass.
                context->set_verify_mode(asio::ssl::verify_peer);
                asio::error_code ec;
                if (!m_options.caBundle.empty())
                    addCertificates(*context, m_options.caBundle);
                else if (!m_options.caBundleFile.empty())
                    context->load_verify_file(m_options.caBundleFile, ec);
                // Called while the connection is made, before it knows its address: the name comes from the URL.
                const websocketpp::uri uri(m_options.url);
                context->set_verify_callback(
                    asio::ssl::host_name_verification(uri.get_valid() ? uri.get_host() : std::string()));
                return context;
            } catch (const std::exception&) {
                return nullptr;
            }
        });
    }

    // Arms a single-shot timer whose callback pings and then arms the next one, so pings repeat
    // every pingIntervalMs; 0 or less turns them off. A cancelled timer calls back with an error,
    // which breaks the chain.
    void schedulePing()
    {
        std::lock_guard lock(m_mutex);
        if (m_finished || m_options.pingIntervalMs <= 0)
            return;
        m_pingTimer = m_endpoint.set_timer(m_options.pingIntervalMs, [this](const websocketpp::lib::error_code& ec) {
            if (ec)
                return;
            ConnectionPtr con;
            {
                std::lock_guard lock(m_mutex);
                con = m_connection;
            }
            websocketpp::lib::error_code ignored;
            if (con && con->get_state() == websocketpp::session::state::open)
                con->ping("", ignored);
            schedulePing();
        });
    }

    void cancelPing()
    {
        typename Config::transport_type::transport_con_type::timer_ptr timer;
        {
            std::lock_guard lock(m_mutex);
            timer.swap(m_pingTimer);
        }
        if (timer)
            timer->cancel();
    }

    // The last event of the websocket; the pending ping would keep the thread running.
    void finish(WebSocketClient::EventType type, const std::string& text)
    {
        {
            std::lock_guard lock(m_mutex);
            // Only the first end is reported, so the user's handler gets a single Error or Close.
            if (m_finished)
                return;
            m_finished = true;
        }
        cancelPing();
        m_handler(type, text);
    }

    WebSocketClient::Options m_options;
    WebSocketClient::Handler m_handler;
    Endpoint m_endpoint;
    std::mutex m_mutex;
    ConnectionPtr m_connection;
    typename Config::transport_type::transport_con_type::timer_ptr m_pingTimer;
    bool m_closeRequested = false;
    bool m_finished = false;
};

bool isSecure(const std::string& url) { return strncasecmp(url.c_str(), "wss:", 4) == 0; }

} // namespace

WebSocketClient::WebSocketClient(Options options, Handler handler)
{
    if (isSecure(options.url))
        m_impl = std::make_shared<Session<websocketpp::config::asio_tls_client>>(std::move(options), std::move(handler));
    else
        m_impl = std::make_shared<Session<websocketpp::config::asio_client>>(std::move(options), std::move(handler));
}

WebSocketClient::~WebSocketClient()
{
    if (!m_impl->thread.joinable())
        return;
    if (m_impl->thread.get_id() == std::this_thread::get_id()) {
        // Destroyed from one of its own callbacks: the thread keeps its session alive and ends by itself.
        m_impl->requestClose(1000, "Normal closure");
        // A thread cannot join itself, and destroying a std::thread that is still joinable calls
        // std::terminate, so it is let go instead.
        m_impl->thread.detach();
        return;
    }
    m_impl->requestClose(1000, "Normal closure");
    m_impl->thread.join();
}

void WebSocketClient::start()
{
    if (m_impl->thread.joinable())
        return;
    // The lambda holds its own reference to the implementation, so run() keeps a live object even
    // after this WebSocketClient is gone.
    m_impl->thread = std::thread([impl = m_impl] { impl->run(); });
}

bool WebSocketClient::send(const std::string& text) { return m_impl->send(text); }

void WebSocketClient::stop(uint16_t code, const std::string& reason)
{
    m_impl->requestClose(code, reason);
    // Called from a callback, this skips the wait; the thread stays joinable and the destructor
    // deals with it.
    if (m_impl->thread.joinable() && m_impl->thread.get_id() != std::this_thread::get_id())
        m_impl->thread.join();
}
