/*
 * Raises events from C++ and checks which Lua handlers run, what comes back and what is logged.
 * Scripts store handlers on an object, on its class tables or in a global table; the tests then
 * call them through callLuaField or callGlobalField and read the effects back from Lua globals.
 * Much of it concerns the cache that remembers, per object, whether a field was found present or
 * absent, so the order of calling, storing a handler and invalidating decides each outcome. The
 * rest covers failing handlers, calls from other threads, calls during construction, and timing.
 */
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "framework/core/stats.h"
#include "framework/core/thread.h"
#include "framework/lua/luaobject.h"
#include "luafixture.h"

class LuaEventTarget : public LuaObject
{ };

// Raises an event while it is still being constructed.
class LuaEarlyRaiser : public LuaObject
{
public:
    LuaEarlyRaiser() { callLuaField("onCreate"); }
};

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Gives each test one object known to both sides: C++ raises events on the member, and scripts
// reach the same object as the global "target" to store handlers on it.
class LuaEventTest : public LuaFixture
{
protected:
    void SetUp() override
    {
        LuaFixture::SetUp();
        g_lua.declareClass("LuaEventTarget", "LuaObject");
        g_lua.declareClass("LuaEarlyRaiser", "LuaObject");
        target = std::make_shared<LuaEventTarget>();
        g_lua.pushObject(target);
        g_lua.setGlobal("target");
        // Every read of the field "onPing" goes through this getter, so it counts the lookups.
        run("lookups = 0; function LuaEventTarget_fieldmethods.get_onPing(self) lookups = lookups + 1; return pingHandler end");
    }

    void TearDown() override
    {
        // Some tests name their own thread as the Lua thread, which switches the thread check on.
        // Resetting it here also covers a test that an ASSERT ended early.
        g_luaThreadId = -1;
        LuaFixture::TearDown();
    }

    std::shared_ptr<LuaEventTarget> target;
};

TEST_F(LuaEventTest, HandlerGetsTheObjectThenTheArguments)
{
    // Comparing self with the global shows that the handler gets the very same Lua value for the
    // object, not a second wrapper.
    run("function target.onMove(self, x, name, flag) got = tostring(self == target) .. ' ' .. x .. ' ' .. name .. ' ' .. tostring(flag) end");
    target->callLuaField("onMove", 12, std::string("north"), true);
    EXPECT_EQ(global("got"), "true 12 north true");
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_TRUE(target->isEventPresent("onMove"));
}

TEST_F(LuaEventTest, MissingHandlerIsLookedUpOncePerGeneration)
{
    // The first call runs the getter, finds nothing and marks the event absent; the second is
    // answered by that mark, so the count stays at 1.
    target->callLuaField("onPing");
    target->callLuaField("onPing");
    EXPECT_EQ(global("lookups"), "1");
    EXPECT_TRUE(target->isEventAbsent("onPing"));

    // A handler reached only through the class is not seen until the caches are invalidated.
    run("pingHandler = function() pinged = (pinged or 0) + 1 end");
    target->callLuaField("onPing");
    EXPECT_EQ(global("lookups"), "1");
    EXPECT_EQ(global("pinged"), "nil");

    // Invalidation voids the absent mark, so the next call runs the getter a second time and now
    // finds the handler.
    invalidateEventCache();
    target->callLuaField("onPing");
    EXPECT_EQ(global("lookups"), "2");
    EXPECT_EQ(global("pinged"), "1");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// Objects without fields of their own learn from their class's answer that a handler is absent,
// without asking Lua; a handler added to a class table afterwards, assigned or stored raw, still
// reaches every object that has not found it absent itself, and every direct call.
TEST_F(LuaEventTest, HandlersAddedToClassTablesReachObjectsThatHaveNotLookedYet)
{
    struct Case
    {
        const char* name;
        const char* define;
    };
    // The cases cross class with base class and method with getter. The raw ones matter because
    // rawset bypasses metamethods, so no assignment hook can notice the new handler.
    const Case cases[] = {
        { "method of the class", "function LuaEventTarget.onStep(self, n) stepped = n end" },
        { "method of the base class", "function LuaObject.onStep(self, n) stepped = n end" },
        { "getter of the class", "function LuaEventTarget_fieldmethods.get_onStep() return function(self, n) stepped = n end end" },
        { "method stored raw", "rawset(LuaEventTarget, 'onStep', function(self, n) stepped = n end)" },
        { "getter of the base class stored raw", "rawset(LuaObject_fieldmethods, 'get_onStep', function() return function(self, n) stepped = n end end)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto first = std::make_shared<LuaEventTarget>();
        first->callLuaField("onStep", 1);
        // The miss has to come before the script defines the handler; otherwise there would be no
        // stale answer for the second object to overcome.
        ASSERT_TRUE(first->isEventAbsent("onStep"));
        run(c.define);

        const auto second = std::make_shared<LuaEventTarget>();
        second->callLuaField("onStep", 2);
        EXPECT_EQ(global("stepped"), "2");
        // The direct call ignores the absent mark that this object still carries: the handler runs
        // with 3, and the returned 0 is its number of results.
        EXPECT_EQ(first->luaCallLuaField("onStep", 3), 0);
        EXPECT_EQ(global("stepped"), "3");
        EXPECT_EQ(g_lua.stackSize(), 0);

        // The handler may sit in any of these four places. One left behind would be found by the
        // next case's first object, whose event must start out absent.
        run("LuaEventTarget.onStep = nil; LuaObject.onStep = nil; LuaEventTarget_fieldmethods.get_onStep = nil;"
            "LuaObject_fieldmethods.get_onStep = nil; stepped = nil");
        invalidateEventCache();
    }
}

// A global because lua_sethook takes a plain function pointer, which a capturing lambda cannot
// become.
int g_luaCallsSeen = 0;

// A class's answer, found without running Lua, is kept while native code runs on (an area of new
// objects asks it once) and asked again once any script has run, whether Lua called native code
// or native code called Lua: new objects then hear what the script stored.
TEST_F(LuaEventTest, ClassAnswersAreAskedAgainOnceAScriptHasRun)
{
    static const LuaEventName hop{ "onHop" };
    // Every shot uses a new object, which has no marks of its own, so the outcome depends on the
    // class's answer alone. The static name needs no capture.
    const auto fire = [](int n) { std::make_shared<LuaEventTarget>()->callLuaField(hop, n); };
    // Lets a script raise the event in the middle of its own run, which puts a native stretch
    // between two of its statements.
    g_lua.exposeGlobalFunction("spawn", [fire](LuaInterface* lua) {
        fire(lua->popInteger());
        return 0;
    });
    run("hops = ''; handler = function(self, n) hops = hops .. n end");

    // The call hook fires for Lua and C functions alike, so a count of 0 after two shots means
    // that neither lookup entered any function. It is removed before the cases run scripts again.
    lua_sethook(
        L(), [](lua_State*, lua_Debug*) { ++g_luaCallsSeen; }, LUA_MASKCALL, 0);
    fire(0);
    fire(0);
    lua_sethook(L(), nullptr, 0, 0);
    EXPECT_EQ(g_luaCallsSeen, 0);

    struct Case
    {
        const char* name;
        const char* script;
        const char* hops;
    };
    // In the second case spawn(2) finds nothing, the getter is then stored, spawn(4) appends 4 and
    // the later native shot appends 3, giving "43". Where the handler is stored after the last
    // spawn, just the final 3 is heard.
    const Case cases[] = {
        { "stored between two native stretches", "rawset(LuaEventTarget, 'onHop', handler)", "3" },
        { "stored between two native calls of the script", "spawn(2); rawset(LuaEventTarget_fieldmethods, 'get_onHop', function() return handler end); spawn(4)", "43" },
        { "stored after the script's last native call", "spawn(2); rawset(LuaObject, 'onHop', handler)", "3" },
        { "assigned between two native calls of the script", "spawn(2); LuaObject.onHop = handler; spawn(4)", "43" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the class answer "absent" before the script runs, so that a stale answer would
        // show up as a missing 3.
        fire(1);
        run(c.script);
        fire(3);
        EXPECT_EQ(global("hops"), c.hops);
        EXPECT_EQ(g_lua.stackSize(), 0);
        // Removes the handler from each place a case may have used. Running this script also
        // causes the class to be asked again, so no explicit invalidation is needed.
        run("hops = ''; LuaEventTarget.onHop = nil; LuaObject.onHop = nil; LuaEventTarget_fieldmethods.get_onHop = nil");
    }
}

TEST_F(LuaEventTest, AssigningTheHandlerOnTheObjectTakesEffectAtOnce)
{
    target->callLuaField("onClick", 1);
    EXPECT_TRUE(target->isEventAbsent("onClick"));
    // Assigning on the object itself drops its absent mark, so the next call hears the handler
    // without invalidateEventCache, unlike a handler reached through the class.
    run("function target.onClick(self, n) clicked = n end");
    target->callLuaField("onClick", 5);
    EXPECT_EQ(global("clicked"), "5");
}

TEST_F(LuaEventTest, FieldOncePresentIsLookedUpEveryTime)
{
    run("pingHandler = function() end");
    target->callLuaField("onPing");
    run("pingHandler = nil");
    // A present mark does not save the lookup: the getter runs for each of the three calls.
    // Finding nothing now does not turn the mark into an absent one either.
    target->callLuaField("onPing");
    target->callLuaField("onPing");
    EXPECT_EQ(global("lookups"), "3");
    EXPECT_FALSE(target->isEventAbsent("onPing"));
}

TEST_F(LuaEventTest, TableOfHandlersStopsAtTheFirstTrue)
{
    // Handlers in a table run in order until one returns true. The first does, so "second" must
    // not appear in the list.
    run("calls = {}; target.onKey = { function(self, k) table.insert(calls, 'first ' .. k); return true end,"
        "                                function() table.insert(calls, 'second') end }");
    target->callLuaField("onKey", 7);
    run("list = table.concat(calls, ',')");
    EXPECT_EQ(global("list"), "first 7");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEventTest, FailingHandlerIsLoggedTwiceAndCountsAsPresent)
{
    run("function target.onBroken() error('handler failed') end; target.onNumber = 5");
    // This value is on the stack before the call, yet the size is 0 afterwards: the failing call
    // clears the caller's values as well. Do not keep anything on the stack across such a call.
    g_lua.pushInteger(99);
    target->callLuaField("onBroken");
    EXPECT_EQ(g_lua.stackSize(), 0);
    const auto errors = logged(Fw::LogError);
    // One failure makes two entries, the first with the traceback and the second from the
    // protected call. The count is asserted because both are indexed below.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors[0], StartsWith("Lua exception: test:1: handler failed\nstack traceback:"));
    EXPECT_THAT(errors[1], StartsWith("Protected lua call failed: LUA ERROR:\ntest:1: handler failed"));
    EXPECT_TRUE(target->isEventPresent("onBroken"));

    logs.clear();
    target->callLuaField("onNumber");
    // A field that is not a function gives one entry instead of two, and it still counts as
    // present.
    EXPECT_THAT(logged(Fw::LogError), ElementsAre(StartsWith("Protected lua call failed: LUA ERROR: attempt to call a non function value")));
    EXPECT_TRUE(target->isEventPresent("onNumber"));
}

TEST_F(LuaEventTest, ValueFormReadsTheLastResult)
{
    struct Case
    {
        const char* handler;
        std::string expected;
    };
    // "nil" removes the field, so the first case has no handler at all and yields the default, as
    // do a handler without results and one returning a table. With several results the last one
    // wins.
    const Case cases[] = {
        { "nil", "" },
        { "function() end", "" },
        { "function() return 12 end", "12" },
        { "function() return {} end", "" },
        { "function() return 'first', 'last' end", "last" },
    };
    for (const auto& c : cases) {
        run(std::string("target.getLoginExtendedData = ") + c.handler);
        EXPECT_EQ(target->callLuaField<std::string>("getLoginExtendedData"), c.expected) << c.handler;
        EXPECT_EQ(g_lua.stackSize(), 0) << c.handler;
    }
    run("function target.onOpcode(self, opcode) return opcode == 3 end");
    EXPECT_TRUE(target->callLuaField<bool>("onOpcode", 3));
    EXPECT_FALSE(target->callLuaField<bool>("onOpcode", 4));
}

TEST_F(LuaEventTest, ValueFormWithUnreadableResultThrowsAndCleansUp)
{
    // The last result is a table, which cannot be read as an int. Unlike a failing handler, this
    // reaches the C++ caller as an exception, and both results are off the stack by then.
    run("function target.onSize() return 1, {} end");
    EXPECT_THROW(target->callLuaField<int>("onSize"), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEventTest, EventsFromOtherThreadsAreRefused)
{
    run("function target.onTick(self) ticks = (ticks or 0) + 1 end; g_app = { onTick = function() appTicks = (appTicks or 0) + 1 end }");
    // From here on the check is active and this thread counts as the Lua thread, so the worker
    // below is a foreign one.
    g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
    std::thread([&] {
        target->callLuaField("onTick");
        target->callLuaField("onUnset");
        g_lua.callGlobalField("g_app", "onTick");
        // The refused value form returns the default instead of throwing.
        EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onTick"));
    }).join();
    EXPECT_EQ(global("ticks"), "nil");
    EXPECT_EQ(global("appTicks"), "nil");
    // The caches belong to the Lua thread: a refused call leaves them alone.
    EXPECT_FALSE(target->isEventAbsent("onUnset"));
    // Each refused call warns, repeated ones too. onUnset warns although it has no handler, so the
    // refusal does not depend on finding one.
    EXPECT_THAT(logged(Fw::LogWarning),
        ElementsAre("LuaCallLuaField(onTick) is being called outside the context of the lua call.",
            "LuaCallLuaField(onUnset) is being called outside the context of the lua call.",
            "CallGlobalField(g_app, onTick) is being called outside the context of the lua call.",
            "CallGlobalField(g_app, onTick) is being called outside the context of the lua call."));

    // The same events now run from the right thread, once each, which shows that the refusals left
    // nothing behind.
    target->callLuaField("onTick");
    g_lua.callGlobalField("g_app", "onTick");
    EXPECT_EQ(global("ticks"), "1");
    EXPECT_EQ(global("appTicks"), "1");
}

// Interned names and plain names are one cache: a mark made through either is seen through
// both, a field assigned later takes effect at once, and invalidation voids the bits.
TEST_F(LuaEventTest, InternedNamesShareTheCacheOfPlainNames)
{
    static const LuaEventName ping{ "onPing" };
    target->callLuaField(ping);
    target->callLuaField("onPing");
    target->callLuaField(ping);
    EXPECT_EQ(global("lookups"), "1");
    EXPECT_TRUE(target->isEventAbsent(ping));
    EXPECT_TRUE(target->isEventAbsent("onPing"));

    run("pingHandler = function() pinged = (pinged or 0) + 1 end");
    invalidateEventCache();
    // The mark is void as soon as the cache is invalidated, before another call has looked the
    // field up.
    EXPECT_FALSE(target->isEventAbsent(ping));
    target->callLuaField(ping);
    EXPECT_EQ(global("lookups"), "2");
    EXPECT_EQ(global("pinged"), "1");
    EXPECT_TRUE(target->isEventPresent("onPing"));

    // Another object has its own bits.
    auto other = std::make_shared<LuaEventTarget>();
    EXPECT_FALSE(other->isEventPresent("onPing"));
    EXPECT_FALSE(other->isEventAbsent(ping));
}

// An interned name is answered in line once the object has asked anything: the same handlers run
// and the same marks are made as through the plain name, for handlers of the class added later,
// of the object itself, and off the Lua thread.
TEST_F(LuaEventTest, InternedNamesAnswerAsPlainNames)
{
    static const LuaEventName hop{ "onHop" };
    static const LuaEventName skip{ "onSkip" };
    // What one pass leaves behind, so that the pass with plain names and the pass with interned
    // names can be compared field by field.
    struct Seen
    {
        std::string hops;
        bool hopAbsent;
        bool skipAbsent;
        std::vector<std::string> warnings;
    };
    // Plays the same sequence through either form of name. Shot 1 finds nothing and shot 2 is
    // stopped by the absent mark; after invalidation shot 3 reaches the class handler and adds
    // "c3". Shot 4 finds no onSkip, shot 5 reaches the object's own handler and adds "s5", and
    // shot 6 is refused on the other thread. The result is "c3s5".
    const auto observe = [&](bool interned) {
        const auto object = std::make_shared<LuaEventTarget>();
        const auto fire = [&](const LuaEventName& event, int n) {
            if (interned)
                object->callLuaField(event, n);
            else
                object->callLuaField(std::string_view(event.name()), n);
        };
        g_lua.pushObject(object);
        g_lua.setGlobal("object");
        run("hops = ''");
        // This first event makes the object ask something, so the onHop shots that follow can take
        // the in-line path.
        fire(skip, 0);
        fire(hop, 1);
        Seen seen;
        seen.hopAbsent = object->isEventAbsent(hop);
        // Learned by the class after the object found it absent: not heard until invalidated.
        run("function LuaEventTarget.onHop(self, n) hops = hops .. 'c' .. n end");
        fire(hop, 2);
        invalidateEventCache();
        fire(hop, 3);
        fire(skip, 4);
        // The object's own handler, where the class has none.
        run("function object.onSkip(self, n) hops = hops .. 's' .. n end");
        fire(skip, 5);
        g_luaThreadId = static_cast<int16_t>(stdext::getThreadId());
        std::thread([&] { fire(hop, 6); }).join();
        // Switched off again before the scripts and reads below, so the check covers just the one
        // shot from the worker.
        g_luaThreadId = -1;
        seen.hops = global("hops");
        seen.skipAbsent = object->isEventAbsent(skip);
        seen.warnings = logged(Fw::LogWarning);
        // Both passes need the same start: a class handler left over would answer shot 1 of the
        // next pass, and the absent mark would not be made.
        run("LuaEventTarget.onHop = nil; object = nil");
        invalidateEventCache();
        return seen;
    };
    const Seen plain = observe(false);
    EXPECT_EQ(plain.hops, "c3s5");
    EXPECT_TRUE(plain.hopAbsent);
    EXPECT_FALSE(plain.skipAbsent);
    EXPECT_THAT(plain.warnings, ElementsAre("LuaCallLuaField(onHop) is being called outside the context of the lua call."));
    // Without this the second pass would also collect the first one's warning and the lists would
    // differ.
    logs.clear();
    const Seen interned = observe(true);
    EXPECT_EQ(interned.hops, plain.hops);
    EXPECT_EQ(interned.hopAbsent, plain.hopAbsent);
    EXPECT_EQ(interned.skipAbsent, plain.skipAbsent);
    EXPECT_EQ(interned.warnings, plain.warnings);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// More names than the table has slots: those without a slot are cached by name, and a handler
// assigned after the first miss still runs, whichever form calls it.
TEST_F(LuaEventTest, NamesBeyondTheSlotsAreCachedByName)
{
    std::vector<LuaEventName> names;
    // Names are distinct, so at least eight of them get no slot. The last one reports -1, which
    // confirms that the cache by name is in use.
    for (int i = 0; i < LuaEventName::SLOTS + 8; ++i)
        names.emplace_back("onMany" + std::to_string(i));
    ASSERT_EQ(names.back().slot(), -1);
    // All names are marked absent before the first handler is assigned, so the second loop has to
    // clear a mark for each of them, with or without a slot.
    for (const LuaEventName& name : names) {
        target->callLuaField(name);
        ASSERT_TRUE(target->isEventAbsent(name)) << name.name();
        ASSERT_TRUE(target->isEventAbsent(std::string_view(name.name()))) << name.name();
    }
    for (const LuaEventName& name : names) {
        run("function target." + name.name() + "() fired = '" + name.name() + "' end");
        EXPECT_FALSE(target->isEventAbsent(name)) << name.name();
        target->callLuaField(name);
        EXPECT_EQ(global("fired"), name.name());
        // Cleared so that the call by plain name has to set it again; otherwise the first call's
        // value would satisfy the check.
        run("fired = nil");
        target->callLuaField(name.name());
        EXPECT_EQ(global("fired"), name.name());
        EXPECT_TRUE(target->isEventPresent(name.name())) << name.name();
    }
}

TEST_F(LuaEventTest, EventDuringConstructionIsRefused)
{
    // make_shared returns its pointer after the constructor has finished, so no owner exists yet
    // when the event is raised. The call is refused with a warning, and the event is marked
    // absent.
    auto raiser = std::make_shared<LuaEarlyRaiser>();
    EXPECT_THAT(logged(Fw::LogWarning), ElementsAre("(LuaEarlyRaiser):luaCallLuaField: Calling lua during object construction is not allowed."));
    EXPECT_TRUE(raiser->isEventAbsent("onCreate"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEventTest, GlobalEventsWithAndWithoutResults)
{
    // First the global table is missing, then just its field. Both count as having no handler: the
    // result is false and nothing is logged.
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    run("g_app = {}");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    run("function g_app.onExit() return true end; function g_app.onFps(fps) lastFps = fps; return 'ignored' end");
    EXPECT_TRUE(g_lua.callGlobalField<bool>("g_app", "onExit"));
    g_lua.callGlobalField("g_app", "onFps", 60);
    EXPECT_EQ(global("lastFps"), "60");
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_TRUE(logs.empty());

    // The direct form leaves the results on the stack and returns their number, so the caller has
    // to pop them. A missing table gives 0 and pushes nothing.
    EXPECT_EQ(g_lua.luaCallGlobalField("g_app", "onFps", 30), 1);
    EXPECT_EQ(g_lua.popString(), "ignored");
    EXPECT_EQ(g_lua.luaCallGlobalField("g_missing", "onFps", 30), 0);
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEventTest, BrokenLookupsAreLoggedInsteadOfEscaping)
{
    run("g_number = 5; function LuaEventTarget_fieldmethods.get_onBad() error('getter failed') end");
    EXPECT_FALSE(g_lua.callGlobalField<bool>("g_number", "onExit"));
    g_lua.callGlobalField("g_number", "onExit");
    auto errors = logged(Fw::LogError);
    // Two calls with two entries each, as indexing a number raises an error in both the value form
    // and the plain form.
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_THAT(errors[0], StartsWith("Lua exception: attempt to index a number value"));
    EXPECT_THAT(errors[1], StartsWith("Protected lua call failed: LUA ERROR:\nattempt to index a number value"));

    logs.clear();
    target->callLuaField("onBad");
    errors = logged(Fw::LogError);
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), HasSubstr("getter failed"));
    EXPECT_EQ(g_lua.stackSize(), 0);

    // A class chain that loops: every read of a missing field fails inside the engine.
    logs.clear();
    // The __index function reads the missing key from the same table, so it calls itself until the
    // engine gives up with an error. It replaces the class's metatable, which is why nothing else
    // follows in this test.
    run("setmetatable(LuaEventTarget, { __index = function(t, k) return LuaEventTarget[k] end })");
    target->callLuaField("onLooping");
    EXPECT_FALSE(logged(Fw::LogError).empty());
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(LuaEventTest, CallsAreTimedWhileStatisticsRun)
{
    run("function target.onTimed() end; g_app = { onTimed = function() end }");
    // Old figures are dropped and timing is switched on just around the two calls. The report
    // names an object's event by its class and a global one by its table.
    g_stats.clearAll();
    g_stats.resume();
    target->callLuaField("onTimed");
    g_lua.callGlobalField("g_app", "onTimed");
    g_stats.pause();
    const std::string report = g_stats.get(StatLua, 10, false);
    EXPECT_THAT(report, HasSubstr("LuaEventTarget:onTimed"));
    EXPECT_THAT(report, HasSubstr("g_app:onTimed"));
    g_stats.clearAll();
}

} // namespace
