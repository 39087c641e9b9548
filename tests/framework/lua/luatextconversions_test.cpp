#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/lua/castordefault.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luatextconversions.h"

namespace {

class TextConversionTest : public BinderFixture
{
protected:
    void SetUp() override
    {
        BinderFixture::SetUp();
        g_lua.exposeGlobalFunction("torect", &luatext::torect);
        g_lua.exposeGlobalFunction("topoint", &luatext::topoint);
        g_lua.exposeGlobalFunction("tocolor", &luatext::tocolor);
        g_lua.exposeGlobalFunction("tosize", &luatext::tosize);
        g_lua.exposeGlobalFunction("recttostring", &luatext::recttostring);
        g_lua.exposeGlobalFunction("pointtostring", &luatext::pointtostring);
        g_lua.exposeGlobalFunction("colortostring", &luatext::colortostring);
        g_lua.exposeGlobalFunction("sizetostring", &luatext::sizetostring);
    }
};

TEST_F(TextConversionTest, TextThatDoesNotParseGivesTheDefault)
{
    struct Case
    {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        { "torect('10 20 30 40')", "{height=40,width=30,x=10,y=20}" },
        { "torect('10 20 30')", "{height=0,width=0,x=0,y=0}" },
        { "torect('0-2147483648 2-2')", "{height=0,width=0,x=0,y=0}" },
        { "torect()", "{height=0,width=0,x=0,y=0}" },
        { "topoint('5 7')", "{x=5,y=7}" },
        { "topoint('  5 7')", "{x=5,y=7}" },
        { "topoint('5 7 ')", "{x=0,y=0}" },
        { "topoint('5 7 9')", "{x=0,y=0}" },
        { "topoint({})", "{x=0,y=0}" },
        { "tosize('')", "{height=-1,width=-1}" },
        { "tosize('3 4')", "{height=4,width=3}" },
        { "tocolor('red')", "{a=255,b=0,g=0,r=255}" },
        { "tocolor('no colour')", "{a=255,b=255,g=255,r=255}" },
        { "recttostring(torect('10 20 30 40'))", "10 20 30 40" },
        { "pointtostring({ x = -3, y = 4 })", "-3 4" },
        { "sizetostring({ width = 7, height = 8 })", "7 8" },
        { "colortostring()", "#ffffffff" },
        { "colortostring({ r = 127, g = 0, b = 255, a = 255 })", "#7f00ffff" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.call), c.expected) << c.call;
    EXPECT_THAT(errorOf("recttostring(true)"), ::testing::HasSubstr("attempt to cast a 'boolean' lua value to 'TRect<int>'"));
}

TEST(CastOrDefault, OnlyCastFailuresGiveTheDefault)
{
    EXPECT_EQ(stdext::castOrDefault(std::string_view("1 2"), TPoint<int>(9, 9)), TPoint<int>(1, 2));
    EXPECT_EQ(stdext::castOrDefault(std::string_view("1 x"), TPoint<int>(9, 9)), TPoint<int>(9, 9));
    EXPECT_EQ(stdext::castOrDefault(TSize<int>(2, 3), std::string("unused")), "2 3");
    // The colour reader's own errors are no failed conversion and pass on.
    EXPECT_THROW(stdext::castOrDefault(std::string_view("#zz0000"), Color()), stdext::exception);
}

} // namespace
