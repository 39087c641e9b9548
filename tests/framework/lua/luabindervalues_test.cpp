/*
 * Passes values across the Lua binding in both directions and checks what arrives. Each test
 * exposes small lambdas as global Lua functions, calls them from a script, and compares either the
 * printed result or a local that the lambda filled. Enumerations, containers, geometry types and
 * colours are covered, along with cast errors for unsuitable values. The fixture declares two
 * object classes related only through their base, so a container can be offered an object of the
 * wrong class.
 */
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <absl/container/flat_hash_map.h>
#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/core/device.h"
#include "framework/lua/luabinder.h"

class ValueWidget : public LuaObject
{ };
class ValueStranger : public LuaObject
{ };

namespace {

enum class SmallFlag : uint8_t
{
    None = 0,
    Two = 2,
};

enum class WideFlag : uint32_t
{
    None = 0,
    High = 0x80000001u,
};

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class BinderValueTest : public BinderFixture
{
protected:
    void SetUp() override
    {
        BinderFixture::SetUp();
        // No name is passed here, yet scripts call ValueWidget.create(), so the Lua name follows
        // the C++ class; renaming one means changing the scripts too.
        g_lua.declareClass<ValueWidget, LuaObject>();
        g_lua.declareClass<ValueStranger, LuaObject>();
        g_lua.exposeClassFunction<ValueWidget>("create", [] { return std::make_shared<ValueWidget>(); });
        g_lua.exposeClassFunction<ValueStranger>("create", [] { return std::make_shared<ValueStranger>(); });
    }
};

TEST_F(BinderValueTest, EnumerationsKeepTheirWidthWithoutRangeCheck)
{
    g_lua.exposeGlobalFunction("small", [](SmallFlag flag) { return flag; });
    g_lua.exposeGlobalFunction("wide", [](WideFlag flag) { return flag; });
    struct Case
    {
        const char* call;
        const char* expected;
    };
    // Values wrap to the underlying width: 258 is 256 + 2 and leaves 2 in eight bits, and -1
    // leaves 255. Results of the 32-bit type come back signed, so 2^31 + 1, the bits of High,
    // prints as -2147483647. A missing argument reads as 0, and 12 passes although no enumerator
    // has that value.
    const Case cases[] = {
        { "small(2)", "2" },
        { "small(258)", "2" },
        { "small(-1)", "255" },
        { "small()", "0" },
        { "small('12')", "12" },
        { "wide(-1)", "-1" },
        { "wide(2^31 + 1)", "-2147483647" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.call), c.expected) << c.call;
    EXPECT_THAT(errorOf("small(true)"), HasSubstr("attempt to cast a 'boolean' lua value to '"));
    EXPECT_THAT(errorOf("wide('x')"), HasSubstr("attempt to cast a 'string' lua value to '"));
}

TEST_F(BinderValueTest, ContainersAreReadFromTablesOnly)
{
    // The lambdas below hold references to these locals, so the exposed functions may be called
    // only while this test body runs.
    std::set<std::string> texts;
    std::unordered_map<std::string, std::string> pairs;
    std::vector<std::shared_ptr<ValueWidget>> widgets;
    std::vector<uint16_t> numbers;
    g_lua.exposeGlobalFunction("takeSet", [&](const std::set<std::string>& value) { texts = value; });
    g_lua.exposeGlobalFunction("takeMap", [&](const std::unordered_map<std::string, std::string>& value) { pairs = value; });
    g_lua.exposeGlobalFunction("takeWidgets", [&](const std::vector<std::shared_ptr<ValueWidget>>& value) { widgets = value; });
    g_lua.exposeGlobalFunction("takeNumbers", [&](const std::vector<uint16_t>& value) { numbers = value; });

    run("takeSet({ 'b', 'a', 'a', 7, true })");
    // The boolean becomes an empty string, 7 becomes "7", and the second 'a' merges with the
    // first.
    EXPECT_THAT(texts, ElementsAre("", "7", "a", "b"));
    run("takeMap({ 'x', 'y', key = 'value' })");
    EXPECT_EQ(pairs, (std::unordered_map<std::string, std::string>{ { "1", "x" }, { "2", "y" }, { "key", "value" } }));
    run("takeMap({})");
    EXPECT_TRUE(pairs.empty());
    run("a = ValueWidget.create(); b = ValueWidget.create(); takeWidgets({ a, 5, ValueStranger.create(), b })");
    // The number 5 is dropped without leaving a place, so four entries give three; the test must
    // stop here on a mismatch because the next lines index the vector.
    ASSERT_EQ(widgets.size(), 3u);
    EXPECT_TRUE(widgets[0] && widgets[2] && widgets[0] != widgets[2]);
    EXPECT_EQ(widgets[1], nullptr); // an object of another class keeps its place as an empty entry
    run("takeNumbers({ 1, 'x', 65537 })");
    // 'x' is skipped, and 65537 wraps to 1 in sixteen bits.
    EXPECT_THAT(numbers, ElementsAre(1, 1));

    EXPECT_THAT(errorOf("takeSet('a')"), HasSubstr("attempt to cast a 'string' lua value to '"));
    EXPECT_THAT(errorOf("takeWidgets()"), HasSubstr("attempt to cast a 'nil' lua value to '"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(BinderValueTest, ContainerResultsAreNewTables)
{
    auto widget = std::make_shared<ValueWidget>();
    g_lua.exposeGlobalFunction("widgets", [widget] { return std::deque<std::shared_ptr<ValueWidget>>{ widget, nullptr, widget }; });
    g_lua.exposeGlobalFunction("names", [] { return std::list<std::string>{ "a", "b" }; });
    g_lua.exposeGlobalFunction("rows", [] { return std::vector<std::vector<std::string>>{ { "x", "y" }, {} }; });
    g_lua.exposeGlobalFunction("ids", [] { return std::vector<uint32_t>{ 4294967295u }; });
    g_lua.exposeGlobalFunction("counts", [] { return std::map<std::string, uint32_t>{ { "a", 1 }, { "b", 2 } }; });
    g_lua.exposeGlobalFunction("byId", [widget] {
        return absl::flat_hash_map<int, std::shared_ptr<ValueWidget>>{ { 3, widget }, { 4, nullptr } };
    });
    g_lua.exposeGlobalFunction("records", [] {
        return std::map<std::string, std::tuple<int, int, std::string>>{ { "k", { 1, 2, "three" } } };
    });
    g_lua.exposeGlobalFunction("nothing", [] { return std::vector<int>(); });
    g_lua.exposeGlobalFunction("device", [] { return Device{ DeviceType::Desktop, OperatingSystem::Linux }; });

    // Each call builds its own table, but both hold the same widget, which compares equal across
    // them. The null in the middle reads as nil and still takes up index 2.
    EXPECT_EQ(shown("#widgets(), widgets()[1] == widgets()[3], widgets()[2]"), "3 true nil");
    EXPECT_EQ(shown("names(), rows(), ids(), counts()"), "{1=a,2=b} {1={1=x,2=y},2={}} {1=4294967295} {a=1,b=2}");
    EXPECT_EQ(shown("byId()[3] ~= nil, byId()[4]"), "true nil");
    // Tuple elements become positions 1 to 3, and an empty vector gives an empty table, not nil.
    EXPECT_EQ(shown("records(), nothing(), device()"), "{k={1=1,2=2,3=three}} {} {os=2,type=1}");
}

TEST_F(BinderValueTest, GeometryAndColourArgumentsTakeTablesTextsAndNil)
{
    g_lua.exposeGlobalFunction("rect", [](const TRect<int>& value) { return value; });
    g_lua.exposeGlobalFunction("point", [](const TPoint<int>& value) { return value; });
    g_lua.exposeGlobalFunction("size", [](const TSize<int>& value) { return value; });
    g_lua.exposeGlobalFunction("color", [](const Color& value) { return value; });
    EXPECT_EQ(shown("rect('1 2 3 4'), rect({ x = 1, y = 2 }), rect()"),
        "{height=4,width=3,x=1,y=2} {height=0,width=0,x=1,y=2} {height=0,width=0,x=0,y=0}");
    EXPECT_EQ(shown("point('5 7'), point(), size({ width = 2, height = 3 }), size()"), "{x=5,y=7} {x=0,y=0} {height=3,width=2} {height=0,width=0}");
    // The last two hex digits are the alpha, 0x80 being 128. Fields missing from a table count as
    // 0, alpha included, whereas a missing argument gives opaque white.
    EXPECT_EQ(shown("color('#ff000080'), color({ g = 255 }), color()"),
        "{a=128,b=0,g=0,r=255} {a=0,b=0,g=255,r=0} {a=255,b=255,g=255,r=255}");
    EXPECT_THAT(errorOf("point('5 7 9')"), HasSubstr("attempt to cast a 'string' lua value to 'TPoint<int>'"));
    EXPECT_THAT(errorOf("color(true)"), HasSubstr("attempt to cast a 'boolean' lua value to 'Color'"));
}

} // namespace
