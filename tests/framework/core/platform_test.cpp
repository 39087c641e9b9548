/*
 * Runs Platform against the real system: real child processes, files, environment variables and
 * working directories. Tests that touch the disk work in a directory of their own and remove it at
 * the end. Since children finish in the background, a test polls for the file a child writes
 * before it compares contents. The fixture for opening addresses and folders puts a recording
 * script first on PATH and collects logged warnings, so a test can tell an opening from a refusal.
 */
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/platform.h"
#include "framework/services/eventdispatcher.h"
#include "framework/platform/process.h"
#include "support/scopedenv.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Process id and test name keep parallel runs and tests apart. The temporary path is made
// canonical because the working directory read back later has its symbolic links resolved, and the
// two are compared as text. Leftovers under the same name are cleared first.
fs::path makeTestDir(const char* kind)
{
    const fs::path dir = fs::canonical(fs::temp_directory_path()) / (std::string("vemrix-") + kind + "-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A file that does not exist yet gives an empty list, which lets callers poll for it.
std::vector<std::string> readLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Children started by Platform are collected in the background, so tests wait for what they
// leave behind; the bound only guards against a hang.
bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // One last check after the deadline, in case the condition became true during the final
        // sleep.
        if (std::chrono::steady_clock::now() > deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PlatformDeviceTest, ShortNamesAndLookups)
{
    Platform platform;
    EXPECT_EQ(platform.getDevice(), (Device{ DeviceType::Desktop, OperatingSystem::Linux }));
    EXPECT_TRUE(platform.isDesktop());
    EXPECT_EQ(platform.getDeviceShortName(), "desktop");
    EXPECT_EQ(platform.getOsShortName(), "linux");
    EXPECT_EQ(platform.getOSName(), "Linux");

    EXPECT_EQ(platform.getOsShortName(OperatingSystem::MacOS), "macos");
    EXPECT_EQ(platform.getDeviceShortName(DeviceType::Console), "console");
    // Values without a name give an empty string instead of failing.
    EXPECT_EQ(platform.getDeviceShortName(static_cast<DeviceType>(3)), "");
    EXPECT_EQ(platform.getOsShortName(static_cast<OperatingSystem>(6)), "");

    // The lookups without an argument follow the device set here, not the system the test runs on.
    platform.setDevice({ DeviceType::Mobile, OperatingSystem::Android });
    EXPECT_TRUE(platform.isMobile());
    EXPECT_FALSE(platform.isDesktop());
    EXPECT_EQ(platform.getDeviceShortName(), "mobile");
    EXPECT_EQ(platform.getOsShortName(), "android");

    // Names must match exactly: another case or a trailing blank gives None.
    EXPECT_EQ(Platform::getDeviceTypeByName("console"), DeviceType::Console);
    EXPECT_EQ(Platform::getDeviceTypeByName("Desktop"), DeviceType::None);
    EXPECT_EQ(Platform::getDeviceTypeByName("desktop "), DeviceType::None);
    EXPECT_EQ(Platform::getOsByName("ios"), OperatingSystem::IOS);
    EXPECT_EQ(Platform::getOsByName("linux"), OperatingSystem::Linux);
    EXPECT_EQ(Platform::getOsByName("Linux"), OperatingSystem::None);
    EXPECT_EQ(Platform::getOsByName(""), OperatingSystem::None);
}

TEST(PlatformProcessTest, SpawnedProgramGetsEachArgumentUnchanged)
{
    const fs::path dir = makeTestDir("spawn");
    const fs::path out = dir / "args.txt";
    const std::vector<std::string> passed = { "--user-dir=x", "a b", "say \"hi\"; rm -rf /nothing", "" };
    // With "sh -c", the first argument after the script becomes $0, here the output path, and the
    // rest become "$@". The script writes to a ".part" file and renames it, so once the output
    // exists it is complete and can be read at once.
    std::vector<std::string> args = {
        "-c", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\" && mv \"$0.part\" \"$0\"", out.string()
    };
    args.insert(args.end(), passed.begin(), passed.end());

    Platform platform;
    ASSERT_TRUE(platform.spawnProcess("/bin/sh", args));
    ASSERT_TRUE(waitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(readLines(out), passed);

    // A program that cannot be started is reported by the return value, not only by the child's
    // later exit.
    EXPECT_FALSE(platform.spawnProcess((dir / "missing").string(), {}));
    EXPECT_FALSE(platform.spawnProcess("C:/games/client", { "--user-dir=x" }));
    fs::remove_all(dir);
}

TEST(PlatformProcessTest, WindowLookupFindsAndKillsTheOwner)
{
    Platform platform;
    EXPECT_EQ(platform.getProcessId(), getpid());
    // Without a window layer no window is ever found.
    EXPECT_FALSE(platform.isProcessRunning("VemrixWindow"));
    EXPECT_FALSE(platform.killProcess("VemrixWindow"));

    // Started through os::spawnProcess because the test needs the child's id, both for the finder
    // and to collect its status.
    const pid_t child = os::spawnProcess("/bin/sleep", { "30" });
    ASSERT_GT(child, 0);
    // The finder stands for the window layer: it maps a window class to the owning process id, and
    // 0 means that no such window exists.
    platform.setWindowOwnerFinder([child](std::string_view windowClass) { return windowClass == "VemrixWindow" ? child : 0; });
    EXPECT_TRUE(platform.isProcessRunning("VemrixWindow"));
    EXPECT_FALSE(platform.isProcessRunning("vemrixwindow"));
    EXPECT_FALSE(platform.killProcess("Other"));
    EXPECT_TRUE(platform.killProcess("VemrixWindow"));
    // Collects the child and gives its wait status. SIGKILL in it shows that the kill ended the
    // child, not the end of its 30 seconds of sleep.
    const int status = os::waitProcess(child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(PlatformPathTest, DirectoriesEndInASlash)
{
    Platform platform;
    // The working directory belongs to the whole process, so it is put back before the other tests
    // run.
    const fs::path previous = fs::current_path();
    const fs::path dir = makeTestDir("cwd");
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(platform.getCurrentDir(), dir.string() + "/");
    // The root already ends in its separator, and one more is appended all the same.
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(platform.getCurrentDir(), "//");
    fs::current_path(previous);

    {
        // The variable is replaced only inside this block.
        ScopedEnv tmpdir("TMPDIR", dir.string());
        EXPECT_EQ(platform.getTempPath(), dir.string() + "/");
    }
    fs::remove_all(dir);
}

TEST(PlatformPathTest, FileOperationsOnRealPaths)
{
    Platform platform;
    const fs::path dir = makeTestDir("files");
    const std::string file = (dir / "a.txt").string();
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the checks below.
    std::ofstream(file) << "content";

    EXPECT_TRUE(platform.fileExists(file));
    EXPECT_FALSE(platform.fileExists(dir.string()));
    EXPECT_GT(platform.getFileModificationTime(file), 116444736000000000);
    EXPECT_EQ(platform.getFileModificationTime((dir / "missing").string()), 0);

    const std::string copy = (dir / "b.txt").string();
    EXPECT_TRUE(platform.copyFile(file, copy));
    EXPECT_THAT(readLines(copy), ElementsAre("content"));
    EXPECT_TRUE(platform.removeFile(copy));
    EXPECT_FALSE(platform.fileExists(copy));
    // Removing a file that is already gone counts as a failure.
    EXPECT_FALSE(platform.removeFile(copy));
    fs::remove_all(dir);
}

TEST(PlatformSystemTest, FactsArePlausible)
{
    Platform platform;
    const double total = platform.getTotalSystemMemory();
    const double used = platform.getMemoryUsage();
    EXPECT_GT(used, 0.0);
    EXPECT_GT(total, used);
    std::ifstream cpuinfo("/proc/cpuinfo");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(cpuinfo)), std::istreambuf_iterator<char>());
    // Some processors' cpuinfo has no "model name" entry; the name is not checked there.
    if (text.find("model name") != std::string::npos) {
        EXPECT_THAT(text, HasSubstr(platform.getCPUName()));
        EXPECT_FALSE(platform.getCPUName().empty());
    }
}

// A stand-in for xdg-open, first on PATH, that records what it was asked to open.
class PlatformOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = makeTestDir("open");
        fs::create_directories(m_dir / "bin");
        m_log = m_dir / "opened.log";
        const fs::path opener = m_dir / "bin" / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s %s\\n' \"$#\" \"$1\" >> '" << m_log.string() << "'\n";
        // Without the execute permission the script could not be run as a program.
        fs::permissions(opener, fs::perms::owner_all);
        // The old PATH is kept behind the new directory, so other programs are still found.
        m_path.emplace("PATH", (m_dir / "bin").string() + ":" + std::getenv("PATH"));
        // Warnings are read at once, not through an initialised g_dispatcher.
        Logger::setEventPoster({});
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view message, int64_t) {
            if (level == Fw::LogWarning)
                m_warnings.emplace_back(message);
        });
    }

    void TearDown() override
    {
        // The callback holds a pointer to this fixture, so it must be removed before the fixture
        // is destroyed.
        g_logger.setOnLog({});
        m_path.reset();
        fs::remove_all(m_dir);
    }

    // Returns what was recorded even when the wait times out, so the caller's check fails with the
    // real contents.
    std::vector<std::string> waitForOpened(size_t count)
    {
        waitFor([&] { return readLines(m_log).size() >= count; });
        return readLines(m_log);
    }

    fs::path m_dir;
    fs::path m_log;
    // Optional because the value depends on the directory made in SetUp; resetting it ends the
    // change to PATH.
    std::optional<ScopedEnv> m_path;
    std::vector<std::string> m_warnings;
};

TEST_F(PlatformOpenTest, WebAddressesAreOpenedAndOthersRefused)
{
    struct Case
    {
        std::string url;
        std::string opened; // empty: refused
    };
    const Case cases[] = {
        { "example.com/page?a=1", "http://example.com/page?a=1" },
        { "https://example.com/a b", "https://example.com/a b" },
        { "HTTP://Example.com/", "HTTP://Example.com/" },
        { "http://host/-x", "http://host/-x" },
        // Without "://" a leading word is just part of a host name.
        { "--help", "http://--help" },
        { "file:///etc/passwd", "" },
        { "ftp://example.com/file", "" },
        { "file:///tmp/page.html?next=http://example.com", "" },
        { "", "" },
    };
    Platform platform;
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        m_warnings.clear();
        // The second argument asks for opening at once; without it the opening is left to the
        // dispatcher.
        const bool opened = platform.openUrl(c.url, true);
        EXPECT_EQ(opened, !c.opened.empty()) << c.url;
        // A refusal must give exactly one warning, which is why the list is cleared before each
        // case.
        if (c.opened.empty()) {
            ASSERT_EQ(m_warnings.size(), 1u) << c.url;
            EXPECT_THAT(m_warnings[0], HasSubstr("only http and https addresses are opened"));
            continue;
        }
        expected.push_back("1 " + c.opened);
        // One at a time, so that the record keeps their order.
        ASSERT_EQ(waitForOpened(expected.size()).size(), expected.size()) << c.url;
    }
    // The complete record again: it would also show an opener started for a refused address.
    EXPECT_EQ(readLines(m_log), expected);
}

TEST_F(PlatformOpenTest, LaterOpeningRunsOnTheDispatcherAfterItsDelay)
{
    // A function-local static runs the initialisation once per process, even when the test is
    // repeated.
    static const bool initialised = (g_dispatcher.init(1), true);
    (void)initialised;
    Platform platform;
    g_clock.update();
    // True only means that the opening was accepted; a refused scheme is already reported by the
    // call itself.
    EXPECT_TRUE(platform.openUrl("example.org/later"));
    EXPECT_FALSE(platform.openUrl("mailto://someone@example.org"));
    // The delay has not passed yet, so this poll must not start the opener.
    g_dispatcher.poll();
    EXPECT_FALSE(fs::exists(m_log));

    // Sleeps slightly past the delay. The clock must then be updated before the poll, or the event
    // would not look due.
    std::this_thread::sleep_for(std::chrono::milliseconds(Platform::OPEN_DELAY_MS + 10));
    g_clock.update();
    g_dispatcher.poll();
    EXPECT_THAT(waitForOpened(1), ElementsAre("1 http://example.org/later"));
}

TEST_F(PlatformOpenTest, FoldersOnly)
{
    Platform platform;
    const fs::path folder = m_dir / "-folder";
    fs::create_directories(folder);
    std::ofstream(m_dir / "file.txt") << "x";

    EXPECT_FALSE(platform.openDir((m_dir / "file.txt").string(), true));
    EXPECT_FALSE(platform.openDir((m_dir / "missing").string(), true));
    EXPECT_EQ(m_warnings.size(), 2u);

    EXPECT_TRUE(platform.openDir(m_dir.string(), true));
    // The first record must be there before the second folder is opened, or the two lines could
    // come in either order.
    ASSERT_EQ(waitForOpened(1).size(), 1u);
    // A relative folder starting with "-" must not read as an option.
    const fs::path previous = fs::current_path();
    fs::current_path(m_dir);
    EXPECT_TRUE(platform.openDir("-folder", true));
    // Can be put back before the record arrives, since the script writes to an absolute path.
    fs::current_path(previous);
    EXPECT_THAT(waitForOpened(2), ElementsAre("1 " + m_dir.string(), "1 ./-folder"));
}

TEST_F(PlatformOpenTest, MissingOpenerIsAFailure)
{
    // Hides both the recording script and any real opener. This local object ends before TearDown
    // resets the fixture's own change, so the two are undone in reverse order.
    ScopedEnv path("PATH", (m_dir / "empty").string());
    Platform platform;
    EXPECT_FALSE(platform.openUrl("https://example.com", true));
    EXPECT_THAT(m_warnings, ElementsAre(HasSubstr("Unable to open 'https://example.com'")));
}

}
