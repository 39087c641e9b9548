/*
 * Runs small Lua chunks against the registered scripting API and compares their results as text.
 * The fixture starts Lua anew for each test, registers the framework and game functions, collects
 * warnings and puts the shared game settings back afterwards. A typical test builds a ThingType in
 * C++, hands it to Lua as the global t, runs a chunk that passes its values through show, and
 * checks the string that comes back. Errors raised by a chunk come back as text too, so refused
 * calls are tested the same way.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "bindings/luaapi.h"
#include "client/data/gameconfig.h"
#include "client/data/thingtypetestaccess.h"
#include "client/session/game.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "support/logcapture.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

using ::testing::HasSubstr;

// The game's scripting API as the start-up registers it, with warnings kept.
class GameDataBindings : public ::testing::Test
{
protected:
    // The order counts: the Lua state must exist before functions are registered in it, and show
    // is defined last, so a warning raised by that chunk would already be collected.
    void SetUp() override
    {
        testlog::startDispatcherOnce();
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        // The callback holds a pointer to this fixture, so it must be taken off the logger before
        // the fixture goes away; TearDown does that.
        testlog::setOnLogFresh([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                warnings.emplace_back(text);
        });
        run(LUA_SHOW_FUNCTION);
    }

    // Queued work is delivered first, while the callback and the Lua state still exist. The
    // version bound, the versions and feature 5 live in global objects that outlast the fixture,
    // so a value left behind would change the outcome of later tests in the same process.
    void TearDown() override
    {
        g_dispatcher.poll();
        g_logger.setOnLog({});
        g_lua.terminate();
        g_gameConfig.setLastSupportedVersion(740);
        g_game.setClientVersion(0);
        g_game.setProtocolVersion(0);
        g_game.disableFeature(5);
    }

    // The chunk's one result as text, or its error prefixed with "error: ".
    static std::string run(const std::string& code)
    {
        std::string result = runLuaChunk(code);
        // Delivers messages that the chunk left in the dispatcher queue, so that a caller can look
        // at warnings as soon as run returns.
        g_dispatcher.poll();
        return result;
    }

    // Lua gets the same shared object that the test holds, so a change made by a script is seen in
    // C++ and the other way round. Using a name again replaces the earlier object.
    static void setGlobal(const std::string& name, const ThingTypePtr& type)
    {
        g_lua.pushObject(type);
        g_lua.setGlobal(name);
    }

    // Texts logged at warning level or above. GoogleTest makes a new fixture object for each test,
    // so the list starts empty.
    std::vector<std::string> warnings;
};

TEST_F(GameDataBindings, EachPredicateReadsItsOwnBit)
{
    // Bits 44 to 46 and 51 to 63 have no predicate in this table; for them the script must find
    // nothing that is true.
    const std::vector<std::pair<const char*, int>> predicates = {
        { "isGround", 0 },
        { "isGroundBorder", 1 },
        { "isOnBottom", 2 },
        { "isOnTop", 3 },
        { "isContainer", 4 },
        { "isStackable", 5 },
        { "isForceUse", 6 },
        { "isMultiUse", 7 },
        { "isWritable", 8 },
        { "isChargeable", 9 },
        { "isWritableOnce", 10 },
        { "isFluidContainer", 11 },
        { "isSplash", 12 },
        { "isNotWalkable", 13 },
        { "isNotMoveable", 14 },
        { "blockProjectile", 15 },
        { "isNotPathable", 16 },
        { "isPickupable", 17 },
        { "isHangable", 18 },
        { "isHookSouth", 19 },
        { "isHookEast", 20 },
        { "isRotateable", 21 },
        { "hasLight", 22 },
        { "isDontHide", 23 },
        { "isTranslucent", 24 },
        { "hasDisplacement", 25 },
        { "hasElevation", 26 },
        { "isLyingCorpse", 27 },
        { "isAnimateAlways", 28 },
        { "hasMiniMapColor", 29 },
        { "hasLensHelp", 30 },
        { "isFullGround", 31 },
        { "isIgnoreLook", 32 },
        { "isCloth", 33 },
        { "isMarketable", 34 },
        { "isUsable", 35 },
        { "isWrapable", 36 },
        { "isUnwrapable", 37 },
        { "hasWearOut", 38 },
        { "hasClockExpire", 39 },
        { "hasExpire", 40 },
        { "hasExpireStop", 41 },
        { "isPodium", 42 },
        { "isTopEffect", 43 },
        { "isAmmo", 47 },
        { "hasFloorChange", 48 },
        { "isDualWield", 49 },
        { "hasSkillWheelGem", 50 },
    };
    // Builds a Lua table such as names = {'isGround','isGroundBorder',}. Lua accepts the trailing
    // comma, and the global stays in place for every pass of the loop below.
    std::string names = "names = {";
    for (const auto& [name, bit] : predicates)
        names += std::string("'") + name + "',";
    run(names + "}");
    // Returns the names of all predicates that answer true, joined by commas. A predicate that
    // reads a wrong bit therefore appears as a surplus name under one bit and as a missing name
    // under another.
    const std::string whichAreTrue = R"(
        local on = {}
        for _, name in ipairs(names) do if t[name](t) then on[#on + 1] = name end end
        return table.concat(on, ','))";

    for (int bit = 0; bit < 64; ++bit) {
        auto type = std::make_shared<ThingType>();
        ThingTypeTestAccess::setFlags(*type, uint64_t{ 1 } << bit);
        setGlobal("t", type);
        std::string expected;
        // No bit number occurs twice in the table, so at most one name matches and the search
        // needs no early exit.
        for (const auto& [name, predicateBit] : predicates)
            if (predicateBit == bit)
                expected = name;
        EXPECT_EQ(run(whichAreTrue), expected) << "bit " << bit;
    }
}

TEST_F(GameDataBindings, AttributesAndPathabilityFromScripts)
{
    auto type = std::make_shared<ThingType>();
    // Bits 9, 44 and 48 belong to codes 254, 251 and 252. Codes 44 and 9 map to bits 45 and 10,
    // which stay off, so a script call that took the code for a bit number would give the opposite
    // answer.
    ThingTypeTestAccess::setFlags(*type, (uint64_t{ 1 } << 9) | (uint64_t{ 1 } << 44) | (uint64_t{ 1 } << 48));
    setGlobal("t", type);

    EXPECT_EQ(run("return show(t:hasAttribute(254), t:isChargeable(), t:hasAttribute(252), t:hasFloorChange())"), "true true true true");
    EXPECT_EQ(run("return show(t:hasAttribute(251), t:hasAttribute(44), t:hasAttribute(38), t:hasAttribute(9))"), "true false false false");
    // Only the low byte of a code counts.
    EXPECT_EQ(run("return show(t:hasAttribute(254 + 256))"), "true");

    EXPECT_EQ(run("t:setPathable(false) return show(t:isNotPathable(), t:isChargeable(), t:hasFloorChange())"), "true true true");
    EXPECT_TRUE(type->isNotPathable()) << "the shared type itself changes";
    EXPECT_EQ(run("t:setPathable(true) return show(t:isNotPathable(), t:isChargeable(), t:hasFloorChange())"), "false true true");
}

TEST_F(GameDataBindings, ReadersGiveTheFieldsInTheirLuaShapes)
{
    auto type = std::make_shared<ThingType>();
    ThingTypeTestAccess::fill(*type);
    setGlobal("t", type);

    struct Case
    {
        const char* code;
        const char* expected;
    };
    // Expected texts follow the way show writes values: results separated by spaces, table keys in
    // alphabetical order, lists with their indexes from 1. The value 4000000000 lies above 2^31
    // and would turn negative if it passed through a signed 32-bit integer.
    const Case cases[] = {
        { "t:getId(), t:getCategory(), t:getClothSlot(), t:getDefaultAction(), t:getClassification()", "3500 0 9 3 3" },
        { "t:getSize(), t:getWidth(), t:getHeight()", "{height=3,width=2} 2 3" },
        { "t:getDisplacement(), t:getDisplacementX(), t:getDisplacementY()", "{x=8,y=-4} 8 -4" },
        { "t:getRealSize(), t:getLayers(), t:getNumPatternX(), t:getNumPatternY(), t:getNumPatternZ(), t:getAnimationPhases()", "64 2 5 6 7 4" },
        { "t:getGroundSpeed(), t:getMaxTextLength(), t:getMinimapColor(), t:getLensHelp(), t:getElevation()", "150 512 129 112 16" },
        { "t:getLight()", "{color=206,intensity=7}" },
        { "t:getMarketData()", "{category=17,name=sword,requiredLevel=50,restrictVocation=5,showAs=3500,tradeAs=3501}" },
        { "t:getNpcSaleData()",
            "{1={buyPrice=10,currencyObjectTypeId=0,currencyQuestFlagDisplayName=,location=Town,name=Ann,salePrice=30},"
            "2={buyPrice=15,currencyObjectTypeId=3043,currencyQuestFlagDisplayName=Crystal,location=Port,name=Bob,salePrice=40}}" },
        { "t:getMeanPrice()", "12" },
        { "t:getSprites()", "{1=10,2=11,3=4000000000}" },
        { "t:getName(), t:getDescription()", "a sword sharp" },
        { "t:getSkillWheelGemQualityId(), t:getSkillWheelGemVocationId()", "21 22" },
        { "t:getCyclopediaType(), t:getProficiencyId(), t:getWeaponType(), t:getImbueSlots()", "11 12 13 2" },
        { "t:getMinimumLevel(), t:getRestrictVocation()", "4000000000 {1=1,2=4}" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(std::string("return show(") + c.code + ")"), c.expected) << c.code;
}

TEST_F(GameDataBindings, CreateGivesAFreshTypeAndANilReceiverIsSkipped)
{
    // The arguments 1 and 2 have no effect on the new type. The expected text ends in a space
    // because the name, the last value, is empty.
    EXPECT_EQ(run("local t = ThingType.create(1, 2) return show(t:getCategory(), t:getSize(), t:getId(), t:getAnimationPhases(), "
                  "t:getLight(), t:isGround(), t:getSprites(), t:getMeanPrice(), t:getName())"),
        "4 {height=-1,width=-1} 0 0 {color=215,intensity=0} false {} 0 ");
    EXPECT_EQ(run("local a, b = ThingType.create(), ThingType.create() return show(a ~= b)"), "true");

    // A nil receiver gives the default of the result type (0, false or an empty string) and leaves
    // a warning, while a receiver of a wrong type, such as the number 5, stops the chunk with an
    // error.
    EXPECT_EQ(run("return show(ThingType.getId(nil), ThingType.isGround(nil), ThingType.getName(nil))"), "0 false ");
    EXPECT_THAT(warnings, ::testing::Contains("Lua warning: member function call skipped because the passed object is nil"));
    EXPECT_THAT(run("return ThingType.getId(5)"), HasSubstr("error: "));
}

TEST_F(GameDataBindings, GameConfigAndTheVersionBound)
{
    EXPECT_EQ(run("return show(g_gameConfig.getSpriteSize(), g_gameConfig.getShieldBlinkTicks(), g_gameConfig.isExtendedViewUI(), "
                  "g_gameConfig.isDrawingInformationByWidget(), g_gameConfig.isAdjustCreatureInformationBasedCropSize(), "
                  "g_gameConfig.isUseCropSizeForUIDraw())"),
        "32 500 false false false true");
    EXPECT_EQ(run("return show(g_gameConfig.getCreatureNameFontName(), g_gameConfig.getAnimatedTextFontName(), "
                  "g_gameConfig.getStaticTextFontName(), g_gameConfig.getWidgetTextFontName())"),
        "verdana-11px-rounded verdana-11px-rounded verdana-11px-rounded verdana-11px-antialised");

    // The same version is tried before and after the bound is raised: 1098 is refused at first and
    // accepted once the bound is 1098. A client version of 1200 is still above it, and the refusal
    // leaves the stored version at 0.
    EXPECT_THAT(run("g_game.setProtocolVersion(1098)"), HasSubstr("Protocol version 1098 not supported"));
    EXPECT_EQ(run("g_gameConfig.setLastSupportedVersion(1098) g_game.setProtocolVersion(1098) return show(g_game.getProtocolVersion())"), "1098");
    EXPECT_THAT(run("g_game.setClientVersion(1200)"), HasSubstr("Client version 1200 not supported"));
    EXPECT_EQ(run("return show(g_game.getClientVersion())"), "0");
}

TEST_F(GameDataBindings, FeatureNumbersPastTheSetAreScriptErrors)
{
    // 137 is the highest number accepted and 138 the first one refused, so the set holds 138
    // features. Reading one that is not enabled gives false and no error.
    EXPECT_EQ(run("g_game.enableFeature(5) return show(g_game.getFeature(5), g_game.getFeature(137))"), "true false");
    for (const char* code : { "g_game.enableFeature(138)", "g_game.getFeature(200)", "g_game.setFeature(255, true)", "g_game.disableFeature(138)" })
        EXPECT_THAT(run(code), HasSubstr("invalid bitset position")) << code;
}

} // namespace
