#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "framework/net/proxy.h"
#include "framework/net/relayclock.h"

// One game connection tunnelled through the relays. It numbers the outgoing game frames and
// sends each through every selected relay; it puts incoming packets back in order, drops
// copies and hands each game frame on once. Frames not yet acknowledged are kept and replayed
// to relays that join, and resent when the acknowledgement stalls. All state changes on the
// proxy thread; send and terminate may be called from any thread.
class Session : public std::enable_shared_from_this<Session>
{
public:
    using Frame = std::vector<uint8_t>;
    using FramePtr = std::shared_ptr<Frame>;
    using RecvCallback = std::function<void(const FramePtr&)>;
    using ErrorCallback = std::function<void(const std::error_code&)>;

    static constexpr int CHECK_PERIOD_MS = 500;
    static constexpr uint32_t SILENCE_TIMEOUT_MS = 30000;
    // A candidate replaces the worst selected relay only when it scores better by more than this.
    static constexpr uint32_t SWITCH_MARGIN = 20;
    // Packets are taken only this far ahead of the next one due: a relay cannot make the
    // session hold more than this many packets waiting for a gap.
    static constexpr uint32_t RECEIVE_WINDOW = 4096;
    // Sent frames kept for replay; a relay side that acknowledges nothing for this long ends the
    // session rather than growing it without end.
    static constexpr size_t MAX_UNACKNOWLEDGED = 16384;
    // With frames outstanding and no acknowledgement for this long, they are sent again.
    static constexpr int RESEND_AFTER_MS = 1000;
    // A gap that stays open this long while later packets keep arriving ends the session.
    static constexpr uint32_t GAP_TIMEOUT_MS = 30000;

    Session(asio::io_context& context, uint16_t port, RecvCallback recvCallback, ErrorCallback errorCallback, int maxProxies);

    // Any thread: the start itself runs on the proxy thread.
    void start();
    void send(const FramePtr& frame);
    void terminate(const std::error_code& error);

    // Proxy thread: one data frame a relay received for this session.
    void onPacket(uint32_t number, uint32_t acknowledgement, const FramePtr& frame);

    uint32_t getId() const { return m_id; }
    uint16_t getPort() const { return m_port; }
    int getMaxProxies() const { return m_maxProxies; }
    bool isTerminated() const { return m_terminated.load(); }
    // Proxy thread.
    size_t getHeldCount() const { return m_received.size(); }
    size_t getUnacknowledgedCount() const { return m_unacknowledged.size(); }
    size_t getSelectedCount() const { return m_proxies.size(); }
    uint32_t getNextReceive() const { return m_nextReceive; }

private:
    void check(const std::error_code& error);
    void selectProxies();
    void sendThroughSelection(const FramePtr& frame);
    void resendUnacknowledged();
    void internalSend(const FramePtr& frame);
    void internalTerminate(const std::error_code& error);

    asio::io_context& m_context;
    const uint32_t m_id;
    const uint16_t m_port;
    std::atomic<bool> m_terminated{ false };
    RecvCallback m_recvCallback;
    ErrorCallback m_errorCallback;
    std::set<ProxyPtr> m_proxies;
    const int m_maxProxies;
    std::map<uint32_t, FramePtr> m_received;
    std::map<uint32_t, FramePtr> m_unacknowledged;
    uint32_t m_nextReceive{ 1 };
    uint32_t m_nextSend{ 1 };
    RelayClock::TimePoint m_lastReceive{};
    // When the acknowledgement last moved (or the first outstanding frame went out), and
    // since when the oldest held packet waits for its gap: the two recovery clocks.
    RelayClock::TimePoint m_lastAckProgress{};
    RelayClock::TimePoint m_gapSince{};
    asio::steady_timer m_checkTimer;
};

using SessionPtr = std::shared_ptr<Session>;
using SessionWeakPtr = std::weak_ptr<Session>;
