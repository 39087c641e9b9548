#include <chrono>
#include <set>
#include <sstream>
#include <thread>

#include "framework/resources/download_fixture.h"
#include "framework/resources/selfupdatehandover.h"

namespace {

namespace fs = std::filesystem;

// Writes its program path and arguments, one a line, to "started.txt" beside itself.
const std::string RECORDING_SCRIPT = "#!/bin/sh\n"
                                     "out=\"$(dirname \"$0\")/started.txt\"\n"
                                     "printf '%s\\n' \"$0\" \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

class SelfUpdateTest : public DownloadTest
{
protected:
    fs::path makeExecutable(const std::string& relative, int secondsAfterBase, const std::string& script = RECORDING_SCRIPT)
    {
        makeFile(relative, script);
        fs::permissions(m_root / relative, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        setTime(relative, secondsAfterBase);
        return m_root / relative;
    }

    void setTime(const std::string& relative, int secondsAfterBase)
    {
        fs::last_write_time(m_root / relative, m_baseTime + std::chrono::seconds(secondsAfterBase));
    }

    std::set<std::string> namesIn(const std::string& relative) const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_root / relative))
            names.insert(entry.path().filename().string());
        return names;
    }

    // What the started script recorded; empty when it has not run within the hang guard.
    std::vector<std::string> waitForStart(const std::string& relativeDir) const
    {
        const fs::path record = m_root / relativeDir / "started.txt";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!fs::exists(record) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::istringstream in(readReal(record.string()));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    const fs::file_time_type m_baseTime = fs::file_time_type::clock::now() - std::chrono::hours(24);
};

TEST(FileStem, IsTheLowerCasedTextBeforeTheFirstDash)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Client-1700000000", "client" },
        { "client", "client" },
        { "VEMRIX", "vemrix" },
        { "a-b-c", "a" },
        { "-x", "" },
        { "\xc3\x84"
          "Bc-1",
            "\xc3\x84"
            "bc" },
    };
    for (const auto& [name, stem] : cases)
        EXPECT_EQ(ResourceManager::fileStem(name), stem) << name;
}

TEST_F(SelfUpdateTest, TheNewestSiblingIsStartedWithTheSameArgumentsAndTheOthersGo)
{
    const fs::path self = makeExecutable("bin/client", 100);
    makeExecutable("bin/client-1700000000", 200);
    makeExecutable("bin/Client-1700000500", 300);
    // Not siblings: another extension, a folder, a data file without an execute bit, another stem.
    makeExecutable("bin/client-1.sh", 900);
    makeDir("bin/client-2");
    setTime("bin/client-2", 900);
    makeFile("bin/client-notes", "notes");
    setTime("bin/client-notes", 900);
    makeExecutable("bin/clients-3", 900);

    EXPECT_TRUE(selfUpdateHandOver(self, { self.string(), "--user-dir=my profiles", "a;b", "$(touch x)" }));

    EXPECT_EQ(waitForStart("bin"),
        (std::vector<std::string>{ path("bin/Client-1700000500"), "--user-dir=my profiles", "a;b", "$(touch x)" }));
    EXPECT_EQ(namesIn("bin"), (std::set<std::string>{ "Client-1700000500", "client-1.sh", "client-2", "client-notes", "clients-3", "started.txt" }));
}

TEST_F(SelfUpdateTest, TheRunningFileWinsTiesAndRemovesOlderSiblings)
{
    const fs::path self = makeExecutable("bin/client", 500);
    makeExecutable("bin/client-1", 500);
    makeExecutable("bin/client-2", 100);

    EXPECT_FALSE(selfUpdateHandOver(self, { self.string() }));

    EXPECT_EQ(namesIn("bin"), (std::set<std::string>{ "client" }));
}

TEST_F(SelfUpdateTest, AFailedStartKeepsEveryFile)
{
    const fs::path self = makeExecutable("bin/client", 100);
    makeExecutable("bin/client-1", 200);
    makeExecutable("bin/client-2", 300, "#!/nonexistent/interpreter\n");

    EXPECT_FALSE(selfUpdateHandOver(self, { self.string(), "--x" }));

    EXPECT_EQ(lastError(), "Unable to start the updated executable '" + path("bin/client-2") + "', going on with '" + self.string() + "'");
    EXPECT_EQ(namesIn("bin"), (std::set<std::string>{ "client", "client-1", "client-2" }));
}

TEST_F(SelfUpdateTest, AnExecutableWithoutAFolderIsLeftAlone)
{
    EXPECT_FALSE(selfUpdateHandOver(m_root / "missing/client", {}));
    EXPECT_FALSE(selfUpdateHandOver("client", {}));
}

TEST_F(SelfUpdateTest, UpdateExecutableLeavesTheNextExecutableForTheHandOver)
{
    setUpDirectories();
    const fs::path self = makeExecutable("work/client", -3600);
    m_resources.setExecutablePath(self);
    m_downloads["bin/client"] = RECORDING_SCRIPT;
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                            .count();

    m_resources.updateExecutable("/bin/client");

    const auto after = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const std::set<std::string> names = namesIn("work");
    ASSERT_EQ(names.size(), 2u);
    const std::string newName = *names.rbegin();
    ASSERT_TRUE(newName.starts_with("client-")) << newName;
    const long long stamp = std::stoll(newName.substr(7));
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(readReal(path("work/" + newName)), RECORDING_SCRIPT);
    EXPECT_NE(fs::status(m_root / "work" / newName).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(m_resources.getWriteDir(), path("user"));
    EXPECT_EQ(m_resources.getSearchPaths().front(), path("work"));
    EXPECT_TRUE(m_errors.empty()) << lastError();

    EXPECT_TRUE(selfUpdateHandOver(self, { self.string(), "--again" }));
    EXPECT_EQ(waitForStart("work"), (std::vector<std::string>{ path("work/" + newName), "--again" }));
    EXPECT_FALSE(fs::exists(self));
}

} // namespace
