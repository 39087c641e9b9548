#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/net/receivebudget.h"
#include "protocolfixture.h"

// The receive budget while a test runs; the default comes back after it.
class BudgetScope
{
public:
    explicit BudgetScope(uint32_t unitsPerPoll) { ReceiveBudget::setUnitsPerPoll(unitsPerPoll); }
    ~BudgetScope() { ReceiveBudget::setUnitsPerPoll(ReceiveBudget::DEFAULT_UNITS_PER_POLL); }
    BudgetScope(const BudgetScope&) = delete;
    BudgetScope& operator=(const BudgetScope&) = delete;
};

// A peer that writes a whole flood of small frames in one go, and a protocol that finds every
// byte of it waiting in its socket before it asks for the first frame: how much one network
// poll takes from it then depends on the code, not on when the bytes arrive.
template<typename P = RecordingProtocol>
class Flood
{
public:
    // Frames "frame 0", "frame 1", ...
    explicit Flood(int frames) :
        Flood(numbered(frames)) { }

    explicit Flood(std::vector<peerframing::Bytes> framePayloads) :
        payloads(std::move(framePayloads))
    {
        const peerframing::FrameOptions options{ false, peerframing::Field::Sequence, 0, false, nullptr };
        for (const auto& payload : payloads) {
            const auto frame = peerframing::buildFrame(payload, options);
            frameSizes.push_back(frame.size());
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        peer.serve([this](testpeer::PeerSocket& socket) {
            socket.send(stream);
            socket.receiveUntilClosed();
        });
    }

    // Connects without reading and waits until the whole flood sits in the socket; false
    // when the connection or the bytes did not come.
    bool connectAndFill()
    {
        protocol->plainConnect = true;
        protocol->readOn = false;
        protocol->enabledSequencedPackets();
        protocol->connect("127.0.0.1", peer.port());
        if (!nettest::pumpUntil([this] { return protocol->connects == 1; }))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + testpeer::WAIT_LIMIT;
        while (protocol->getConnection()->getUnreadBytes() < stream.size()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        protocol->readOn = true;
        return true;
    }

    // Bytes of the first `count` frames.
    size_t bytesOfFrames(size_t count) const
    {
        size_t bytes = 0;
        for (size_t i = 0; i < count; ++i)
            bytes += frameSizes[i];
        return bytes;
    }

    std::vector<peerframing::Bytes> payloads;
    std::vector<size_t> frameSizes;
    // Before the peer, which sends it from its thread until it is destroyed.
    peerframing::Bytes stream;
    nettest::SessionScope session{ 1100 };
    testpeer::TestPeer peer;
    std::shared_ptr<P> protocol = std::make_shared<P>();

private:
    static std::vector<peerframing::Bytes> numbered(int frames)
    {
        std::vector<peerframing::Bytes> numberedPayloads;
        for (int i = 0; i < frames; ++i)
            numberedPayloads.push_back(peerframing::bytesOf("frame " + std::to_string(i)));
        return numberedPayloads;
    }
};
