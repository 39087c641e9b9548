#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <absl/container/btree_set.h>

#include "framework/core/hash.h"

class UIWidget;

// Kinds of timing scope; a scope of any other number records nothing.
enum StatType : int32_t
{
    StatLoop = 1,     // per-pass poll steps, and the poll of g_dispatcher
    StatDraw = 2,     // drawing and frame work, and the poll of the other dispatchers
    StatEvent = 3,    // each dispatched event
    StatLua = 4,      // each call from native code into Lua
    StatProtocol = 6, // each game-protocol message
};

struct StatRecord
{
    int64_t duration{ 0 }; // microseconds
    std::string name;
    std::string extraDescription;
};

struct StatEntry
{
    uint32_t calls{ 0 };
    int64_t total{ 0 }; // microseconds
};

// What the widget system reports of its widgets for the census; statistics itself cannot
// see widgets, so the UI layer installs a walker that fills these.
struct WidgetTreeNode
{
    std::string id;
    uint32_t count{ 0 }; // all descendants
    std::vector<WidgetTreeNode> children;
};

struct WidgetCensusEntry
{
    std::string source;
    int64_t useCount{ 0 };
    bool reachable{ false };
};

struct WidgetWalker
{
    // Clears every registered widget's walk mark, then builds the tree of widgets reachable
    // from the UI root, marking each; nothing when there is no root.
    std::function<std::optional<WidgetTreeNode>()> buildActiveTree;
    // Source, use count and walk mark of a registered widget, read after buildActiveTree.
    std::function<WidgetCensusEntry(const UIWidget*)> describe;
};

// The built-in profiler: per-name timing totals and slow calls by type, paused until a
// script resumes it, and object counters kept at all times. Every member may be called from
// any thread, except the widget registry and getWidgetsInfo: logic thread only.
class Stats
{
public:
    static constexpr int TYPES = 7;
    static constexpr int64_t SLOW_CALL_MICROS = 1000;
    static constexpr size_t MAX_SLOW_RECORDS = 10000;

    enum Counter : uint8_t
    {
        WidgetsCreated,
        WidgetsDestroyed,
        TexturesCreated,
        TexturesDestroyed,
        ThingsCreated,
        ThingsDestroyed,
        CreaturesCreated,
        CreaturesDestroyed,
        CounterCount,
    };

    Stats();

    int types() const { return TYPES; }
    std::string get(int type, int limit, bool pretty);
    void clear(int type);
    void clearAll();
    void pause() { m_paused.store(true); }
    void resume() { m_paused.store(false); }
    bool isPaused() const { return m_paused.load(std::memory_order_relaxed); }
    std::string getSlow(int type, int limit, unsigned minimumMillis, bool pretty);
    void clearSlow(int type);
    int64_t getSleepTime() const { return m_sleepTime.load(); }
    void resetSleepTime() { m_sleepTime.store(0); }
    // Logic thread only.
    std::string getWidgetsInfo(int limit, bool pretty);

    // Adds a closed scope's record to the totals, keeping it when it was slow. Any thread.
    void addRecord(int type, std::unique_ptr<StatRecord> record);

    // Constructors and destructors of the counted objects call these, from any thread.
    void addTexture() { increment(TexturesCreated); }
    void removeTexture() { increment(TexturesDestroyed); }
    void addThing() { increment(ThingsCreated); }
    void removeThing() { increment(ThingsDestroyed); }
    void addCreature() { increment(CreaturesCreated); }
    void removeCreature() { increment(CreaturesDestroyed); }
    // Widgets also enter the registry; logic thread only.
    void addWidget(UIWidget* widget);
    void removeWidget(UIWidget* widget);
    const absl::btree_set<UIWidget*>& getWidgets() const { return m_widgets; }

    uint32_t getCounter(Counter counter) const;

    // Installed by the widget system; without it the census has no widget tree.
    void setWidgetWalker(WidgetWalker walker) { m_widgetWalker = std::move(walker); }

private:
    struct TypeStats
    {
        std::unordered_map<std::string, StatEntry, stdext::string_hash, std::equal_to<>> entries;
        std::deque<std::unique_ptr<StatRecord>> slowRecords;
        int64_t start{ 0 };
    };

    // Each thread counts into a block of its own, written by that thread alone: no locked
    // instruction per counted object. The figures are the sums over the blocks.
    struct CounterBlock
    {
        std::array<std::atomic<uint32_t>, CounterCount> values{};
        // Cleared when the thread that counted into it ends; another thread may take it over.
        std::atomic<bool> taken{ true };
    };
    // The block the thread counted into last, and the statistics it belongs to.
    struct LastBlock
    {
        uint64_t serial;
        CounterBlock* block;
    };
    struct ThreadBlocks;
    // No statistics have this serial, not even one read before its construction (0).
    static constexpr LastBlock NO_BLOCK{ UINT64_MAX, nullptr };
    static inline constinit thread_local LastBlock t_lastBlock{ NO_BLOCK };

    void increment(Counter counter)
    {
        if (t_lastBlock.serial == m_serial) [[likely]] {
            auto& value = t_lastBlock.block->values[counter];
            value.store(value.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            return;
        }
        incrementSlow(counter);
    }
    void incrementSlow(Counter counter) noexcept;
    // The calling thread's block of these statistics; null once the thread's blocks are gone.
    CounterBlock* threadBlock();

    std::atomic<int64_t> m_sleepTime{ 0 };
    std::array<TypeStats, TYPES> m_types;
    // Ordered by address like a std::set, with many addresses per node: a large tree of widgets
    // comes and goes without a node allocated and freed for each one.
    absl::btree_set<UIWidget*> m_widgets;
    // Never reused: a thread's cached block can never match other statistics.
    const uint64_t m_serial;
    // Counts no block took: made after the thread let its blocks go (objects destroyed at thread
    // exit), before construction, or when a block could not be allocated.
    std::array<std::atomic<uint32_t>, CounterCount> m_counters{};
    mutable std::mutex m_blocksMutex;
    std::vector<std::shared_ptr<CounterBlock>> m_blocks;
    std::atomic<bool> m_paused{ true };
    std::mutex m_mutex;
    WidgetWalker m_widgetWalker;
};

// Lives until the process ends, past every static destructor (see stats.cpp).
extern Stats& g_stats;
