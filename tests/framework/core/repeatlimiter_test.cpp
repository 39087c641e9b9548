#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "framework/core/clock.h"
#include "framework/core/repeatlimiter.h"
#include "support/logcapture.h"

namespace {

constexpr std::array<RepeatKind, 3> KINDS = { { { Fw::LogWarning, "{} more a" }, { Fw::LogError, "{} more b" }, { Fw::LogWarning, "{} more c" } } };
constexpr int64_t INTERVAL = RepeatLimiter::DEFAULT_INTERVAL_MS;

// Steps the frame clock from a start of its own and puts it back at the end.
class RepeatLimiterTest : public ::testing::Test
{
protected:
    void TearDown() override { g_clock.setFrameMicros(m_saved); }
    void at(int64_t millis) { g_clock.setFrameMicros((START + millis) * 1000); }

    static constexpr int64_t START = 10'000'000;
    testlog::LogCapture m_log;

private:
    int64_t m_saved{ g_clock.micros() };
};

// The count a count line of `kind` tells; -1 for any other line.
int64_t countIn(const std::string& line, size_t kind)
{
    std::smatch match;
    static const std::regex pattern("^(\\d+) more (.)$");
    if (!std::regex_match(line, match, pattern) || match[2] != std::string(1, static_cast<char>('a' + kind)))
        return -1;
    return std::stoll(match[1]);
}

// Faults of three kinds repeated at different paces for a minute: per kind one full line, then
// at most one count line per interval, and the counts tell every occurrence after the first.
TEST_F(RepeatLimiterTest, EachKindLogsItsFirstCaseThenOneCountPerInterval)
{
    constexpr int64_t SPAN = 60'000;
    const std::array<int64_t, 3> paces = { 1, 7, 333 };
    RepeatLimiter limiter(KINDS);
    std::array<uint64_t, 3> occurrences{};
    std::array<uint64_t, 3> full{};
    for (int64_t t = 0; t <= SPAN; ++t) {
        at(t);
        for (size_t kind = 0; kind < KINDS.size(); ++kind) {
            if (t % paces[kind] != 0)
                continue;
            ++occurrences[kind];
            if (limiter.first(kind))
                ++full[kind];
        }
        if (t % 50 == 0)
            limiter.writeDue();
    }
    const std::vector<std::string> duringFlood = m_log.take();
    limiter.flush();
    const std::vector<std::string> atEnd = m_log.take();

    for (size_t kind = 0; kind < KINDS.size(); ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(full[kind], 1u);
        size_t lines = 0;
        uint64_t counted = 0;
        for (const auto* lineSet : { &duringFlood, &atEnd }) {
            for (const std::string& line : *lineSet) {
                if (const int64_t count = countIn(line, kind); count >= 0) {
                    ++lines;
                    counted += static_cast<uint64_t>(count);
                }
            }
        }
        EXPECT_EQ(counted + full[kind], occurrences[kind]);
        // A line at each interval of the flood, and the rest at its end.
        EXPECT_LE(lines, static_cast<size_t>(SPAN / INTERVAL + 1));
        EXPECT_GE(lines, static_cast<size_t>(SPAN / INTERVAL - 1));
    }
    for (const auto* lineSet : { &duringFlood, &atEnd })
        for (const std::string& line : *lineSet)
            EXPECT_TRUE(countIn(line, 0) >= 0 || countIn(line, 1) >= 0 || countIn(line, 2) >= 0) << line;
}

// The count comes at the first occurrence or check after its interval; a kind quiet for a whole
// interval since its last line is logged in full again; nothing held, nothing written.
TEST_F(RepeatLimiterTest, AQuietKindStartsAnewAndEmptyCountsWriteNothing)
{
    RepeatLimiter limiter(KINDS);
    at(0);
    EXPECT_TRUE(limiter.first(0));
    at(1);
    EXPECT_FALSE(limiter.first(0));
    at(INTERVAL - 1);
    limiter.writeDue();
    EXPECT_TRUE(m_log.empty());
    at(INTERVAL);
    EXPECT_FALSE(limiter.first(0));
    EXPECT_EQ(m_log.take(), std::vector<std::string>{ "2 more a" });

    at(2 * INTERVAL - 1);
    EXPECT_FALSE(limiter.first(0)) << "the last line is not an interval old";
    at(3 * INTERVAL);
    limiter.writeDue();
    EXPECT_EQ(m_log.take(), std::vector<std::string>{ "1 more a" });
    at(4 * INTERVAL);
    limiter.writeDue();
    limiter.flush();
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(limiter.first(0)) << "quiet for an interval";
    EXPECT_TRUE(limiter.first(KINDS.size())) << "a kind the table lacks";
    EXPECT_TRUE(m_log.empty());
}

// Code far below asks the thread's limiter in use: the innermost counts, another thread and a
// thread without one log every case, and a use that ends writes what fell due.
TEST_F(RepeatLimiterTest, FaultsFarBelowAskTheLimiterInUseOnTheirThread)
{
    at(0);
    EXPECT_TRUE(RepeatLimiter::firstHere(0));
    EXPECT_TRUE(RepeatLimiter::firstHere(0));
    RepeatLimiter outer(KINDS);
    RepeatLimiter inner(KINDS);
    {
        const RepeatLimiter::Use use(outer);
        EXPECT_TRUE(RepeatLimiter::firstHere(0));
        EXPECT_FALSE(RepeatLimiter::firstHere(0));
        bool elsewhere = false;
        std::thread([&] { elsewhere = RepeatLimiter::firstHere(0); }).join();
        EXPECT_TRUE(elsewhere);
        {
            const RepeatLimiter::Use nested(inner);
            EXPECT_TRUE(RepeatLimiter::firstHere(0));
            EXPECT_FALSE(RepeatLimiter::firstHere(0));
        }
        EXPECT_FALSE(RepeatLimiter::firstHere(0));
        at(INTERVAL);
    }
    EXPECT_EQ(m_log.take(), std::vector<std::string>{ "2 more a" });
    EXPECT_TRUE(RepeatLimiter::firstHere(0));
    inner.flush();
    EXPECT_EQ(m_log.take(), std::vector<std::string>{ "1 more a" });
}

} // namespace
