#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "floodpeer.h"
#include "framework/core/clock.h"
#include "framework/net/packetplayer.h"
#include "framework/net/receivebudget.h"
#include "protocolfixture.h"

namespace {

using peerframing::Bytes;

constexpr uint32_t BUDGET = 5;

class ReceiveBudgetTest : public NetFixture
{
protected:
    // Polls the network (nothing else) until `count` payloads arrived; what each poll delivered.
    static std::vector<size_t> pollUntil(const RecordingProtocol& protocol, size_t count)
    {
        std::vector<size_t> perPoll;
        while (protocol.payloads.size() < count && perPoll.size() < 1000) {
            const size_t before = protocol.payloads.size();
            Connection::poll();
            perPoll.push_back(protocol.payloads.size() - before);
        }
        return perPoll;
    }

    BudgetScope budget{ BUDGET };
    nettest::LogCapture log;
};

// Frames of one-byte messages, taken as a game protocol would: the frame's delivery pays for
// its first message, each further one takes a unit, and a spent budget stops it mid-frame.
class MessageProtocol : public RecordingProtocol
{
public:
    std::vector<uint8_t> messages;

protected:
    void onRecv(const InputMessagePtr& message) override { parse(message, true); }

private:
    void parse(const InputMessagePtr& message, bool paid)
    {
        while (message->getUnreadSize() > 0) {
            if (!paid && !ReceiveBudget::take()) {
                continueLater([this, message] { parse(message, true); });
                return;
            }
            paid = false;
            messages.push_back(message->getU8());
        }
        recv();
    }
};

} // namespace

// A flood that waits whole in the socket is taken a budget per poll, in order, none lost; over
// the budget the connection stops reading, so the rest stays with the system (and TCP holds
// the peer back).
TEST_F(ReceiveBudgetTest, AFloodIsTakenABudgetPerPollAndTheRestStaysInTheSocket)
{
    constexpr size_t FRAMES = 8 * BUDGET;
    Flood<> flood(FRAMES);
    ASSERT_TRUE(flood.connectAndFill()) << log.all();
    const auto& protocol = flood.protocol;
    const auto connection = protocol->getConnection();

    protocol->recv();
    Connection::poll();
    EXPECT_EQ(protocol->payloads.size(), BUDGET);
    // The frame after the budget was read and waits for the next poll; nothing else is read.
    EXPECT_EQ(protocol->getWaitingCount(), 1u);
    EXPECT_FALSE(connection->isReading());
    EXPECT_EQ(connection->getUnreadBytes(), flood.stream.size() - flood.bytesOfFrames(BUDGET + 1));
    // A script asking for the next frame meanwhile changes nothing: the waiting frame answers it.
    protocol->recv();
    EXPECT_FALSE(connection->isReading());
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());

    const std::vector<size_t> perPoll = pollUntil(*protocol, FRAMES);
    EXPECT_EQ(perPoll, std::vector<size_t>(FRAMES / BUDGET - 1, BUDGET));
    EXPECT_EQ(protocol->payloads, flood.payloads);
    EXPECT_EQ(protocol->getWaitingCount(), 0u);
    EXPECT_TRUE(connection->isReading()) << "with nothing waiting, reading goes on";
    EXPECT_TRUE(protocol->errors.empty());

    // Nothing waits any more: the burst is over, once.
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

// What a burst made goes over seconds after it: its end is a moment to give memory back, and so
// is each quiet point after it on the logic clock, once, however late it is asked; a new burst
// drops the points left.
TEST_F(ReceiveBudgetTest, ABurstEndAndTheQuietPointsAfterItComeOnceEach)
{
    const int64_t saved = g_clock.micros();
    const auto at = [](int64_t millis) { g_clock.setFrameMicros((100'000'000 + millis) * 1000); };
    const auto burst = [] {
        ReceiveBudget::deferToNextPoll([] {});
        EXPECT_FALSE(ReceiveBudget::takeBurstEnd()) << "work waits";
        ReceiveBudget::startPoll();
    };
    constexpr auto& POINTS = ReceiveBudget::QUIET_POINTS_MS;

    at(0);
    burst();
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    at(POINTS[0] - 1);
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    at(POINTS[0]);
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    // Two points passed unasked count once.
    at(POINTS[2] + 1);
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    at(std::end(POINTS)[-1]);
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    at(10 * std::end(POINTS)[-1]);
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd()) << "no point after the last";

    // A burst that begins before the first point ends anew, and its points count from its end.
    const int64_t second = 20 * std::end(POINTS)[-1];
    at(second);
    burst();
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    at(second + POINTS[0] - 1);
    burst();
    at(second + POINTS[0]);
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd()) << "the second burst's end";
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    at(second + 2 * POINTS[0] - 1);
    EXPECT_FALSE(ReceiveBudget::takeBurstEnd());
    at(second + 2 * POINTS[0]);
    EXPECT_TRUE(ReceiveBudget::takeBurstEnd());
    g_clock.setFrameMicros(saved);
}

// Deliveries that come without reads (a playback here, relay frames likewise) wait in order
// for later polls, and the end of the playback waits behind its last message.
TEST_F(ReceiveBudgetTest, ABurstOfRecordedMessagesWaitsInOrderAndTheEndComesLast)
{
    char folder[] = "/tmp/vemrix-budget-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder));
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    std::filesystem::create_directories("records");
    constexpr int MESSAGES = 2 * BUDGET + 2;
    std::vector<Bytes> expected;
    {
        std::ofstream record("records/burst.rec");
        for (int i = 0; i < MESSAGES; ++i) {
            record << "< 0 " << peerframing::hex({ uint8_t(i) }) << "\n";
            expected.push_back({ uint8_t(i) });
        }
    }
    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    auto player = std::make_shared<PacketPlayer>("burst.rec");
    protocol->playRecord(player);
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    // Every message is due at once: the tick hands all of them and the end over together.
    player->onTick();

    std::vector<size_t> perPoll;
    std::vector<size_t> errorsAfterPoll;
    for (int poll = 0; poll < 4; ++poll) {
        const size_t before = protocol->payloads.size();
        Connection::poll();
        perPoll.push_back(protocol->payloads.size() - before);
        errorsAfterPoll.push_back(protocol->errors.size());
    }
    EXPECT_EQ(perPoll, (std::vector<size_t>{ BUDGET, BUDGET, 2, 0 }));
    EXPECT_EQ(errorsAfterPoll, (std::vector<size_t>{ 0, 0, 1, 1 }));
    EXPECT_EQ(protocol->payloads, expected);
    EXPECT_EQ(protocol->errors, std::vector<std::error_code>{ asio::error::make_error_code(asio::error::eof) });
}

// A disconnect drops what waits: nothing reaches a protocol that ended its session.
TEST_F(ReceiveBudgetTest, WhatWaitsIsDroppedOnDisconnect)
{
    Flood<> flood(3 * BUDGET);
    ASSERT_TRUE(flood.connectAndFill()) << log.all();
    const auto& protocol = flood.protocol;
    protocol->recv();
    Connection::poll();
    ASSERT_EQ(protocol->getWaitingCount(), 1u);
    protocol->disconnect();
    EXPECT_EQ(protocol->getWaitingCount(), 0u);
    nettest::pumpFor(std::chrono::milliseconds(20));
    EXPECT_EQ(protocol->payloads.size(), BUDGET);
}

// A protocol that stops inside a frame when the budget is spent goes on there at the next poll,
// before anything newer, and nothing is read meanwhile.
TEST_F(ReceiveBudgetTest, AFrameStoppedHalfWayGoesOnFirstAtTheNextPoll)
{
    constexpr int FRAMES = 10;
    constexpr int PER_FRAME = 3;
    std::vector<Bytes> frames;
    std::vector<uint8_t> expected;
    for (int i = 0; i < FRAMES; ++i) {
        frames.emplace_back();
        for (int k = 0; k < PER_FRAME; ++k) {
            frames.back().push_back(static_cast<uint8_t>(i * PER_FRAME + k));
            expected.push_back(frames.back().back());
        }
    }
    Flood<MessageProtocol> flood(frames);
    ASSERT_TRUE(flood.connectAndFill()) << log.all();
    const auto& protocol = flood.protocol;
    const auto connection = protocol->getConnection();

    protocol->recv();
    std::vector<size_t> perPoll;
    while (protocol->messages.size() < expected.size() && perPoll.size() < 100) {
        const size_t before = protocol->messages.size();
        Connection::poll();
        perPoll.push_back(protocol->messages.size() - before);
        if (protocol->messages.size() < expected.size()) {
            EXPECT_EQ(protocol->getWaitingCount(), 1u) << "poll " << perPoll.size();
            EXPECT_FALSE(connection->isReading()) << "poll " << perPoll.size();
        }
    }
    EXPECT_EQ(perPoll, std::vector<size_t>(FRAMES * PER_FRAME / BUDGET, BUDGET));
    EXPECT_EQ(protocol->messages, expected);
}
