/*
 * Checks where a log message ends up: on the console, in the log file, in the kept history and at
 * the callback, and on which thread that happens. The event poster and g_logicThreadId are shared
 * by the whole process, so the fixtures and tests set them first and put them back. With a poster
 * and a recorded logic thread, calls from other threads wait in an EventQueue until poll();
 * otherwise they are handled in place. keptMessages() reads the history by replaying it through a
 * callback of its own. Fatal and console colour tests run in child processes, since they end the
 * process or need a fresh console logger.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <pty.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/logger.h"
#include "framework/core/thread.h"
#include "support/scopedenv.h"

namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// One replayed message. Equality includes the time, so a test that does not care about it passes
// the actual value back in.
struct Kept
{
    Fw::LogLevel level;
    std::string message;
    int64_t when;
    bool operator==(const Kept&) const = default;
};

// Reads the history through the public replay. It replaces whatever callback was set and leaves
// none behind, so a test that still wants notifications has to set its callback again.
std::vector<Kept> keptMessages(Logger& logger)
{
    std::vector<Kept> kept;
    logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t when) {
        kept.push_back({ level, std::string(message), when });
    });
    logger.fireOldMessages();
    // The callback refers to the local vector, so it must be gone before this function returns.
    logger.setOnLog({});
    return kept;
}

std::vector<std::string> keptTexts(Logger& logger)
{
    std::vector<std::string> texts;
    for (const auto& kept : keptMessages(logger))
        texts.push_back(kept.message);
    return texts;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// A final newline adds no empty last line, so the number of lines equals the number of messages
// written.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Removes what an earlier run left under this name, then creates the directory empty. Tests must
// use different names or they would delete each other's files.
std::filesystem::path freshDir(const std::string& name)
{
    auto dir = std::filesystem::path(::testing::TempDir()) / "vemrix_logger" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Matches the shape of the time stamp including its trailing blank; the digits are not checked for
// being a possible date.
const std::string STAMP = R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] )";

// Stands in for g_dispatcher: collects posted callbacks and runs them when the test polls.
// Logs written on the calling thread: no dispatcher poster left behind by other tests of
// the same process.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { Logger::setEventPoster({}); }
};
using LoggerWithoutDispatcher = LoggerTest;

// Callers on any thread may post; the callbacks run on whichever thread calls poll(). The mutex
// protects the list, not the callbacks themselves.
class EventQueue
{
public:
    void post(std::function<void()> callback)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(callback));
    }
    size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }
    // Events posted by running events run in the same poll, as the logic thread would see them next.
    void poll()
    {
        // Each batch is swapped out under the lock and run without it. Events may post again while
        // running, which would deadlock on this non-recursive mutex if it were still held. The
        // loop ends once a batch comes up empty.
        for (;;) {
            std::vector<std::function<void()>> events;
            {
                std::lock_guard lock(m_mutex);
                events.swap(m_events);
            }
            if (events.empty())
                return;
            for (auto& event : events)
                event();
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_events;
};

// Makes the test's own thread the logic thread and routes posted work into a queue, so a test
// decides with poll() when that work runs.
class LoggerThreadRule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The poster captures this fixture, so it has to be removed before the fixture is
        // destroyed.
        Logger::setEventPoster([this](std::function<void()> callback) { events.post(std::move(callback)); });
        g_logicThreadId = static_cast<int16_t>(stdext::getThreadId());
    }
    void TearDown() override
    {
        // Events still waiting refer to the logger, so they run while it is alive and before the
        // thread id and the poster are reset.
        events.poll();
        // -1 stands for no recorded logic thread, the state other tests expect.
        g_logicThreadId = -1;
        Logger::setEventPoster({});
    }

    // Joins at once, so the work is finished when this returns and the test can look at its
    // results without further locking.
    void onWorker(const std::function<void()>& work) { std::thread(work).join(); }

    EventQueue events;
    Logger logger;
};

} // namespace

TEST_F(LoggerTest, ConsoleLinesCarryTimeLevelAndUnchangedText)
{
    Logger logger;
    ::testing::internal::CaptureStdout();
    // Without arguments the text is not a format string, so single and doubled braces come through
    // unchanged. The next call has an argument and is formatted.
    logger.info("braces {} and {{x}} stay");
    logger.warning("careful {}", 7);
    logger.error(std::string("broken"));
    logger.log(Fw::LogInfo, "via log");
    const auto lines = splitLines(::testing::internal::GetCapturedStdout());

    // Coloured or not after where standard output went when the console logger was made (the
    // tests below pin that rule).
    const std::string colour = R"((\x1b\[[0-9;]*m)*)";
    // Both colour patterns may match nothing, so the same expressions accept plain and coloured
    // output. The codes sit inside the brackets, around the level name.
    const std::string reset = R"((\x1b\[m)?)";
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(STAMP + R"(\[)" + colour + "info" + reset + R"(\] braces \{\} and \{\{x\}\} stay)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(STAMP + R"(\[)" + colour + "warning" + reset + R"(\] careful 7)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(STAMP + R"(\[)" + colour + "error" + reset + R"(\] broken)"))) << lines[2];
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(STAMP + R"(\[)" + colour + "info" + reset + R"(\] via log)"))) << lines[3];

    // With a console logger, no fallback prefix is added to what is kept either.
    EXPECT_THAT(keptTexts(logger), ElementsAre("braces {} and {{x}} stay", "careful 7", "broken", "via log"));
}

// Runs the same seven calls at several levels and expects the callback, the history and the
// console to agree on what got through.
TEST_F(LoggerTest, LevelFloorAndDebugAreDroppedEverywhere)
{
    struct Case
    {
        // -1 leaves the logger at its initial level instead of setting one.
        int level;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        { -1, { "info", "warning", "error" } }, // initial level 1
        { 0, { "info", "warning", "error" } },
        { 2, { "info", "warning", "error" } },
        { 3, { "warning", "error" } },
        { 4, { "error" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Logger logger;
        if (c.level >= 0)
            logger.setLevel(static_cast<Fw::LogLevel>(c.level));
        // Without a poster the callback runs in place, so the count is complete as soon as the
        // last call returns.
        int notified = 0;
        logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) { ++notified; });

        ::testing::internal::CaptureStdout();
        logger.log(Fw::LogTrace, "trace");
        logger.debug("debug");
        logger.debug("debug {}", 1);
        logger.traceDebug("traceDebug {}", 2u);
        logger.info("info");
        logger.warning("warning");
        logger.error("error");
        const std::string console = ::testing::internal::GetCapturedStdout();

        EXPECT_EQ(notified, static_cast<int>(c.kept.size()));
        EXPECT_EQ(keptTexts(logger), c.kept);
        EXPECT_EQ(splitLines(console).size(), c.kept.size());
        // Searching for the bare words covers the message texts and the level names at once.
        EXPECT_THAT(console, Not(HasSubstr("debug")));
        EXPECT_THAT(console, Not(HasSubstr("trace")));
    }

    Logger logger;
    logger.setLevel(Fw::LogError);
    EXPECT_EQ(logger.getLevel(), Fw::LogError);
    // The floor can be lowered again after it was raised, and later messages pass.
    logger.setLevel(Fw::LogTrace);
    logger.info("back");
    EXPECT_THAT(keptTexts(logger), ElementsAre("back"));
}

TEST_F(LoggerTest, KeepsTheNewestThousandAndReplaysThemOldestFirst)
{
    Logger logger;
    const int64_t before = std::time(nullptr);
    ::testing::internal::CaptureStdout();
    // Logs 1001 messages, 0 to 1000, which is one more than is kept, so message 0 has dropped out
    // before the replay starts.
    for (int i = 0; i <= 1000; ++i)
        logger.log(i % 2 ? Fw::LogWarning : Fw::LogInfo, "message " + std::to_string(i));
    const int64_t after = std::time(nullptr);

    std::vector<Kept> replayed;
    logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t when) {
        replayed.push_back({ level, std::string(message), when });
        // The info() call re-enters this callback, as there is no poster. The first call brings
        // the size to 1 and logs, the nested one brings it to 2 and logs, and the third brings it
        // to 3 and stops, so the recursion ends after two extra messages.
        if (replayed.size() <= 2)
            logger.info("logged during replay");
    });
    logger.fireOldMessages();
    ::testing::internal::GetCapturedStdout();

    // 1000 kept at the start, plus the two callbacks' own messages delivered directly (no poster).
    ASSERT_EQ(replayed.size(), 1002u);
    // The callback's own messages are filtered out, so their position among the replayed ones is
    // not pinned.
    std::vector<Kept> fromHistory;
    for (const auto& kept : replayed)
        if (kept.message != "logged during replay")
            fromHistory.push_back(kept);
    // The replay still delivers all 1000 messages it began with, although the two new ones push
    // entries out of the history meanwhile.
    ASSERT_EQ(fromHistory.size(), 1000u);
    EXPECT_EQ(fromHistory.front().message, "message 1");
    EXPECT_EQ(fromHistory.front().level, Fw::LogWarning);
    EXPECT_EQ(fromHistory[1].message, "message 2");
    EXPECT_EQ(fromHistory[1].level, Fw::LogInfo);
    EXPECT_EQ(fromHistory.back().message, "message 1000");
    for (const auto& kept : fromHistory) {
        // Times are whole seconds from std::time, so the bounds taken around the loop must include
        // equality.
        EXPECT_GE(kept.when, before);
        EXPECT_LE(kept.when, after);
    }

    // The replay's own messages were kept, pushing the oldest two out.
    logger.setOnLog({});
    const auto texts = keptTexts(logger);
    ASSERT_EQ(texts.size(), Logger::MAX_KEPT_MESSAGES);
    // Messages 1 and 2 made room for the new pair. Messages 3 to 1000 fill indices 0 to 997, which
    // leaves 998 and 999 for the pair.
    EXPECT_EQ(texts.front(), "message 3");
    EXPECT_EQ(texts[998], "logged during replay");
    EXPECT_EQ(texts.back(), "logged during replay");
}

TEST_F(LoggerTest, FireOldMessagesWithoutCallbackDoesNothing)
{
    Logger logger;
    ::testing::internal::CaptureStdout();
    logger.info("kept");
    // With nobody to receive them the messages must not be used up; the later replay still finds
    // this one.
    logger.fireOldMessages();
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(keptTexts(logger), ElementsAre("kept"));
}

// The name is what lies between the last blank before the first opening parenthesis and that
// parenthesis. "static std::string ns::A<int>::get(const char*, int) const" is cut to
// ns::A<int>::get. If nothing is left, the message stays as it was.
TEST_F(LoggerTest, LogFuncCutsTheFunctionTextToItsName)
{
    struct Case
    {
        const char* function;
        std::string expected;
    };
    const std::string traceback = "\nstack traceback:\n\t[C]: in function 'f'";
    const Case cases[] = {
        { "void Foo::bar(int)", "text" + traceback + "\nat:\n\t[C++]: Foo::bar" },
        { "static std::string ns::A<int>::get(const char*, int) const", "text" + traceback + "\nat:\n\t[C++]: ns::A<int>::get" },
        { "plainName", "text" + traceback + "\nat:\n\t[C++]: plainName" },
        { "a b c", "text" + traceback + "\nat:\n\t[C++]: c" },
        { "(lambda)(int x)", "text" },
        { "", "text" },
        { "ends with blank (x)", "text" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        Logger logger;
        // Counts the calls to show that the provider is not asked when there is no function name
        // to report.
        int tracebackCalls = 0;
        logger.setTracebackProvider([&] {
            ++tracebackCalls;
            return traceback;
        });
        ::testing::internal::CaptureStdout();
        logger.logFunc(Fw::LogError, "text", c.function);
        ::testing::internal::GetCapturedStdout();
        const auto kept = keptMessages(logger);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].level, Fw::LogError);
        // The traceback comes directly after the text and the C++ function name last.
        EXPECT_EQ(kept[0].message, c.expected);
        EXPECT_EQ(tracebackCalls, c.expected == "text" ? 0 : 1);
    }
}

TEST_F(LoggerTest, TraceCallsNameTheTraceOperationAndAddNoTracebackOutsideLua)
{
    Logger logger;
    // An empty traceback adds nothing, not even a blank line, while the function name is still
    // appended.
    logger.setTracebackProvider([] { return std::string(); }); // no native call running
    ::testing::internal::CaptureStdout();
    logger.traceError("plain");
    logger.traceError("formatted {} {}", 1, "two");
    logger.traceWarning("warned");
    ::testing::internal::GetCapturedStdout();

    const auto kept = keptMessages(logger);
    ASSERT_EQ(kept.size(), 3u);
    // The entry's own time is used for the expected value, so the comparison covers the level and
    // the text.
    EXPECT_EQ(kept[0], (Kept{ Fw::LogError, "plain\nat:\n\t[C++]: Logger::traceError", kept[0].when }));
    EXPECT_EQ(kept[1], (Kept{ Fw::LogError, "formatted 1 two\nat:\n\t[C++]: Logger::traceError", kept[1].when }));
    EXPECT_EQ(kept[2], (Kept{ Fw::LogWarning, "warned\nat:\n\t[C++]: Logger::traceWarning", kept[2].when }));
}

TEST_F(LoggerTest, LogFileGetsPlainLevelNamesAndEachFileIsEmptiedWhenSet)
{
    const auto dir = freshDir("files");
    const auto first = dir / "first.log";
    const auto second = dir / "second.log";
    // Gives the file content that has to vanish when the logger opens it.
    std::ofstream(first) << "old content\n";

    Logger logger;
    ::testing::internal::CaptureStdout();
    logger.setLogFile(first.string());
    // The argument is itself a pair of braces. It must appear as text and not be formatted a
    // second time.
    logger.info("into first {}", "{}");
    logger.warning("warned");
    logger.setLogFile(second.string());
    logger.error("into second");
    // Read now, because setting first.log again empties it.
    const std::string afterSecond = readFile(first);
    logger.setLogFile(first.string());
    logger.info("first again");
    ::testing::internal::GetCapturedStdout();

    const auto firstLines = splitLines(afterSecond);
    // Two lines show that the old content is gone and that the message for the second file did not
    // land here.
    ASSERT_EQ(firstLines.size(), 2u) << afterSecond;
    // The pattern has no colour part: the file gets the bare level name whatever the console
    // shows.
    EXPECT_TRUE(std::regex_match(firstLines[0], std::regex(STAMP + R"(\[info\] into first \{\})"))) << firstLines[0];
    EXPECT_TRUE(std::regex_match(firstLines[1], std::regex(STAMP + R"(\[warning\] warned)"))) << firstLines[1];

    const auto secondLines = splitLines(readFile(second));
    ASSERT_EQ(secondLines.size(), 1u);
    EXPECT_TRUE(std::regex_match(secondLines[0], std::regex(STAMP + R"(\[error\] into second)"))) << secondLines[0];

    const auto reopened = splitLines(readFile(first));
    // Setting the same path again starts the file over, so the two earlier lines are gone.
    ASSERT_EQ(reopened.size(), 1u);
    EXPECT_TRUE(std::regex_match(reopened[0], std::regex(STAMP + R"(\[info\] first again)"))) << reopened[0];
}

TEST_F(LoggerTest, LogFilePathIsUsedAsUtf8)
{
    const auto dir = freshDir("utf8");
    // The name mixes a two-byte and a three-byte UTF-8 character, and the file has to be found
    // again under exactly these bytes.
    const std::string path = (dir / "caf\xC3\xA9 \xE2\x82\xAC.log").string();
    Logger logger;
    ::testing::internal::CaptureStdout();
    logger.setLogFile(path);
    logger.info("accented");
    ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(readFile(path), HasSubstr("[info] accented"));
    EXPECT_THAT(keptTexts(logger), ElementsAre("accented"));
}

TEST_F(LoggerTest, UnusableLogFileIsReportedAndThePreviousFileStays)
{
    const auto dir = freshDir("unusable");
    const auto good = dir / "good.log";
    const auto bad = dir / "a-directory";
    // A directory cannot be opened for writing whatever rights the user has, so the failure does
    // not depend on who runs the test.
    std::filesystem::create_directories(bad);

    Logger logger;
    ::testing::internal::CaptureStdout();
    logger.setLogFile(good.string());
    logger.setLogFile(bad.string());
    logger.info("still logging");
    ::testing::internal::GetCapturedStdout();

    const auto kept = keptTexts(logger);
    ASSERT_EQ(kept.size(), 3u);
    // A failed open leaves two messages: this one with the system's reason and a short one without
    // it.
    EXPECT_THAT(kept[0], AllOf(HasSubstr("Unable to save log to '" + bad.string() + "' using spdlog: "), HasSubstr("Is a directory")));
    EXPECT_EQ(kept[1], "Unable to save log to '" + bad.string() + "'");
    EXPECT_EQ(kept[2], "still logging");

    const std::string content = readFile(good);
    // The complaint itself goes to the earlier file, so that file must stay in use while the
    // failure is reported.
    EXPECT_THAT(content, HasSubstr("[error] Unable to save log to '" + bad.string() + "' using spdlog: "));
    EXPECT_THAT(content, HasSubstr("[info] still logging"));
}

// Covers the rule for other threads: the level is checked at once, while writing, history and even
// the change of log file wait for the logic thread.
TEST_F(LoggerThreadRule, OtherThreadsRepostAndAreWrittenAtTheNextPollInPostOrder)
{
    const auto dir = freshDir("repost");
    const auto file = dir / "worker.log";

    ::testing::internal::CaptureStdout();
    onWorker([&] {
        logger.debug("dropped before posting");
        logger.info("worker {}", 1);
        logger.logFunc(Fw::LogWarning, "worker 2", "void Worker::run()");
        logger.setLogFile(file.string());
        logger.error("worker 3");
    });
    const std::string beforePoll = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(beforePoll, "");
    // Four events, for info, logFunc, setLogFile and error. The debug message was dropped on the
    // worker and never posted.
    EXPECT_EQ(events.size(), 4u);
    EXPECT_THAT(keptTexts(logger), IsEmpty());
    // Not even an empty file may exist before the poll, since opening it belongs to the queued
    // work.
    EXPECT_FALSE(std::filesystem::exists(file));

    ::testing::internal::CaptureStdout();
    events.poll();
    const std::string afterPoll = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(keptTexts(logger), ElementsAre("worker 1", "worker 2\nat:\n\t[C++]: Worker::run", "worker 3"));
    EXPECT_THAT(afterPoll, HasSubstr("worker 1"));
    const auto fileLines = splitLines(readFile(file));
    // The file change was queued between the second and third message, so only the third reaches
    // the file. This holds only if events run in the order they were posted.
    ASSERT_EQ(fileLines.size(), 1u);
    EXPECT_THAT(fileLines[0], HasSubstr("[error] worker 3"));
}

TEST_F(LoggerThreadRule, LogicThreadWritesAtOnceButOnLogRunsOnlyFromTheQueue)
{
    std::vector<std::string> first, second;
    logger.setOnLog([&](Fw::LogLevel, std::string_view message, int64_t) { first.emplace_back(message); });

    ::testing::internal::CaptureStdout();
    // The console gets the line during the call, but the callback is left to an event, so code
    // that logs never runs the callback within its own call here.
    logger.info("on logic thread");
    const std::string console = ::testing::internal::GetCapturedStdout();

    EXPECT_THAT(console, HasSubstr("on logic thread"));
    EXPECT_THAT(first, IsEmpty());
    EXPECT_EQ(events.size(), 1u);

    // The callback set when the event runs is the one called.
    logger.setOnLog([&](Fw::LogLevel level, std::string_view message, int64_t) {
        EXPECT_EQ(level, Fw::LogInfo);
        second.emplace_back(message);
    });
    events.poll();
    EXPECT_THAT(first, IsEmpty());
    EXPECT_THAT(second, ElementsAre("on logic thread"));

    ::testing::internal::CaptureStdout();
    // The event is queued while a callback is set and runs after it was removed; it has to find
    // none and do nothing.
    logger.warning("nobody listens");
    ::testing::internal::GetCapturedStdout();
    logger.setOnLog({});
    events.poll();
    EXPECT_THAT(second, ElementsAre("on logic thread"));
}

TEST_F(LoggerThreadRule, AnyThreadLogsDirectlyWhileNoLogicThreadIsRecorded)
{
    // The poster is still installed, so this shows that the recorded thread id alone is enough to
    // turn posting off.
    g_logicThreadId = -1;
    ::testing::internal::CaptureStdout();
    onWorker([&] { logger.warning("before the loop"); });
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("before the loop"));
    EXPECT_EQ(events.size(), 0u);
    EXPECT_THAT(keptTexts(logger), ElementsAre("before the loop"));
}

// The dispatcher installs and removes the poster while workers log: each message is then
// either posted or written at once, never lost or posted through a poster being replaced.
TEST_F(LoggerThreadRule, PosterReplacedWhileWorkersLogLosesNothing)
{
    // Exactly as many messages as the history holds, so a missing one was really lost and not
    // pushed out.
    constexpr int MESSAGES = static_cast<int>(Logger::MAX_KEPT_MESSAGES);
    std::atomic<bool> done{ false };
    ::testing::internal::CaptureStdout();
    std::thread worker([&] {
        for (int i = 0; i < MESSAGES; ++i)
            logger.info("worker {}", i);
        done = true;
    });
    // Switches between no poster and a queueing one until the worker is done, so both ways of
    // writing meet a change in progress.
    for (int i = 0; !done; ++i) {
        if (i % 2 == 0)
            Logger::setEventPoster({});
        else
            Logger::setEventPoster([this](std::function<void()> callback) { events.post(std::move(callback)); });
    }
    // Joined before polling, so no message can be posted after the last poll.
    worker.join();
    events.poll();
    ::testing::internal::GetCapturedStdout();

    const auto kept = keptTexts(logger);
    ASSERT_EQ(kept.size(), static_cast<size_t>(MESSAGES));
    // Order is not checked: a message written at once may overtake one still queued. The right
    // total with every number seen means that each arrived exactly once.
    std::vector<bool> seen(MESSAGES, false);
    for (const auto& text : kept)
        seen.at(std::stoi(text.substr(std::string("worker ").size()))) = true;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), MESSAGES);
}

// After the dispatcher's shutdown messages are still written and kept, but the callback is not
// called for them: neither in place on the thread that logs nor through a poster.
TEST_F(LoggerWithoutDispatcher, NotificationsEndWithTheDispatcherUntilAPosterIsSetAgain)
{
    Logger logger;
    std::vector<std::string> notified;
    logger.setOnLog([&](Fw::LogLevel, std::string_view message, int64_t) { notified.emplace_back(message); });
    // The call is made on the class, not on this logger: the state is shared like the poster.
    Logger::endNotifications();
    ::testing::internal::CaptureStdout();
    logger.info("on this thread");
    std::thread([&] { logger.warning("from worker"); }).join();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_THAT(notified, IsEmpty());
    EXPECT_THAT(console, AllOf(HasSubstr("on this thread"), HasSubstr("from worker")));
    // Reading the history removes the callback, which is why it is set again below.
    EXPECT_THAT(keptTexts(logger), ElementsAre("on this thread", "from worker"));

    EventQueue events;
    // Setting a poster ends the silent state. Clearing it afterwards gives in-place calls, not
    // silence, so an empty poster and ended notifications are two different states.
    Logger::setEventPoster([&events](std::function<void()> callback) { events.post(std::move(callback)); });
    logger.setOnLog([&](Fw::LogLevel, std::string_view message, int64_t) { notified.emplace_back(message); });
    ::testing::internal::CaptureStdout();
    logger.info("posted again");
    Logger::setEventPoster({});
    logger.info("in place again");
    ::testing::internal::GetCapturedStdout();
    events.poll();
    // The message logged second comes first, because the posted one waited for the poll.
    EXPECT_THAT(notified, ElementsAre("in place again", "posted again"));
}

TEST_F(LoggerWithoutDispatcher, OtherThreadsLogDirectlyAndOnLogIsCalledInPlace)
{
    Logger logger;
    std::vector<std::string> notified;
    logger.setOnLog([&](Fw::LogLevel, std::string_view message, int64_t) { notified.emplace_back(message); });
    // A logic thread is recorded but no poster is set. There is nowhere to post to, so the worker
    // writes and calls back itself.
    g_logicThreadId = static_cast<int16_t>(stdext::getThreadId());
    ::testing::internal::CaptureStdout();
    std::thread([&] { logger.info("from worker"); }).join();
    ::testing::internal::GetCapturedStdout();
    g_logicThreadId = -1;
    // The callback ran on the worker; the join before this line makes its write to the vector
    // visible here.
    EXPECT_THAT(notified, ElementsAre("from worker"));
}

class LoggerFatal : public ::testing::Test
{
protected:
    // In this style the child process runs the test binary afresh instead of continuing from a
    // fork, so it starts without inherited threads or an already made console logger.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

namespace {
// Registered with atexit, so it runs while fatal() is already ending the process. The info must be
// dropped by then, the warning still written.
void logLateMessages()
{
    g_logger.info("late info");
    g_logger.warning("late warning");
}
}

TEST_F(LoggerFatal, ExitsWithMinusOneAfterWritingEverywhereAndDropsLateInfo)
{
    // The child runs this line again and empties the directory once more, but before it logs, so
    // its file is there when the parent reads it.
    const auto file = freshDir("fatal") / "fatal.log";
    EXPECT_EXIT(
        {
            g_logger.setLogFile(file.string());
            g_logger.setOnLog([](Fw::LogLevel level, std::string_view message, int64_t) {
                // The death test matches standard error, so the callback reports there. The number
                // is the level: 5 for the fatal message and 3 for the warning.
                std::cerr << "ONLOG" << int(level) << "<" << message << ">" << std::endl;
            });
            std::atexit(logLateMessages);
            g_logger.fatal("boom {}");
        },
        ::testing::ExitedWithCode(255),
        AllOf(HasSubstr("FATAL ERROR: boom {}"), HasSubstr("ONLOG5<boom {}>"), HasSubstr("ONLOG3<late warning>"),
            Not(HasSubstr("late info"))));

    const auto lines = splitLines(readFile(file));
    // The late warning may add a line after the fatal one, so only the first line is pinned. The
    // file names the fatal level critical.
    ASSERT_GE(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(STAMP + R"(\[critical\] boom \{\})"))) << lines[0];
}

// The hook receives the bare message. Should fatal() return, the child would exit with 0 instead
// of 255 and print the marker, so either check would fail.
TEST_F(LoggerFatal, DisplayHookGetsTheMessageWithoutPrefix)
{
    EXPECT_EXIT(
        {
            g_logger.setFatalDisplay([](std::string_view message) { std::cerr << "DISPLAY<" << message << ">" << std::endl; });
            g_logger.fatal("cannot continue");
            std::cerr << "NOT REACHED" << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), AllOf(HasSubstr("DISPLAY<cannot continue>"), Not(HasSubstr("NOT REACHED"))));
}

// A worker ends the whole process here, so the join on the main thread never comes back.
TEST_F(LoggerFatal, ExitsAtOnceOnTheCallingThreadWhileNoLogicThreadIsRecorded)
{
    EXPECT_EXIT(
        {
            std::thread([] { g_logger.fatal("worker died"); }).join();
            std::cerr << "NOT REACHED" << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(255), AllOf(HasSubstr("FATAL ERROR: worker died"), Not(HasSubstr("NOT REACHED"))));
}

// The worker's fatal() only queues the work and returns. The process goes on until the logic
// thread polls, and the exit happens inside that poll.
TEST_F(LoggerFatal, FatalFromAnotherThreadWaitsForTheLogicThreadsPoll)
{
    EXPECT_EXIT(
        {
            EventQueue events;
            Logger::setEventPoster([&](std::function<void()> callback) { events.post(std::move(callback)); });
            g_logicThreadId = static_cast<int16_t>(stdext::getThreadId());
            std::thread([] { g_logger.fatal("posted fatal"); }).join();
            std::cerr << "still running with " << events.size() << " event" << std::endl;
            events.poll();
            std::cerr << "NOT REACHED" << std::endl;
            std::exit(0);
        },
        ::testing::ExitedWithCode(255),
        AllOf(HasSubstr("still running with 1 event"), HasSubstr("FATAL ERROR: posted fatal"), Not(HasSubstr("NOT REACHED"))));
}

namespace {

// In a process of its own (the console logger is made once, at the first message): standard
// output goes to `out`, one warning is logged, and what `in` received is told on standard error.
[[noreturn]] void logToStdoutAndTell(int out, int in)
{
    // Redirected before the first message, because the choice of colour is made when the console
    // logger is created. Setup failures exit with 2 or 3, which the tests tell from the expected
    // 0.
    if (dup2(out, STDOUT_FILENO) < 0)
        std::_Exit(2);
    g_logger.warning("where does this go");
    // Pushes buffered text out to the descriptor before it is read back below.
    std::fflush(stdout);
    std::string received(4096, '\0');
    const ssize_t size = read(in, received.data(), received.size());
    // A failed read returns -1, which becomes an empty string and is reported as LOST.
    received.resize(size > 0 ? static_cast<size_t>(size) : 0);
    // Standard output is now the channel under test, so the answer goes to standard error. An
    // escape byte is taken as the sign of colour.
    std::cerr << (received.find("where does this go") == std::string::npos ? "LOST" : "RECEIVED")
              << (received.find('\x1b') == std::string::npos ? " PLAIN" : " COLOURED") << std::endl;
    // Leaves without running exit handlers or destructors, so nothing more is written after the
    // answer.
    std::_Exit(0);
}

void logToPipe()
{
    int ends[2];
    if (pipe(ends) != 0)
        std::_Exit(3);
    // The logger gets the writing end, ends[1], and the check reads from ends[0].
    logToStdoutAndTell(ends[1], ends[0]);
}

void logToTerminal()
{
    int controller = -1;
    int terminal = -1;
    // Opens a pseudo terminal: what is written to the terminal side can be read at the controller,
    // and the logger sees a real terminal on its standard output.
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        std::_Exit(3);
    logToStdoutAndTell(terminal, controller);
}

} // namespace

using LoggerConsole = LoggerFatal;

TEST_F(LoggerConsole, ColoursTheLevelOnATerminalOnly)
{
    // Whatever the terminal's name says: it is often missing or plain where there is a terminal.
    const ScopedEnv term("TERM", "dumb");
    // Each case needs its own child, since one process settles the colour question once. TERM is
    // the same in both, so the kind of descriptor makes the difference.
    EXPECT_EXIT(logToPipe(), ::testing::ExitedWithCode(0), HasSubstr("RECEIVED PLAIN"));
    EXPECT_EXIT(logToTerminal(), ::testing::ExitedWithCode(0), HasSubstr("RECEIVED COLOURED"));
}
