/*
 * Drives g_lua directly: stack handling, conversions on pop, strong and weak references, garbage
 * collection, the global environment and the registration of native functions. The fixture opens a
 * new Lua state for each test; values enter by push calls or snippets and come back through pops
 * or globals. Several tests finish by checking for an empty stack, which shows that the calls
 * before it consumed exactly what they should.
 */
#include <cmath>
#include <limits>
#include <memory>

#include "framework/lua/luaobject.h"
#include "luafixture.h"

namespace {

using LuaStateTest = LuaFixture;

TEST_F(LuaStateTest, PopWithZeroOrNegativeCountKeepsTheStack)
{
    g_lua.pushInteger(1);
    g_lua.pushInteger(2);
    g_lua.pop(0);
    g_lua.pop(-3);
    EXPECT_EQ(g_lua.stackSize(), 2);
    g_lua.pop(2);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaStateTest, PopStringGivesTextOfStringsAndNumbersOnly)
{
    g_lua.newTable();
    // A table has no text, yet it is still removed; the empty stack at the end depends on that.
    EXPECT_EQ(g_lua.popString(), "");
    g_lua.pushNil();
    EXPECT_EQ(g_lua.popString(), "");
    g_lua.pushInteger(12);
    EXPECT_EQ(g_lua.popString(), "12");
    g_lua.pushString(std::string("a\0b", 3));
    EXPECT_EQ(g_lua.popString(), std::string("a\0b", 3));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaStateTest, PopIntegerKeepsLowBitsAndIsDefinedForEveryNumber)
{
    struct Case
    {
        const char* expression;
        int expected;
    };
    // Fractions are cut towards zero, so -2.9 gives -2 and not -3. 2^32 + 5 is 4294967301, whose
    // low 32 bits are 5. Infinity saturates just as 1e300 does.
    const Case cases[] = {
        { "2.9", 2 },
        { "-2.9", -2 },
        { "'12'", 12 },
        { "{}", 0 },
        { "nil", 0 },
        { "2^32 + 5", 5 },
        { "0/0", 0 },
        { "1e300", -1 }, // saturates at the largest 64-bit integer, whose low 32 bits are all set
        { "-1e300", 0 }, // the smallest 64-bit integer has no low bits set
        { "1/0", -1 },
    };
    for (const auto& c : cases) {
        run(std::string("value = ") + c.expression);
        g_lua.getGlobal("value");
        EXPECT_EQ(g_lua.popInteger(), c.expected) << c.expression;
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaStateTest, TypeNamesIncludeNoValueAboveTheTop)
{
    g_lua.pushBoolean(true);
    EXPECT_STREQ(g_lua.typeName(-1), "boolean");
    // One value is on the stack, so index 2 lies just past the top, which differs from holding
    // nil.
    EXPECT_STREQ(g_lua.typeName(2), "no value");
    g_lua.pop();
}

TEST_F(LuaStateTest, WeakReferenceIdsWrapAfterTheLargestId)
{
    // The largest id is 2147483646, one below the int maximum, so the counter goes back to 0
    // instead of overflowing.
    g_weakRefIdCounter = 2147483645;
    g_lua.pushInteger(1);
    EXPECT_EQ(g_lua.weakReference(), 2147483646);
    g_lua.pushInteger(2);
    EXPECT_EQ(g_lua.weakReference(), 0);
    g_lua.pushInteger(3);
    EXPECT_EQ(g_lua.weakReference(), 1);
    // Id 0 has to work like other ids: it finds the second value pushed.
    g_lua.getWeakRef(0);
    EXPECT_EQ(g_lua.popInteger(), 2);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaStateTest, WeakReferenceDoesNotKeepItsValueAlive)
{
    run("held = {}");
    g_lua.newTable();
    // Taking the reference pops the table, so nothing strong holds it any more, while the other
    // table stays in a global.
    const int loose = g_lua.weakReference();
    g_lua.getGlobal("held");
    const int kept = g_lua.weakReference();

    g_lua.collectGarbage();

    g_lua.getWeakRef(loose);
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    g_lua.getWeakRef(kept);
    EXPECT_TRUE(g_lua.isTable());
    g_lua.pop();
}

// Collects garbage from its destructor, which runs inside a collection.
class CollectingObject : public LuaObject
{
public:
    // The new table is held by a weak reference alone. A nested full collection would free it and
    // the lookup would give nil, so finding a table proves the inner call collected nothing.
    ~CollectingObject() override
    {
        g_lua.newTable();
        const int id = g_lua.weakReference();
        g_lua.collectGarbage();
        g_lua.getWeakRef(id);
        survivedNestedCollection = g_lua.isTable();
        g_lua.pop();
    }
    // Static because the object is already destroyed when the test reads the result.
    static inline bool survivedNestedCollection = false;
};

TEST_F(LuaStateTest, CollectGarbageInsideAFinaliserDoesNotCollect)
{
    g_lua.declareClass(LuaInterface::className(typeid(CollectingObject)), "LuaObject");
    CollectingObject::survivedNestedCollection = false;
    // The userdata gets the sole shared pointer, so collecting it runs the destructor.
    g_lua.pushObject(std::make_shared<CollectingObject>());
    g_lua.pop();

    g_lua.collectGarbage();
    EXPECT_TRUE(CollectingObject::survivedNestedCollection);
    EXPECT_EQ(g_lua.getLiveObjectCount(), 0);
}

TEST_F(LuaStateTest, InitPreparesTheStateLayout)
{
    // A stock Lua 5.1 state has four loaders; the fifth is an addition.
    run("loaders = #package.loaders");
    EXPECT_EQ(global("loaders"), "5");
    run("ownDofile = debug.getinfo(dofile).what == 'C' and dofile ~= nil and dofiles ~= nil and loadfile ~= nil");
    EXPECT_EQ(global("ownDofile"), "true");
    // The root class names itself as its base, so a walk along base names must stop there.
    run("base = LuaObject.__baseName; sameMethods = LuaObject_mt.methods == LuaObject");
    EXPECT_EQ(global("base"), "LuaObject");
    EXPECT_EQ(global("sameMethods"), "true");
    run("hasFfi = require('ffi') ~= nil and bit ~= nil and jit ~= nil");
    EXPECT_EQ(global("hasFfi"), "true");
}

TEST_F(LuaStateTest, TerminateClosesOnceAndSecondTerminateIsHarmless)
{
    g_lua.terminate();
    EXPECT_FALSE(g_lua.hasState());
    EXPECT_EQ(g_lua.getLuaState(), nullptr);
    g_lua.terminate();
    EXPECT_FALSE(g_lua.hasState());
    g_lua.init();
}

TEST_F(LuaStateTest, GlobalEnvironmentCanBeSwitchedAndReset)
{
    g_lua.newTable();
    const int sandbox = g_lua.ref();
    g_lua.setGlobalEnvironment(sandbox);
    // A chunk takes its environment when it is loaded, so this one writes to the sandbox. That
    // table is empty, so the snippet can't use library functions.
    run("inSandbox = 1");
    g_lua.resetGlobalEnvironment();

    EXPECT_EQ(global("inSandbox"), "nil");
    g_lua.getRef(sandbox);
    g_lua.getField("inSandbox");
    EXPECT_EQ(g_lua.popInteger(), 1);
    g_lua.pop();
    g_lua.unref(sandbox);
}

TEST_F(LuaStateTest, DeclarationsStoreNativeFunctionsAndLeaveTheStackAlone)
{
    g_lua.declareSingleton("g_things");
    g_lua.exposeSingletonMethod("g_things", "answer", [](LuaInterface* lua) {
        lua->pushInteger(42);
        return 1;
    });
    g_lua.exposeGlobalFunction("twice", [](LuaInterface* lua) {
        // The argument is popped before the result is pushed, and the return value tells Lua how
        // many results to take. Here 42 + 4 * 2 gives 50.
        const int value = lua->popInteger();
        lua->pushInteger(value * 2);
        return 1;
    });
    EXPECT_EQ(g_lua.stackSize(), 0);

    run("result = g_things.answer() + twice(4)");
    EXPECT_EQ(global("result"), "50");

    // Declaring the same name again installs a new table, so methods must be exposed after the
    // last declaration.
    g_lua.declareSingleton("g_things");
    run("replaced = g_things.answer == nil");
    EXPECT_EQ(global("replaced"), "true");
}

TEST_F(LuaStateTest, NativeFunctionsAreFreedWithTheirClosures)
{
    // Compared with a starting count because init may have registered functions of its own.
    const int before = g_lua.getLiveFunctionCount();
    g_lua.exposeGlobalFunction("temporary", [](LuaInterface*) { return 0; });
    EXPECT_EQ(g_lua.getLiveFunctionCount(), before + 1);
    run("temporary = nil");
    g_lua.collectGarbage();
    EXPECT_EQ(g_lua.getLiveFunctionCount(), before);
}

} // namespace
