#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app/graphicalapplication.h"
#include "framework/graphics/drawing/drawpoolmanager.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// A hang guard only: the handshakes below complete at once unless the recording is wrong.
constexpr auto HANG_GUARD = 30s;

// The game's side of the recording. The map draw waits until every pool task has started, so
// the tasks must run beside it on the worker pool; the tasks finish only after the map, so
// they are still running unless the recording waits for them.
class HandshakeDrawEvents : public ApplicationDrawEvents
{
public:
    HandshakeDrawEvents(std::set<DrawPoolType> drawable, int poolTasks) :
        m_drawable(std::move(drawable)), m_poolTasks(poolTasks)
    { }

    void updateFrame() override
    {
        std::lock_guard lock(m_mutex);
        updatedOn.push_back(std::this_thread::get_id());
    }

    void draw(DrawPoolType type) override
    {
        std::unique_lock lock(m_mutex);
        if (type == DrawPoolType::MAP) {
            mapOn.push_back(std::this_thread::get_id());
            if (!m_changed.wait_for(lock, HANG_GUARD, [this] { return m_started == m_poolTasks; }))
                timedOut = true;
            m_mapDone = true;
            m_changed.notify_all();
            return;
        }
        ++m_started;
        m_changed.notify_all();
        if (!m_changed.wait_for(lock, HANG_GUARD, [this] { return m_mapDone; }))
            timedOut = true;
        tasks.push_back({ type, std::this_thread::get_id() });
    }

    bool canDraw(DrawPoolType type) const override { return m_drawable.contains(type); }
    bool isLoadingAsyncTexture() const override { return false; }
    bool isUsingProtobuf() const override { return false; }
    bool isOnline() const override { return true; }
    void reloadSprites(bool) override { }
    void doMapScreenshot(const std::string&) override { }

    struct Task
    {
        DrawPoolType type;
        std::thread::id thread;
    };

    // Read by the test after the recording returned.
    std::vector<std::thread::id> updatedOn;
    std::vector<std::thread::id> mapOn;
    std::vector<Task> tasks;
    bool timedOut{ false };

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::set<DrawPoolType> m_drawable;
    const int m_poolTasks;
    int m_started{ 0 };
    bool m_mapDone{ false };
};

class RecordingApplication : public GraphicalApplication
{
public:
    explicit RecordingApplication(ApplicationDrawEventsPtr drawEvents) { m_drawEvents = std::move(drawEvents); }
    using GraphicalApplication::recordFrame;
};

std::vector<DrawPoolType> taskTypes(const HandshakeDrawEvents& events)
{
    std::vector<DrawPoolType> types;
    for (const auto& task : events.tasks)
        types.push_back(task.type);
    return types;
}

} // namespace

TEST(FrameRecording, OnlineTheMapIsDrawnHereBesideThePoolTasksAndAllFinishBeforeItReturns)
{
    const std::set<DrawPoolType> all{ DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP,
        DrawPoolType::FOREGROUND };
    auto events = std::make_shared<HandshakeDrawEvents>(all, 2);
    RecordingApplication app(events);

    app.recordFrame(true);

    const auto self = std::this_thread::get_id();
    EXPECT_FALSE(events->timedOut);
    EXPECT_THAT(events->updatedOn, ElementsAre(self));
    EXPECT_THAT(events->mapOn, ElementsAre(self));
    EXPECT_THAT(taskTypes(*events), UnorderedElementsAre(DrawPoolType::LIGHT, DrawPoolType::FOREGROUND_MAP));
    for (const auto& task : events->tasks)
        EXPECT_NE(task.thread, self);
}

TEST(FrameRecording, WhichPoolsAreRecordedAndWhere)
{
    struct Case
    {
        const char* name;
        bool online;
        std::set<DrawPoolType> drawable;
        bool updated;
        bool mapDrawn;
        std::vector<DrawPoolType> tasks;
    };
    const Case cases[] = {
        // Offline the UI is recorded on the logic thread and the map waits.
        { "offline UI", false, { DrawPoolType::MAP, DrawPoolType::LIGHT, DrawPoolType::FOREGROUND }, false, false, {} },
        { "offline, no UI", false, { DrawPoolType::MAP, DrawPoolType::FOREGROUND_MAP }, false, true,
            { DrawPoolType::FOREGROUND_MAP } },
        { "online, map only", true, { DrawPoolType::MAP }, true, true, {} },
        { "online, no map", true, { DrawPoolType::LIGHT, DrawPoolType::FOREGROUND }, true, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto events = std::make_shared<HandshakeDrawEvents>(c.drawable, static_cast<int>(c.tasks.size()));
        RecordingApplication app(events);
        app.recordFrame(c.online);

        EXPECT_FALSE(events->timedOut);
        EXPECT_EQ(events->updatedOn.size(), c.updated ? 1u : 0u);
        EXPECT_EQ(events->mapOn.size(), c.mapDrawn ? 1u : 0u);
        EXPECT_EQ(taskTypes(*events), c.tasks);
    }
}

// A screenshot waits for a recording round begun after its request to end: each recording is
// one round, ended by the time it returns.
TEST(FrameRecording, EachRecordingIsARoundEndedWhenItReturns)
{
    auto events = std::make_shared<HandshakeDrawEvents>(std::set<DrawPoolType>{ DrawPoolType::MAP }, 0);
    RecordingApplication app(events);
    const uint64_t before = g_drawPool.getRound();
    EXPECT_FALSE(g_drawPool.showsRoundAfter(before));

    app.recordFrame(true);

    EXPECT_EQ(g_drawPool.getRound(), before + 1);
    EXPECT_TRUE(g_drawPool.showsRoundAfter(before));
}
