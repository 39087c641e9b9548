/*
 * Gathers timing records and object counts and prints them as padded tables or as rows split by
 * '|'. Timing goes through addRecord into per-type totals and a queue of slow calls, which get and
 * getSlow read under the same m_mutex. Object counts avoid that lock: each thread writes a block
 * of its own, found by threadBlock and cached in t_lastBlock, and getCounter adds the blocks up
 * under m_blocksMutex. getWidgetsInfo joins those counts with the widget registry, which no lock
 * guards, and with what the installed walker tells of each widget.
 */
#include "framework/core/stats.h"

#include <algorithm>
#include <map>
#include <new>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "framework/core/clock.h"

namespace {
// Serials of statistics objects; 0 is never given.
std::atomic<uint64_t> g_nextStatsSerial{ 1 };
// Set once the thread's blocks are gone: objects destroyed later in the thread's exit are
// counted in the shared counters.
thread_local bool t_counterBlocksEnded = false;

// Never destroyed: at exit the static destructors release what queues and other globals still
// hold in the order the link gave them, and every widget and texture among it still counts
// itself out here.
union StatsStore
{
    Stats value;
    StatsStore() :
        value()
    {
    }
    // Being empty, it leaves the member alive: a union never destroys its members by itself.
    ~StatsStore() { }
};
StatsStore g_statsStore;
}

// Bound at compile time to the storage's address, so static initializers elsewhere can use the
// reference whatever order they run in.
constinit Stats& g_stats = g_statsStore.value;

namespace {

constexpr size_t NAME_COLUMN = 45;
constexpr size_t FIRST_COLUMNS_WIDTH = 50;
constexpr uint32_t LISTED_SOURCE_MIN_WIDGETS = 20;
constexpr uint32_t LISTED_NODE_MIN_DESCENDANTS = 50;

// The cast turns a negative type into a huge unsigned number, so one comparison rejects both ends:
// -1 becomes 4294967295, and 0 to 6 pass.
bool isValidType(int type) { return static_cast<unsigned>(type) < static_cast<unsigned>(Stats::TYPES); }

// The result points into the name passed in, which must outlive it. At 45 characters or fewer it
// leaves at least 5 of the 50 columns for the number that follows.
std::string_view shortName(const std::string& name) { return std::string_view(name).substr(0, NAME_COLUMN); }

// Row count for a limit of n: rows 0..n, computed wide so that INT_MAX does not overflow.
int64_t rowsFor(int limit) { return static_cast<int64_t>(limit) + 1; }

struct SourceCount
{
    uint32_t widgets{ 0 };
    int64_t useCount{ 0 };
};

// Rows come by widget count, largest first, and equal counts by source name in descending order. A
// limit of 3 gives at most three rows here, not the four that rowsFor would allow.
void appendSourceRows(std::string& out, const std::map<std::string, SourceCount>& sources, uint32_t minWidgets, int limit)
{
    std::vector<std::pair<std::string_view, SourceCount>> rows;
    for (const auto& [source, count] : sources) {
        if (count.widgets >= minWidgets)
            rows.emplace_back(source, count);
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        if (a.second.widgets != b.second.widgets)
            return a.second.widgets > b.second.widgets;
        return a.first > b.first;
    });
    for (size_t i = 0; i < rows.size(); ++i) {
        // At least one row whenever a source qualifies, whatever the limit.
        if (i > 0 && static_cast<int64_t>(i) >= limit)
            break;
        fmt::format_to(std::back_inserter(out), "{}|{}|{}\n", rows[i].first, rows[i].second.widgets, rows[i].second.useCount);
    }
}

// A node below the threshold is dropped with its whole subtree. The root has depth 0, so a limit
// of 2 shows the root and its children, the latter with one leading dash, and a limit of 0 shows
// nothing.
void appendTree(std::string& out, const WidgetTreeNode& node, int depth, int limit)
{
    if (depth >= limit || node.count < LISTED_NODE_MIN_DESCENDANTS)
        return;
    fmt::format_to(std::back_inserter(out), "{}{}|{}\n", std::string(depth, '-'), node.id, node.count);
    for (const auto& child : node.children)
        appendTree(out, child, depth + 1, limit);
}

}

// A thread's list of the blocks it counts into, one per Stats object, keyed by serial. Its
// destructor hands the blocks back at thread exit; Stats::m_blocks shares ownership, so their
// counts stay in the sums.
struct Stats::ThreadBlocks
{
    std::vector<std::pair<uint64_t, std::shared_ptr<CounterBlock>>> blocks;

    ~ThreadBlocks()
    {
        // The flag and the cache reset must come before the blocks are released. A later count on
        // this thread would otherwise write to a block that another thread may already have taken,
        // and each block allows one writer only.
        t_counterBlocksEnded = true;
        t_lastBlock = NO_BLOCK;
        for (const auto& [serial, block] : blocks)
            block->taken.store(false, std::memory_order_release);
    }
};

Stats::Stats() :
    m_serial(g_nextStatsSerial.fetch_add(1, std::memory_order_relaxed))
{
}

Stats::CounterBlock* Stats::threadBlock()
{
    if (t_counterBlocksEnded)
        return nullptr;
    // Reached only while the flag above is unset, so the list is never touched after its
    // destructor has run.
    static thread_local ThreadBlocks thread;
    for (const auto& [serial, block] : thread.blocks) {
        if (serial == m_serial)
            return block.get();
    }
    std::shared_ptr<CounterBlock> block;
    {
        std::lock_guard lock(m_blocksMutex);
        // A block whose thread ended carries on from its counts.
        for (const auto& candidate : m_blocks) {
            // Set anew for each candidate, because a failed exchange overwrites it with the true
            // it found. The acquire pairs with the release in ~ThreadBlocks, so the new owner adds
            // to the last counts of the old one.
            bool taken = false;
            if (candidate->taken.compare_exchange_strong(taken, true, std::memory_order_acquire)) {
                block = candidate;
                break;
            }
        }
        if (!block) {
            block = std::make_shared<CounterBlock>();
            m_blocks.push_back(block);
        }
    }
    thread.blocks.emplace_back(m_serial, block);
    return block.get();
}

// Taken when the cached block belongs to other statistics or to none. It finds or makes the block
// and caches it, so that the thread's next counts for this object stay on the inline path.
void Stats::incrementSlow(Counter counter) noexcept
{
    CounterBlock* block = nullptr;
    // Before construction (serial 0) every count goes to the shared counters.
    if (m_serial != 0) {
        try {
            block = threadBlock();
        } catch (const std::bad_alloc&) {
        }
    }
    if (!block) {
        m_counters[counter].fetch_add(1, std::memory_order_relaxed);
        return;
    }
    t_lastBlock = { m_serial, block };
    // A plain load and store is enough because no other thread writes this block; the atomic type
    // is there for getCounter, which reads it from other threads.
    auto& value = block->values[counter];
    value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint32_t Stats::getCounter(Counter counter) const
{
    // Sums wrap like one 32-bit counter would.
    uint32_t total = m_counters[counter].load(std::memory_order_relaxed);
    // The lock guards the list of blocks, not the values: threads may go on counting during the
    // sum, so the total is no exact snapshot.
    std::lock_guard lock(m_blocksMutex);
    for (const auto& block : m_blocks)
        total += block->values[counter].load(std::memory_order_relaxed);
    return total;
}

void Stats::addRecord(int type, std::unique_ptr<StatRecord> record)
{
    if (!record || !isValidType(type) || isPaused())
        return;

    std::lock_guard lock(m_mutex);
    auto& stats = m_types[type];
    auto& entry = stats.entries[record->name];
    ++entry.calls;
    entry.total += record->duration;

    if (record->duration <= SLOW_CALL_MICROS)
        return;
    // Checked before the new record enters, so the oldest one is dropped once 10001 are held.
    if (stats.slowRecords.size() > MAX_SLOW_RECORDS)
        stats.slowRecords.pop_front();
    stats.slowRecords.push_back(std::move(record));
}

std::string Stats::get(int type, int limit, bool pretty)
{
    if (!isValidType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const auto& stats = m_types[type];

    int64_t sum = 0;
    for (const auto& [name, entry] : stats.entries)
        sum += entry.total;
    const int64_t now = stdext::micros();
    const int64_t elapsed = now - stats.start;
    // Both are divisors of the percentage columns below.
    if (sum == 0 || elapsed == 0)
        return {};

    // Only pointers to the names are kept; they stay valid because m_mutex is held until the text
    // is built.
    std::vector<std::pair<const std::string*, StatEntry>> sorted;
    sorted.reserve(stats.entries.size());
    for (const auto& [name, entry] : stats.entries)
        sorted.emplace_back(&name, entry);
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.total > b.second.total; });

    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>10}{:>10}{:>10}\n", "Calls", "Time (ms)", "Time (%)", "Cpu (%)");
    else
        fmt::format_to(it, "Stats|{}|{}|{}|{}|{}\n", type, limit, now, sum, elapsed);

    const int64_t rows = std::min<int64_t>(rowsFor(limit), static_cast<int64_t>(sorted.size()));
    for (int64_t i = 0; i < rows; ++i) {
        const auto& [name, entry] = sorted[i];
        if (pretty) {
            // The width given to the call count fills the line up to column 50, under the header:
            // a name of 12 characters leaves 38. The percentages are whole numbers cut off, so
            // 1500 of 4000 shows as 37.
            const std::string_view shown = shortName(*name);
            fmt::format_to(it, "{}{:>{}}{:>10}{:>10}{:>10}\n", shown, entry.calls, FIRST_COLUMNS_WIDTH - shown.size(),
                entry.total / 1000, entry.total * 100 / sum, entry.total * 100 / elapsed);
        } else {
            fmt::format_to(it, "{}|{}|{}\n", *name, entry.calls, entry.total);
        }
    }
    return out;
}

// Starts a new measuring period for the type, from which get reckons its elapsed time. The slow
// records stay until clearSlow or clearAll.
void Stats::clear(int type)
{
    if (!isValidType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_types[type].start = stdext::micros();
    m_types[type].entries.clear();
}

void Stats::clearAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& stats : m_types) {
        stats.entries.clear();
        stats.slowRecords.clear();
    }
    m_sleepTime.store(0);
}

std::string Stats::getSlow(int type, int limit, unsigned minimumMillis, bool pretty)
{
    if (!isValidType(type))
        return {};

    std::lock_guard lock(m_mutex);
    const auto& stats = m_types[type];

    std::string out;
    auto it = std::back_inserter(out);
    if (pretty)
        fmt::format_to(it, "Function{:>42}{:>20}\n", "Time (ms)", "Extra description");
    else
        fmt::format_to(it, "Slow|{}|{}|{}|{}\n", type, limit, minimumMillis, stdext::micros());

    // Scripts pass milliseconds; the threshold wraps like the 32-bit product it always was.
    const uint32_t minimumMicros = minimumMillis * 1000u;
    const int64_t wanted = rowsFor(limit);
    int64_t taken = 0;
    // Walks from the newest record back, and only records that reach the threshold use up the
    // limit.
    for (auto record = stats.slowRecords.rbegin(); record != stats.slowRecords.rend() && taken < wanted; ++record) {
        const StatRecord& slow = **record;
        if (slow.duration < static_cast<int64_t>(minimumMicros))
            continue;
        ++taken;
        if (pretty) {
            const std::string_view shown = shortName(slow.name);
            fmt::format_to(it, "{}{:>{}}{:>20}\n", shown, slow.duration / 1000, FIRST_COLUMNS_WIDTH - shown.size(), slow.extraDescription);
        } else {
            fmt::format_to(it, "{}|{}|{}\n", slow.name, slow.duration, slow.extraDescription);
        }
    }
    return out;
}

void Stats::clearSlow(int type)
{
    if (!isValidType(type))
        return;
    std::lock_guard lock(m_mutex);
    m_types[type].slowRecords.clear();
}

void Stats::addWidget(UIWidget* widget)
{
    increment(WidgetsCreated);
    m_widgets.insert(widget);
}

void Stats::removeWidget(UIWidget* widget)
{
    increment(WidgetsDestroyed);
    m_widgets.erase(widget);
}

std::string Stats::getWidgetsInfo(int limit, bool pretty)
{
    std::optional<WidgetTreeNode> activeTree;
    // Must run before any describe call, since it sets the marks that describe reports as
    // reachable.
    if (m_widgetWalker.buildActiveTree)
        activeTree = m_widgetWalker.buildActiveTree();

    std::map<std::string, SourceCount> allWidgets;
    std::map<std::string, SourceCount> unusedWidgets;
    uint32_t unused = 0;
    for (const UIWidget* widget : m_widgets) {
        // Without a describe function each widget falls under the empty source and counts as
        // unused.
        const WidgetCensusEntry entry = m_widgetWalker.describe ? m_widgetWalker.describe(widget) : WidgetCensusEntry{};
        auto& all = allWidgets[entry.source];
        ++all.widgets;
        all.useCount += entry.useCount;
        if (!entry.reachable) {
            auto& lost = unusedWidgets[entry.source];
            ++lost.widgets;
            lost.useCount += entry.useCount;
            ++unused;
        }
    }

    struct Line
    {
        uint32_t alive, destroyed, created;
    };
    const auto line = [this](Counter created, Counter destroyed) {
        const uint32_t made = getCounter(created);
        const uint32_t gone = getCounter(destroyed);
        // Unsigned subtraction stays right when the created counter has wrapped: 3 made less
        // 4294967290 gone is 9 alive.
        return Line{ static_cast<uint32_t>(made - gone), gone, made };
    };
    const Line widgets = line(WidgetsCreated, WidgetsDestroyed);
    const Line textures = line(TexturesCreated, TexturesDestroyed);
    const Line creatures = line(CreaturesCreated, CreaturesDestroyed);
    const Line things = line(ThingsCreated, ThingsDestroyed);

    std::string out;
    auto it = std::back_inserter(out);
    if (pretty) {
        fmt::format_to(it, "Widgets: {} ({}/{}/{})\n", widgets.alive, widgets.destroyed, widgets.created, unused);
        fmt::format_to(it, "Textures: {} ({}/{})\n", textures.alive, textures.destroyed, textures.created);
        fmt::format_to(it, "Creatures: {} ({}/{})\n", creatures.alive, creatures.destroyed, creatures.created);
        fmt::format_to(it, "Things: {} ({}/{})\n", things.alive, things.destroyed, things.created);
    } else {
        fmt::format_to(it, "{}|{}|{}|{}\n", widgets.alive, widgets.destroyed, widgets.created, unused);
        fmt::format_to(it, "{}|{}|{}\n", textures.alive, textures.destroyed, textures.created);
        fmt::format_to(it, "{}|{}|{}\n", creatures.alive, creatures.destroyed, creatures.created);
        fmt::format_to(it, "{}|{}|{}\n", things.alive, things.destroyed, things.created);
    }

    out += "Active widgets (Widget|Childerns)\n";
    if (activeTree)
        appendTree(out, *activeTree, 0, limit);

    out += pretty ? "\n\nAll Widgets (Source|Widgets|UseCount)\n\n" : "AllWidgets|Source|Widgets|UseCount\n";
    // The minimum is inclusive, so adding 1 lists only sources with more than 20 widgets; the
    // unused list below passes 0 and leaves no source out for its size.
    appendSourceRows(out, allWidgets, LISTED_SOURCE_MIN_WIDGETS + 1, limit);

    out += pretty ? "\n\nUnused Widgets (Source|Widgets|UseCount)\n\n" : "UnusedWidgets|Source|Widgets|UseCount\n";
    appendSourceRows(out, unusedWidgets, 0, limit);
    return out;
}
