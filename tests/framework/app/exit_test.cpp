#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/app/graphicalapplication.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/core/thread.h"
#include "framework/lua/luainterface.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/uiwidget.h"

namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

void markTearDown() { std::cerr << "TEAR-DOWN RAN" << std::endl; }

std::filesystem::path logFile(const std::string& name)
{
    const auto dir = std::filesystem::path(::testing::TempDir()) / "vemrix_exit";
    std::filesystem::create_directories(dir);
    const auto file = dir / (name + ".log");
    std::filesystem::remove(file);
    return file;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

class ApplicationExit : public ::testing::Test
{
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
    void TearDown() override { g_logicThreadId = -1; }

    // As the logic loop records itself: from now on the loops count as running.
    static void enterLogicLoop() { g_logicThreadId = static_cast<int16_t>(stdext::getThreadId()); }
};

} // namespace

TEST_F(ApplicationExit, ScriptExitWhileTheLoopsRunStopsThemAndKeepsTheCode)
{
    GraphicalApplication app;
    enterLogicLoop();
    app.exitWithCode(7);
    EXPECT_TRUE(app.isStopping());
    EXPECT_EQ(app.getExitCode(), 7);
}

// Outside the loops os.exit ends the process at once: no tear-down, but the log is written.
TEST_F(ApplicationExit, ScriptExitOutsideTheLoopsEndsAtOnceWithTheLogFlushed)
{
    const auto file = logFile("outside");
    EXPECT_EXIT(
        {
            GraphicalApplication app;
            g_logger.setLogFile(file.string());
            g_logger.info("last words");
            std::atexit(markTearDown);
            app.exitWithCode(3);
        },
        ::testing::ExitedWithCode(3), Not(HasSubstr("TEAR-DOWN RAN")));
    EXPECT_THAT(readFile(file), HasSubstr("[info] last words"));
}

// A fatal error cannot wait for the loops to stop: while they run, the process ends without
// running the static destructors under them; before they run it exits normally.
TEST_F(ApplicationExit, FatalEndsWithoutTearDownOnlyWhileTheLoopsRun)
{
    const auto file = logFile("fatal");
    EXPECT_EXIT(
        {
            GraphicalApplication app;
            g_logger.setProcessExit([&app](int code) { app.fatalExit(code); });
            g_logger.setLogFile(file.string());
            g_logger.info("before the failure");
            std::atexit(markTearDown);
            enterLogicLoop();
            g_logger.fatal("loop failed");
        },
        ::testing::ExitedWithCode(255), AllOf(HasSubstr("FATAL ERROR: loop failed"), Not(HasSubstr("TEAR-DOWN RAN"))));
    EXPECT_THAT(readFile(file), AllOf(HasSubstr("[info] before the failure"), HasSubstr("[critical] loop failed")));

    EXPECT_EXIT(
        {
            GraphicalApplication app;
            g_logger.setProcessExit([&app](int code) { app.fatalExit(code); });
            std::atexit(markTearDown);
            g_logger.fatal("start-up failed");
        },
        ::testing::ExitedWithCode(255), AllOf(HasSubstr("FATAL ERROR: start-up failed"), HasSubstr("TEAR-DOWN RAN")));
}

// A dispatcher constructed before statistics and so destroyed after them, as link order may
// place g_dispatcher.
EventDispatcher g_dispatcherBeforeStats __attribute__((init_priority(101)));

// An exit that runs the static destructors releases what the dispatchers still queue, whatever
// order those run in: deferred updates holding the last reference to a widget, whose destructor
// counts the widget out of the statistics.
TEST_F(ApplicationExit, WidgetsStillQueuedAtExitAreReleasedSafely)
{
    const auto queueWidgets = [] {
        g_dispatcher.init(1);
        g_dispatcherBeforeStats.init(1);
        g_lua.init();
        g_lua.declareClass<UIWidget, LuaObject>();
        const auto parent = std::make_shared<UIWidget>();
        const auto child = std::make_shared<UIWidget>();
        parent->addChild(std::make_shared<UIWidget>());
        parent->addChild(child);
        // Queues the recount of the children's index states, which holds the parent.
        parent->removeChild(child);
        g_dispatcherBeforeStats.deferEvent([child] {});
        g_lua.terminate();
    };
    // Only the queues hold them now: the parent, the child it kept and the removed child.
    const auto queued = [] { return g_stats.getCounter(Stats::WidgetsCreated) - g_stats.getCounter(Stats::WidgetsDestroyed) == 3; };
    EXPECT_EXIT(
        {
            queueWidgets();
            std::exit(queued() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            GraphicalApplication app;
            g_logger.setProcessExit([&app](int code) { app.fatalExit(code); });
            queueWidgets();
            g_logger.fatal(queued() ? "start-up failed" : "nothing queued");
        },
        ::testing::ExitedWithCode(255), HasSubstr("FATAL ERROR: start-up failed"));
}
