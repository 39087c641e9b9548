/*
 * Tests how C++ objects derived from LuaObject behave as Lua userdata: class tables and
 * inheritance, field reads and writes, per-object fields, event marks, ownership, and calls from
 * Lua into native functions. SetUp declares two classes, setGlobalObject hands an object to the
 * script, and the checks look at Lua globals, at the C++ object or at the log. A read on an object
 * tries a getter first, then the object's own fields, then the methods of its class and bases.
 * Native functions run on whichever Lua thread called them, and the main state must be current
 * again once they return or fail.
 */
#include <memory>
#include <stdexcept>

#include <gmock/gmock.h>

#include "framework/core/exception.h"
#include "framework/lua/luaobject.h"
#include "luafixture.h"

// Scriptable classes of the tests; at global scope so that their Lua names are plain.
class LuaTestWidget : public LuaObject
{ };
class LuaTestButton : public LuaTestWidget
{ };
// Left out of SetUp on purpose, so that tests can declare it with a missing base or push it
// undeclared.
class LuaTestOrphan : public LuaObject
{ };

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaObjectTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        // The base has to be declared before the derived class, since a class whose base is
        // unknown inherits nothing.
        g_lua.declareClass("LuaTestWidget", "LuaObject");
        g_lua.declareClass("LuaTestButton", "LuaTestWidget");
    }

    // Makes `object` the Lua global `name`.
    void setGlobalObject(std::string_view name, const LuaObjectPtr& object)
    {
        // Each push creates a new userdata, even for an object Lua already holds; the equality
        // test relies on this.
        g_lua.pushObject(object);
        g_lua.setGlobal(name);
    }
};

TEST_F(LuaObjectTest, ClassTablesChainToTheirBase)
{
    run("base = LuaObject.__baseName; buttonBase = LuaTestButton.__baseName");
    EXPECT_EQ(global("base"), "LuaObject");
    EXPECT_EQ(global("buttonBase"), "LuaTestWidget");
    // The metatable refers to the class table itself, not to a copy, so functions a script adds
    // later are visible to objects.
    run("same = LuaTestButton_mt.methods == LuaTestButton and LuaTestButton_mt.fieldmethods == LuaTestButton_fieldmethods");
    EXPECT_EQ(global("same"), "true");
    // The method is added to the base after the button class was declared. It is found through the
    // chain, while self is still the button, hence the derived name in the result.
    run("function LuaTestWidget.describe(self) return 'widget ' .. self:getClassName() end");
    setGlobalObject("button", std::make_shared<LuaTestButton>());
    run("described = button:describe()");
    EXPECT_EQ(global("described"), "widget LuaTestButton");
}

TEST_F(LuaObjectTest, ClassWithUndeclaredBaseHasNoInheritedMethods)
{
    g_lua.declareClass("LuaTestOrphan", "NeverDeclared");
    setGlobalObject("orphan", std::make_shared<LuaTestOrphan>());
    // getClassName lives in LuaObject, which this class can't reach without a base. The lookup
    // gives nil, and no error is logged.
    run("inherited = orphan.getClassName");
    EXPECT_EQ(global("inherited"), "nil");
    EXPECT_TRUE(logged(Fw::LogError).empty());
}

// The root's tables have no metatable; every other class table's metatable holds its base and
// nothing else, so that whatever a script stores lands in the class's own table.
TEST_F(LuaObjectTest, ClassTableMetatablesHoldTheBaseOnly)
{
    g_lua.declareClass("LuaTestOrphan", "NeverDeclared");
    // Returns the sorted metatable keys followed by the global name of the table that __index
    // refers to, found by searching _G. Sorting is needed because pairs has no fixed order. An
    // empty metatable gives no keys and a nil base, which reads as ' -> nil', whereas a table with
    // no metatable gives 'none'.
    run(R"(
        function shape(name)
            local mt = getmetatable(_G[name])
            if mt == nil then return 'none' end
            local keys = {}
            for key in pairs(mt) do keys[#keys + 1] = tostring(key) end
            table.sort(keys)
            local base = tostring(mt.__index)
            for global, value in pairs(_G) do
                if value == mt.__index and type(value) == 'table' then base = global end
            end
            return table.concat(keys, ',') .. ' -> ' .. base
        end)");
    struct Case
    {
        const char* table;
        const char* shape;
    };
    const Case cases[] = {
        { "LuaObject", "none" },
        { "LuaObject_fieldmethods", "none" },
        { "LuaTestWidget", "__index -> LuaObject" },
        { "LuaTestWidget_fieldmethods", "__index -> LuaObject_fieldmethods" },
        { "LuaTestButton", "__index -> LuaTestWidget" },
        { "LuaTestButton_fieldmethods", "__index -> LuaTestWidget_fieldmethods" },
        { "LuaTestOrphan", " -> nil" },
        { "LuaTestOrphan_fieldmethods", " -> nil" },
    };
    for (const Case& c : cases) {
        run(std::string("result = shape('") + c.table + "')");
        EXPECT_EQ(global("result"), c.shape) << c.table;
    }

    // Assignment and rawset store alike, in the class's own table.
    run("function LuaTestButton.press() end; rawset(LuaTestButton, 'release', function() end)"
        " own = rawget(LuaTestButton, 'press') ~= nil and rawget(LuaTestButton, 'release') ~= nil"
        " inWidget = rawget(LuaTestWidget, 'press') ~= nil");
    EXPECT_EQ(global("own"), "true");
    EXPECT_EQ(global("inWidget"), "false");
}

TEST_F(LuaObjectTest, FieldReadPrefersGetterThenLuaFieldThenMethod)
{
    // A button is used while the method and getter are put on the widget class, so both are found
    // through inheritance.
    auto widget = std::make_shared<LuaTestButton>();
    setGlobalObject("w", widget);
    run("function LuaTestWidget.visible() return 'method' end");
    run("fromMethod = type(w.visible)");
    EXPECT_EQ(global("fromMethod"), "function");

    // The assignment is stored in the object and hides the class method from now on.
    run("w.visible = 'own field'; fromField = w.visible");
    EXPECT_EQ(global("fromField"), "own field");

    // The getter wins even though the object still holds 'own field' under that name. It receives
    // the object as self.
    run("function LuaTestWidget_fieldmethods.get_visible(self) return 'getter of ' .. self:getClassName() end; fromGetter = w.visible");
    EXPECT_EQ(global("fromGetter"), "getter of LuaTestButton");

    run("missing = w.nothingHere");
    EXPECT_EQ(global("missing"), "nil");
}

TEST_F(LuaObjectTest, SetterReceivesObjectAndValueInsteadOfAField)
{
    auto widget = std::make_shared<LuaTestWidget>();
    setGlobalObject("w", widget);
    run("function LuaTestWidget_fieldmethods.set_text(self, value) stored = value .. '!' end; w.text = 'hi'");
    EXPECT_EQ(global("stored"), "hi!");
    // The setter replaces the store completely, so no fields table was created for the object.
    EXPECT_FALSE(widget->hasFieldsTable());
}

TEST_F(LuaObjectTest, LuaFieldHidesMethodForThatObjectOnly)
{
    setGlobalObject("a", std::make_shared<LuaTestWidget>());
    setGlobalObject("b", std::make_shared<LuaTestWidget>());
    run("a.getClassName = 'hidden'; fromA = a.getClassName; fromB = b:getClassName()");
    EXPECT_EQ(global("fromA"), "hidden");
    EXPECT_EQ(global("fromB"), "LuaTestWidget");
}

TEST_F(LuaObjectTest, NumericKeysAreStoredAsText)
{
    auto widget = std::make_shared<LuaTestWidget>();
    setGlobalObject("w", widget);
    // The key 1 becomes '1' on writing and on reading alike, so both spellings reach the same
    // entry. The fields table itself holds the text key.
    run("w[1] = 'one'; byNumber = w[1]; byText = w['1']; fields = w:getFieldsTable()['1']");
    EXPECT_EQ(global("byNumber"), "one");
    EXPECT_EQ(global("byText"), "one");
    EXPECT_EQ(global("fields"), "one");
}

TEST_F(LuaObjectTest, FieldsTableExistsOnlyAfterFirstField)
{
    auto widget = std::make_shared<LuaTestWidget>();
    setGlobalObject("w", widget);
    run("before = w:getFieldsTable()");
    EXPECT_EQ(global("before"), "nil");

    // setLuaField takes its value from the top of the stack, so the push must come right before
    // it.
    g_lua.pushString("from native");
    widget->setLuaField("note");
    run("after = w:getFieldsTable().note");
    EXPECT_EQ(global("after"), "from native");

    widget->clearLuaField("note");
    run("cleared = w.note");
    EXPECT_EQ(global("cleared"), "nil");
}

TEST_F(LuaObjectTest, AssigningOnFieldsMarksEventsPresent)
{
    struct Case
    {
        const char* key;
        bool recorded;
    };
    // The first two characters decide: 'one' counts as an event because it starts with 'on', while
    // 'o' is too short to match.
    const Case cases[] = { { "onClick", true }, { "on", true }, { "o", false }, { "x", false }, { "one", true } };
    for (const auto& c : cases) {
        // A new object for each key keeps the marks of one case out of the next.
        auto widget = std::make_shared<LuaTestWidget>();
        // Calling a field that has no handler marks it absent. Assigning a key that starts with
        // 'on' turns the mark into present; for other keys it stays as it was.
        widget->callLuaField(c.key);
        ASSERT_TRUE(widget->isEventAbsent(c.key)) << c.key;
        setGlobalObject("w", widget);
        run(std::string("w['") + c.key + "'] = function() end");
        EXPECT_EQ(widget->isEventPresent(c.key), c.recorded) << c.key;
        EXPECT_EQ(widget->isEventAbsent(c.key), !c.recorded) << c.key;
    }
}

TEST_F(LuaObjectTest, HandlersCalledDirectlyWithWrongOperandsDoNothing)
{
    setGlobalObject("w", std::make_shared<LuaTestWidget>());
    // Lua normally passes these handlers a proper object. Called by hand they get numbers, a plain
    // table, a file handle or nothing, and must check the operand before treating it as an object.
    run("a = LuaTestWidget_mt.__index(5, 'x'); LuaTestWidget_mt.__newindex({}, 'onX', 1); b = LuaTestWidget_mt.__eq(1, 2);"
        "LuaTestWidget_mt.__gc(io.stdout); c = LuaObject.getFieldsTable(); d = LuaObject.getFieldsTable(7); e = w:getClassName()");
    EXPECT_EQ(global("a"), "nil");
    EXPECT_EQ(global("b"), "false");
    EXPECT_EQ(global("c"), "nil");
    EXPECT_EQ(global("d"), "nil");
    EXPECT_EQ(global("e"), "LuaTestWidget");
    // The finaliser given a file handle must not lower the count, which still includes w.
    EXPECT_EQ(g_lua.getLiveObjectCount(), 1);
}

TEST_F(LuaObjectTest, UserdataOfTheSameObjectCompareEqual)
{
    auto widget = std::make_shared<LuaTestWidget>();
    setGlobalObject("a", widget);
    setGlobalObject("b", widget);
    setGlobalObject("other", std::make_shared<LuaTestWidget>());
    // The two globals hold separate userdata, so rawequal is false and equality comes from
    // comparing the objects behind them. Against a number the result is false, because Lua doesn't
    // treat values of different types as equal.
    run("same = a == b; different = a == other; number = a == 1; distinct = rawequal(a, b)");
    EXPECT_EQ(global("same"), "true");
    EXPECT_EQ(global("different"), "false");
    EXPECT_EQ(global("number"), "false");
    EXPECT_EQ(global("distinct"), "false");
}

TEST_F(LuaObjectTest, UserdataOwnsItsObjectUntilCollected)
{
    auto widget = std::make_shared<LuaTestWidget>();
    EXPECT_EQ(widget->getUseCount(), 1);
    g_lua.pushObject(widget);
    // One count belongs to the local pointer and one to the userdata.
    EXPECT_EQ(widget->getUseCount(), 2);
    EXPECT_EQ(g_lua.getLiveObjectCount(), 1);
    g_lua.pop();
    // Popping merely makes the userdata unreachable; its share of the object is given back when
    // the collector finalises it.
    g_lua.collectGarbage();
    EXPECT_EQ(widget->getUseCount(), 1);
    EXPECT_EQ(g_lua.getLiveObjectCount(), 0);

    // An object on the C++ stack has no shared pointer behind it, and asking for the count has to
    // give 0 instead of failing.
    LuaTestWidget unowned;
    EXPECT_EQ(unowned.getUseCount(), 0);
}

TEST_F(LuaObjectTest, ObjectHeldOnlyByLuaLivesUntilCollection)
{
    // Observes the object without owning it. After the inner block ends, the Lua global is the
    // sole owner.
    std::weak_ptr<LuaTestWidget> watch;
    {
        auto widget = std::make_shared<LuaTestWidget>();
        watch = widget;
        setGlobalObject("w", widget);
    }
    EXPECT_FALSE(watch.expired());
    run("w = nil");
    g_lua.collectGarbage();
    EXPECT_TRUE(watch.expired());
}

TEST_F(LuaObjectTest, ToObjectAcceptsOnlyObjectUserdata)
{
    auto widget = std::make_shared<LuaTestWidget>();
    g_lua.pushObject(widget);
    EXPECT_EQ(g_lua.toObject(), widget);
    g_lua.pop();

    // Three near misses: a userdata with the metatable of the io library, a userdata with an empty
    // metatable, and a class table, which isn't a userdata at all.
    run("file = io.stdout; proxy = newproxy(true)");
    for (const char* name : { "file", "proxy", "LuaTestWidget" }) {
        g_lua.getGlobal(name);
        EXPECT_EQ(g_lua.toObject(), nullptr) << name;
        g_lua.pop();
    }
}

TEST_F(LuaObjectTest, NativeExceptionsBecomeLuaErrors)
{
    g_lua.exposeGlobalFunction("failStd", [](LuaInterface*) -> int { throw std::runtime_error("std failure"); });
    g_lua.exposeGlobalFunction("failOurs", [](LuaInterface*) -> int { throw stdext::exception("our failure"); });
    // A thrown int carries no message, so this reaches the catch-all case with its fixed text.
    g_lua.exposeGlobalFunction("failOther", [](LuaInterface*) -> int { throw 42; });
    // Registering an empty function is accepted; the failure appears when a script calls it, as a
    // standard exception.
    g_lua.exposeGlobalFunction("failEmpty", LuaNativeFunction());

    const std::string ours = errorOf("failOurs()");
    EXPECT_THAT(ours, StartsWith("C++ call failed: our failure\nstack traceback:"));
    EXPECT_THAT(errorOf("failStd()"), StartsWith("C++ std::exception: std failure\nstack traceback:"));
    EXPECT_THAT(errorOf("failOther()"), StartsWith("Unknown C++ exception\nstack traceback:"));
    EXPECT_THAT(errorOf("failEmpty()"), StartsWith("C++ std::exception: bad_function_call"));
    // The functions left by throwing, so the depth and the current state must be restored on that
    // path too, not just on a normal return.
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
    EXPECT_EQ(g_lua.getLuaState(), L());
}

TEST_F(LuaObjectTest, LuaErrorsPassThroughNativeFunctions)
{
    // The native function calls back into Lua without protection; the error belongs to the
    // script's pcall, not to the native function.
    g_lua.exposeGlobalFunction("callBack", [](LuaInterface* lua) {
        // The callback passed by the script is already on top of the stack as the argument, so it
        // can be called with no further push.
        lua_call(lua->getLuaState(), 0, 0);
        return 0;
    });
    run("ok, message = pcall(callBack, function() error('from the callback') end)");
    EXPECT_EQ(global("ok"), "false");
    EXPECT_THAT(global("message"), HasSubstr("from the callback"));
    // The prefix would appear if the error had been caught on its way and reported as a native
    // exception.
    EXPECT_THAT(global("message"), ::testing::Not(HasSubstr("C++")));
    EXPECT_EQ(g_lua.getNativeCallDepth(), 0);
    EXPECT_EQ(g_lua.getLuaState(), L());
}

TEST_F(LuaObjectTest, NativeFunctionsWorkOnTheCallingCoroutine)
{
    lua_State* seen = nullptr;
    g_lua.exposeGlobalFunction("probe", [&seen](LuaInterface* lua) {
        // During the call g_lua has to work on the coroutine's stack, because the argument 41 lies
        // there and not on the main one. The result 42 is pushed to the same stack.
        seen = lua->getLuaState();
        const int value = lua->popInteger();
        lua->pushInteger(value + 1);
        return 1;
    });
    run("co = coroutine.create(function(x) return probe(x) end); ok, result = coroutine.resume(co, 41)");
    EXPECT_EQ(global("result"), "42");
    EXPECT_NE(seen, nullptr);
    EXPECT_NE(seen, L());
    // Once the coroutine has finished its call, g_lua points at the main state again.
    EXPECT_EQ(g_lua.getLuaState(), L());
}

TEST_F(LuaObjectTest, GetterWithWrongResultCountReadsNil)
{
    setGlobalObject("w", std::make_shared<LuaTestWidget>());
    // A getter must return exactly one value. With two, the read gives nil, an error is logged and
    // the script carries on.
    run("function LuaTestWidget_fieldmethods.get_pair() return 1, 2 end; pair = w.pair");
    EXPECT_EQ(global("pair"), "nil");
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], StartsWith("Protected lua call failed: LUA ERROR: function call didn't return the expected number of results"));
}

TEST_F(LuaObjectTest, GetClassNameWithNilReceiverIsSkipped)
{
    // A nil receiver is logged as a warning and the call is skipped, leaving empty text in the
    // global and not nil. A receiver of another wrong type raises a Lua error, as the number 12
    // shows below.
    run("name = LuaObject.getClassName(nil)");
    EXPECT_EQ(global("name"), "");
    EXPECT_THAT(logged(Fw::LogWarning), ::testing::ElementsAre("Lua warning: member function call skipped because the passed object is nil"));
    EXPECT_THAT(errorOf("LuaObject.getClassName(12)"), HasSubstr("attempt to cast a 'number' lua value to"));
}

TEST_F(LuaObjectTest, LoggerTracebackOnlyInsideNativeCalls)
{
    g_lua.exposeGlobalFunction("traceFromNative", [](LuaInterface*) {
        g_logger.traceError("inside");
        return 0;
    });
    // No script is running at this point, so there is no Lua stack to describe and the message
    // stays bare.
    g_logger.traceError("outside");
    run("traceFromNative()");
    const auto errors = logged(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], ::testing::Not(HasSubstr("stack traceback:")));
    EXPECT_THAT(errors[1], HasSubstr("inside\nstack traceback:"));
    // The fixture loads its snippets under the chunk name 'test', which the traceback repeats.
    EXPECT_THAT(errors[1], HasSubstr("test"));
}

TEST_F(LuaObjectTest, HasLuaFieldSeesOnlyNonNilOwnFields)
{
    auto widget = std::make_shared<LuaTestWidget>();
    // Asked before the object has ever been pushed, so the answer can't depend on a userdata
    // existing.
    EXPECT_FALSE(widget->hasLuaField("title"));
    EXPECT_FALSE(widget->hasFieldsTable()) << "asking must not create the table";

    setGlobalObject("w", widget);
    run("function LuaTestWidget.inherited() end; w.title = 'x'; w.off = false");
    EXPECT_TRUE(widget->hasLuaField("title"));
    EXPECT_TRUE(widget->hasLuaField("off")) << "false is a value, not nil";
    EXPECT_FALSE(widget->hasLuaField("inherited")) << "class methods are not own fields";
    // Storing nil removes the entry, unlike storing false.
    run("w.title = nil");
    EXPECT_FALSE(widget->hasLuaField("title"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaObjectTest, ReleasedFieldsTableNoLongerResolves)
{
    auto widget = std::make_shared<LuaTestWidget>();
    setGlobalObject("w", widget);
    // The own function hides the class method of the same name, so the result of greet tells which
    // of the two is found after the release.
    run("function LuaTestWidget.greet() return 'class' end; w.greet = function() return 'own' end; w.title = 't'");
    // The userdata in w stays valid; it loses its own fields, and reads fall through to the class.
    widget->releaseLuaFieldsTable();
    EXPECT_FALSE(widget->hasFieldsTable());
    EXPECT_FALSE(widget->hasLuaField("title"));
    run("title = w.title; greeting = w.greet()");
    EXPECT_EQ(global("title"), "nil");
    EXPECT_EQ(global("greeting"), "class");

    // A second release is harmless, and a later assignment starts a fresh table.
    widget->releaseLuaFieldsTable();
    run("w.title = 'again'; title = w.title");
    EXPECT_EQ(global("title"), "again");
}

using LuaObjectDeathTest = LuaObjectTest;

// The class is declared by neither SetUp nor this test. The push ends the process instead of
// raising a Lua error, so it runs in a child process. The message is a regular expression, which
// is why the plus signs and the question mark are escaped.
TEST_F(LuaObjectDeathTest, PushingAnUndeclaredClassIsFatal)
{
    EXPECT_DEATH(g_lua.pushObject(std::make_shared<LuaTestOrphan>()),
        "Metatable for class 'LuaTestOrphan' not found, did you bind the C\\+\\+ class\\?");
}

} // namespace
