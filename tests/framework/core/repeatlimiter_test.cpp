#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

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

// A kind with four details, listed as "dN count".
constexpr std::array<RepeatKind, 2> DETAILED = { {
    { Fw::LogWarning, "{} more a" },
    { Fw::LogError, "{} more x ({})", 4, "d{} {}" },
} };
constexpr size_t PLAIN = 0;
constexpr size_t X = 1;

// Every detail and variant repeated through a minute: the first case of each variant of each
// detail is logged once in the limiter's life, at most MAX_VARIANTS of a detail, one count line
// per interval lists every detail counted, and the counts add up.
TEST_F(RepeatLimiterTest, AKindWithDetailsLogsTheFirstOfEachVariantOnceAndListsWhatItCounts)
{
    constexpr int64_t SPAN = 60'000;
    constexpr uint64_t VARIANTS = RepeatLimiter::MAX_VARIANTS + 2;
    RepeatLimiter limiter(DETAILED);
    // Detail 9 is beyond the kind's and shares its last one.
    constexpr std::array<uint32_t, 5> details = { 0, 1, 2, 3, 9 };
    std::map<std::pair<uint32_t, uint64_t>, int> full;
    std::map<uint32_t, uint64_t> occurrences;
    for (int64_t t = 0; t <= SPAN; t += 10) {
        at(t);
        for (const uint32_t detail : details) {
            const uint64_t variant = static_cast<uint64_t>(t / 10) % VARIANTS;
            ++occurrences[std::min<uint32_t>(detail, 3)];
            if (limiter.first(X, detail, variant))
                ++full[{ std::min<uint32_t>(detail, 3), variant }];
        }
        limiter.writeDue();
    }
    const std::vector<std::string> duringFlood = m_log.take();
    limiter.flush();
    const std::vector<std::string> atEnd = m_log.take();

    for (uint32_t detail = 0; detail < 4; ++detail) {
        SCOPED_TRACE(detail);
        for (uint64_t variant = 0; variant < VARIANTS; ++variant)
            EXPECT_EQ((full[{ detail, variant }]), variant < RepeatLimiter::MAX_VARIANTS ? 1 : 0) << variant;
    }
    static const std::regex line("^(\\d+) more x \\((.*)\\)$");
    static const std::regex entry("d(\\d) (\\d+)");
    std::map<uint32_t, uint64_t> counted;
    uint64_t total = 0;
    for (const auto* lineSet : { &duringFlood, &atEnd }) {
        for (const std::string& text : *lineSet) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(text, match, line)) << text;
            uint64_t listed = 0;
            const std::string list = match[2];
            for (auto it = std::sregex_iterator(list.begin(), list.end(), entry); it != std::sregex_iterator(); ++it) {
                counted[static_cast<uint32_t>(std::stoul((*it)[1]))] += std::stoull((*it)[2]);
                listed += std::stoull((*it)[2]);
            }
            EXPECT_EQ(listed, std::stoull(match[1])) << text;
            total += listed;
        }
    }
    EXPECT_EQ(counted.size(), 4u);
    for (uint32_t detail = 0; detail < 4; ++detail)
        EXPECT_EQ(counted[detail] + RepeatLimiter::MAX_VARIANTS, occurrences[detail]) << detail;
    EXPECT_EQ(total + 4 * RepeatLimiter::MAX_VARIANTS, occurrences[0] + occurrences[1] + occurrences[2] + occurrences[3]);
    EXPECT_LE(duringFlood.size() + atEnd.size(), static_cast<size_t>(SPAN / INTERVAL + 1));
    EXPECT_GE(duringFlood.size(), static_cast<size_t>(SPAN / INTERVAL - 1));

    // Quiet for long: still counted, not logged again.
    at(SPAN + 10 * INTERVAL);
    EXPECT_FALSE(limiter.first(X, 0, 0));
    EXPECT_EQ(m_log.take(), std::vector<std::string>{ "1 more x (d0 1)" });
    EXPECT_TRUE(limiter.first(PLAIN)) << "a kind without details starts anew";
}

// The variant of a failure is its first line without the numbers.
TEST(RepeatLimiterVariant, TheSameTextWithOtherNumbersIsTheSameVariant)
{
    const std::pair<const char*, const char*> same[] = {
        { "no thing at pos:1,2,3, stackpos:4", "no thing at pos:60000,200,15, stackpos:255" },
        { "InputMessage eof reached", "InputMessage eof reached" },
        { "Lua exception: x.lua:12: bad\nstack traceback:\n\tx.lua:12", "Lua exception: x.lua:7: bad\nstack traceback:\n\ty.lua:99" },
        { "unknown mode 7", "unknown mode 250" },
    };
    for (const auto& [a, b] : same)
        EXPECT_EQ(RepeatLimiter::variantOf(a), RepeatLimiter::variantOf(b)) << a << " / " << b;
    const std::pair<const char*, const char*> other[] = {
        { "no thing at pos:1,2,3, stackpos:4", "no creature with id 4" },
        { "unknown mode 7", "unknown subtype 7" },
        { "", "a" },
    };
    for (const auto& [a, b] : other)
        EXPECT_NE(RepeatLimiter::variantOf(a), RepeatLimiter::variantOf(b)) << a << " / " << b;
}

// What a hold takes is one case of its kind: the first of its variant is written as it was
// logged, at most MAX_HELD_LINES lines and a line for the rest; a repeat is counted; a line that
// firstHere let through, a count line and an info line pass it; nested holds hand their first
// cases outwards.
TEST_F(RepeatLimiterTest, AHoldMakesWhatItTakesOneCaseOfItsKind)
{
    RepeatLimiter limiter(DETAILED);
    at(0);
    const auto logLines = [](std::initializer_list<std::pair<Fw::LogLevel, std::string>> lines) {
        for (const auto& [level, text] : lines)
            g_logger.log(level, text);
    };
    {
        const RepeatLimiter::Hold hold(limiter, X, 1);
        logLines({ { Fw::LogWarning, "no thing 1" }, { Fw::LogError, "gone 1" } });
        EXPECT_TRUE(m_log.empty()) << "held until the hold ends";
    }
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{ "no thing 1", "gone 1" }));
    {
        const RepeatLimiter::Hold hold(limiter, X, 1);
        logLines({ { Fw::LogWarning, "no thing 2" }, { Fw::LogError, "gone 2" } });
    }
    {
        const RepeatLimiter::Hold hold(limiter, X, 1);
    }
    EXPECT_TRUE(m_log.empty()) << "the same variant is counted; nothing held is no case";

    std::vector<std::string> many;
    {
        const RepeatLimiter::Hold hold(limiter, X, 2);
        for (size_t i = 0; i < RepeatLimiter::Hold::MAX_HELD_LINES + 5; ++i) {
            many.push_back(fmt::format("line {}", i));
            g_logger.error(many.back());
        }
    }
    many.resize(RepeatLimiter::Hold::MAX_HELD_LINES);
    many.push_back("5 more lines of the same case were not logged");
    EXPECT_EQ(m_log.take(), many);

    {
        const RepeatLimiter::Use use(limiter);
        const RepeatLimiter::Hold hold(limiter, X, 1);
        if (RepeatLimiter::firstHere(PLAIN))
            g_logger.warning("first a");
        EXPECT_EQ(m_log.take(), std::vector<std::string>{ "first a" }) << "written at once";
        EXPECT_FALSE(RepeatLimiter::firstHere(PLAIN));
        at(INTERVAL);
        EXPECT_FALSE(RepeatLimiter::firstHere(PLAIN));
        EXPECT_EQ(m_log.take(), std::vector<std::string>{ "2 more a" }) << "a count line is never held";
        g_logger.warning("other 3");
        {
            const RepeatLimiter::Hold inner(limiter, X, 3);
            g_logger.warning("inner 3");
        }
        EXPECT_TRUE(m_log.empty()) << "the inner first case went to the outer hold";
    }
    EXPECT_EQ(m_log.take(), (std::vector<std::string>{ "other 3", "inner 3", "1 more x (d1 1)" }));
    limiter.flush();
    EXPECT_EQ(m_log.take(), std::vector<std::string>{});
}

} // namespace
