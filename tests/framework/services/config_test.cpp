#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/services/config.h"
#include "framework/services/configmanager.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlnode.h"
#include "framework/ztml/ztmltesthelpers.h"
#include "support/plantedfiles.h"
#include "support/ztmltexts.h"
#include "workdirfixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ConfigTest : public WorkDirTest
{
protected:
    void TearDown() override
    {
        for (const ConfigPtr& config : std::vector<ConfigPtr>(m_manager.getConfigs()))
            m_manager.unload(config->getFileName());
        g_resources.setHardLink(nullptr);
        WorkDirTest::TearDown();
    }

    // A Config bound to a file in the work directory (which need not exist).
    ConfigPtr configFor(const std::string& file)
    {
        auto config = std::make_shared<Config>();
        config->load(file);
        return config;
    }

    static ZTMLNodePtr tree(const std::vector<std::pair<std::string, std::string>>& children)
    {
        ZTMLNodePtr node = ZTMLNode::create("ignored");
        for (const auto& [tag, value] : children)
            node->writeAt(tag, value);
        return node;
    }

    // Where a file of the work directory is on disk, as messages name it.
    std::string onDisk(const std::string& relative) const { return (m_root / relative).generic_string(); }

    ConfigManager m_manager;
};

TEST_F(ConfigTest, ValuesAndLists)
{
    Config config;
    config.setValue("volume", "80");
    config.setList("servers", { "a.example.org", "b.example.org" });
    EXPECT_TRUE(config.exists("volume"));
    EXPECT_EQ(config.getValue("volume"), "80");
    EXPECT_THAT(config.getList("servers"), ElementsAre("a.example.org", "b.example.org"));
    EXPECT_EQ(config.getNodeSize("servers"), 2);

    EXPECT_EQ(config.getValue("absent"), "");
    EXPECT_TRUE(config.getList("absent").empty());
    EXPECT_EQ(config.getNodeSize("absent"), 0);
    EXPECT_EQ(config.getNode("absent"), nullptr);

    config.setValue("volume", "");
    EXPECT_FALSE(config.exists("volume"));
    EXPECT_EQ(config.getValue("volume"), "");
    config.setList("servers", {});
    EXPECT_FALSE(config.exists("servers"));

    config.setValue("x", "1");
    config.remove("x");
    config.remove("x");
    EXPECT_FALSE(config.exists("x"));

    config.setValue("y", "2");
    config.clear();
    EXPECT_FALSE(config.exists("y"));
    EXPECT_FALSE(config.save()) << "no file name";
}

TEST_F(ConfigTest, SavedFormAndRoundTrip)
{
    const ConfigPtr config = configFor("/settings.ztml");
    config->setValue("first", "1");
    config->setValue("second", "two words");
    config->setList("list", { "x", "y" });
    config->setNode("window", tree({ { "width", "800" }, { "height", "600" } }));
    config->setValue("text", "line one\nline two");
    config->setValue("recent", "[north, \"south\"]");
    config->setValue("first", "one");
    config->setList("gone", {});
    ASSERT_TRUE(config->save());
    EXPECT_EQ(readFile("settings.ztml"), "first: one\n"
                                         "second: two words\n"
                                         "list:\n"
                                         "  - x\n"
                                         "  - y\n"
                                         "window:\n"
                                         "  width: 800\n"
                                         "  height: 600\n"
                                         "text: |-\n"
                                         "  line one\n"
                                         "  line two\n"
                                         "recent: \"[north, \\\"south\\\"]\"\n")
        << "a key set again keeps its place";

    const ConfigPtr again = configFor("/settings.ztml");
    EXPECT_EQ(again->getValue("first"), "one");
    EXPECT_EQ(again->getValue("second"), "two words");
    EXPECT_THAT(again->getList("list"), ElementsAre("x", "y"));
    ASSERT_TRUE(again->getNode("window"));
    EXPECT_EQ(again->getNode("window")->valueAt<std::string>("height", ""), "600");
    EXPECT_EQ(again->getValue("text"), "line one\nline two");
    EXPECT_EQ(again->getValue("recent"), "[north, \"south\"]") << "not read as a list";
    EXPECT_EQ(again->getFileName(), "/settings.ztml");
}

TEST_F(ConfigTest, EveryKeyAndValueReadsBackAsItWasSet)
{
    const std::string values[] = {
        "x ",
        " x",
        "x\t",
        "  two spaces  ",
        "\"q\"",
        "\"",
        "\"\"",
        "~",
        "|",
        "|-",
        "|+",
        "- ",
        "-",
        "$v",
        "$&v",
        "[C:\\new]",
        "[a, b]",
        "a\\nb",
        "\\",
        "a\nb\n  ",
        "\n",
        "a\n\n",
        " \n x",
        "127.0.0.1\x01",
        "\x7f",
        std::string(1, '\0'),
        "\xff",
        "caf\xc3\xa9 \xc3",
        "\r",
        "a\rb",
        "# not a comment",
        "// nor this",
        "\xEF\xBB\xBF"
        "first",
        std::string(20000, 'w') + " ",
    };
    const std::string keys[] = { "a:b", "-x", "#x", "//x", "\tx", "x\t", "a\nb", " x", "  x", "x ", "\"k\"", "\"k", "~", "|",
        "[k]", "$k", "http://host:8/p: q", "http://host/", "https://host:", "\xEF\xBB\xBF"
                                                                            "k",
        "k\xff", std::string("k\0", 2), "&", "& k", "" };

    const ConfigPtr config = configFor("/odd.ztml");
    int n = 0;
    for (const std::string& value : values)
        config->setValue("value" + std::to_string(n++), value);
    n = 0;
    for (const std::string& key : keys)
        config->setValue(key, "for " + std::to_string(n++));
    config->setList("list", std::vector<std::string>(std::begin(values), std::end(values)));
    config->setList("blank items", { " x ", "", "a: b", "\t" });
    ASSERT_TRUE(config->save());
    m_logs.clear();

    const ConfigPtr again = configFor("/odd.ztml");
    EXPECT_TRUE(again->load("/odd.ztml")) << readFile("odd.ztml");
    EXPECT_THAT(logged(Fw::LogError), testing::Each(testing::StartsWith("Malformed ZTML variable: "))) << "only the keys that look like variables";
    n = 0;
    for (const std::string& value : values) {
        const std::string key = "value" + std::to_string(n++);
        EXPECT_EQ(config->getValue(key), value) << key << " before the save";
        EXPECT_EQ(again->getValue(key), value) << key;
    }
    n = 0;
    for (const std::string& key : keys)
        EXPECT_EQ(again->getValue(key), "for " + std::to_string(n++)) << key;
    EXPECT_THAT(again->getList("list"), testing::ElementsAreArray(values));
    EXPECT_THAT(again->getList("blank items"), ElementsAre(" x ", "", "a: b", "\t"));
}

// Keys, values, lists and nested nodes of any bytes, set through the setters, saved to the file
// and loaded by a fresh Config, read back byte for byte.
TEST_F(ConfigTest, GeneratedSettingsReadBackByteForByte)
{
    struct Entry
    {
        std::string value;
        std::vector<std::string> list;
        std::string tree; // the node's subtree, values as read
        bool isNode = false;
    };
    constexpr unsigned FILES = 1000;
    size_t entries = 0;
    size_t nodes = 0;
    for (unsigned seed = 1; seed <= FILES; ++seed) {
        ztmltexts::TextGenerator texts(seed);
        const std::string file = "/generated" + std::to_string(seed) + ".ztml";
        const ConfigPtr config = configFor(file);
        std::map<std::string, Entry> expected;
        const int count = 1 + texts.pick(16);
        for (int i = 0; i < count; ++i) {
            // Now and then a key set before: the later setter replaces the entry.
            const std::string key = !expected.empty() && texts.pick(5) == 0 ? expected.begin()->first : texts.nonEmptyText();
            switch (texts.pick(6)) {
            case 0:
            case 1: {
                const std::string value = texts.nonEmptyText();
                config->setValue(key, value);
                expected[key] = { value, {}, {}, false };
                break;
            }
            case 2: {
                std::vector<std::string> list(texts.pick(5));
                for (std::string& item : list)
                    item = texts.text();
                config->setList(key, list);
                if (list.empty())
                    expected.erase(key);
                else
                    expected[key] = { {}, list, {}, false };
                break;
            }
            case 3:
            case 4: {
                const bool merge = texts.pick(3) == 0;
                const ZTMLNodePtr given = ZTMLNode::create("given", texts.pick(2) == 0);
                if (texts.pick(3) == 0)
                    given->setValue(ZTMLNode::rawOf(texts.text()));
                nodes += ztmltexts::fillTree(*given, texts, 2);
                merge ? config->mergeNode(key, given) : config->setNode(key, given);
                const ZTMLNodePtr stored = config->getNode(key);
                ASSERT_TRUE(stored) << "seed " << seed;
                if (!merge) {
                    EXPECT_EQ(ztmltest::dumpValues(*stored), ztmltest::dumpValues(*given)) << "seed " << seed;
                    EXPECT_EQ(stored->value(), given->value()) << "seed " << seed;
                }
                expected[key] = { stored->value(), {}, ztmltest::dumpValues(*stored), true };
                break;
            }
            default:
                config->remove(key);
                expected.erase(key);
                break;
            }
        }
        m_logs.clear();
        ASSERT_TRUE(config->save()) << "seed " << seed;
        EXPECT_TRUE(logged(Fw::LogError).empty()) << "seed " << seed;

        // What the setters stored is what they were given.
        const ConfigPtr again = std::make_shared<Config>();
        ASSERT_TRUE(again->load(file)) << "seed " << seed << "\n"
                                       << readFile(file.substr(1));
        // Keys that look like variables are read as such, with their own messages.
        for (const std::string& error : logged(Fw::LogError))
            EXPECT_THAT(error, testing::AnyOf(StartsWith("Malformed ZTML variable: "), StartsWith("Undefined ZTML variable: "))) << "seed " << seed;
        for (const ConfigPtr& read : { config, again }) {
            for (const auto& [key, entry] : expected) {
                ++entries;
                if (entry.isNode) {
                    const ZTMLNodePtr node = read->getNode(key);
                    ASSERT_TRUE(node) << "seed " << seed;
                    EXPECT_EQ(node->value(), entry.value) << "seed " << seed;
                    EXPECT_EQ(ztmltest::dumpValues(*node), entry.tree) << "seed " << seed;
                } else if (entry.list.empty()) {
                    EXPECT_EQ(read->getValue(key), entry.value) << "seed " << seed;
                } else {
                    EXPECT_EQ(read->getList(key), entry.list) << "seed " << seed;
                }
            }
        }
        EXPECT_EQ(again->getDocument()->size(), expected.size()) << "seed " << seed;
        EXPECT_EQ(ztmltest::dumpValues(*again->getDocument()), ztmltest::dumpValues(*config->getDocument())) << "seed " << seed;
    }
    std::printf("%u files, %zu entries read back (%zu nested nodes)\n", FILES, entries / 2, nodes);
}

TEST_F(ConfigTest, QuotedValuesReadWithoutQuotes)
{
    makeFile("quoted.ztml", "name: \"Some \\\"one\\\"\"\nplain: x\n");
    const ConfigPtr config = configFor("/quoted.ztml");
    EXPECT_EQ(config->getValue("name"), "Some \"one\"");
    EXPECT_EQ(config->getValue("plain"), "x");
}

TEST_F(ConfigTest, Nodes)
{
    const ConfigPtr config = configFor("/nodes.ztml");
    const ZTMLNodePtr given = tree({ { "a", "1" }, { "b", "2" } });
    config->setNode("panel", given);
    const ZTMLNodePtr stored = config->getNode("panel");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored, given) << "a copy is stored";
    EXPECT_EQ(stored->tag(), "panel");
    EXPECT_EQ(config->getNodeSize("panel"), 2);

    config->mergeNode("panel", tree({ { "b", "3" }, { "c", "4" } }));
    const ZTMLNodePtr merged = config->getNode("panel");
    EXPECT_EQ(merged->valueAt<std::string>("a", ""), "1");
    EXPECT_EQ(merged->valueAt<std::string>("b", ""), "3");
    EXPECT_EQ(merged->valueAt<std::string>("c", ""), "4");

    config->setNode("panel", tree({ { "z", "9" } }));
    EXPECT_EQ(config->getNodeSize("panel"), 1);

    EXPECT_FALSE(fileExists("nodes.ztml"));
    const ZTMLNodePtr created = config->getOrCreateNode("fresh", given);
    EXPECT_EQ(created, given) << "the given node itself comes back";
    EXPECT_NE(config->getNode("fresh"), given);
    EXPECT_THAT(readFile("nodes.ztml"), HasSubstr("fresh:\n  a: 1\n  b: 2")) << "saved at once";
    EXPECT_EQ(config->getOrCreateNode("fresh", nullptr), config->getNode("fresh"));
    EXPECT_EQ(config->getOrCreateNode("nothing", nullptr), nullptr);
}

TEST_F(ConfigTest, ManagerLoadsEachFileOnce)
{
    makeFile("a.ztml", "k: 1\n");
    const ConfigPtr first = m_manager.load("/a.ztml");
    ASSERT_TRUE(first);
    EXPECT_EQ(m_manager.load("/a.ztml"), first);
    EXPECT_EQ(m_manager.get("/a.ztml"), first);
    EXPECT_EQ(m_manager.get("/b.ztml"), nullptr);
    EXPECT_EQ(m_manager.load("/missing.ztml"), nullptr);
    EXPECT_EQ(m_manager.getConfigs().size(), 1u);

    makeFile("a.ztml", "k: 2\n");
    EXPECT_TRUE(m_manager.unload("/a.ztml"));
    EXPECT_FALSE(m_manager.unload("/a.ztml"));
    EXPECT_EQ(first->getFileName(), "");
    EXPECT_EQ(first->getValue("k"), "") << "a stale Config acts on an empty document";
    first->setValue("k", "3");
    EXPECT_FALSE(first->save());

    const ConfigPtr reloaded = m_manager.load("/a.ztml");
    ASSERT_TRUE(reloaded);
    EXPECT_NE(reloaded, first);
    EXPECT_EQ(reloaded->getValue("k"), "2");
}

TEST_F(ConfigTest, ManagerCreatesMissingFiles)
{
    const ConfigPtr created = m_manager.create("/new.ztml");
    ASSERT_TRUE(created);
    EXPECT_EQ(readFile("new.ztml"), "\n");
    EXPECT_EQ(m_manager.get("/new.ztml"), created);
    EXPECT_EQ(m_manager.create("/new.ztml"), created);

    makeFile("old.ztml", "k: v\n");
    const ConfigPtr existing = m_manager.create("/old.ztml");
    EXPECT_EQ(existing->getValue("k"), "v");
    EXPECT_EQ(readFile("old.ztml"), "k: v\n");
}

TEST_F(ConfigTest, SettingsFromAFileThatDoesNotExistYet)
{
    m_manager.init();
    const ConfigPtr settings = m_manager.getSettings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->getFileName(), "");

    EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), nullptr);
    settings->setValue("lang", "en");
    m_manager.saveSettings();
    EXPECT_EQ(readFile("settings.ztml"), "lang: en\n");

    EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), settings);
    EXPECT_EQ(m_manager.get("/settings.ztml"), nullptr) << "the settings are not in the list";

    settings->setValue("lang", "de");
    m_manager.terminate();
    EXPECT_EQ(m_manager.getSettings(), nullptr);
    EXPECT_EQ(readFile("settings.ztml"), "lang: de\n") << "saved at shut-down";
}

TEST_F(ConfigTest, EmptyFileNamesAreRefused)
{
    m_manager.init();
    EXPECT_EQ(m_manager.load(""), nullptr);
    EXPECT_EQ(m_manager.loadSettings(""), nullptr);
    EXPECT_THAT(logged(Fw::LogError),
        ElementsAre("Must provide a configuration file to load.", "Must provide a configuration file to load."));
}

TEST_F(ConfigTest, MalformedFileKeepsTheDocumentAndIsKeptBeforeItIsReplaced)
{
    const std::string broken = "good: 1\n  orphan: |\n bad indent\n";
    makeFile("settings.ztml", broken);
    m_manager.init();
    const ConfigPtr settings = m_manager.getSettings();
    settings->setValue("kept", "yes");

    EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), nullptr);
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Unable to parse configuration file '" + onDisk("settings.ztml") + "': "));
    EXPECT_EQ(settings->getValue("kept"), "yes") << "the document in memory is kept";
    EXPECT_EQ(readFile("settings.ztml"), broken) << "loading never writes";

    m_manager.saveSettings();
    EXPECT_EQ(readFile("settings.ztml"), "kept: yes\n");
    EXPECT_EQ(readFile("settings.ztml.bak"), broken) << "the unreadable text survives beside it";
    EXPECT_THAT(logged(Fw::LogWarning),
        ElementsAre("Configuration file '" + onDisk("settings.ztml") + "' could not be read; its content was kept in '" + onDisk("settings.ztml.bak") + "'"));

    // Only the file that failed is copied, and only once.
    makeFile("settings.ztml.bak", "older copy");
    m_manager.saveSettings();
    EXPECT_EQ(readFile("settings.ztml.bak"), "older copy");
}

// A file system without hard links, as vfat and many FUSE mounts are.
int noHardLinks(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

TEST_F(ConfigTest, UnreadableSettingsAreKeptBesideEarlierCopiesNeverOverThem)
{
    const std::string garbage = std::string(1, '\0') + std::string(4095, 'x');
    const std::string earlier = "lang: en\nvolume: 80\nlogin-account: abc\n";
    ASSERT_EQ(earlier.size(), 39u);
    makeFile("elsewhere/secret.txt", "elsewhere");
    const struct
    {
        std::vector<std::string> taken; // files beside the settings, each holding the earlier copy
        std::optional<Planted> first;   // what the first one is instead
        std::string kept;
    } cases[] = {
        { {}, std::nullopt, "settings.ztml.bak" },
        { { "settings.ztml.bak" }, std::nullopt, "settings.ztml.bak.1" },
        { { "settings.ztml.bak", "settings.ztml.bak.1" }, std::nullopt, "settings.ztml.bak.2" },
        { { "settings.ztml.bak" }, Planted::Folder, "settings.ztml.bak.1" },
        { { "settings.ztml.bak" }, Planted::LinkOut, "settings.ztml.bak.1" },
        { { "settings.ztml.bak", "settings.ztml.bak.1" }, Planted::Pipe, "settings.ztml.bak.2" },
    };
    for (const bool hardLinks : { true, false }) {
        g_resources.setHardLink(hardLinks ? nullptr : noHardLinks);
        for (const auto& c : cases) {
            const std::string name = c.kept + (hardLinks ? "" : " without hard links") + (c.first ? std::string(", ") + plantedName(*c.first) + " first" : "");
            for (const auto& entry : std::filesystem::directory_iterator(m_root))
                if (entry.path().filename() != "elsewhere")
                    std::filesystem::remove_all(entry.path());
            m_logs.clear();
            makeFile("settings.ztml", garbage);
            for (const std::string& taken : c.taken) {
                if (c.first && taken == c.taken.front())
                    plant(*c.first, m_root / taken, m_root / "elsewhere/secret.txt");
                else
                    makeFile(taken, earlier);
            }

            // Start, log in, quit.
            m_manager.init();
            EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), nullptr) << name;
            m_manager.getSettings()->setValue("lang", "pt");
            m_manager.terminate();

            EXPECT_THAT(logged(Fw::LogError),
                ElementsAre("Unable to parse configuration file '" + onDisk("settings.ztml") + "': it holds a control character (byte 0)"))
                << name;
            EXPECT_THAT(logged(Fw::LogWarning),
                ElementsAre("Configuration file '" + onDisk("settings.ztml") + "' could not be read; its content was kept in '" + onDisk(c.kept) + "'"))
                << name;
            EXPECT_EQ(readFile(c.kept), garbage) << name;
            EXPECT_EQ(readFile("settings.ztml"), "lang: pt\n") << name << ": the session's settings are saved";
            for (const std::string& taken : c.taken) {
                if (c.first && taken == c.taken.front())
                    EXPECT_TRUE(stillPlanted(*c.first, m_root / taken, m_root / "elsewhere/secret.txt")) << name;
                else
                    EXPECT_EQ(readFile(taken), earlier) << name << ": " << taken;
            }
            EXPECT_EQ(readFile("elsewhere/secret.txt"), "elsewhere") << name;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root), {}), std::ptrdiff_t(c.taken.size() + 3))
                << name << ": the settings, the copy, what was there and nothing else";
        }
    }
}

TEST_F(ConfigTest, CreateOverAMalformedFileKeepsItsText)
{
    makeFile("other.ztml", "a\n b\n");
    const ConfigPtr config = m_manager.create("/other.ztml");
    ASSERT_TRUE(config);
    EXPECT_EQ(readFile("other.ztml"), "\n");
    EXPECT_EQ(readFile("other.ztml.bak"), "a\n b\n");
    EXPECT_EQ(logged(Fw::LogError).size(), 1u) << "the file is named once";

    // A directory in the way: named once, set aside with what it holds.
    makeFile("dir.ztml/inside", "inside");
    m_logs.clear();
    EXPECT_TRUE(m_manager.create("/dir.ztml"));
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to read configuration file '" + onDisk("dir.ztml") + "': it is a directory"));
    EXPECT_EQ(readFile("dir.ztml.bak/inside"), "inside");
    EXPECT_EQ(readFile("dir.ztml"), "\n");
}

TEST_F(ConfigTest, SettingsThatCannotBeReadAreNamedOnceAndNeverLost)
{
    // Root reads files of any mode: a file too big to read (sparse, it takes no room) is what cannot be
    // read here.
    makeFile("settings.ztml", "lang: en\n");
    std::filesystem::resize_file(m_root / "settings.ztml", uintmax_t(1) << 31);
    m_manager.init();
    const ConfigPtr settings = m_manager.getSettings();
    EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), nullptr);
    settings->setValue("lang", "pt");
    m_manager.saveSettings();
    m_manager.terminate();

    EXPECT_THAT(logged(Fw::LogError),
        ElementsAre("Unable to read configuration file '" + onDisk("settings.ztml")
            + "': unable to read file '/settings.ztml': file is too big; it is left as it is and not saved over"));
    EXPECT_EQ(std::filesystem::file_size(m_root / "settings.ztml"), uintmax_t(1) << 31);
    EXPECT_FALSE(fileExists("settings.ztml.bak"));

    // Once it is gone the settings are written again.
    std::filesystem::remove_all(m_root / "settings.ztml");
    const ConfigPtr config = configFor("/settings.ztml");
    EXPECT_FALSE(config->load("/settings.ztml"));
    config->setValue("lang", "de");
    EXPECT_TRUE(config->save());
    EXPECT_EQ(readFile("settings.ztml"), "lang: de\n");
}

// A named pipe, a socket, a link to a device or a folder where the settings should be: refused at once
// (a pipe would hold the start-up for good), named, and set aside under the first free name, never
// over an earlier copy; the session's settings are then saved.
TEST_F(ConfigTest, SettingsThatAreNoFileAreRefusedAtOnceAndSetAside)
{
    const struct
    {
        Planted kind;
        std::string why;
    } kinds[] = {
        { Planted::Pipe, "it is a named pipe" },
        { Planted::Socket, "it is a socket" },
        { Planted::DeviceLink, "it is a device" },
        { Planted::Folder, "it is a directory" },
    };
    // As the process entry sets it up: otherwise PhysicsFS sees no file behind a link.
    PHYSFS_permitSymbolicLinks(1);
    for (const auto& k : kinds) {
        for (const bool earlierCopy : { false, true }) {
            const std::string label = std::string(plantedName(k.kind)) + (earlierCopy ? ", with an earlier copy" : "");
            for (const auto& entry : std::filesystem::directory_iterator(m_root))
                std::filesystem::remove_all(entry.path());
            m_logs.clear();
            plant(k.kind, m_root / "settings.ztml");
            if (earlierCopy)
                makeFile("settings.ztml.bak", "lang: en\n");
            const std::string kept = earlierCopy ? "settings.ztml.bak.1" : "settings.ztml.bak";

            m_manager.init();
            runUnblocked({ m_root / "settings.ztml" }, [&] { EXPECT_EQ(m_manager.loadSettings("/settings.ztml"), nullptr) << label; });
            m_manager.getSettings()->setValue("lang", "pt");
            m_manager.terminate();

            EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to read configuration file '" + onDisk("settings.ztml") + "': " + k.why)) << label;
            EXPECT_THAT(logged(Fw::LogWarning),
                ElementsAre("Configuration file '" + onDisk("settings.ztml") + "' could not be read; it was set aside as '" + onDisk(kept) + "'"))
                << label;
            EXPECT_TRUE(stillPlanted(k.kind, m_root / kept)) << label;
            EXPECT_EQ(contentsIfFile(m_root / "settings.ztml"), "lang: pt\n") << label;
            if (earlierCopy) {
                EXPECT_EQ(readFile("settings.ztml.bak"), "lang: en\n") << label;
            }
        }
    }
    PHYSFS_permitSymbolicLinks(0);
}

TEST_F(ConfigTest, BytesThatAreNotTextAreRefusedAndKeptBeforeTheFileIsReplaced)
{
    struct Case
    {
        std::string bytes;
        std::string why;
    };
    const Case cases[] = {
        { std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "it is not UTF-8 text (byte 0)" },
        { std::string("lang: en\nvolume: 8\0\0\x01\x02", 22), "it holds a control character (byte 18)" },
        { "lang: en\n\x7f\n", "it holds a control character (byte 9)" },
        { "name: caf\xc3", "it is not UTF-8 text (byte 9)" },
    };
    for (const auto& c : cases) {
        m_logs.clear();
        makeFile("garbage.ztml", c.bytes);
        std::filesystem::remove(m_root / "garbage.ztml.bak");
        const ConfigPtr config = configFor("/garbage.ztml");
        EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to parse configuration file '" + onDisk("garbage.ztml") + "': " + c.why)) << c.why;
        EXPECT_EQ(config->getValue("lang"), "") << c.why;

        config->setValue("lang", "pt");
        EXPECT_TRUE(config->save()) << c.why;
        EXPECT_EQ(readFile("garbage.ztml.bak"), c.bytes) << c.why;
        EXPECT_EQ(readFile("garbage.ztml"), "lang: pt\n") << c.why;
    }

    // Text with tabs, carriage returns and characters past ASCII is read as it is.
    makeFile("text.ztml", "name: Jos\xc3\xa9\r\nnote: |\n  a\tb\n");
    EXPECT_EQ(configFor("/text.ztml")->getValue("name"), "Jos\xc3\xa9");
}

TEST_F(ConfigTest, SavesThatCannotBeWrittenFailWithAnErrorNamingTheFile)
{
    makeFile("settings.ztml", "lang: en\n");
    const ConfigPtr config = configFor("/settings.ztml");
    config->setValue("lang", "fr");

    // The file is written beside itself first, never at a name that is taken: a directory there is
    // passed by and left as it is.
    std::filesystem::create_directories(m_root / "settings.ztml.partial");
    EXPECT_TRUE(config->save());
    EXPECT_EQ(readFile("settings.ztml"), "lang: fr\n");
    EXPECT_TRUE(std::filesystem::is_empty(m_root / "settings.ztml.partial"));
    std::filesystem::remove(m_root / "settings.ztml.partial");

    // What is in the way is named: a directory that took the file's place since it was read.
    std::filesystem::remove(m_root / "settings.ztml");
    std::filesystem::create_directories(m_root / "settings.ztml");
    EXPECT_FALSE(config->save());
    EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to write file '" + onDisk("settings.ztml") + "': Is a directory"));
    std::filesystem::remove(m_root / "settings.ztml");
    makeFile("settings.ztml", "lang: en\n");

    // A tree deeper than the written form allows: the save fails, nothing is thrown or written.
    const ZTMLNodePtr deep = ZTMLNode::create("deep", true);
    ZTMLNodePtr node = deep;
    for (int level = 1; level <= ZTML_MAX_DEPTH; ++level) {
        const ZTMLNodePtr child = ZTMLNode::create("n", true);
        node->addChild(child);
        node = child;
    }
    m_logs.clear();
    config->getDocument()->addChild(deep);
    EXPECT_FALSE(config->save());
    EXPECT_THAT(logged(Fw::LogError),
        ElementsAre("Unable to save configuration file '" + onDisk("settings.ztml") + "': ZTML error: nesting depth exceeds 256 levels"));
    EXPECT_EQ(readFile("settings.ztml"), "lang: en\n");

    // Once the tree is gone, a value that no save could write before goes with the others.
    config->getDocument()->removeChild(deep);
    config->setValue("path", "[C:\\new]");
    EXPECT_TRUE(config->save());
    EXPECT_EQ(readFile("settings.ztml"), "lang: fr\npath: \"[C:\\\\new]\"\n");
}

TEST_F(ConfigTest, NodesThatNoTextCanCarryAreRefusedWhereTheyAreSet)
{
    makeFile("settings.ztml", "lang: en\n");
    const ConfigPtr config = configFor("/settings.ztml");
    config->setValue("volume", "80");
    config->setNode("panel", tree({ { "a", "1" } }));

    const ZTMLNodePtr deep = ZTMLNode::create("deep", true);
    ZTMLNodePtr last = deep;
    for (int level = 2; level <= ZTML_MAX_DEPTH + 1; ++level) {
        const ZTMLNodePtr child = ZTMLNode::create("n", true);
        last->addChild(child);
        last = child;
    }
    const ZTMLNodePtr plainWithValue = tree({});
    const ZTMLNodePtr child = ZTMLNode::create("width", false);
    child->setValue("800");
    plainWithValue->addChild(child);
    const ZTMLNodePtr variable = tree({});
    variable->addChild(ZTMLNode::create("&v", false));

    const struct
    {
        const char* key;
        ZTMLNodePtr node;
        std::string why;
    } cases[] = {
        { "deep", deep, "nesting depth exceeds 256 levels" },
        { "panel", plainWithValue, "node 'width' holds a value but is not unique, and written it would be" },
        { "vars", variable, "node '&v' defines a variable but is not unique, and read back it would be" },
    };
    for (const auto& c : cases) {
        for (const auto& set : { &Config::setNode, &Config::mergeNode }) {
            m_logs.clear();
            (config.get()->*set)(c.key, c.node);
            EXPECT_THAT(logged(Fw::LogError), ElementsAre("Unable to set configuration key '" + std::string(c.key) + "': " + c.why));
        }
        EXPECT_EQ(config->getOrCreateNode(std::string(c.key) + " new", c.node), nullptr);
        EXPECT_FALSE(config->exists(std::string(c.key) + " new"));
    }
    EXPECT_FALSE(config->exists("deep"));
    EXPECT_FALSE(config->exists("vars"));
    EXPECT_EQ(config->getNode("panel")->valueAt<std::string>("a", ""), "1") << "the earlier node is kept";

    m_logs.clear();
    EXPECT_TRUE(config->save());
    EXPECT_TRUE(logged(Fw::LogError).empty());
    EXPECT_EQ(readFile("settings.ztml"), "lang: en\nvolume: 80\npanel:\n  a: 1\n");
}

TEST_F(ConfigTest, AByteOrderMarkBeforeTheSettingsIsSkipped)
{
    makeFile("settings.ztml", "\xEF\xBB\xBF"
                              "lang: en\nvolume: 80\n");
    const ConfigPtr config = configFor("/settings.ztml");
    EXPECT_EQ(config->getValue("lang"), "en");
    EXPECT_EQ(config->getValue("volume"), "80");
    ASSERT_EQ(config->getDocument()->size(), 2u);
    EXPECT_EQ(config->getDocument()->atIndex(0)->tag(), "lang");
}

// Files that the earlier writer made read as they did, where that reading kept what was set.
TEST_F(ConfigTest, FilesOfTheEarlierWriterReadAsBefore)
{
    makeFile("old.ztml", "name: hero of the: realm\n"
                         "recent: \"[north, \\\"south\\\"]\"\n"
                         "quote: \"[it\\'s]\"\n"
                         "path: \"[C:\\\\x]\"\n"
                         "text: |-\n"
                         "  line one\n"
                         "    line two\n"
                         "list:\n"
                         "  - a\n"
                         "  - b: c\n"
                         "window:\n"
                         "  width: 800\n"
                         "http://example.org/a: link\n");
    const ConfigPtr config = configFor("/old.ztml");
    EXPECT_EQ(config->getValue("name"), "hero of the: realm");
    EXPECT_EQ(config->getValue("recent"), "[north, \"south\"]");
    EXPECT_EQ(config->getValue("quote"), "[it's]");
    EXPECT_EQ(config->getValue("path"), "[C:\\x]");
    EXPECT_EQ(config->getValue("text"), "line one\n  line two");
    EXPECT_THAT(config->getList("list"), ElementsAre("a", "b: c"));
    EXPECT_EQ(config->getNode("window")->valueAt<std::string>("width", ""), "800");
    EXPECT_EQ(config->getValue("http://example.org/a"), "link");

    // Written again, the file reads the same.
    ASSERT_TRUE(config->save());
    const ConfigPtr again = configFor("/old.ztml");
    EXPECT_EQ(ztmltest::dumpValues(*again->getDocument()), ztmltest::dumpValues(*config->getDocument()));
}

} // namespace
