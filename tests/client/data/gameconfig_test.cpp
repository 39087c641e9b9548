/*
 * Checks how the client's setup is built up: built-in defaults first, then the setup file, then
 * font names from the public config, and at last the loading of the named fonts. A test writes a
 * setup text into virtual files, calls init() on a config of its own and reads the getters, with
 * the captured log showing what was reported. Font tests go on to loadFonts(), which must follow
 * init() because it works on the names read there, and then terminate(). The public config and the
 * font manager are global, so the fixture resets both after each test.
 */
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "client/data/gameconfig.h"
#include "framework/services/configmanager.h"
#include "framework/graphics/fonttestsupport.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"

namespace {

// Each test reads its own setup file into a config of its own.
class GameConfigTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Assigning a fresh object empties the override names, which would otherwise win over the
        // setup file of the next test.
        g_configs.getPublicConfig() = PublicConfig{};
        // Fonts stay registered by name, so one left over would hide whether the next test loads
        // its own.
        g_fonts.clearFonts();
    }

    void writeSetup(const std::string& text) { m_files.write("data/setup.ztml", text); }

    fonttest::VirtualFiles m_files;
    fonttest::LogCapture m_log;
};

TEST_F(GameConfigTest, WithoutASetupFileTheDefaultsStand)
{
    GameConfig config;
    config.init();

    EXPECT_TRUE(m_log.contains("Failed to read config ztml '/data/setup'"));
    EXPECT_EQ(config.getSpriteSize(), 32);
    EXPECT_EQ(config.getShieldBlinkTicks(), 500);
    EXPECT_EQ(config.getMapViewPort(), Size(8, 6));
    EXPECT_TRUE(config.isForcingNewWalkingFormula());
    EXPECT_EQ(config.getWidgetFontNameSetting(), "verdana-11px-antialised");
    EXPECT_EQ(config.getItemCountFontNameSetting(), "verdana-8px-rounded");
    // Before the fonts are loaded the getters give the configured names.
    EXPECT_EQ(config.getWidgetTextFontName(), "verdana-11px-antialised");
    EXPECT_EQ(config.getCreatureNameFontName(), "verdana-11px-rounded");
}

TEST_F(GameConfigTest, EveryKeyOfTheSetupFileIsRead)
{
    // sprite-size stands twice under game and once under another section, to show which one
    // counts: 300 is replaced by 64, and the 16 outside game has no effect. The key
    // diagonal-walk-speed appears under both creature and player and must reach two separate
    // values.
    writeSetup(R"(game
  sprite-size: 300
  draw-typing: true
  typing-icon: /images/typing
  unknown-key: 5
  map
    viewport: 15 11
    max-z: 14
    sea-floor: 6
    underground-floor: 3
    aware-underground-floor-range: 4
    extended-view-ui: true
  tile
    max-elevation: 30
    max-things: 12
    transparent-floor-view-range: 1
  creature
    draw-information-by-widget-beta: true
    force-new-walking-formula: false
    adjust-creature-information-based-crop-size: true
    use-crop-size-for-ui-draw: false
    shield-blink-ticks: 250
    volatile-square-duration: 900
    diagonal-walk-speed: 2.5
  player
    diagonal-walk-speed: 1.5
  render
    invisible-ticks-per-frame: 400
    item-ticks-per-frame: 333
    effect-ticks-per-frame: 50
    missile-ticks-per-frame: 60
    animated-text-duration: 1200
    static-duration-per-character: 70
    min-static-text-duration: 2500
  sprite-size: 64
other
  sprite-size: 16
font
  creature-text: c-font
  animated-text: a-font
  static-text: s-font
  widget: w-font
  item-count: i-font
)");
    GameConfig config;
    config.init();

    // An empty log also shows that unknown-key is passed over without a message.
    EXPECT_TRUE(m_log.empty()) << m_log.last();
    EXPECT_EQ(config.getSpriteSize(), 64) << "a later node overwrites, other sections are ignored";
    EXPECT_TRUE(config.isDrawingTyping());
    EXPECT_EQ(config.getTypingIcon(), "/images/typing");
    EXPECT_EQ(config.getMapViewPort(), Size(15, 11));
    EXPECT_EQ(config.getMapMaxZ(), 14);
    EXPECT_EQ(config.getMapSeaFloor(), 6);
    EXPECT_EQ(config.getMapUndergroundFloorRange(), 3);
    EXPECT_EQ(config.getMapAwareUndergroundFloorRange(), 4);
    EXPECT_TRUE(config.isExtendedViewUI());
    EXPECT_EQ(config.getTileMaxElevation(), 30);
    EXPECT_EQ(config.getTileMaxThings(), 12);
    EXPECT_EQ(config.getTileTransparentFloorViewRange(), 1);
    EXPECT_TRUE(config.isDrawingInformationByWidget());
    EXPECT_FALSE(config.isForcingNewWalkingFormula());
    EXPECT_TRUE(config.isAdjustCreatureInformationBasedCropSize());
    EXPECT_FALSE(config.isUseCropSizeForUIDraw());
    EXPECT_EQ(config.getShieldBlinkTicks(), 250);
    EXPECT_EQ(config.getVolatileSquareDuration(), 900);
    EXPECT_DOUBLE_EQ(config.getCreatureDiagonalWalkSpeed(), 2.5);
    EXPECT_DOUBLE_EQ(config.getPlayerDiagonalWalkSpeed(), 1.5);
    EXPECT_EQ(config.getInvisibleTicksPerFrame(), 400);
    EXPECT_EQ(config.getItemTicksPerFrame(), 333);
    EXPECT_EQ(config.getEffectTicksPerFrame(), 50);
    EXPECT_EQ(config.getMissileTicksPerFrame(), 60);
    EXPECT_EQ(config.getAnimatedTextDuration(), 1200);
    EXPECT_EQ(config.getStaticDurationPerCharacter(), 70);
    EXPECT_EQ(config.getMinStaticTextDuration(), 2500);
    EXPECT_EQ(config.getCreatureTextFontName(), "c-font");
    EXPECT_EQ(config.getAnimatedTextFontNameSetting(), "a-font");
    EXPECT_EQ(config.getStaticTextFontNameSetting(), "s-font");
    EXPECT_EQ(config.getWidgetFontNameSetting(), "w-font");
    EXPECT_EQ(config.getItemCountFontNameSetting(), "i-font");
}

TEST_F(GameConfigTest, IntegersKeepTheirLowBits)
{
    writeSetup("game\n  sprite-size: 300\n  creature\n    shield-blink-ticks: 65537\n");
    GameConfig config;
    config.init();
    // The sprite size keeps 8 bits: 300 - 256 = 44.
    EXPECT_EQ(config.getSpriteSize(), 44);
    // The blink ticks keep 16 bits: 65537 - 65536 = 1.
    EXPECT_EQ(config.getShieldBlinkTicks(), 1);
}

TEST_F(GameConfigTest, AValueThatDoesNotCastStopsTheReading)
{
    struct Case
    {
        const char* what;
        const char* badNode;
    };
    // Each node is indented to sit under map. The last one gives a single number where a size
    // needs two.
    const Case cases[] = {
        { "int", "    max-z: abc\n" },
        { "bool", "    extended-view-ui: yes\n" },
        { "pair", "    viewport: 15\n" },
    };
    for (const auto& c : cases) {
        // The bad node sits in the middle: sprite-size and sea-floor come before it and are kept,
        // while underground-floor, draw-typing and the whole font section come after it and are
        // not reached.
        writeSetup(std::string("game\n  sprite-size: 64\n  map\n    sea-floor: 5\n") + c.badNode
            + "    underground-floor: 4\n  draw-typing: true\nfont\n  widget: w-font\n");
        // The log is shared by all rows, so without this the message of an earlier row would
        // satisfy the check of a later one.
        m_log.clear();
        GameConfig config;
        config.init();

        EXPECT_TRUE(m_log.contains("Failed to read config ztml '/data/setup'")) << c.what;
        EXPECT_EQ(config.getSpriteSize(), 64) << c.what;
        EXPECT_EQ(config.getMapSeaFloor(), 5) << c.what;
        // From here on the getters give defaults, either because the node was the bad one or
        // because it follows it.
        EXPECT_EQ(config.getMapMaxZ(), 15) << c.what;
        EXPECT_EQ(config.getMapViewPort(), Size(8, 6)) << c.what;
        EXPECT_FALSE(config.isExtendedViewUI()) << c.what;
        EXPECT_EQ(config.getMapUndergroundFloorRange(), 2) << c.what;
        EXPECT_FALSE(config.isDrawingTyping()) << c.what;
        EXPECT_EQ(config.getWidgetFontNameSetting(), "verdana-11px-antialised") << c.what;
    }
}

TEST_F(GameConfigTest, ConfigIniFontNamesOverrideTheSetup)
{
    writeSetup("font\n  widget: setup-widget\n  static-text: setup-static\n");
    // A reference, so the names set below land in the global config that init() consults.
    PublicConfig& ini = g_configs.getPublicConfig();
    ini.widgetFont = "ini-widget";
    ini.creatureTextFont = "ini-creature";
    ini.itemCountFont = "ini-count";

    GameConfig config;
    config.init();
    EXPECT_EQ(config.getWidgetFontNameSetting(), "ini-widget");
    EXPECT_EQ(config.getStaticTextFontNameSetting(), "setup-static") << "an empty ini key keeps the setup's name";
    // The setup text has no creature-text, so an override needs no matching key in the file.
    EXPECT_EQ(config.getCreatureTextFontName(), "ini-creature");
    EXPECT_EQ(config.getItemCountFontNameSetting(), "ini-count");
    // Named in neither place, so the built-in default remains.
    EXPECT_EQ(config.getAnimatedTextFontNameSetting(), "verdana-11px-rounded");

    // A broken setup file still takes the overrides.
    writeSetup("game\n  sprite-size: x\n");
    // Reading stops at the first node here, so the override must be applied whether or not the
    // file was read to its end.
    GameConfig broken;
    broken.init();
    EXPECT_EQ(broken.getWidgetFontNameSetting(), "ini-widget");
}

class GameConfigFonts : public GameConfigTest
{
protected:
    void SetUp() override
    {
        // The loader has to be ready, and the font file in place under data/fonts/ttf, before a
        // descriptor can be resolved; descriptors give the bare file name.
        TTFLoader::init();
        m_files.copy(fonttest::DEJAVU_SANS, "data/fonts/ttf/DejaVuSans.ttf");
    }

    fonttest::TextureSizeLimit m_limit{ 8192 };
};

TEST_F(GameConfigFonts, DescriptorsLoadTrueTypeFontsAndOtherNamesStay)
{
    struct Case
    {
        const char* descriptor;
        const char* expected;
    };
    // A descriptor reads file|size|stroke|stroke colour, and its result is the name of the loaded
    // font. Without a stroke, or with a negative one, the name has no stroke part and the colour
    // is dropped. A missing or unknown colour becomes black, 000000ff. A size that is zero,
    // negative, empty or not wholly a number leaves the text as it was, as does a file that cannot
    // be found.
    const Case cases[] = {
        { "verdana-11px-rounded", "verdana-11px-rounded" },
        { "DejaVuSans.ttf|12|1|red", "DejaVuSans_12_s1_ff0000ff" },
        { "DejaVuSans.ttf|14", "DejaVuSans_14" },
        { "DejaVuSans.ttf|13|2", "DejaVuSans_13_s2_000000ff" },
        { "DejaVuSans.ttf|13|-4|#0000ff", "DejaVuSans_13" },
        { "DejaVuSans.ttf|13|1|nocolour", "DejaVuSans_13_s1_000000ff" },
        { "DejaVuSans.ttf|0", "DejaVuSans.ttf|0" },
        { "DejaVuSans.ttf|-2|1", "DejaVuSans.ttf|-2|1" },
        { "DejaVuSans.ttf|big", "DejaVuSans.ttf|big" },
        { "DejaVuSans.ttf|12px", "DejaVuSans.ttf|12px" },
        { "DejaVuSans.ttf|", "DejaVuSans.ttf|" },
        { "Missing.ttf|12", "Missing.ttf|12" },
    };
    for (const auto& c : cases) {
        std::string name = c.descriptor;
        // The name is rewritten in place, so each row works on a copy of its descriptor.
        GameConfig::readFontDescriptor(name);
        EXPECT_EQ(name, c.expected) << c.descriptor;
    }
}

TEST_F(GameConfigFonts, LoadFontsKeepsTheFontsAndSetsTheWidgetDefault)
{
    // Covers three outcomes at once: two descriptors that load, a name no font has, and
    // item-count, which is left out and so falls to a default name that is not loaded either.
    writeSetup("font\n  creature-text: DejaVuSans.ttf|12|1|red\n  widget: DejaVuSans.ttf|14\n  static-text: no-such-font\n");
    GameConfig config;
    config.init();
    // Until loadFonts() runs, the getter gives the descriptor as written.
    EXPECT_EQ(config.getCreatureNameFontName(), "DejaVuSans.ttf|12|1|red");

    config.loadFonts();
    EXPECT_EQ(config.getCreatureNameFontName(), "DejaVuSans_12_s1_ff0000ff");
    EXPECT_EQ(config.getWidgetTextFontName(), "DejaVuSans_14");
    ASSERT_NE(config.getWidgetTextFont(), nullptr);
    EXPECT_EQ(g_fonts.getDefaultWidgetFont(), config.getWidgetTextFont());
    // An unknown name is answered with the default font, whose name the getter then gives.
    ASSERT_NE(config.getStaticTextFont(), nullptr);
    EXPECT_EQ(config.getStaticTextFontName(), g_fonts.getDefaultFont()->getName());
    EXPECT_NE(config.getItemCountTextFont(), nullptr);
    // Each missing font is named with the texts it was meant for; the fonts that loaded are not.
    const auto& lines = m_log.lines();
    // Compares whole lines, so the wording of the message is fixed as well.
    const auto logged = [&](const std::string& text) { return std::find(lines.begin(), lines.end(), text) != lines.end(); };
    EXPECT_TRUE(logged("The static-text font 'no-such-font' of the setup file is missing: the default font stands in"));
    EXPECT_TRUE(logged("The item-count font 'verdana-8px-rounded' of the setup file is missing: the default font stands in"));
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("creature-text"), std::string::npos) << line;

    // Lets go of the font pointers but leaves the names alone.
    config.terminate();
    EXPECT_EQ(config.getWidgetTextFont(), nullptr);
    EXPECT_EQ(config.getCreatureNameFont(), nullptr);
    EXPECT_EQ(config.getItemCountTextFont(), nullptr);
    EXPECT_EQ(config.getCreatureNameFontName(), "DejaVuSans_12_s1_ff0000ff") << "the descriptor stays resolved";
}

TEST_F(GameConfigFonts, ADescriptorWhoseFontIsLoadedTakesThatFont)
{
    // As a widget's TrueType font would have loaded it before.
    ASSERT_EQ(g_fonts.loadTTF("DejaVuSans.ttf", 12, 1, Color::black), "DejaVuSans_12_s1_000000ff");
    // Kept to compare by pointer: an equal name would not show that the same font object is
    // reused.
    const BitmapFontPtr loaded = g_fonts.getFont("DejaVuSans_12_s1_000000ff");
    // black and #000000 are the same colour and so lead to the same font name.
    writeSetup("font\n  creature-text: DejaVuSans.ttf|12|1|black\n  animated-text: DejaVuSans.ttf|12|1|black\n"
               "  static-text: DejaVuSans.ttf|12|1|#000000\n  item-count: DejaVuSans.ttf|12|1|red\n");
    GameConfig config;
    config.init();
    config.loadFonts();

    EXPECT_EQ(config.getCreatureNameFont(), loaded);
    EXPECT_EQ(config.getAnimatedTextFont(), loaded);
    EXPECT_EQ(config.getStaticTextFont(), loaded);
    // Loading must not have replaced the manager's own entry with a new object either.
    EXPECT_EQ(g_fonts.getFont("DejaVuSans_12_s1_000000ff"), loaded);
    // Another stroke colour is another font.
    ASSERT_NE(config.getItemCountTextFont(), nullptr);
    EXPECT_EQ(config.getItemCountTextFont()->getName(), "DejaVuSans_12_s1_ff0000ff");
    EXPECT_NE(config.getItemCountTextFont(), loaded);
    config.terminate();
}

} // namespace
