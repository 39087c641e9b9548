#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/core/repeatlimiter.h"
#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"
#include "framework/net/rawinflater.h"
#include "framework/net/xtea.h"

// The endpoint of the game's framed message protocol over a TCP connection: frames what it
// sends (padding count, XTEA, sequence number or Adler-32 checksum, size field), undoes the
// same layers and raw deflate on what it receives, and turns transport events into the hooks
// onConnect, onRecv and onError. Nothing reads on its own: each recv delivers at most one frame.
// Connected to "proxy" (or "0.0.0.0", or "127.0.0.1" while relays are configured) it tunnels
// through the relays instead, where every frame the session delivers arrives without recv.
// A packet player can stand in for the network, and a recorder can log the traffic.
// Every delivery (a frame, a recorded message, a session error) takes a unit of the network
// poll's receive budget; over the budget it waits, in order, for a later poll, and on the
// direct route nothing more is read from the socket meanwhile.
// Logic thread only.
class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    void connect(std::string_view host, uint16_t port);
    void disconnect();

    bool isConnected();
    bool isConnecting();
    ConnectionPtr getConnection() { return m_connection; }
    // Replaces the connection reference only; no callbacks are installed on it.
    void setConnection(const ConnectionPtr& connection) { m_connection = connection; }

    void generateXteaKey();
    void setXteaKey(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3);
    std::vector<uint32_t> getXteaKey();
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enabledSequencedPackets() { m_sequencedPackets = true; }
    void enableChecksum() { m_checksumEnabled = true; }

    // Frames the message (unless raw), hands it to the connection and resets it.
    virtual void send(const OutputMessagePtr& outputMessage, bool rawPacket = false);
    virtual void recv();

    void setRecorder(const PacketRecorderPtr& recorder) { m_recorder = recorder; }
    void playRecord(const PacketPlayerPtr& player);
    // Ends the session with an error on the next network poll, unless already disconnected.
    void postSessionError(const std::error_code& error);

    std::shared_ptr<Protocol> asProtocol() { return std::static_pointer_cast<Protocol>(shared_from_this()); }
    // Deliveries held back for a later poll's budget.
    size_t getWaitingCount() const { return m_waiting.size(); }

protected:
    virtual void onConnect();
    virtual void onRecv(const InputMessagePtr& inputMessage);
    virtual void onError(const std::error_code& error);
    // Called by send after framing and before delivery.
    virtual void onFramed() { }
    // For a derived protocol that stops inside a received frame because the poll's receive
    // budget is spent (ReceiveBudget): `rest` runs in a later poll before any other delivery of
    // this protocol, and nothing more is read meanwhile (recv waits for it).
    void continueLater(std::function<void()> rest);

private:
    using Delivery = std::function<void()>;

    void frame(OutputMessage& message);
    void internalRecvHeader(const uint8_t* buffer, uint16_t size);
    void internalRecvData(const uint8_t* buffer, uint16_t size);
    // Gate, layers and recording of a received body; true when the input message holds a
    // payload to hand to onRecv.
    bool takeFrame(const uint8_t* buffer, uint16_t size);
    // A whole frame, size field included, as a relay session delivers it.
    void internalRecvRelay(const std::vector<uint8_t>& frame);
    void connectThroughRelays(uint16_t port);
    // The layers of a received body; a FrameError when the frame is not to be delivered (already
    // logged).
    std::error_code decodeFrame();
    bool xteaDecrypt(InputMessage& message);
    bool decompress(InputMessage& message);
    // A size field that cannot frame a body, or a body that does not check or decrypt, leaves the
    // stream out of step: end the session.
    void failStream(const std::error_code& error);
    void deliverRecorded(const std::vector<uint8_t>& payload);
    int headerLength() const;
    // Runs the delivery now when the budget allows and nothing waits before it, else queues it.
    void deliver(Delivery delivery);
    void queueResume();
    void deliverWaiting();
    void dropWaiting();

    bool m_disconnected{ false };
    // Not 0 while the protocol is on the relay route.
    uint32_t m_relaySessionId{ 0 };
    xtea::Key m_xteaKey{};
    uint32_t m_packetNumber{ 0 };
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    bool m_checksumEnabled{ false };
    bool m_sequencedPackets{ false };
    bool m_xteaEncryptionEnabled{ false };
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
    std::deque<Delivery> m_waiting;
    bool m_resumeQueued{ false };

    enum class InflateMode : uint8_t
    {
        Undecided = 0,
        WholeMessage = 1,
        Streaming = 2,
    };
    InflateMode m_inflateMode{ InflateMode::Undecided };
    RawInflater m_inflater;
    // A frame that fails to inflate is dropped and the session goes on: a peer that sends them
    // on end is logged once and counted.
    RepeatLimiter m_frameFaults;
};
