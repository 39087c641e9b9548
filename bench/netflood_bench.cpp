// A server flooding the client at 10,000 messages per second: socket, framing (size, sequence
// number, XTEA, raw inflate) and dispatch, with the logic tick's network part running pass after
// pass. Reported per run: the longest pass (logic-thread work between two chances to record a
// frame), resident memory before, at the peak and after the flood, and messages lost or out of
// order (both must be 0).
//
// The dispatch stands in for the game: each message costs work_us of logic-thread time (parsing
// and the world) and posts one event to the logic dispatcher (what the world hands on to Lua).
// A budget of 0 runs without a receive budget, as the client did before it had one.

#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "benchflood.h"
#include "benchloopback.h"
#include "benchwire.h"
#include "framework/services/eventdispatcher.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/receivebudget.h"
#include "framework/net/xtea.h"

namespace {

using benchwire::Bytes;

const xtea::Key KEY{ 0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F000 };
constexpr int MESSAGES_PER_SECOND = 10'000;
constexpr int FLOOD_SECONDS = 3;
constexpr int MESSAGES_PER_FRAME = 1;
constexpr uint8_t OPCODE = 0x6D;
// Opcode, sequence number, then a body the size of a creature step with its extras.
constexpr size_t BODY_BYTES = 24;
constexpr size_t MESSAGE_BYTES = 1 + 4 + BODY_BYTES;
constexpr auto PASS_PERIOD = std::chrono::microseconds(2000);

std::vector<Bytes> floodFrames(uint32_t messages)
{
    std::vector<Bytes> frames;
    for (uint32_t first = 0; first < messages; first += MESSAGES_PER_FRAME) {
        Bytes payload;
        for (uint32_t n = first; n < first + MESSAGES_PER_FRAME; ++n) {
            payload.push_back(OPCODE);
            for (int i = 0; i < 4; ++i)
                payload.push_back(static_cast<uint8_t>(n >> (8 * i)));
            payload.insert(payload.end(), BODY_BYTES, static_cast<uint8_t>(n));
        }
        frames.push_back(benchwire::frameOf(benchwire::rawDeflate(payload), KEY));
    }
    return frames;
}

void spinFor(std::chrono::microseconds work)
{
    const auto end = benchflood::Clock::now() + work;
    while (benchflood::Clock::now() < end) { }
}

// Reads frame after frame, as the game protocol does, and checks that the messages come whole
// and in order.
class FloodProtocol : public Protocol
{
public:
    std::chrono::microseconds workPerMessage{ 0 };
    uint64_t messages{ 0 };
    uint64_t outOfOrder{ 0 };
    uint64_t eventsRun{ 0 };
    bool failed{ false };

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        while (message->getUnreadSize() >= static_cast<int>(MESSAGE_BYTES)) {
            if (message->getU8() != OPCODE || message->getU32() != static_cast<uint32_t>(messages))
                ++outOfOrder;
            ++messages;
            spinFor(workPerMessage);
            auto body = std::make_shared<std::vector<uint8_t>>(message->getReadBuffer(), message->getReadBuffer() + BODY_BYTES);
            message->skipBytes(BODY_BYTES);
            g_dispatcher.addEvent([this, body] { eventsRun += body->size() == BODY_BYTES ? 1 : 0; });
        }
        recv();
    }
    void onError(const std::error_code&) override { failed = true; }
};

void BM_NetFlood(benchmark::State& state)
{
    static const bool dispatcherReady = [] {
        g_dispatcher.init(1);
        return true;
    }();
    benchmark::DoNotOptimize(dispatcherReady);

    const auto budget = static_cast<uint32_t>(state.range(0));
    const auto work = std::chrono::microseconds(state.range(1));
    const uint32_t total = MESSAGES_PER_SECOND * FLOOD_SECONDS;
    const std::vector<Bytes> frames = floodFrames(total);
    ReceiveBudget::setUnitsPerPoll(budget == 0 ? UINT32_MAX : budget);

    benchflood::LoopReport report;
    uint64_t received = 0;
    uint64_t outOfOrder = 0;
    for (auto _ : state) {
        Loopback<FloodProtocol> loopback(KEY);
        auto& protocol = *loopback.protocol;
        protocol.workPerMessage = work;
        benchflood::FloodWriter writer(loopback.peer, frames, MESSAGES_PER_FRAME, MESSAGES_PER_SECOND);
        writer.start();
        report = benchflood::runLogicPasses(
            [&] { return protocol.failed || writer.failed() || (writer.done() && protocol.eventsRun == total); }, PASS_PERIOD);
        writer.join();
        received = protocol.messages;
        outOfOrder = protocol.outOfOrder;
        if (protocol.failed || writer.failed() || report.timedOut)
            state.SkipWithError("the flood did not arrive whole");
    }
    ReceiveBudget::setUnitsPerPoll(ReceiveBudget::DEFAULT_UNITS_PER_POLL);

    state.counters["longest_pass_ms"] = report.longestPassMs;
    state.counters["passes"] = static_cast<double>(report.passes);
    state.counters["rss_before_mib"] = benchflood::mebibytes(report.rssBefore);
    state.counters["rss_peak_mib"] = benchflood::mebibytes(report.rssPeak);
    state.counters["rss_after_mib"] = benchflood::mebibytes(report.rssAfter);
    state.counters["rss_after_minus_before_mib"] = benchflood::mebibytes(report.rssAfter) - benchflood::mebibytes(report.rssBefore);
    state.counters["lost"] = static_cast<double>(total) - static_cast<double>(received);
    state.counters["out_of_order"] = static_cast<double>(outOfOrder);
}

} // namespace

// Arguments: receive budget per poll (0 = none), logic-thread work per message in microseconds.
BENCHMARK(BM_NetFlood)
    ->ArgNames({ "budget", "work_us" })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 0 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 50 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 150 })
    ->Args({ 0, 50 })
    ->Args({ 0, 150 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
