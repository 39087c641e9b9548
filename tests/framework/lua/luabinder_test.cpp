/*
 * Registers C++ functions, class members and a singleton's methods in a live Lua state, calls them
 * from Lua and checks the results, logged warnings, error texts and stack depth. The small classes
 * at the top are the call targets, and the fixture declares them and binds their members before
 * each test. A test usually goes from a Lua expression through the binder into C++ and back
 * through `shown` as text, or through `errorOf` when the call should fail. Objects of the shape
 * and record classes are created and held from Lua through shared pointers, while the service is
 * one C++ instance reached by raw pointer.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/core/exception.h"
#include "framework/lua/luabinder.h"

// Test classes live at global scope so that their Lua names are their plain identifiers.
class BinderShape : public LuaObject
{
public:
    explicit BinderShape(int size = 1) :
        m_size(size) { }

    virtual std::string describe() const { return "shape"; }
    int getSize() const { return m_size; }
    void setSize(int size) { m_size = size; }
    int scale(int factor) { return m_size * factor; }
    // Overloads `scale(int)` with a different parameter, result and constness, so binding either
    // one needs a cast that names the exact signature.
    std::string scale(const std::string& unit) const { return std::to_string(m_size) + unit; }
    // Works on the stack itself: pushes its size and how many values it was left with.
    int pushSizeAndCount(LuaInterface* lua)
    {
        // Counted before the two pushes, which would otherwise be included. The return value tells
        // the binder how many results were pushed.
        const int count = lua->stackSize();
        lua->pushInteger(m_size);
        lua->pushInteger(count);
        return 2;
    }

private:
    int m_size;
};

class BinderSquare : public BinderShape
{
public:
    std::string describe() const override { return "square"; }
};

class BinderOther : public LuaObject
{ };

// Every member returns something other than its type's default.
class BinderRecord : public LuaObject
{
public:
    bool isReady() const { return true; }
    int getCount() const { return 7; }
    uint32_t getBig() const { return 9; }
    double getRatio() const { return 0.5; }
    std::string getName() const { return "name"; }
    const std::string& getLabel() const { return m_label; }
    // Needs an object that a shared pointer already owns, as the `make_shared` in `create`
    // provides. The result shares that ownership, so Lua can get back the same object rather than
    // a copy.
    std::shared_ptr<BinderRecord> getSelf() { return std::static_pointer_cast<BinderRecord>(shared_from_this()); }
    std::vector<int> getList() const { return { 1, 2 }; }
    TPoint<int> getPoint() const { return { 1, 2 }; }
    TSize<int> getDimension() const { return { 3, 4 }; }
    TRect<int> getArea() const { return { 1, 2, 3, 4 }; }
    Color getColor() const { return Color::red; }
    void touch() { ++touched; }

    int touched{ 0 };

private:
    std::string m_label{ "label" };
};

// Does not derive from LuaObject, so Lua cannot hold it as an object. Its members are bound
// together with a pointer to an instance, which must outlive the registered functions.
class BinderService
{
public:
    virtual ~BinderService() = default;
    virtual std::string name() const { return "service"; }
    int add(int a, int b) { return a + b; }
    void store(const std::string& text) { stored = text; }
    // The tuple becomes two separate Lua results: length 2 gives the list {1, 1} and 0, length 0
    // gives an empty list and 3. The round brackets matter, as braces would build a list holding
    // `length` and 1.
    std::tuple<std::vector<int>, int> path(int length) const { return { std::vector<int>(length, 1), length > 0 ? 0 : 3 }; }
    // The value is above the largest 32-bit signed integer, 2147483647, so a push through `int`
    // would not keep it. Since C++17 `noexcept` is also part of the member's type, so the binder
    // has to accept that form.
    uint32_t big() const noexcept { return 4000000000u; }
    // `int8_t` is normally a character type, so this shows that -1 reaches Lua as a number and not
    // as a one-character text.
    int8_t negative() const { return -1; }
    // The explicit length 3 keeps the zero byte and the "b" after it. Without it the string would
    // end at the first zero, with length 1.
    std::string withZero() const { return std::string("a\0b", 3); }
    size_t viewLength(std::string_view text)
    {
        // A collection in the middle of the call must not free the viewed text; strings of the
        // same size made afterwards would take its memory.
        g_lua.collectGarbage();
        g_lua.getGlobal("churn");
        // Both branches remove the pushed global: the call consumes the function and asks for no
        // results, and anything else, such as nil when a test defines no `churn`, is popped. The
        // argument's own place on the stack is left alone.
        if (g_lua.isFunction())
            g_lua.protectedCall(0, 0);
        else
            g_lua.pop();
        // Copied after the collection and the churn, so that overwritten memory would show up in
        // the copy. A copy is needed because the view is not meant to be used once the call has
        // returned.
        viewed.assign(text);
        return text.size();
    }

    std::string stored;
    std::string viewed;
};

class BinderDerivedService : public BinderService
{
public:
    std::string name() const override { return "derived"; }
};

namespace {

// The derived type lets a member bound as `&BinderService::name` show whether virtual dispatch
// still works. It has static storage, so the pointer given to the bindings stays valid between
// tests.
BinderDerivedService g_binderService;

int twice(int value) { return value * 2; }

using ::testing::HasSubstr;
using ::testing::StartsWith;

class BinderTest : public BinderFixture
{
protected:
    void SetUp() override
    {
        BinderFixture::SetUp();
        // Assigning a fresh value clears the texts left by an earlier test but keeps the object's
        // address, which the bindings below store.
        g_binderService = BinderDerivedService();

        // Classes are declared before anything is exposed on them, as exposing a function on an
        // undeclared class throws. The same holds for the singleton's table further down.
        g_lua.declareClass<BinderShape, LuaObject>();
        g_lua.declareClass<BinderSquare, BinderShape>();
        g_lua.declareClass<BinderOther, LuaObject>();
        g_lua.declareClass<BinderRecord, LuaObject>();

        // Called from Lua without an argument, this gives size 0 and not the constructor's default
        // of 1, because the missing value is read as 0 and then passed on explicitly.
        g_lua.exposeClassFunction<BinderShape>("create", [](int size) { return std::make_shared<BinderShape>(size); });
        g_lua.exposeClassMethod<BinderShape>("describe", &BinderShape::describe);
        g_lua.exposeClassMethod<BinderShape>("getSize", &BinderShape::getSize);
        g_lua.exposeClassMethod<BinderShape>("setSize", &BinderShape::setSize);
        g_lua.exposeClassMethod<BinderShape>("scale", static_cast<int (BinderShape::*)(int)>(&BinderShape::scale));
        // The two C++ overloads get different Lua names, since a second registration under "scale"
        // would replace the first.
        g_lua.exposeClassMethod<BinderShape>("scaleText",
            static_cast<std::string (BinderShape::*)(const std::string&) const>(&BinderShape::scale));
        g_lua.exposeClassMethod<BinderShape>("pushSizeAndCount", luabinder::bind_mem_fun(&BinderShape::pushSizeAndCount));
        g_lua.exposeClassFunction<BinderSquare>("create", [] { return std::make_shared<BinderSquare>(); });
        // A base member bound into the derived class's table.
        g_lua.exposeClassMethod<BinderSquare>("getSize", &BinderShape::getSize);
        g_lua.exposeClassFunction<BinderOther>("create", [] { return std::make_shared<BinderOther>(); });

        g_lua.exposeClassFunction<BinderRecord>("create", [] { return std::make_shared<BinderRecord>(); });
        g_lua.exposeClassMethod<BinderRecord>("isReady", &BinderRecord::isReady);
        g_lua.exposeClassMethod<BinderRecord>("getCount", &BinderRecord::getCount);
        g_lua.exposeClassMethod<BinderRecord>("getBig", &BinderRecord::getBig);
        g_lua.exposeClassMethod<BinderRecord>("getRatio", &BinderRecord::getRatio);
        g_lua.exposeClassMethod<BinderRecord>("getName", &BinderRecord::getName);
        g_lua.exposeClassMethod<BinderRecord>("getLabel", &BinderRecord::getLabel);
        g_lua.exposeClassMethod<BinderRecord>("getSelf", &BinderRecord::getSelf);
        g_lua.exposeClassMethod<BinderRecord>("getList", &BinderRecord::getList);
        g_lua.exposeClassMethod<BinderRecord>("getPoint", &BinderRecord::getPoint);
        g_lua.exposeClassMethod<BinderRecord>("getDimension", &BinderRecord::getDimension);
        g_lua.exposeClassMethod<BinderRecord>("getArea", &BinderRecord::getArea);
        g_lua.exposeClassMethod<BinderRecord>("getColor", &BinderRecord::getColor);
        g_lua.exposeClassMethod<BinderRecord>("touch", &BinderRecord::touch);

        g_lua.declareSingleton("g_binder");
        g_lua.exposeSingletonMethod("g_binder", "name", &BinderService::name, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "add", &BinderService::add, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "store", &BinderService::store, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "path", &BinderService::path, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "big", &BinderService::big, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "negative", &BinderService::negative, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "withZero", &BinderService::withZero, &g_binderService);
        g_lua.exposeSingletonMethod("g_binder", "viewLength", &BinderService::viewLength, &g_binderService);

        g_lua.exposeGlobalFunction("twice", &twice);
        // The weights keep the arguments apart in the result, so a swapped pair changes the
        // number. The counter shows whether the body ran at all. The lambda holds the fixture's
        // `this`, so it may be called only while that fixture is alive.
        g_lua.exposeGlobalFunction("mix", [this](int a, bool b, int c) {
            ++mixCalls;
            return a + (b ? 100 : 0) + c * 1000;
        });
    }

    size_t warnings() const { return logged(Fw::LogWarning).size(); }

    int mixCalls{ 0 };
};

// Missing arguments are filled with nil and surplus ones dropped before conversion starts. In
// `g_binder.add(2, 3, 'x', {})` only 2 and 3 remain, giving 5, although the table could not be
// read as an integer.
TEST_F(BinderTest, ArityIsAdjustedBeforeAnyRead)
{
    struct Case
    {
        const char* call;
        const char* expected;
    };
    const Case cases[] = {
        { "g_binder.add()", "0" }, // both missing arguments read nil as 0
        { "g_binder.add(2)", "2" },
        { "g_binder.add(2, 3, 'x', {})", "5" }, // the surplus goes before it could fail a read
        { "g_binder.big(1, 2, 3)", "4000000000" },
        { "twice('21', 'ignored')", "42" },
        { "g_binder.store('kept', 'dropped')", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shown(c.call), c.expected) << c.call;
    EXPECT_EQ(g_binderService.stored, "kept");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(BinderTest, ArgumentsAreReadLastFirstAndAFailureStopsTheCall)
{
    // 2 + 100 for the true flag + 3 * 1000 gives 3102, so the values land in their own parameters
    // even though they are read from last to first.
    EXPECT_EQ(shown("mix('2', 'yes', 3)"), "3102");
    EXPECT_EQ(mixCalls, 1);

    // The third argument is read first, so its failure is the one reported.
    EXPECT_THAT(errorOf("mix({}, true, 'x')"), StartsWith("C++ call failed: LUA ERROR: attempt to cast a 'string' lua value to 'int'"));
    // With a readable third argument, reading goes on to the first one, and now the table is what
    // gets reported.
    EXPECT_THAT(errorOf("mix({}, true, 1)"), StartsWith("C++ call failed: LUA ERROR: attempt to cast a 'table' lua value to 'int'"));
    EXPECT_THAT(errorOf("twice(print)"), HasSubstr("attempt to cast a 'function' lua value to 'int'"));
    // Still 1 from the successful call: the failed conversions stopped `mix` before its body ran.
    EXPECT_EQ(mixCalls, 1);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(BinderTest, ResultsArePushedByTheirType)
{
    // `select('#', ...)` counts results, so it tells a call that returns nothing from one that
    // returns nil.
    EXPECT_EQ(shown("select('#', g_binder.store('x'))"), "0");
    EXPECT_EQ(shown("g_binder.path(2)"), "{1=1,2=1} 0");
    EXPECT_EQ(shown("g_binder.path(0)"), "{} 3");
    EXPECT_EQ(shown("g_binder.big()"), "4000000000");
    EXPECT_EQ(shown("g_binder.negative()"), "-1");
    EXPECT_EQ(shown("#g_binder.withZero()"), "3");
    EXPECT_EQ(shown("BinderRecord.create():getLabel()"), "label");
}

TEST_F(BinderTest, MembersRunOnTheObjectsOwnClass)
{
    // `describe` is bound only on BinderShape here. The square finds it through its base class,
    // and the virtual call then picks the override.
    EXPECT_EQ(shown("BinderSquare.create():describe()"), "square");
    EXPECT_EQ(shown("BinderShape.create(3):describe()"), "shape");
    // The base member stored in the derived table still takes any base object.
    EXPECT_EQ(shown("BinderSquare.getSize(BinderShape.create(5))"), "5");
    run("shape = BinderShape.create(2); shape:setSize(6)");
    EXPECT_EQ(shown("shape:getSize(), shape:scale(2), shape:scaleText('px')"), "6 12 6px");
    EXPECT_EQ(shown("shape:getClassName(), BinderSquare.create():getClassName()"), "BinderShape BinderSquare");
    EXPECT_EQ(warnings(), 0u);
}

// A missing object is not an error: the member is not run, a warning is logged and Lua gets a
// default of the result type. That default is not zero throughout, as an empty size is -1 by -1
// and an unset colour is opaque white.
TEST_F(BinderTest, NilObjectsSkipTheCallAndGiveTheDefaultResult)
{
    struct Case
    {
        const char* method;
        const char* live;
        const char* missing;
    };
    const Case cases[] = {
        { "isReady", "true", "false" },
        { "getCount", "7", "0" },
        { "getBig", "9", "0" },
        { "getRatio", "0.5", "0" },
        { "getName", "name", "" },
        { "getLabel", "label", "" },
        { "getList", "{1=1,2=2}", "{}" },
        { "getPoint", "{x=1,y=2}", "{x=0,y=0}" },
        { "getDimension", "{height=4,width=3}", "{height=-1,width=-1}" },
        { "getArea", "{height=4,width=3,x=1,y=2}", "{height=0,width=0,x=0,y=0}" },
        { "getColor", "{a=255,b=0,g=0,r=255}", "{a=255,b=255,g=255,r=255}" },
        { "touch", "", "" },
    };
    run("record = BinderRecord.create()");
    size_t expectedWarnings = 0;
    for (const auto& c : cases) {
        const std::string method = c.method;
        EXPECT_EQ(shown("record:" + method + "()"), c.live) << method;
        // Three ways of having no usable object are treated alike: an explicit nil, no argument at
        // all, and an object of an unrelated class. Each logs one warning, hence the 3 added per
        // member.
        EXPECT_EQ(shown("BinderRecord." + method + "(nil)"), c.missing) << method;
        EXPECT_EQ(shown("BinderRecord." + method + "()"), c.missing) << method;
        EXPECT_EQ(shown("BinderRecord." + method + "(BinderOther.create())"), c.missing) << method;
        expectedWarnings += 3;
        EXPECT_EQ(warnings(), expectedWarnings) << method;
    }
    EXPECT_EQ(shown("record:getSelf() == record, BinderRecord.getSelf(nil)"), "true nil");
    EXPECT_EQ(logged(Fw::LogWarning).front(), "Lua warning: member function call skipped because the passed object is nil");

    // A value that is no object at all is an error, not a nil object.
    const size_t before = warnings();
    EXPECT_THAT(errorOf("BinderRecord.getCount(12)"), HasSubstr("attempt to cast a 'number' lua value to 'std::shared_ptr<BinderRecord>'"));
    // The object is nil, but the table meant for `size` is read first and fails, so the call ends
    // in an error before the nil object could cause a warning.
    EXPECT_THAT(errorOf("BinderShape.setSize(nil, {})"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    EXPECT_EQ(warnings(), before);
}

TEST_F(BinderTest, SingletonsAreCalledWithADot)
{
    EXPECT_EQ(shown("g_binder.name()"), "derived"); // a virtual member reaches the instance's override
    // A colon call passes the table first: the arity drops the real argument, and the table
    // cannot be read as an integer.
    EXPECT_THAT(errorOf("g_binder:add(2)"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    // `big` takes no parameters, so the table passed by the colon is itself surplus and is
    // dropped.
    EXPECT_EQ(shown("g_binder:big()"), "4000000000");
    EXPECT_EQ(warnings(), 0u);
}

TEST_F(BinderTest, ClassFunctionsAndPlainFunctions)
{
    EXPECT_EQ(shown("BinderSquare.create(1, 2) ~= BinderSquare.create()"), "true");
    EXPECT_EQ(shown("twice(21)"), "42");
    g_lua.exposeGlobalFunction("empty", static_cast<int (*)(int)>(nullptr));
    EXPECT_THAT(errorOf("empty({})"), HasSubstr("attempt to cast a 'table' lua value to 'int'")); // reads come first
    // A null function pointer can be registered, and the failure appears at the call. The argument
    // 1 converts, so this call gets past the reads and fails on the empty function itself.
    EXPECT_THAT(errorOf("empty(1)"), StartsWith("C++ std::exception: bad_function_call"));
}

// A member that takes the Lua interface gets no arity adjustment. The object is removed first, so
// without further arguments the count is 0, and with 'a', 'b' and 'c' it is 3.
TEST_F(BinderTest, StackMembersSeeEveryRemainingArgument)
{
    run("shape = BinderShape.create(4)");
    EXPECT_EQ(shown("shape:pushSizeAndCount()"), "4 0");
    // `select(-2, ...)` keeps the last two results, so the check looks at just the pushed size and
    // count.
    EXPECT_EQ(shown("select(-2, shape:pushSizeAndCount('a', 'b', 'c'))"), "4 3");
    EXPECT_EQ(shown("select('#', BinderShape.pushSizeAndCount(nil))"), "0");
    EXPECT_EQ(shown("select('#', BinderShape.pushSizeAndCount())"), "0");
    EXPECT_EQ(warnings(), 2u);
    EXPECT_THAT(errorOf("BinderShape.pushSizeAndCount(5)"), HasSubstr("attempt to cast a 'number' lua value to 'std::shared_ptr<BinderShape>'"));
}

TEST_F(BinderTest, TextViewsStayValidUntilTheCallReturns)
{
    // The argument is made at run time, so only the stack refers to it until it is popped.
    run("function churn() for i = 1, 5000 do local s = string.rep('y', 64) .. (1000000000 + i) end end");
    const std::string length = shown("g_binder.viewLength(string.rep('x', 64) .. tostring(os.time()))");
    EXPECT_EQ(length, std::to_string(g_binderService.viewed.size()));
    EXPECT_EQ(g_binderService.viewed.substr(0, 64), std::string(64, 'x'));
    // The doubled backslashes leave the escapes for Lua to decode, giving four bytes, two of them
    // zero. The length 4 shows that the view carries its size and does not stop at a zero byte.
    EXPECT_EQ(shown("g_binder.viewLength('a\\0b\\0')"), "4");
    EXPECT_EQ(g_binderService.viewed, std::string("a\0b\0", 4));
    EXPECT_EQ(shown("g_binder.viewLength(1.5)"), "3");
    // Unlike an integer parameter, a text view accepts a table without an error and reads it as
    // empty, while the number 1.5 above becomes the three characters "1.5".
    EXPECT_EQ(shown("g_binder.viewLength({})"), "0");
}

TEST_F(BinderTest, ObjectArgumentsLiveUntilTheCallReturns)
{
    std::weak_ptr<BinderShape> seen;
    bool aliveAtEnd = false;
    // Clearing `held` removes the script's own reference in the middle of the call, so the object
    // survives the collection only if the call itself holds on to it. `seen` is weak so that the
    // test does not keep it alive. The lambda refers to locals of this test and must not be called
    // after it ends.
    g_lua.exposeGlobalFunction("consume", [&](const std::shared_ptr<BinderShape>& shape) {
        seen = shape;
        g_lua.pushNil();
        g_lua.setGlobal("held");
        g_lua.collectGarbage();
        aliveAtEnd = !seen.expired();
    });
    run("held = BinderShape.create(3); consume(held)");
    EXPECT_TRUE(aliveAtEnd);
    // Once the call has returned nothing should own the shape, so this collection must destroy it.
    // A reference left behind by the binder would make the next check fail.
    g_lua.collectGarbage();
    EXPECT_TRUE(seen.expired());
}

// Three kinds of exception are told apart by the prefix of the Lua error: the framework's own,
// other standard exceptions, and thrown values of any other type, whose content is not reported.
TEST_F(BinderTest, ExceptionsOfTheCalleeBecomeLuaErrors)
{
    g_lua.exposeGlobalFunction("failOwn", [] { throw stdext::exception("own failure"); });
    g_lua.exposeGlobalFunction("failStd", [](int) -> int { throw std::runtime_error("std failure"); });
    g_lua.exposeGlobalFunction("failOther", [] { throw 5; });
    EXPECT_THAT(errorOf("failOwn()"), StartsWith("C++ call failed: own failure"));
    EXPECT_THAT(errorOf("failStd(1)"), StartsWith("C++ std::exception: std failure"));
    EXPECT_THAT(errorOf("failOther()"), StartsWith("Unknown C++ exception"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(BinderTest, RegistrationReplacesShadowsAndChecksItsTable)
{
    // The sentinel makes the stack non-empty, so a registration that pops too much or leaves
    // something behind changes the expected depth of 1.
    g_lua.pushString("sentinel");
    g_lua.exposeClassMethod<BinderSquare>("describe", [](LuaInterface* lua) {
        lua->pushString("replaced");
        return 1;
    });
    g_lua.exposeSingletonMethod("g_binder", "add", [](int a) { return -a; });
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    // The new `describe` sits in the derived class's table and hides the base entry for squares
    // only, so a shape still answers "shape". The new `add` takes one parameter, so 5 is dropped
    // and 4 gives -4.
    EXPECT_EQ(shown("BinderSquare.create():describe(), BinderShape.create():describe(), g_binder.add(4, 5)"), "replaced shape -4");

    EXPECT_THROW(g_lua.exposeSingletonMethod("g_missing", "f", &BinderService::add, &g_binderService), stdext::exception);
    EXPECT_THROW(g_lua.exposeClassFunction<BinderService>("create", [] { return 1; }), stdext::exception);
    // Both failed registrations must also clean up what they pushed before throwing.
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(BinderTest, CopiesOfABoundFunctionAreIndependent)
{
    auto first = std::make_unique<LuaNativeFunction>(luabinder::bind_fun(&BinderService::add, &g_binderService));
    const LuaNativeFunction copy = *first;
    // Destroys the original before the copy is used, so a copy that still pointed into it would
    // fail. The service is bound by pointer and outlives both.
    first.reset();
    g_lua.exposeGlobalFunction("addCopy", copy);
    EXPECT_EQ(shown("addCopy(20, 22)"), "42");
}

// Each level adds its own depth to the result of the level below. Depth 3 gets 100 and returns
// 103, depth 2 returns 105, depth 1 returns 106 and depth 0 leaves it at 106. A nested call that
// disturbed the outer one's arguments or results would change the sum.
TEST_F(BinderTest, CallsMayReenterLua)
{
    g_lua.exposeGlobalFunction("callBack", [](int depth) {
        g_lua.getGlobal("again");
        g_lua.pushInteger(depth);
        const int results = g_lua.protectedCall(1, 1);
        // Multiplying by the result count brings it into the sum: it must be 1 at each level for
        // the total to come out right.
        return depth + g_lua.popInteger() * results;
    });
    run("function again(depth) if depth >= 3 then return 100 end return callBack(depth + 1) end");
    EXPECT_EQ(shown("callBack(0)"), "106");
}

} // namespace
