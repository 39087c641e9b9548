/*
 * Checks how the text of config.ini becomes the fields of a PublicConfig, and how the atlas sizes
 * are then lowered to what the graphics driver allows. Each test starts from a default-constructed
 * config, passes it through readConfigIni or fitAtlasSizes, and compares the resulting fields and,
 * where it matters, the captured log lines. The working directory and the log capture come from
 * the fixture; the table-driven tests empty m_logs before each row, since the log would otherwise
 * pile up across rows.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/services/configini.h"
#include "workdirfixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

using ConfigIniTest = WorkDirTest;

// The tables below lean on these values: a row that expects 8192, 0 or 2048 for a key it does not
// set says that the key was left alone.
TEST_F(ConfigIniTest, DefaultsBeforeAnyFileIsRead)
{
    const PublicConfig config;
    EXPECT_EQ(config.maxAtlasSize, 8192);
    EXPECT_EQ(config.mapAtlasSize, 0);
    EXPECT_EQ(config.foregroundAtlasSize, 2048);
    EXPECT_EQ(config.widgetFont, "");
    EXPECT_EQ(config.itemCountFont, "");
}

TEST_F(ConfigIniTest, GraphicsValues)
{
    struct Case
    {
        const char* text;
        int maxAtlasSize;
        int mapAtlasSize;
        int foregroundAtlasSize;
        // A value stored other than read is named in one warning; empty for none.
        std::string warning;
    };
    // The rows fix the ranges: maxAtlasSize is held to 2048..32767, the two others to -1..32767,
    // and the nearer bound replaces a value outside. 4294967296 is 2^32, which is 0 once cut to 32
    // bits and would then end at 2048; expecting 32767 makes sure the range is checked on the
    // uncut number. Text that is no number leaves the default without a warning, and so does a key
    // in another section or ahead of its section header.
    const Case cases[] = {
        { "", 8192, 0, 2048, "" },
        { "[graphics]\nmaxAtlasSize=4096\n", 4096, 0, 2048, "" },
        { "[graphics]\nmaxAtlasSize=1024\n", 2048, 0, 2048, "config.ini: [graphics] maxAtlasSize=1024 is out of range, 2048 is used" },
        { "[graphics]\nmaxAtlasSize=2048\n", 2048, 0, 2048, "" },
        { "[graphics]\nmaxAtlasSize=-5\n", 2048, 0, 2048, "config.ini: [graphics] maxAtlasSize=-5 is out of range, 2048 is used" },
        { "[graphics]\nmaxAtlasSize=70000\n", 32767, 0, 2048, "config.ini: [graphics] maxAtlasSize=70000 is out of range, 32767 is used" },
        { "[graphics]\nmaxAtlasSize=32767\n", 32767, 0, 2048, "" },
        { "[graphics]\nmaxAtlasSize=4294967296\n", 32767, 0, 2048, "config.ini: [graphics] maxAtlasSize=4294967296 is out of range, 32767 is used" },
        { "[graphics]\nmaxAtlasSize=0x4000\n", 16384, 0, 2048, "" },
        { "[graphics]\nmaxAtlasSize=big\nmapAtlasSize=\n", 8192, 0, 2048, "" },
        { "[graphics]\nmapAtlasSize=4096\nforegroundAtlasSize=-1\n", 8192, 4096, -1, "" },
        { "[graphics]\nmapAtlasSize=-40000\n", 8192, -1, 2048, "config.ini: [graphics] mapAtlasSize=-40000 is out of range, -1 is used" },
        { "[graphics]\nmapAtlasSize=40000\n", 8192, 32767, 2048, "config.ini: [graphics] mapAtlasSize=40000 is out of range, 32767 is used" },
        { "[graphics]\nforegroundAtlasSize=70000\n", 8192, 0, 32767, "config.ini: [graphics] foregroundAtlasSize=70000 is out of range, 32767 is used" },
        { "[graphics]\nforegroundAtlasSize=-99999\n", 8192, 0, -1, "config.ini: [graphics] foregroundAtlasSize=-99999 is out of range, -1 is used" },
        { "[font]\nmaxAtlasSize=4096\n", 8192, 0, 2048, "" },
        { "[graphics]\nthis line is not ini\nmaxAtlasSize=4096\n", 4096, 0, 2048, "" },
        { "maxAtlasSize=4096\n[graphics]\n", 8192, 0, 2048, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        makeFile("config.ini", c.text);
        // Without this, the warning of one row would still be there when the next row compares the
        // whole list.
        m_logs.clear();
        PublicConfig config;
        readConfigIni("config.ini", config);
        EXPECT_EQ(config.maxAtlasSize, c.maxAtlasSize);
        EXPECT_EQ(config.mapAtlasSize, c.mapAtlasSize);
        EXPECT_EQ(config.foregroundAtlasSize, c.foregroundAtlasSize);
        EXPECT_TRUE(logged(Fw::LogError).empty()) << "a malformed line does not stop the reading";
        const std::vector<std::string> warnings = logged(Fw::LogWarning);
        // Comparing whole vectors also catches a second warning, or one in a row that expects
        // none.
        EXPECT_EQ(warnings, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.warning });
        EXPECT_EQ(readFile("config.ini"), c.text) << "the file is never written";
    }
}

TEST_F(ConfigIniTest, FontNames)
{
    // Covers the spaces around '=', which are dropped, and the space inside "small 9px", which
    // belongs to the value.
    makeFile("config.ini", "[font]\n"
                           "widget=\n"
                           "static-text = verdana-11px\n"
                           "animated-text=verdana-11px-rounded\n"
                           "creature-text=terminus-14px-bold\n"
                           "item-count=small 9px\n"
                           "[crypt]\n"
                           "namespace=6ba7b810-9dad-11d1-80b4-00c04fd430c8\n");
    PublicConfig config;
    // Set beforehand so that the empty `widget=` line is seen to overwrite the field; starting
    // from the default "", an ignored key would look the same.
    config.widgetFont = "from before";
    readConfigIni("config.ini", config);
    EXPECT_EQ(config.widgetFont, "");
    EXPECT_EQ(config.staticTextFont, "verdana-11px");
    EXPECT_EQ(config.animatedTextFont, "verdana-11px-rounded");
    EXPECT_EQ(config.creatureTextFont, "terminus-14px-bold");
    EXPECT_EQ(config.itemCountFont, "small 9px");
    EXPECT_EQ(config.cryptNamespace, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
}

TEST_F(ConfigIniTest, MissingFileKeepsTheValues)
{
    PublicConfig config;
    // Values other than the defaults, so that a reset to defaults on failure would show.
    config.maxAtlasSize = 4096;
    config.staticTextFont = "kept";
    readConfigIni("config.ini", config);
    EXPECT_EQ(config.maxAtlasSize, 4096);
    EXPECT_EQ(config.staticTextFont, "kept");
    const auto errors = logged(Fw::LogError);
    // Fatal on a mismatch, because errors[0] is read next.
    ASSERT_EQ(errors.size(), 1u);
    // Only the start is compared; what follows "unable to open file " is left open.
    EXPECT_THAT(errors[0], StartsWith("Failed to parse public config 'config.ini': unable to open file "));
    EXPECT_FALSE(fileExists("config.ini"));
}

TEST_F(ConfigIniTest, SizesAreLoweredToTheLargestTexture)
{
    struct Case
    {
        int maxTextureSize;
        std::vector<std::string> warnings;
        int maxAtlasSize;
        int mapAtlasSize;
        int foregroundAtlasSize;
    };
    // Each row starts from 30000, 20000 and the default 2048. With a limit of 16384 the first two
    // are cut and 2048 already fits; with 1024 all three are cut, so the driver's limit may push
    // maxAtlasSize below the 2048 that reading enforces. Warnings come in the order maxAtlasSize,
    // mapAtlasSize, foregroundAtlasSize.
    const Case cases[] = {
        { 16384,
            { "config.ini: [graphics] maxAtlasSize=30000 is larger than the largest texture the graphics driver makes, 16384 is used",
                "config.ini: [graphics] mapAtlasSize=20000 is larger than the largest texture the graphics driver makes, 16384 is used" },
            16384, 16384, 2048 },
        { 32767, {}, 30000, 20000, 2048 },
        { 1024,
            { "config.ini: [graphics] maxAtlasSize=30000 is larger than the largest texture the graphics driver makes, 1024 is used",
                "config.ini: [graphics] mapAtlasSize=20000 is larger than the largest texture the graphics driver makes, 1024 is used",
                "config.ini: [graphics] foregroundAtlasSize=2048 is larger than the largest texture the graphics driver makes, 1024 is used" },
            1024, 1024, 1024 },
        // Not known yet: nothing is changed.
        { -1, {}, 30000, 20000, 2048 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxTextureSize);
        m_logs.clear();
        PublicConfig config;
        config.maxAtlasSize = 30000;
        config.mapAtlasSize = 20000;
        fitAtlasSizes(config, c.maxTextureSize);
        EXPECT_EQ(config.maxAtlasSize, c.maxAtlasSize);
        EXPECT_EQ(config.mapAtlasSize, c.mapAtlasSize);
        EXPECT_EQ(config.foregroundAtlasSize, c.foregroundAtlasSize);
        EXPECT_EQ(logged(Fw::LogWarning), c.warnings);
    }

    // No atlas and the driver's own size stay as they are.
    PublicConfig none;
    // Both values lie below the limit of 4096, and fitting only lowers sizes, so neither may be
    // replaced by it.
    none.mapAtlasSize = 0;
    none.foregroundAtlasSize = -1;
    fitAtlasSizes(none, 4096);
    EXPECT_EQ(none.mapAtlasSize, 0);
    EXPECT_EQ(none.foregroundAtlasSize, -1);
}

} // namespace
