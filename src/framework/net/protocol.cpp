/*
 * Links a script's protocol to one of three sources: a direct connection, a relay session or a
 * recording. Connection errors, relay frames and recorded messages pass through deliver(), which
 * runs them at once while the receive budget allows and otherwise queues them in order. What comes
 * from a relay or a player is first posted to the network context, and m_disconnected discards
 * what arrives late. The script hears of it all through onConnect, onRecv and onError.
 */
#include "framework/net/protocol.h"

#include <array>
#include <random>

#include <asio/post.hpp>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luacalls.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/messagelayout.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetplayer.h"
#include "framework/net/proxymanager.h"
#include "framework/net/receivebudget.h"

namespace {
constexpr int FIRST_PLAYBACK_TICK_DELAY = 50;
constexpr std::array<RepeatKind, 1> FRAME_FAULTS = { { { Fw::LogError, "{} more frames that could not be inflated were dropped" } } };
}

Protocol::Protocol() :
    m_inputMessage(std::make_shared<InputMessage>()), m_frameFaults(FRAME_FAULTS) { }

Protocol::~Protocol() { disconnect(); }

void Protocol::connect(std::string_view host, uint16_t port)
{
    // Cleared before either route starts, because the relay route calls onConnect() before this
    // method returns. Deliveries still waiting belong to the earlier connection and are dropped
    // with it.
    m_disconnected = false;
    dropWaiting();
    // A replaced connection or session that stayed open would go on delivering into this
    // protocol.
    if (m_connection)
        m_connection->close();
    if (m_relaySessionId != 0)
        g_proxy.endSession(m_relaySessionId);

    if (host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && g_proxy.getProxyListSize() > 0)) {
        m_connection.reset();
        connectThroughRelays(port);
        return;
    }

    // A direct connection leaves the relay route: send and receive must not look for a
    // session that has ended.
    m_relaySessionId = 0;
    m_connection = std::make_shared<Connection>();

    // The protocol owns the connection, so a strong pointer in its callbacks would keep both alive
    // for ever.
    const std::weak_ptr<Protocol> weakSelf = asProtocol();
    // Behind the frames that wait: what the server sent before it failed still arrives.
    m_connection->setErrorCallback([weakSelf](const std::error_code& error) {
        // The delivery may hold a raw pointer: it either runs now, while self is held, or waits in
        // this protocol's own queue. A strong pointer there would make the protocol own itself.
        if (const auto self = weakSelf.lock())
            self->deliver([protocol = self.get(), error] { protocol->onError(error); });
    });
    m_connection->connect(host, port, [weakSelf] {
        const auto self = weakSelf.lock();
        // A connection that completes after disconnect() is not announced.
        if (self && !self->m_disconnected)
            self->onConnect();
    });
}

void Protocol::connectThroughRelays(uint16_t port)
{
    // The session ends, and lets go of its callbacks, on the proxy thread; the protocol they
    // hold must still be released on this one.
    const auto holder = std::shared_ptr<const ProtocolPtr>(new ProtocolPtr(asProtocol()), [](const ProtocolPtr* held) {
        asio::post(Connection::getService(), [owned = std::unique_ptr<const ProtocolPtr>(held)] {});
    });
    // Known once the session exists; read on this thread only.
    const auto sessionId = std::make_shared<uint32_t>(0);
    // Both run on the proxy thread: they only queue onto the logic thread's network context,
    // where what a session replaced by a later connect still delivers is dropped.
    auto onFrame = [holder, sessionId](const Session::FramePtr& frame) {
        asio::post(Connection::getService(), [self = *holder, sessionId, frame] {
            // If session 7 was replaced by session 9, a late frame of 7 finds 9 here and is
            // dropped.
            if (!self->m_disconnected && self->m_relaySessionId == *sessionId)
                self->deliver([protocol = self.get(), frame] { protocol->internalRecvRelay(*frame); });
        });
    };
    auto onError = [holder, sessionId](const std::error_code& error) {
        asio::post(Connection::getService(), [self = *holder, sessionId, error] {
            // Only the session is compared here; postSessionError() tests m_disconnected itself.
            if (self->m_relaySessionId == *sessionId)
                self->postSessionError(error);
        });
    };

    const auto session = std::make_shared<Session>(g_proxy.getContext(), port, std::move(onFrame), std::move(onError), g_proxy.getMaxActiveProxies());
    *sessionId = session->getId();
    session->start();
    g_proxy.addSession(session);
    // Set before onConnect(), which already sends and needs the relay route chosen. Handlers the
    // session has posted meanwhile run on this thread later, so they find the id in place.
    m_relaySessionId = *sessionId;
    onConnect();
}

// Runs from the destructor too, where no shared pointer to this object can be made any more.
void Protocol::disconnect()
{
    m_frameFaults.flush();
    // Set before the link is closed, so that handlers already posted drop what they carry.
    m_disconnected = true;
    dropWaiting();
    if (m_relaySessionId != 0)
        g_proxy.endSession(m_relaySessionId);
    if (m_connection) {
        m_connection->close();
        m_connection.reset();
    }
}

bool Protocol::isConnected()
{
    // The id stays set after disconnect(), so for a relay session the flag alone answers. Such a
    // session counts as connected from its start and is therefore never reported as connecting.
    if (m_relaySessionId != 0)
        return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

bool Protocol::isConnecting()
{
    if (m_relaySessionId != 0)
        return false;
    return m_connection && m_connection->isConnecting();
}

void Protocol::generateXteaKey()
{
    std::random_device device;
    for (auto& word : m_xteaKey)
        word = device();
}

void Protocol::setXteaKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3) { m_xteaKey = { k0, k1, k2, k3 }; }

std::vector<uint32_t> Protocol::getXteaKey() { return { m_xteaKey.begin(), m_xteaKey.end() }; }

void Protocol::onConnect()
{
    if (GameSessionHooks::getClientVersion() >= messagelayout::WORLD_NAME_VERSION) {
        const auto message = std::make_shared<OutputMessage>();
        // The world name line goes out before enabledSequencedPackets() and before the script's
        // onConnect, so it precedes whatever the script sends.
        message->addBytes(GameSessionHooks::getWorldName() + "\n");
        send(message, true);
        enabledSequencedPackets();
    }
    callLuaField("onConnect");
}

void Protocol::onRecv(const InputMessagePtr& inputMessage) { callLuaField("onRecv", inputMessage); }

void Protocol::onError(const std::error_code& error)
{
    callLuaField("onError", error.message(), error.value());
    disconnect();
}

void Protocol::postSessionError(const std::error_code& error)
{
    if (m_disconnected)
        return;
    // Behind the deliveries that wait: the end of a playback must not overtake its last messages.
    asio::post(Connection::getService(), [self = asProtocol(), error] {
        // The flag is tested at the call, in the posted handler and in the delivery, because a
        // disconnect can come between any two of these steps.
        if (self->m_disconnected)
            return;
        self->deliver([protocol = self.get(), error] {
            if (protocol->m_disconnected)
                return;
            // Set before the script is told, so a second error that is already queued stops at the
            // test above.
            protocol->m_disconnected = true;
            protocol->onError(error);
        });
    });
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    m_disconnected = false;
    m_player = player;
    player->setStartTime(g_clock.millis());

    // The callbacks hold the protocol strongly while m_player holds the player. This cycle lasts
    // until the player's stop() lets go of them.
    const auto self = asProtocol();
    player->setDeliveryCallback([self](const PacketPlayer::Payload& payload) {
        asio::post(Connection::getService(), [self, payload] {
            if (!self->m_disconnected)
                self->deliver([protocol = self.get(), payload] { protocol->deliverRecorded(*payload); });
        });
    });
    player->setEndCallback([self](const std::error_code& error) { self->postSessionError(error); });

    const std::weak_ptr<PacketPlayer> weakPlayer = player;
    // Handed to the player so that its stop() can cancel the first tick as well as later ones.
    player->setTickEvent(g_dispatcher.scheduleEventEx(
        ScheduledEvent::DEFAULT_NAME, [weakPlayer] {
            if (const auto playing = weakPlayer.lock())
                playing->onTick();
        },
        FIRST_PLAYBACK_TICK_DELAY));

    onConnect();
}

void Protocol::deliverRecorded(const std::vector<uint8_t>& payload)
{
    m_inputMessage->reset();
    // A recorded payload has no header fields, so reading starts right behind the reserve.
    m_inputMessage->setHeaderPosition(m_inputMessage->getHeaderReserve());
    // Tested before the size is narrowed to 16 bits, where a larger one would lose its upper part.
    if (payload.size() > InputMessage::BUFFER_MAXSIZE - m_inputMessage->getHeaderReserve()) {
        g_logger.error("recorded message of {} bytes does not fit a message buffer", payload.size());
        return;
    }
    m_inputMessage->fillBuffer(payload.data(), static_cast<uint16_t>(payload.size()));
    onRecv(m_inputMessage);
}

void Protocol::deliver(Delivery delivery)
{
    // Even with budget left, a new delivery must not overtake those that wait; the budget is then
    // not asked at all.
    if (m_waiting.empty() && ReceiveBudget::take()) {
        delivery();
        return;
    }
    m_waiting.push_back(std::move(delivery));
    queueResume();
}

void Protocol::continueLater(std::function<void()> rest)
{
    // Goes to the front, since the rest of a delivery already begun comes before those that wait.
    m_waiting.push_front(std::move(rest));
    queueResume();
}

void Protocol::queueResume()
{
    // One pending resume is enough, as it works through the whole queue.
    if (m_resumeQueued)
        return;
    m_resumeQueued = true;
    const std::weak_ptr<Protocol> weakSelf = asProtocol();
    ReceiveBudget::deferToNextPoll([weakSelf] {
        if (const auto self = weakSelf.lock())
            self->deliverWaiting();
    });
}

void Protocol::deliverWaiting()
{
    // Cleared first, so that a delivery run below, or the end of this method, can queue the next
    // resume.
    m_resumeQueued = false;
    while (!m_waiting.empty() && ReceiveBudget::take()) {
        // Moved out and removed before it runs: a delivery may disconnect, which empties the
        // queue, or put its rest at the front.
        Delivery delivery = std::move(m_waiting.front());
        m_waiting.pop_front();
        ReceiveBudget::run(delivery);
    }
    // A burst can leave the queue's blocks allocated; they are given back once it is over.
    if (m_waiting.empty())
        dropWaiting();
    else
        queueResume();
}

// Swapping with a new deque frees the storage, which clear() may keep.
void Protocol::dropWaiting() { std::deque<Delivery>().swap(m_waiting); }
