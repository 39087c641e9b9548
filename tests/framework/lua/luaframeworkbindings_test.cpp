/*
 * Checks that members of the logger, the clock and the resource manager, plus two ZTML functions,
 * can be called from Lua with their arguments and results converted. SetUp binds them into the
 * test's Lua state, and each test then runs a snippet and compares a global, a rendered value or
 * an error message with the expected text. The services are process-wide objects that outlive the
 * Lua state, so a change a script makes to them has to be undone in TearDown.
 */
#include <string>

#include <gmock/gmock.h>

#include "binderfixture.h"
#include "framework/core/clock.h"
#include "framework/lua/luabinder.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlnode.h"

namespace {

using ::testing::HasSubstr;

// A few members of the framework's existing services, bound the way the registration will bind
// them, and called from Lua.
class FrameworkBindingTest : public BinderFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the declarations below need a live Lua state.
        BinderFixture::SetUp();
        g_lua.declareSingleton("g_logger");
        g_lua.exposeSingletonMethod("g_logger", "log", &Logger::log, &g_logger);
        // The cast picks one overload; the bare address of an overloaded member would leave the
        // template argument ambiguous.
        g_lua.exposeSingletonMethod("g_logger", "warning", static_cast<void (Logger::*)(std::string_view)>(&Logger::warning), &g_logger);
        g_lua.exposeSingletonMethod("g_logger", "setLevel", &Logger::setLevel, &g_logger);
        g_lua.exposeSingletonMethod("g_logger", "getLevel", &Logger::getLevel, &g_logger);

        g_lua.declareSingleton("g_clock");
        g_lua.exposeSingletonMethod("g_clock", "update", &Clock::update, &g_clock);
        g_lua.exposeSingletonMethod("g_clock", "millis", &Clock::millis, &g_clock);
        g_lua.exposeSingletonMethod("g_clock", "micros", &Clock::micros, &g_clock);
        g_lua.exposeSingletonMethod("g_clock", "seconds", &Clock::seconds, &g_clock);
        // No instance is passed, unlike for the other clock members, so this is bound as a plain
        // function.
        g_lua.exposeSingletonMethod("g_clock", "realMillis", &Clock::realMillis);

        g_lua.declareSingleton("g_resources");
        g_lua.exposeSingletonMethod("g_resources", "fileExists", &ResourceManager::fileExists, &g_resources);
        g_lua.exposeSingletonMethod("g_resources", "readFileContents", &ResourceManager::readFileContents, &g_resources);
        g_lua.exposeSingletonMethod("g_resources", "getSearchPaths", &ResourceManager::getSearchPaths, &g_resources);
        g_lua.exposeSingletonMethod("g_resources", "listDirectoryFiles", &ResourceManager::listDirectoryFiles, &g_resources);

        g_lua.exposeGlobalFunction("loadZtml", [](const std::string& file) -> ZTMLNodePtr { return ZTMLDocument::parse(file); });
        g_lua.exposeGlobalFunction("emitZtml", [](const ZTMLNodePtr& node) { return node->emit(); });
    }

    void TearDown() override
    {
        // One test leaves the level at 4, which would drop the warnings that later tests look for.
        g_logger.setLevel(Fw::LogDebug);
        BinderFixture::TearDown();
    }
};

TEST_F(FrameworkBindingTest, LoggerLevelsCrossAsIntegers)
{
    // Both messages go out before setLevel(4), so neither is filtered. Lua itself turns the escape
    // into a zero byte, giving a three-byte string.
    run("g_logger.log(3, 'from lua'); g_logger.warning('a\\0b'); g_logger.setLevel(4); level = g_logger.getLevel()");
    EXPECT_EQ(global("level"), "4");
    EXPECT_EQ(g_logger.getLevel(), Fw::LogError);
    ASSERT_EQ(logged(Fw::LogWarning).size(), 2u);
    EXPECT_EQ(logged(Fw::LogWarning)[0], "from lua");
    EXPECT_EQ(logged(Fw::LogWarning)[1], std::string("a\0b", 3));
    run("g_logger.warning('dropped below the level')");
    EXPECT_EQ(logged(Fw::LogWarning).size(), 2u);
}

TEST_F(FrameworkBindingTest, ClockValuesAreNumbers)
{
    run("g_clock.update(); a = g_clock.millis(); b = g_clock.micros(); s = g_clock.seconds(); r = g_clock.realMillis()");
    // With a = 1500, b must be at least 1500000 and s strictly between 1.498 and 1.502, which
    // leaves room for rounding.
    run("ok = type(a) == 'number' and b >= a * 1000 and math.abs(s * 1000 - a) < 2 and r >= a");
    EXPECT_EQ(global("ok"), "true");
}

TEST_F(FrameworkBindingTest, ResourcesAnswerThroughTheVirtualFileSystem)
{
    EXPECT_EQ(shown("g_resources.fileExists('/binder/window.ztml'), g_resources.fileExists('/binder/none')"), "true false");
    // The length operator counts bytes, so editing window.ztml changes this number.
    EXPECT_EQ(shown("#g_resources.readFileContents('/binder/window.ztml')"), "54");
    EXPECT_EQ(shown("g_resources.listDirectoryFiles('/binder')"), "{1=window.ztml}");
    EXPECT_EQ(shown("type(g_resources.getSearchPaths()[1])"), "string");
    EXPECT_THAT(errorOf("g_resources.readFileContents('/binder/none')"), HasSubstr("C++ call failed: "));
}

TEST_F(FrameworkBindingTest, MarkupNodesCrossAsTables)
{
    // The document's one child is a list entry, its values typed.
    EXPECT_EQ(shown("loadZtml('/binder/window.ztml')"), "{1={size=200 100,title=hello,visible=true}}");
    // Rendered text shows true the same way for a boolean and a string, hence the separate type
    // check.
    EXPECT_EQ(shown("type(loadZtml('/binder/window.ztml')[1].visible)"), "boolean");
    EXPECT_THAT(shown("emitZtml({ title = 'made in lua' })"), HasSubstr("title: made in lua"));
    EXPECT_THAT(errorOf("emitZtml('text')"), HasSubstr("attempt to cast a 'string' lua value to 'std::shared_ptr<ZTMLNode>'"));
}

} // namespace
