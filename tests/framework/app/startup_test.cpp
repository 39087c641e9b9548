/*
 * Checks the steps that prepare a start: reading the command line, sizing the worker pool and
 * searching for the working directory. Most tests walk a table of inputs and expected results. The
 * directory search runs against an in-memory file system whose callbacks share one set of mounted
 * folders, so a case can check both the folder returned and what the search left mounted.
 */
#include <gtest/gtest.h>

#include <set>

#include "framework/app/startupargs.h"
#include "framework/app/workdir.h"
#include "framework/core/workerpool.h"

TEST(StartupArgs, UserDirTakesTheFirstNonEmptyValue)
{
    struct Case
    {
        std::vector<std::string> args;
        std::optional<std::string> expected;
    };
    // The value must be joined to the option by "=": given as two arguments, "--user-dir" and "/a"
    // yield nothing. An empty value counts as no value.
    const Case cases[] = {
        { { "vemrix" }, std::nullopt },
        { { "vemrix", "--user-dir=" }, std::nullopt },
        { { "vemrix", "--user-dir=D:/profiles" }, "D:/profiles" },
        { { "vemrix", "--user-dir=/a", "--user-dir=/b" }, "/a" },
        { { "vemrix", "--user-dir", "/a" }, std::nullopt },
        { { "vemrix", "-x", "--user-dir=/with space" }, "/with space" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(startupargs::userDir(c.args), c.expected) << c.args.back();
}

TEST(StartupArgs, HelpOptionsAreComparedExactly)
{
    // The option is found behind other arguments too, here after "-x".
    for (const std::string help : { "--help", "-h", "/?" })
        EXPECT_TRUE(startupargs::isHelpRequest({ "vemrix", "-x", help })) << help;
    for (const std::string other : { "-H", "--HELP", "/help", "--help=1", "help" })
        EXPECT_FALSE(startupargs::isHelpRequest({ "vemrix", other })) << other;
}

TEST(StartupArgs, UsageTextNamesTheProgram)
{
    const std::string text = startupargs::usageText("/opt/vemrix");
    EXPECT_TRUE(text.starts_with("Usage: /opt/vemrix [options]\n\nGeneral options:\n  --help, -h, /?")) << text;
    EXPECT_NE(text.find("  --user-dir=<path>           Use <path> for configs/profiles instead of the default user dir\n"),
        std::string::npos);
    EXPECT_TRUE(text.ends_with("    --dump-dat-compact          Emit compact (single-line) JSON\n"));
}

TEST(StartupArgs, OptionsAndMobileSwitch)
{
    // Arguments after the program name are joined, each behind one blank and without quotes, so
    // "a" and "b c" become " a b c" and the border between them is lost.
    EXPECT_EQ(startupargs::startupOptions({ "vemrix" }), "");
    EXPECT_EQ(startupargs::startupOptions({ "vemrix", "-mobile" }), " -mobile");
    EXPECT_EQ(startupargs::startupOptions({ "vemrix", "a", "b c" }), " a b c");
    EXPECT_TRUE(startupargs::requestsMobile(" -mobile"));
    // This is a search inside the text: "--no-mobile-ui" contains "-mobile" and therefore counts.
    EXPECT_TRUE(startupargs::requestsMobile(" --no-mobile-ui"));
    EXPECT_FALSE(startupargs::requestsMobile(" -Mobile"));
    EXPECT_FALSE(startupargs::requestsMobile(""));
}

TEST(WorkerPool, ThreadCountIsClamped)
{
    // One thread fewer than the hardware offers, held between 2 and 12: 8 gives 7, 16 would give
    // 15 and is cut to 12, and 0 is raised to 2.
    const std::pair<unsigned, size_t> cases[] = { { 0, 2 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 8, 7 }, { 13, 12 }, { 16, 12 }, { 128, 12 } };
    for (const auto& [hardware, expected] : cases)
        EXPECT_EQ(workerPoolThreadCount(hardware), expected) << hardware;
}

TEST(WorkDir, CandidatesInSearchOrder)
{
    // Paths are joined without tidying, hence the double slash before "game_data".
    EXPECT_EQ(workdir::candidates("/cwd/", "/opt/bin/", "vemrix"),
        (std::vector<std::string>{ "/cwd/", "/opt/bin/", "/opt/bin//game_data/", "/opt/bin/../", "/opt/bin/../share/vemrix/" }));
}

namespace {

// A file system where some folders mount and some of those hold "init.lua".
struct FakeFileSystem
{
    std::set<std::string> mountable;
    std::set<std::string> withInit;
    std::set<std::string> mounted;

    // The callbacks capture this, so the object must outlive the Mounter and stay where it is.
    workdir::Mounter mounter()
    {
        return {
            [this](const std::string& dir) {
                if (!mountable.contains(dir))
                    return false;
                mounted.insert(dir);
                return true;
            },
            [this](const std::string& dir) { mounted.erase(dir); },
            [this](const std::string& file) {
                if (file != "init.lua")
                    return false;
                // Only mounted folders are looked into, so the search has to mount a candidate
                // before asking for the file.
                for (const auto& dir : mounted) {
                    if (withInit.contains(dir))
                        return true;
                }
                return false;
            },
        };
    }
};

}

TEST(WorkDir, FirstCandidateWithInitLuaStaysMountedAlone)
{
    const std::vector<std::string> candidates = { "cwd", "base", "game_data", "parent", "share" };
    struct Case
    {
        std::set<std::string> mountable;
        std::set<std::string> withInit;
        std::optional<std::string> expected;
    };
    // In the third case three folders mount without the file and "game_data" refuses to mount
    // before "share" is found. In the last, "cwd" has the file but cannot be mounted, so nothing
    // is found.
    const Case cases[] = {
        { { "cwd", "base" }, { "cwd", "base" }, "cwd" },
        { { "cwd", "base", "parent" }, { "base" }, "base" },
        { { "cwd", "base", "parent", "share" }, { "share" }, "share" },
        { { "base", "share" }, { "share" }, "share" },
        { { "cwd", "base", "game_data", "parent", "share" }, {}, std::nullopt },
        { {}, { "cwd" }, std::nullopt },
    };
    for (const auto& c : cases) {
        FakeFileSystem fs{ c.mountable, c.withInit, {} };
        const auto found = workdir::find(candidates, fs.mounter());
        EXPECT_EQ(found, c.expected);
        const std::set<std::string> stillMounted = c.expected ? std::set<std::string>{ *c.expected } : std::set<std::string>{};
        EXPECT_EQ(fs.mounted, stillMounted);
    }
}
