#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using LogCallback = std::function<void(Fw::LogLevel, std::string_view, int64_t)>;

class LuaCallbackTest : public BinderFixture
{
protected:
    void SetUp() override
    {
        BinderFixture::SetUp();
        g_lua.exposeGlobalFunction("setPlain", [this](const std::function<void()>& callback) { plain = callback; });
        g_lua.exposeGlobalFunction("setLog", [this](const LogCallback& callback) { log = callback; });
        g_lua.declareSingleton("g_logger");
        g_lua.exposeSingletonMethod("g_logger", "setOnLog", &Logger::setOnLog, &g_logger);
        g_lua.exposeSingletonMethod("g_logger", "info", static_cast<void (Logger::*)(std::string_view)>(&Logger::info), &g_logger);
    }

    void TearDown() override
    {
        // Callbacks must not outlive the state they refer to.
        plain = nullptr;
        log = nullptr;
        BinderFixture::TearDown();
    }

    std::vector<std::string> errors() const { return logged(Fw::LogError); }

    // The logic dispatcher, initialised once per process; the logger keeps calling onLog
    // directly unless a test installs the poster itself.
    static void initDispatcher()
    {
        static const bool ready = (g_dispatcher.init(1), true);
        Logger::setEventPoster(nullptr);
        (void)ready;
    }

    std::function<void()> plain;
    LogCallback log;
};

TEST_F(LuaCallbackTest, FunctionsAndNilConvertOtherValuesFail)
{
    run("calls = 0; setPlain(function() calls = calls + 1 end)");
    ASSERT_TRUE(plain);
    plain();
    plain();
    EXPECT_EQ(global("calls"), "2");

    run("setPlain(nil)");
    EXPECT_FALSE(plain);
    run("setPlain(function() end); setPlain()");
    EXPECT_FALSE(plain);
    run("setPlain(collectgarbage)"); // a native function is a function too
    EXPECT_TRUE(plain);

    for (const char* value : { "5", "'text'", "setmetatable({}, { __call = function() end })" })
        EXPECT_THAT(errorOf(std::string("setPlain(") + value + ")"), HasSubstr("lua value to 'std::function<void ()>'")) << value;
}

TEST_F(LuaCallbackTest, ArgumentsArePushedInOrderAndResultsDropped)
{
    run("function onLog(level, text, when) got = level .. '|' .. #text .. '|' .. when; return 1, 2, 3 end; setLog(onLog)");
    ASSERT_TRUE(log);
    g_lua.pushString("caller's value");
    log(Fw::LogWarning, std::string_view("a\0b", 3), 1700000000);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(global("got"), "3|3|1700000000");
    EXPECT_TRUE(errors().empty());
}

TEST_F(LuaCallbackTest, CallbacksHoldTheirFunctionOnlyWeakly)
{
    run("setPlain(function() ran = true end)");
    run("kept = function() keptRan = (keptRan or 0) + 1 end; setPlain(kept)");
    std::function<void()> first = plain;
    run("setPlain(kept)");
    g_lua.collectGarbage();
    first();
    plain();
    EXPECT_EQ(global("keptRan"), "2"); // two conversions of one function, two working callbacks

    run("setPlain(function() ran = true end)");
    g_lua.collectGarbage();
    g_lua.pushString("caller's value");
    plain();
    plain();
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    EXPECT_EQ(global("ran"), "nil");
    ASSERT_EQ(errors().size(), 2u); // once per call
    EXPECT_THAT(errors()[0], StartsWith("Lua function callback failed: LUA ERROR: attempt to call an expired lua function from C++,"
                                        "did you forget to hold a reference for that function?"));
}

TEST_F(LuaCallbackTest, FailuresAreLoggedAndStopAtTheCallback)
{
    run("boom = function() error('callback boom') end; setPlain(boom)");
    g_lua.pushString("caller's value");
    EXPECT_NO_THROW(plain());
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_THAT(errors()[0], StartsWith("Lua exception: "));
    EXPECT_THAT(errors()[0], HasSubstr("callback boom"));
    EXPECT_THAT(errors()[1], StartsWith("Lua function callback failed: LUA ERROR:\n"));
    EXPECT_THAT(errors()[1], HasSubstr("callback boom"));
}

// A log handler that fails must not receive the report of its own failure as a new message
// that fails again, and so on without end.
TEST_F(LuaCallbackTest, AFailingLogHandlerDoesNotFeedItsErrorsBackToItself)
{
    run(R"lua(
        seen = {}
        handler = function(level, text) seen[#seen + 1] = text; error('handler broken') end
        g_logger.setOnLog(handler)
        g_logger.info('first')
    )lua");
    run("count = #seen; firstSeen = seen[1]; second = seen[2]; third = seen[3]");
    EXPECT_EQ(global("count"), "3");
    EXPECT_EQ(global("firstSeen"), "first");
    EXPECT_THAT(global("second"), StartsWith("Lua exception: "));
    EXPECT_THAT(global("third"), StartsWith("Lua function callback failed: "));

    // Another ordinary message still reaches the handler, and its failure is reported once.
    run("g_logger.info('again'); count = #seen");
    EXPECT_EQ(global("count"), "6");
    run("g_logger.setOnLog(nil)");
}

TEST_F(LuaCallbackTest, AFailingLogHandlerStopsAlsoWhenMessagesArriveAsEvents)
{
    initDispatcher();
    Logger::setEventPoster([](std::function<void()> call) { g_dispatcher.addEvent(std::move(call)); });

    run(R"lua(
        seen = 0
        handler = function() seen = seen + 1; error('handler broken') end
        g_logger.setOnLog(handler)
        g_logger.info('first')
    )lua");
    for (int round = 0; round < 8; ++round)
        g_dispatcher.poll();
    run("g_logger.setOnLog(nil)");
    g_dispatcher.poll();
    Logger::setEventPoster(nullptr);
    EXPECT_EQ(global("seen"), "3");
}

// The messages the logger keeps that report an expired callback.
size_t expiredReports()
{
    size_t count = 0;
    g_logger.setOnLog([&count](Fw::LogLevel, std::string_view text, int64_t) {
        if (text.find("attempt to call an expired lua function") != std::string_view::npos)
            ++count;
    });
    g_logger.fireOldMessages();
    g_logger.setOnLog({});
    return count;
}

// The exit of the program in miniature: a collected log handler is still set when the
// dispatcher shuts down and the Lua state closes. Each message handed to it before reports it
// once; after the shutdown nothing calls it (no thread may run Lua for it any more, and the
// state goes), so no report feeds another one while the process ends.
TEST_F(LuaCallbackTest, ACollectedLogHandlerIsReportedOncePerMessageAndNotAfterTheDispatcherShutDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto exitOrder = [this] {
        initDispatcher();
        Logger::setEventPoster([](std::function<void()> call) { g_dispatcher.addEvent(std::move(call)); });
        run("g_logger.setOnLog(function() end)");
        g_lua.collectGarbage();
        g_logger.info("logged while the loops run");
        for (int round = 0; round < 4; ++round)
            g_dispatcher.poll();
        const size_t whileRunning = expiredReports();
        run("g_logger.setOnLog(function() end)");
        g_lua.collectGarbage();

        g_logger.info("pending at the shutdown");
        g_dispatcher.shutdown();
        g_logger.info("after the shutdown");
        std::thread([] { g_logger.info("from a worker after the shutdown"); }).join();
        g_lua.terminate();
        g_logger.info("after the state closed");
        g_lua.init();
        // One report each for the two messages handed to the handler, nothing for the rest.
        std::_Exit(whileRunning == 1 && expiredReports() == 2 ? 0 : 1);
    };
    EXPECT_EXIT(exitOrder(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LuaCallbackTest, DispatcherEventsRunLuaFunctions)
{
    initDispatcher();
    g_lua.declareSingleton("g_dispatcher");
    g_lua.exposeSingletonMethod("g_dispatcher", "addEvent", [](const std::function<void()>& callback) { g_dispatcher.addEvent(callback); });
    g_lua.exposeSingletonMethod("g_dispatcher", "deferEvent", &EventDispatcher::deferEvent, &g_dispatcher);

    run(R"lua(
        order = ''
        keep = function() order = order .. 'a' end
        g_dispatcher.addEvent(keep)
        g_dispatcher.deferEvent(function() order = order .. 'd' end)
        g_dispatcher.addEvent(nil)
        g_dispatcher.addEvent(function() order = order .. 'x' end)
    )lua");
    g_lua.collectGarbage(); // the unreferenced literals go; the deferred one with them
    g_dispatcher.poll();
    EXPECT_EQ(global("order"), "a");
    ASSERT_EQ(errors().size(), 2u);
    EXPECT_THAT(errors()[0], HasSubstr("attempt to call an expired lua function"));
}

} // namespace
