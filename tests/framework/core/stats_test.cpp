/*
 * Feeds the statistics finished durations in microseconds, object counts and fake widgets, then
 * checks the text reports they give back. A plain report is cut into lines, whose first is the
 * header, and then into fields at the bars. Recording starts paused, so a test must resume before
 * adding records; the object counters work without that. Tests of timed scopes share g_stats and
 * must leave it paused and empty, while the others own their statistics.
 */
#include <chrono>
#include <climits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/stats.h"
#include "framework/core/statscope.h"

namespace {

using namespace std::chrono_literals;

// The duration comes first in the record, ahead of the name, so the braces follow another order
// than the parameters. addRecord takes ownership of the result.
std::unique_ptr<StatRecord> record(std::string name, int64_t duration, std::string extra = {})
{
    return std::make_unique<StatRecord>(StatRecord{ duration, std::move(name), std::move(extra) });
}

// A closing newline adds no empty last element, so a report with a header and no rows counts as 1.
// Empty text gives an empty vector, on which front() must not be called.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// Empty fields between bars are kept, but one after the last bar is lost: "r4|2000|" gives two
// fields, not three.
std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '|');)
        fields.push_back(field);
    return fields;
}

class RunningStats : public ::testing::Test
{
protected:
    void SetUp() override { stats.resume(); }
    Stats stats;
};

// While paused the record is dropped: its 5000 us would otherwise show in the totals and among the
// slow calls. With nothing recorded get gives no text, yet getSlow still gives its header, hence
// the 1.
TEST(Stats, StartsPausedAndRecordsNothing)
{
    Stats stats;
    EXPECT_TRUE(stats.isPaused());
    EXPECT_EQ(stats.types(), 7);
    stats.addRecord(1, record("MainPoll", 5000));
    EXPECT_EQ(stats.get(1, 10, true), "");
    EXPECT_EQ(lines(stats.getSlow(1, 10, 0, false)).size(), 1u);
    EXPECT_EQ(stats.getSleepTime(), 0);
}

// The limit is exclusive: 1000 us stays out of the slow list, 1001 us goes in. Both count in the
// totals, so that row reads 2 calls and 2001 us.
TEST_F(RunningStats, OnlyScopesAboveOneMillisecondAreKeptAsSlow)
{
    stats.addRecord(3, record("Event", 1000));
    stats.addRecord(3, record("Event", 1001, "second"));

    EXPECT_THAT(lines(stats.get(3, 10, false)), ::testing::ElementsAre(::testing::StartsWith("Stats|3|10|"), "Event|2|2001"));
    EXPECT_THAT(lines(stats.getSlow(3, 10, 0, false)), ::testing::ElementsAre(::testing::StartsWith("Slow|3|10|0|"), "Event|1001|second"));
}

// The two records named middle merge into one row of 2 calls and 400 us, between big and small.
// The header's fifth field sums all names: 10 + 700 + 400 = 1110.
TEST_F(RunningStats, GetOrdersByTotalAndPrintsLimitPlusOneRows)
{
    stats.addRecord(2, record("small", 10));
    stats.addRecord(2, record("big", 700));
    stats.addRecord(2, record("middle", 200));
    stats.addRecord(2, record("middle", 200));

    const auto header = split(lines(stats.get(2, 5, false)).front());
    ASSERT_EQ(header.size(), 6u);
    EXPECT_EQ(header[0], "Stats");
    EXPECT_EQ(header[1], "2");
    EXPECT_EQ(header[2], "5");
    EXPECT_EQ(header[4], "1110");

    struct Case
    {
        int limit;
        std::vector<std::string> rows;
    };
    // Limit 0 still gives one row and -1 none. INT_MAX must give all three, so the extra row may
    // not make the limit overflow.
    const Case cases[] = {
        { -1, {} },
        { 0, { "big|1|700" } },
        { 1, { "big|1|700", "middle|2|400" } },
        { INT_MAX, { "big|1|700", "middle|2|400", "small|1|10" } },
    };
    for (const auto& c : cases) {
        auto rows = lines(stats.get(2, c.limit, false));
        rows.erase(rows.begin());
        EXPECT_EQ(rows, c.rows) << "limit " << c.limit;
    }
}

// Figures are cut, not rounded: draw has 4500 + 1500 = 6000 of 13000 us, 46.15 percent, and prints
// 46; the long name has 7000 of 13000, 53.8 percent, and prints 53.
TEST_F(RunningStats, PrettyReportAlignsItsColumns)
{
    stats.addRecord(1, record("draw", 4500));
    stats.addRecord(1, record("draw", 1500));
    stats.addRecord(1, record(std::string(60, 'x'), 7000));

    const auto report = lines(stats.get(1, 10, true));
    ASSERT_EQ(report.size(), 3u);
    EXPECT_EQ(report[0], "Function" + std::string(37, ' ') + "Calls" + " Time (ms)" + "  Time (%)" + "   Cpu (%)");
    // Long names are cut to 45 bytes; the calls column always ends at column 50.
    EXPECT_EQ(report[1].substr(0, 70), std::string(45, 'x') + "    1" + "         7" + "        53");
    EXPECT_EQ(report[2].substr(0, 70), "draw" + std::string(45, ' ') + "2" + "         6" + "        46");
    // The Cpu column depends on how long the process has run; only its shape is fixed.
    for (const auto& row : { report[1], report[2] })
        EXPECT_THAT(row.substr(70), ::testing::MatchesRegex(" *[0-9]+")) << row;
}

// Even getSlow gives empty text here, where a valid type would give a header. The last loop makes
// sure that no record strayed into a valid type.
TEST_F(RunningStats, TypesOutsideZeroToSixAreIgnored)
{
    for (int type : { -1, 7, 1000 }) {
        stats.addRecord(type, record("x", 5000));
        stats.clear(type);
        stats.clearSlow(type);
        EXPECT_EQ(stats.get(type, 10, false), "") << type;
        EXPECT_EQ(stats.getSlow(type, 10, 0, false), "") << type;
    }
    for (int type = 0; type < stats.types(); ++type)
        EXPECT_EQ(stats.get(type, 10, false), "") << type;
}

TEST_F(RunningStats, ClearResetsTotalsAndTheMeasuredPeriodButKeepsSlowCalls)
{
    stats.addRecord(4, record("lua", 3000));
    const int64_t before = stdext::micros();
    stats.clear(4);
    EXPECT_EQ(stats.get(4, 10, false), "");
    EXPECT_EQ(lines(stats.getSlow(4, 10, 0, false)).size(), 2u);

    // With no totals get gives empty text, so a new record is needed before there is a header to
    // read.
    stats.addRecord(4, record("lua", 20));
    const auto header = split(lines(stats.get(4, 10, false)).front());
    const int64_t after = stdext::micros();
    ASSERT_EQ(header.size(), 6u);
    // The last field is the time measured since the clear. The clock was read before the clear and
    // after the report, so the field can't exceed that difference.
    const int64_t elapsed = std::stoll(header[5]);
    EXPECT_GE(elapsed, 0);
    EXPECT_LE(elapsed, after - before);
}

// Types 0 and 6 are the ends of the valid range. At 3000 us each record is in the totals and the
// slow list, so both must be emptied.
TEST_F(RunningStats, ClearAllDropsTotalsAndSlowCallsOfEveryType)
{
    stats.addRecord(0, record("a", 3000));
    stats.addRecord(6, record("b", 3000));
    stats.clearAll();
    for (int type : { 0, 6 }) {
        EXPECT_EQ(stats.get(type, 10, false), "");
        EXPECT_EQ(lines(stats.getSlow(type, 10, 0, false)).size(), 1u);
    }
    EXPECT_EQ(stats.getSleepTime(), 0);
}

TEST_F(RunningStats, SlowCallsAreListedNewestFirstAboveTheMinimum)
{
    for (int i = 1; i <= 8; ++i)
        stats.addRecord(6, record("msg" + std::to_string(i), 1000 * i + 500));

    struct Case
    {
        int limit;
        unsigned minimum;
        std::vector<std::string> names;
    };
    // The limit lets one more row through, so 5 gives six names. The calls last 1500 to 8500 us: a
    // minimum of 6 ms keeps 6500 and up, and 9 ms is above them all.
    const Case cases[] = {
        { 5, 0, { "msg8", "msg7", "msg6", "msg5", "msg4", "msg3" } },
        { -1, 0, {} },
        { 10, 6, { "msg8", "msg7", "msg6" } },
        { 10, 9, {} },
        // The millisecond threshold wraps in 32 bits: 4294968 ms is 704 us.
        { 1, 4294968, { "msg8", "msg7" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        const auto report = lines(stats.getSlow(6, c.limit, c.minimum, false));
        EXPECT_EQ(report.front().rfind("Slow|6|" + std::to_string(c.limit) + "|" + std::to_string(c.minimum) + "|", 0), 0u);
        for (size_t i = 1; i < report.size(); ++i)
            names.push_back(split(report[i]).front());
        EXPECT_EQ(names, c.names) << "limit " << c.limit << " minimum " << c.minimum;
    }
}

// The time ends at column 50 and is cut to whole milliseconds, so 2500 us prints 2. The extra text
// is right-aligned in the next 20 columns.
TEST_F(RunningStats, PrettySlowReportAlignsItsColumns)
{
    stats.addRecord(6, record("10 (0x0A)", 2500, "extra"));
    const auto report = lines(stats.getSlow(6, 10, 0, true));
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], "Function" + std::string(33, ' ') + "Time (ms)" + "   Extra description");
    EXPECT_EQ(report[1], "10 (0x0A)" + std::string(40, ' ') + "2" + std::string(15, ' ') + "extra");
}

// Of 10005 records the four oldest, r0 to r3, drop out, and r4 is the last one left. The limit of
// 20000 is higher, so the cut comes from the list itself. The header makes it 10002 lines.
TEST_F(RunningStats, SlowListKeepsTheNewest10001Records)
{
    for (int i = 0; i < 10005; ++i)
        stats.addRecord(5, record("r" + std::to_string(i), 2000));
    const auto report = lines(stats.getSlow(5, 20000, 0, false));
    ASSERT_EQ(report.size(), 10002u);
    EXPECT_EQ(report[1], "r10004|2000|");
    EXPECT_EQ(report.back(), "r4|2000|");
}

TEST_F(RunningStats, RecordsFromManyThreadsAllCount)
{
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // The threads share one object without a lock here, so a lost update would leave a sum
        // below 4 * 2000 = 8000.
        threads.emplace_back([this] {
            for (int i = 0; i < PER_THREAD; ++i) {
                stats.addRecord(3, record("Event", 1));
                stats.addTexture();
                stats.removeTexture();
                stats.addThing();
                stats.addCreature();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    const std::string total = std::to_string(THREADS * PER_THREAD);
    EXPECT_EQ(lines(stats.get(3, 10, false))[1], "Event|" + total + "|" + total);
    for (auto counter : { Stats::TexturesCreated, Stats::TexturesDestroyed, Stats::ThingsCreated, Stats::CreaturesCreated })
        EXPECT_EQ(stats.getCounter(counter), static_cast<uint32_t>(THREADS * PER_THREAD)) << counter;
    EXPECT_EQ(stats.getCounter(Stats::ThingsDestroyed), 0u);
}

// Each thread counts into a block of its own: the figures must stay the exact sums across
// threads that end, threads that come after them, and several statistics on one thread.
TEST(StatsCounters, ThreadsThatEndAndThreadsAfterThemAllCount)
{
    constexpr int ROUNDS = 3;
    constexpr int THREADS = 3;
    constexpr uint32_t PER_THREAD = 500;
    Stats stats;
    // Counted on the test's own thread, this is the 1 in the sums below: 1501, 3001 and 4501 after
    // the three rounds.
    stats.addThing();
    for (int round = 1; round <= ROUNDS; ++round) {
        // The threads of earlier rounds have ended by now, so their counts must outlive them and
        // not be added twice when new threads arrive.
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([&stats] {
                for (uint32_t i = 0; i < PER_THREAD; ++i)
                    stats.addThing();
                stats.removeThing();
            });
        }
        for (auto& thread : threads)
            thread.join();
        EXPECT_EQ(stats.getCounter(Stats::ThingsCreated), 1 + round * THREADS * PER_THREAD) << "round " << round;
        EXPECT_EQ(stats.getCounter(Stats::ThingsDestroyed), static_cast<uint32_t>(round * THREADS)) << "round " << round;
    }
}

TEST(StatsCounters, EachStatisticsKeepsItsOwnCountsOnOneThread)
{
    auto first = std::make_unique<Stats>();
    Stats second;
    first->addThing();
    second.addThing();
    second.addThing();
    first->addThing();
    first->removeThing();
    EXPECT_EQ(first->getCounter(Stats::ThingsCreated), 2u);
    EXPECT_EQ(first->getCounter(Stats::ThingsDestroyed), 1u);
    EXPECT_EQ(second.getCounter(Stats::ThingsCreated), 2u);
    EXPECT_EQ(second.getCounter(Stats::ThingsDestroyed), 0u);

    // New statistics in the old one's place start from nothing.
    first.reset();
    // The allocator may hand out the freed address again. Counts still tied to that address would
    // then go on from 2 and give 3 here.
    auto third = std::make_unique<Stats>();
    third->addThing();
    EXPECT_EQ(third->getCounter(Stats::ThingsCreated), 1u);
    EXPECT_EQ(second.getCounter(Stats::ThingsCreated), 2u);
}

// Objects that a thread destroys after its counter blocks are gone still count.
TEST(StatsCounters, CountsMadeDuringTheThreadsExitAreKept)
{
    // Counts once more while its thread is ending. Thread-local objects are destroyed in reverse
    // order of construction, so it must exist before the thread's first count.
    struct RemovesAtExit
    {
        Stats* stats{ nullptr };
        ~RemovesAtExit()
        {
            if (stats)
                stats->removeThing();
        }
    };
    Stats stats;
    // The join waits for the thread-local destructors too, so their count is in before the checks
    // and stats is still alive when it is made.
    std::thread([&stats] {
        // Made before the thread's blocks, so ended after them.
        thread_local RemovesAtExit holder;
        holder.stats = &stats;
        stats.addThing();
    }).join();
    EXPECT_EQ(stats.getCounter(Stats::ThingsCreated), 1u);
    EXPECT_EQ(stats.getCounter(Stats::ThingsDestroyed), 1u);
}

// The scopes record into g_stats; leave it paused and empty for other tests.
class GlobalStats : public ::testing::Test
{
protected:
    void SetUp() override { g_stats.clearAll(); }
    void TearDown() override
    {
        // Pausing comes first, so that nothing new is recorded after the clearing.
        g_stats.pause();
        g_stats.clearAll();
    }

    static void busyWait(std::chrono::microseconds time)
    {
        const auto end = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < end) { }
    }
};

TEST_F(GlobalStats, ScopeTimesItsBlockWhileStatisticsRun)
{
    g_stats.resume();
    {
        // The scope records when it is destroyed, so the inner block must close before the reports
        // are read. A wait of 1500 us is long enough for the slow list.
        StatScope scope(StatProtocol, "10 (0x0A)", "detail");
        busyWait(1500us);
    }
    const auto slow = lines(g_stats.getSlow(StatProtocol, 10, 0, false));
    ASSERT_EQ(slow.size(), 2u);
    const auto fields = split(slow[1]);
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], "10 (0x0A)");
    EXPECT_GE(std::stoll(fields[1]), 1500);
    EXPECT_EQ(fields[2], "detail");
    EXPECT_EQ(split(lines(g_stats.get(StatProtocol, 10, false))[1])[1], "1");
}

TEST_F(GlobalStats, ScopesSpanningAPauseOrResumeRecordNothing)
{
    {
        // A scope must find the statistics running at both ends. This one is opened too early; the
        // next one is closed too late.
        StatScope openedPaused(StatLua, "opened paused");
        g_stats.resume();
        busyWait(1100us);
    }
    {
        StatScope closedPaused(StatLua, "closed paused");
        busyWait(1100us);
        g_stats.pause();
    }
    g_stats.resume();
    EXPECT_EQ(g_stats.get(StatLua, 10, false), "");
    EXPECT_EQ(lines(g_stats.getSlow(StatLua, 10, 0, false)).size(), 1u);
}

// Widgets are opaque to the statistics: fake addresses stand for them.
class WidgetCensus : public ::testing::Test
{
protected:
    // The address is the next byte of storage, picked by the size of the census. Entries must
    // therefore stay in the census even after removeWidget, or two widgets would share an address.
    // The pointers serve as keys only and must not be dereferenced; there is room for 512.
    UIWidget* widget(const std::string& source, bool reachable, int64_t useCount = 2)
    {
        auto* fake = reinterpret_cast<UIWidget*>(&storage[census.size()]);
        census[fake] = WidgetCensusEntry{ source, useCount, reachable };
        stats.addWidget(fake);
        return fake;
    }

    void addWidgets(const std::string& source, int count, bool reachable)
    {
        for (int i = 0; i < count; ++i)
            widget(source, reachable);
    }

    // Without a tree there is no root. The second callback reads the census when it is called, so
    // widgets added later are found too; at() throws for an address that widget() did not give
    // out.
    void installWalker(std::optional<WidgetTreeNode> tree)
    {
        stats.setWidgetWalker(WidgetWalker{
            [tree] { return tree; },
            [this](const UIWidget* widget) { return census.at(widget); },
        });
    }

    Stats stats;
    char storage[512]{};
    std::map<const UIWidget*, WidgetCensusEntry> census;
};

// Of 45 widgets one is removed, which leaves 44, and 20 + 3 are unreachable: the first row reads
// live, destroyed, created, unused. The next three rows lack the last figure. Each widget has a
// use count of 2, so 21 give 42.
TEST_F(WidgetCensus, PlainReportWithLimitZero)
{
    addWidgets("a.ztui", 21, true);
    addWidgets("b.ztui", 20, false);
    addWidgets("c.ztui", 3, false);
    UIWidget* gone = widget("d.ztui", true);
    stats.removeWidget(gone);
    EXPECT_EQ(stats.getWidgets().size(), 44u);
    EXPECT_EQ(stats.getWidgets().count(gone), 0u);

    for (int i = 0; i < 3; ++i)
        stats.addTexture();
    stats.removeTexture();
    stats.addCreature();
    stats.addThing();
    stats.addThing();
    stats.removeThing();
    installWalker(WidgetTreeNode{ "root", 60, {} });

    // Limit 0 allows no level of the tree, so even the root is absent, but each table still gets
    // its first row.
    EXPECT_EQ(stats.getWidgetsInfo(0, false),
        "44|1|45|23\n"
        "2|1|3\n"
        "1|0|1\n"
        "1|1|2\n"
        "Active widgets (Widget|Childerns)\n"
        "AllWidgets|Source|Widgets|UseCount\n"
        "a.ztui|21|42\n"
        "UnusedWidgets|Source|Widgets|UseCount\n"
        "b.ztui|20|40\n");
}

TEST_F(WidgetCensus, PrettyReportWithTreeAndTies)
{
    addWidgets("alpha", 25, true);
    addWidgets("beta", 25, true);
    addWidgets("gamma", 2, false);
    // The numbers are given, not counted from the children. Nodes below 50 are left out: item with
    // 50 can show, tiny with 49 can't.
    WidgetTreeNode list{ "list", 55, { WidgetTreeNode{ "item", 50, {} } } };
    WidgetTreeNode panel{ "panel", 70, { list, WidgetTreeNode{ "small", 10, {} } } };
    WidgetTreeNode tiny{ "tiny", 49, { WidgetTreeNode{ "hidden", 48, {} } } };
    installWalker(WidgetTreeNode{ "root", 120, { panel, tiny } });

    const std::string counters = "Widgets: 52 (0/52/2)\nTextures: 0 (0/0)\nCreatures: 0 (0/0)\nThings: 0 (0/0)\n";
    // For the tree the limit counts levels: 3 reaches list, and item needs 4. The dashes give the
    // depth. alpha and beta tie at 25 and come in reverse order of name. gamma, with 2 widgets,
    // appears only among the unused.
    EXPECT_EQ(stats.getWidgetsInfo(3, true),
        counters + "Active widgets (Widget|Childerns)\n"
                   "root|120\n"
                   "-panel|70\n"
                   "--list|55\n"
                   "\n\nAll Widgets (Source|Widgets|UseCount)\n\n"
                   "beta|25|50\n"
                   "alpha|25|50\n"
                   "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n"
                   "gamma|2|4\n");
    EXPECT_THAT(stats.getWidgetsInfo(4, true), ::testing::HasSubstr("--list|55\n---item|50\n\n"));
    EXPECT_THAT(stats.getWidgetsInfo(1, true), ::testing::HasSubstr("\n\nbeta|25|50\n\n\nUnused"));
}

TEST_F(WidgetCensus, WithoutRootEveryWidgetIsUnused)
{
    // The census itself marks these as unreachable; the missing root only leaves the tree empty. A
    // group of 21 is large enough for the full table, so it shows in both.
    addWidgets("orphans", 21, false);
    installWalker(std::nullopt);
    EXPECT_THAT(stats.getWidgetsInfo(5, false),
        ::testing::EndsWith("Active widgets (Widget|Childerns)\n"
                            "AllWidgets|Source|Widgets|UseCount\n"
                            "orphans|21|42\n"
                            "UnusedWidgets|Source|Widgets|UseCount\n"
                            "orphans|21|42\n"));
}

}
