#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "framework/core/exception.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luaobject.h"
#include "framework/ztml/ztmlnode.h"
#include "luafixture.h"

class LuaCastBase : public LuaObject
{ };
class LuaCastDerived : public LuaCastBase
{ };
class LuaCastOther : public LuaObject
{ };

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaValueCastTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        g_lua.declareClass("LuaCastBase", "LuaObject");
        g_lua.declareClass("LuaCastDerived", "LuaCastBase");
        g_lua.declareClass("LuaCastOther", "LuaObject");
    }

    // Pushes the value of a Lua expression.
    void push(std::string_view expression)
    {
        const std::string code = "return " + std::string(expression);
        ASSERT_EQ(luaL_loadbuffer(L(), code.data(), code.size(), "=expression"), 0) << lua_tostring(L(), -1);
        ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0) << lua_tostring(L(), -1);
    }

    template<typename T>
    T read(std::string_view expression)
    {
        push(expression);
        return g_lua.readValue<T>();
    }

    // The message of a failed read, with the value left on the stack removed.
    template<typename T>
    std::string readFailure(std::string_view expression)
    {
        push(expression);
        try {
            g_lua.readValue<T>();
            ADD_FAILURE() << "read of " << expression << " succeeded";
            return {};
        } catch (const LuaBadValueCastException& e) {
            EXPECT_EQ(g_lua.stackSize(), 1) << "the value stays on the stack";
            g_lua.clearStack();
            return e.what();
        }
    }

    // Pushes a value, stores it in the global `pushed` and describes it with `describe`.
    template<typename T>
    std::string pushAndDescribe(const T& value, std::string_view describe)
    {
        EXPECT_EQ(luavalue_push(value), 1);
        g_lua.setGlobal("pushed");
        run(std::string("described = ") + std::string(describe));
        return global("described");
    }
};

TEST_F(LuaValueCastTest, SmallIntegersTruncateAndKeepLowBits)
{
    EXPECT_EQ(read<int>("nil"), 0);
    EXPECT_EQ(read<int>("'12'"), 12);
    EXPECT_EQ(read<int>("2.9"), 2);
    EXPECT_EQ(read<int>("-2.9"), -2);
    EXPECT_EQ(read<uint8_t>("300"), 44);
    EXPECT_EQ(read<uint16_t>("-1"), 65535);
    EXPECT_EQ(read<int16_t>("40000"), -25536);
    EXPECT_EQ(read<int8_t>("-129"), 127);
    EXPECT_EQ(read<uint32_t>("-1"), 4294967295u);
    EXPECT_EQ(read<uint32_t>("2^32 + 7"), 7u);
    EXPECT_EQ(read<int>("'0x10'"), 16);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaValueCastTest, OutOfRangeNumbersHaveDefinedResults)
{
    EXPECT_EQ(read<int>("0/0"), 0);
    EXPECT_EQ(read<uint32_t>("1e300"), 4294967295u);
    EXPECT_EQ(read<int>("-1e300"), 0);
    EXPECT_EQ(read<uint8_t>("1/0"), 255);
    EXPECT_TRUE(std::isinf(read<float>("1e300")));
    EXPECT_FLOAT_EQ(read<float>("0.1"), 0.1f);
}

TEST_F(LuaValueCastTest, FailedScalarReadsNameBothTypes)
{
    EXPECT_THAT(readFailure<int>("true"), StartsWith("LUA ERROR: attempt to cast a 'boolean' lua value to 'int'"));
    EXPECT_THAT(readFailure<double>("'12x'"), StartsWith("LUA ERROR: attempt to cast a 'string' lua value to 'double'"));
    EXPECT_THAT(readFailure<uint16_t>("{}"), HasSubstr("attempt to cast a 'table' lua value to 'unsigned short'"));
    g_lua.clearStack();
    EXPECT_THROW(g_lua.readValue<int>(), LuaBadValueCastException);
    try {
        g_lua.readValue<int>();
    } catch (const LuaBadValueCastException& e) {
        EXPECT_THAT(e.what(), HasSubstr("attempt to cast a 'no value' lua value to 'int'"));
    }
}

TEST_F(LuaValueCastTest, Uint64AcceptsOnlyExactWholeNumbers)
{
    EXPECT_EQ(read<uint64_t>("2^53"), 9007199254740992ull);
    EXPECT_EQ(read<uint64_t>("nil"), 0ull);
    for (const char* bad : { "2^53 + 2", "1.5", "-1", "1/0", "0/0", "'x'" })
        EXPECT_THAT(readFailure<uint64_t>(bad), HasSubstr("lua value to 'unsigned long'")) << bad;
}

TEST_F(LuaValueCastTest, TextsAndBooleansAreLenient)
{
    EXPECT_EQ(read<std::string>("nil"), "");
    EXPECT_EQ(read<std::string>("{}"), "");
    EXPECT_EQ(read<std::string>("false"), "");
    EXPECT_EQ(read<std::string>("12"), "12");
    EXPECT_EQ(read<std::string>("'a\\0b'"), std::string("a\0b", 3));
    EXPECT_TRUE(read<bool>("0"));
    EXPECT_TRUE(read<bool>("''"));
    EXPECT_FALSE(read<bool>("nil"));
    EXPECT_EQ(read<std::string_view>("'a\\0b'"), std::string_view("a\0b", 3));
}

TEST_F(LuaValueCastTest, StringViewArgumentsSurviveCollection)
{
    std::string seen;
    g_lua.exposeGlobalFunction("viewLength", [&seen](LuaInterface* lua) {
        const std::string_view view = lua->readValue<std::string_view>();
        lua->collectGarbage();
        seen.assign(view);
        lua->pushInteger(static_cast<int>(view.size()));
        return 1;
    });
    run("length = viewLength(string.rep('x', 100) .. tostring(os.time()))");
    EXPECT_EQ(seen.substr(0, 100), std::string(100, 'x'));
    EXPECT_EQ(global("length"), std::to_string(seen.size()));
}

TEST_F(LuaValueCastTest, GeometryFromTablesTextsAndNil)
{
    EXPECT_EQ(read<TRect<int>>("{ x = 1, y = 2, width = 3, height = 4 }"), TRect<int>(1, 2, 3, 4));
    EXPECT_EQ(read<TRect<int>>("{ x = 5, y = 6 }"), TRect<int>(5, 6, 0, 0));
    EXPECT_EQ(read<TRect<int>>("nil"), TRect<int>());
    EXPECT_EQ(read<TRect<int>>("'1 2 3 4'"), TRect<int>(1, 2, 3, 4));
    EXPECT_EQ(read<TSize<int>>("{ width = 3, height = '4' }"), TSize<int>(3, 4));
    EXPECT_EQ(read<TSize<int>>("'3 4'"), TSize<int>(3, 4));
    EXPECT_EQ(read<TSize<int>>("nil"), TSize<int>(0, 0));
    EXPECT_EQ(read<TPoint<int>>("{ x = -1, y = 2.5 }"), TPoint<int>(-1, 2));
    EXPECT_EQ(read<TPoint<int>>("nil"), TPoint<int>(0, 0));
    EXPECT_EQ(read<TRect<int>>("{ x = 2^31 - 1, y = 0, width = 2, height = 1 }").right(), -2147483648);

    EXPECT_THAT(readFailure<TSize<int>>("'3x4'"), HasSubstr("attempt to cast a 'string' lua value to 'TSize<int>'"));
    EXPECT_THAT(readFailure<TSize<int>>("'3 4 '"), HasSubstr("'string'"));
    EXPECT_THAT(readFailure<TPoint<int>>("true"), HasSubstr("'boolean'"));
    EXPECT_THAT(readFailure<TRect<int>>("print"), HasSubstr("'function'"));
}

TEST_F(LuaValueCastTest, ColoursFromTablesNamesAndNil)
{
    const Color red = read<Color>("{ r = 255 }");
    EXPECT_EQ(red.r(), 255);
    EXPECT_EQ(red.g(), 0);
    EXPECT_EQ(red.a(), 0);
    EXPECT_EQ(read<Color>("{ r = 256 + 1, g = 2, b = 3, a = 255 }").rgba(), Color(0xFF030201u).rgba());
    EXPECT_EQ(read<Color>("nil").rgba(), Color::white.rgba());
    EXPECT_EQ(read<Color>("'red'").rgba(), Color::red.rgba());
    EXPECT_THAT(readFailure<Color>("'red x'"), HasSubstr("attempt to cast a 'string' lua value to 'Color'"));
    push("'#zz0000'");
    EXPECT_THROW(g_lua.readValue<Color>(), stdext::string_error);
    g_lua.clearStack();
}

TEST_F(LuaValueCastTest, ObjectsAreCheckedByTheirClass)
{
    auto base = std::make_shared<LuaCastBase>();
    auto derived = std::make_shared<LuaCastDerived>();
    auto other = std::make_shared<LuaCastOther>();

    luavalue_push(derived);
    EXPECT_EQ(g_lua.readValue<std::shared_ptr<LuaCastBase>>(), derived);
    luavalue_push(base);
    EXPECT_EQ(g_lua.readValue<std::shared_ptr<LuaCastDerived>>(), nullptr);
    luavalue_push(other);
    EXPECT_EQ(g_lua.readValue<std::shared_ptr<LuaCastBase>>(), nullptr);
    EXPECT_EQ(read<std::shared_ptr<LuaObject>>("nil"), nullptr);
    EXPECT_EQ(g_lua.stackSize(), 0);

    EXPECT_THAT(readFailure<std::shared_ptr<LuaCastBase>>("12"), HasSubstr("attempt to cast a 'number' lua value to 'std::shared_ptr<LuaCastBase>'"));
    EXPECT_THAT(readFailure<std::shared_ptr<LuaCastBase>>("io.stdout"), HasSubstr("'userdata'"));

    EXPECT_EQ(luavalue_push(std::shared_ptr<LuaCastBase>()), 1);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
}

TEST_F(LuaValueCastTest, ContainersSkipWhatDoesNotConvert)
{
    EXPECT_THAT(read<std::vector<uint8_t>>("{ 1, 'x', 3, 300 }"), ElementsAre(1, 3, 44));
    EXPECT_THAT(read<std::vector<std::string>>("{ 'a', 2, true }"), ElementsAre("a", "2", ""));
    EXPECT_THAT((read<std::map<std::string, std::string>>("{ [1] = 'one', two = 2 }")),
        ElementsAre(std::pair<const std::string, std::string>("1", "one"), std::pair<const std::string, std::string>("two", "2")));
    EXPECT_THAT((read<std::map<uint16_t, uint8_t>>("{ [65537] = 2, [7] = 'x', bad = 3 }")),
        ElementsAre(std::pair<const uint16_t, uint8_t>(1, 2)));
    EXPECT_THAT(readFailure<std::vector<uint16_t>>("nil"), HasSubstr("'nil'"));
    EXPECT_THAT((readFailure<std::map<std::string, std::string>>("'x'")), HasSubstr("'string'"));
}

TEST_F(LuaValueCastTest, MarkupNodeFromNestedTables)
{
    const ZTMLNodePtr node = read<ZTMLNodePtr>("{ a = 1, b = { c = true } }");
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->get("a"));
    EXPECT_TRUE(node->get("a")->isUnique());
    EXPECT_EQ(node->get("a")->rawValue(), "1");
    const ZTMLNodePtr b = node->get("b");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isUnique());
    ASSERT_TRUE(b->get("c"));
    EXPECT_EQ(b->get("c")->rawValue(), "true");

    const ZTMLNodePtr list = read<ZTMLNodePtr>("{ [true] = 'item', [false] = {} }");
    ASSERT_EQ(list->children().size(), 2u);
}

TEST_F(LuaValueCastTest, SelfReferencingAndDeepTablesFailToConvert)
{
    run("looped = { name = 'x' }; looped.self = looped");
    run("deep = {}; local t = deep; for i = 1, 10000 do t.child = {}; t = t.child end");
    run("fine = {}; local f = fine; for i = 1, 200 do f.child = {}; f = f.child end");
    EXPECT_THAT(readFailure<ZTMLNodePtr>("looped"), HasSubstr("attempt to cast a 'table' lua value to 'std::shared_ptr<ZTMLNode>'"));
    EXPECT_THAT(readFailure<ZTMLNodePtr>("deep"), HasSubstr("'table'"));
    EXPECT_TRUE(read<ZTMLNodePtr>("fine"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaValueCastTest, NumbersPushWithoutSignSurprises)
{
    EXPECT_EQ(pushAndDescribe(uint32_t(4000000000u), "string.format('%.0f', pushed)"), "4000000000");
    EXPECT_EQ(pushAndDescribe(uint8_t(200), "pushed"), "200");
    EXPECT_EQ(pushAndDescribe(uint64_t(1) << 60, "string.format('%.0f', pushed)"), "1152921504606846976");
    EXPECT_EQ(pushAndDescribe(true, "tostring(pushed)"), "true");
    EXPECT_EQ(pushAndDescribe(std::string("a\0b", 3), "#pushed"), "3");
    EXPECT_EQ(pushAndDescribe(static_cast<const char*>(nullptr), "tostring(pushed)"), "nil");
}

TEST_F(LuaValueCastTest, RecordsPushAsNamedTables)
{
    EXPECT_EQ(pushAndDescribe(TRect<int>(1, 2, 3, 4), "pushed.x .. ' ' .. pushed.y .. ' ' .. pushed.width .. ' ' .. pushed.height"), "1 2 3 4");
    EXPECT_EQ(pushAndDescribe(TRect<int>(), "pushed.width .. ' ' .. pushed.height"), "0 0");
    EXPECT_EQ(pushAndDescribe(TSize<int>(5, 6), "pushed.width .. 'x' .. pushed.height"), "5x6");
    EXPECT_EQ(pushAndDescribe(TPoint<int>(-3, 4), "pushed.x .. ',' .. pushed.y"), "-3,4");
    Color color;
    color.setRed(255);
    color.setGreen(127);
    color.setBlue(0);
    color.setAlpha(255);
    EXPECT_EQ(pushAndDescribe(color, "pushed.r .. ' ' .. pushed.g .. ' ' .. pushed.b .. ' ' .. pushed.a"), "255 127 0 255");
}

TEST_F(LuaValueCastTest, ContainersPushAsTables)
{
    auto first = std::make_shared<LuaCastBase>();
    const std::vector<std::shared_ptr<LuaCastBase>> objects{ first, nullptr, first };
    EXPECT_EQ(pushAndDescribe(objects, "tostring(pushed[1] == pushed[3]) .. ' ' .. tostring(pushed[2])"), "true nil");
    EXPECT_EQ(pushAndDescribe(std::vector<std::vector<uint16_t>>{ { 1, 2 }, {} }, "#pushed .. ' ' .. #pushed[1] .. ' ' .. #pushed[2]"), "2 2 0");
    EXPECT_EQ(pushAndDescribe(std::vector<std::tuple<uint16_t, std::string>>{ { 7, "seven" } }, "pushed[1][1] .. pushed[1][2]"), "7seven");
    EXPECT_EQ(pushAndDescribe(std::map<std::string, std::string>{ { "k", "v" } }, "pushed.k"), "v");
    EXPECT_EQ(pushAndDescribe(std::vector<std::string>{}, "type(pushed) .. #pushed"), "table0");

    EXPECT_EQ(luavalue_push(std::make_tuple(uint16_t(1), std::string("two"), uint32_t(3))), 3);
    EXPECT_EQ(g_lua.stackSize(), 3);
    g_lua.clearStack();
}

TEST_F(LuaValueCastTest, MarkupNodePushTypesItsValues)
{
    EXPECT_EQ(pushAndDescribe(ZTMLNodePtr(), "tostring(pushed)"), "nil");
    EXPECT_EQ(pushAndDescribe(ZTMLNode::create(), "type(pushed) .. tostring(next(pushed))"), "tablenil");

    const ZTMLNodePtr node = ZTMLNode::create();
    node->writeAt("flag", "true");
    node->writeAt("count", "12");
    node->writeAt("ratio", "1.5");
    node->writeAt("version", "1.5.2");
    node->writeIn("first");
    node->writeIn("second");
    const ZTMLNodePtr empty = ZTMLNode::create("empty", true);
    empty->addChild(ZTMLNode::create("nothing", true));
    node->addChild(empty);
    EXPECT_EQ(pushAndDescribe(node, "type(pushed.flag) .. ' ' .. pushed.count + 1 .. ' ' .. pushed.ratio * 2 .. ' ' .. pushed.version .. ' ' .. "
                                    "pushed[1] .. ' ' .. pushed[2] .. ' ' .. tostring(pushed.empty)"),
        "boolean 13 3 1.5.2 first second nil");
}

TEST_F(LuaValueCastTest, BoundFunctionsAdjustTheirArguments)
{
    g_lua.exposeGlobalFunction("join", luabinder::bind_fun_specializer<std::string, std::function<std::string(int, std::string)>, std::tuple<int, std::string>>([](int number, std::string text) { return std::to_string(number) + "/" + text; }));
    run("a = join(); b = join(5); c = join(5, 'x', 'extra')");
    EXPECT_EQ(global("a"), "0/");
    EXPECT_EQ(global("b"), "5/");
    EXPECT_EQ(global("c"), "5/x");
    EXPECT_THAT(errorOf("join({})"), StartsWith("C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'"));
}

} // namespace
