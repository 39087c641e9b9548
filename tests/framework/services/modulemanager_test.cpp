/*
 * Checks the global module manager on module folders written to a temporary directory: automatic
 * loading, reload and unload order, required modules and live reload. The order checks read one
 * Lua string, the trace, to which a module's script and hooks append an entry as they run, so it
 * shows both what ran and in which order. Tests clear the trace after their set-up loads, so that
 * it holds the tested call alone. The live reload tests drive time themselves, with one runOneScan
 * per interval.
 */
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "modulefixture.h"
#include "support/frameclock.h"

namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Names in the manager's own list order, so that a test can check the order as well as the
// content.
std::vector<std::string> moduleNames()
{
    std::vector<std::string> names;
    for (const ModulePtr& module : g_modules.getModules())
        names.push_back(module->getName());
    return names;
}

using ModuleManagerTest = ModuleTest;

TEST_F(ModuleManagerTest, AutoLoadGoesByPriorityUpToTheLimit)
{
    // Folders are discovered by name: "a" before "b" decides between equal priorities.
    recordingModule("b", "autoload: true\nautoload-priority: 100");
    recordingModule("z", "autoload: true\nautoload-priority: 5");
    recordingModule("a", "autoload: true\nautoload-priority: 100");
    recordingModule("late", "autoload: true\nautoload-priority: 1001");
    recordingModule("default", "autoload: true");
    recordingModule("manual", "autoload-priority: 1");
    // recordingModule has already discovered each module in the order of the calls above.
    // Forgetting them makes discoverModules find all six from their folders.
    g_modules.clear();

    g_modules.discoverModules();
    // Six modules exist, but "manual" has only a priority and no autoload, so it is not counted.
    EXPECT_EQ(g_modules.getAutoLoadModules().size(), 5u);
    g_modules.autoLoadModules(1000);
    // The limit 1000 admits z (5), then a and b (both 100). It leaves out late (1001) and also
    // default, which gives no priority of its own.
    EXPECT_EQ(trace(), "z;a;b;");
    // Folder order would be a, b, default, late, manual, z. The loaded modules have moved behind
    // the others, in the order they were loaded.
    EXPECT_THAT(moduleNames(), ElementsAre("default", "late", "manual", "z", "a", "b"));

    // A second call with a higher limit runs only what is not loaded yet: z, a and b add nothing
    // to the trace.
    g_modules.autoLoadModules(9999);
    EXPECT_EQ(trace(), "z;a;b;late;default;");

    // Discovering again forgets the automatic list but keeps the modules.
    makeFile("a/a.ztmod", "Module\n  name: a\n  autoload: false\n");
    g_modules.discoverModules();
    // One of the five, a, no longer asks for automatic loading.
    EXPECT_EQ(g_modules.getAutoLoadModules().size(), 4u);
    EXPECT_EQ(g_modules.getModules().size(), 6u);
}

TEST_F(ModuleManagerTest, ReloadModulesReloadsDependencyChainsDependenciesFirst)
{
    auto hooks = [](const std::string& name) { return "@onLoad: record('load:" + name + "')\n@onUnload: record('unload:" + name + "')"; };
    // a is discovered before the folders of b and c exist, so a dependency has to be resolved on
    // loading, not on discovery.
    recordingModule("a", "dependencies: [ b ]\n" + hooks("a"));
    recordingModule("b", "dependencies: [ c ]\n" + hooks("b"));
    recordingModule("c", hooks("c"));
    recordingModule("fixed", "reloadable: false\n" + hooks("fixed"));
    ASSERT_TRUE(g_modules.getModule("a")->load());
    ASSERT_TRUE(g_modules.getModule("fixed")->load());
    run("trace = ''");

    g_modules.reloadModules();
    // The chain is taken down from the dependent side (a, b, c) and built up from the other (c, b,
    // a). Each script records its name before its onLoad hook runs. "fixed" is loaded but not
    // reloadable, so neither of its hooks shows up.
    EXPECT_EQ(trace(), "unload:a;unload:b;unload:c;c;load:c;b;load:b;a;load:a;");
    for (const char* name : { "a", "b", "c", "fixed" })
        EXPECT_TRUE(g_modules.getModule(name)->isLoaded()) << name;
}

TEST_F(ModuleManagerTest, UnloadModulesUnloadsEveryModuleInLoadOrder)
{
    recordingModule("a", "dependencies: [ b ]\n@onUnload: record('unload:a')");
    recordingModule("b", "@onUnload: record('unload:b')");
    recordingModule("idle", "@onUnload: record('unload:idle')");
    // Loading a loads b first, which makes the load order b, a.
    ASSERT_TRUE(g_modules.getModule("a")->load());
    run("trace = ''");

    g_modules.unloadModules();
    // Load order puts the dependency b before its dependent a. "idle" was never loaded, so its
    // unload hook stays silent.
    EXPECT_EQ(trace(), "unload:b;unload:a;");
    for (const ModulePtr& module : g_modules.getModules())
        EXPECT_FALSE(module->isLoaded()) << module->getName();
}

TEST_F(ModuleManagerTest, MustHaveModule)
{
    recordingModule("core");
    g_modules.ensureModuleLoaded("core");
    EXPECT_TRUE(g_modules.getModule("core")->isLoaded());
    EXPECT_TRUE(logged(Fw::LogError).empty());

    // This style runs the program anew for each death test instead of continuing in a forked copy,
    // which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process ends inside the fatal log: close the Lua state first so that the leak
    // checker of sanitized builds does not change the exit code.
    g_logger.setFatalDisplay([](std::string_view) { g_lua.terminate(); });
    EXPECT_EXIT(g_modules.ensureModuleLoaded("missing"), ::testing::ExitedWithCode(255), "Unable to load 'missing' module");
    // Discovery accepts a dependency that no module provides. Only loading fails, with the same
    // fatal message as for an unknown name.
    writeModule("broken", "name: broken\ndependencies: [ nothing ]");
    ASSERT_TRUE(g_modules.discoverModule("/broken/broken.ztmod"));
    EXPECT_EXIT(g_modules.ensureModuleLoaded("broken"), ::testing::ExitedWithCode(255), "Unable to load 'broken' module");
    // The logger is global and outlives this test, so the handler must not stay behind.
    g_logger.setFatalDisplay({});
}

// Drives the live reload's cycle event: waits out its interval, polls, waits for the scan job
// and polls again so that a posted reload runs.
class LiveReload : public ModuleTest
{
protected:
    static void SetUpTestSuite()
    {
        ModuleTest::SetUpTestSuite();
        // A function-local static is initialised once per process, so the dispatcher is not set up
        // again if the suite runs repeatedly.
        static const bool dispatcherReady = (g_dispatcher.init(2), true);
        (void)dispatcherReady;
    }

    void SetUp() override
    {
        ModuleTest::SetUp();
        g_clock.update();
    }

    void TearDown() override
    {
        ModuleTest::TearDown();
        // As the dispatcher's shut-down does: later tests of this program expect log
        // notifications to be delivered directly again.
        Logger::setEventPoster(nullptr);
    }

    // Exactly one interval of frame time per scan: a frame clock that ran later would make the
    // overdue cycle event run again at the second poll.
    void runOneScan()
    {
        ASSERT_TRUE(stepFrameClockTo(g_clock.millis() + ModuleManager::AUTO_RELOAD_INTERVAL));
        g_dispatcher.poll();
        // The limit uses real time, because the frame clock stands still while this loop waits.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (g_modules.isScanRunning()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(1ms);
        }
        g_dispatcher.poll();
    }

    // Moves the file's time five seconds past its present value, so a change is visible even with
    // coarse time stamps and without waiting. The contents stay the same.
    void touch(const std::string& relative)
    {
        const auto path = m_root / relative;
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 5s);
    }
};

TEST_F(LiveReload, TouchingOneFileReloadsItsModuleOnce)
{
    std::vector<std::string> titles;
    int jobs = 0;
    g_modules.setWindowTitleSetter([&](const std::string& title) { titles.push_back(title); });
    g_modules.setApplicationNameProvider([] { return std::string("Vemrix"); });
    // Runs the job on another thread but joins it at once: the scan is over when the runner
    // returns, and the counter needs no lock.
    g_modules.setJobRunner([&](std::function<void()> job) {
        ++jobs;
        std::thread(std::move(job)).join();
    });
    recordingModule("a", "@onUnload: record('unload:a')");
    // This file is not among the module's scripts. Touching it later shows that the watch covers
    // more than the scripts listed.
    makeFile("a/other.lua", "");
    recordingModule("b");
    ASSERT_TRUE(g_modules.getModule("a")->load());
    ASSERT_TRUE(g_modules.getModule("b")->load());
    run("trace = ''");

    g_modules.enableAutoReload();
    // Enabling twice must count once: the title is set a single time, and the three scans below
    // start three jobs.
    g_modules.enableAutoReload();
    EXPECT_TRUE(g_modules.isAutoReloadEnabled());
    EXPECT_THAT(titles, ElementsAre("Vemrix (LIVE RELOAD ENABLED)"));

    runOneScan();
    EXPECT_EQ(trace(), "") << "nothing changed yet";

    touch("a/other.lua");
    runOneScan();
    EXPECT_EQ(trace(), "unload:a;a;");
    EXPECT_THAT(logged(Fw::LogInfo), ::testing::Contains("Reloading a"));

    runOneScan();
    EXPECT_EQ(trace(), "unload:a;a;") << "the change is recorded and not reloaded again";
    EXPECT_EQ(jobs, 3);
}

TEST_F(LiveReload, ChangesOfTwoModulesAreReloadedByTwoScans)
{
    recordingModule("a");
    recordingModule("b");
    ASSERT_TRUE(g_modules.getModule("a")->load());
    ASSERT_TRUE(g_modules.getModule("b")->load());
    g_modules.enableAutoReload();
    run("trace = ''");

    touch("a/main.lua");
    touch("b/main.lua");
    runOneScan();
    // One scan reloads one module. The change in b is not lost but waits for the next scan, and
    // the third scan finds nothing left.
    EXPECT_EQ(trace(), "a;");
    runOneScan();
    EXPECT_EQ(trace(), "a;b;");
    runOneScan();
    EXPECT_EQ(trace(), "a;b;");
}

TEST_F(LiveReload, ModulesWithoutFilesOrNotReloadableAreNotWatched)
{
    // Files are looked for under "/" + the module's name, not under the descriptor's folder.
    writeModule("folder", "name: elsewhere");
    recordingModule("fixed", "reloadable: false");
    ASSERT_TRUE(g_modules.discoverModule("/folder/folder.ztmod"));
    ASSERT_TRUE(g_modules.getModule("fixed")->load());
    g_modules.enableAutoReload();
    // "fixed" is left out without a warning, since being not reloadable is a choice and not a lack
    // of files.
    EXPECT_THAT(logged(Fw::LogWarning), ElementsAre("ERROR: unable to find any file for module(elsewhere)"));

    run("trace = ''");
    touch("fixed/main.lua");
    runOneScan();
    EXPECT_EQ(trace(), "");
}

} // namespace
