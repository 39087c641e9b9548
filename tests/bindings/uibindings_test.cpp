/*
 * Runs the widget, layout and UI manager functions from Lua and compares their results as text.
 * The fixture builds a Lua state, the real bindings and a live UI manager for each test, and tears
 * them down again in a fixed order. Tests that go through a table of cases keep the widget under
 * test in the Lua global w, made by one chunk and used by the next. Chunks go through run, which
 * also polls the dispatcher, so deferred events and logged messages have arrived before the test
 * looks at the warnings.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>

#include "bindings/luaapi.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace {

using ::testing::HasSubstr;

// The widget API as scripts get it from the real registration, with a live UI manager and every
// logged message kept.
class UIBindings : public ::testing::Test
{
protected:
    // The log callback is set before the UI manager starts, so warnings raised during its start
    // are kept as well. The show helper comes last, as it needs the running Lua state.
    void SetUp() override
    {
        // A static initialiser runs once per process, so the dispatcher is started by the first
        // test only, though SetUp runs for each. The comma expression calls init and then yields
        // true.
        static const bool dispatcherReady = (g_dispatcher.init(1), true);
        (void)dispatcherReady;
        // Every deferred event of a poll runs: a minute is far beyond what one poll takes.
        g_dispatcher.setDeferBudgetMicros(60 * 1000 * 1000);
        g_lua.init();
        registerFrameworkLuaApi();
        // The callback captures this fixture, so it must be replaced before the fixture is
        // destroyed; TearDown does that.
        g_logger.setOnLog([this](Fw::LogLevel level, std::string_view text, int64_t) {
            if (level >= Fw::LogWarning)
                warnings.emplace_back(text);
        });
        g_ui.init();
        run(LUA_SHOW_FUNCTION);
    }

    // The order matters: ending the UI may queue events, and the poll runs them while the Lua
    // state and the log callback still exist. Only then is the callback dropped and Lua ended.
    void TearDown() override
    {
        g_ui.terminate();
        g_dispatcher.poll();
        g_logger.setOnLog({});
        g_lua.terminate();
    }

    // Runs a chunk (events it queues run before it returns) and gives its one result as text, or
    // the error prefixed with "error: ".
    static std::string run(const std::string& code)
    {
        // The result is taken before the poll, so a deferred event cannot change the returned
        // text; its effects are seen by the next chunk.
        std::string result = runLuaChunk(code);
        g_dispatcher.poll();
        return result;
    }

    std::vector<std::string> warnings;
};

// One row of a test table: a label printed on failure, the Lua chunk to run, and the exact text it
// must return.
struct Case
{
    const char* what;
    const char* code;
    const char* expected;
};

TEST_F(UIBindings, AccessorsThatOnlyStoreOrReadWorkOnAFreshWidget)
{
    // The delay is kept modulo 65536: 70000 - 65536 = 4464, and -1 becomes 65535. Creating a
    // layout with a parent does not install it, so w:getLayout() stays nil. The rawget returning
    // nil shows that isUpdateDisabled is not in the UIAnchorLayout table itself but is reached
    // through its base class.
    const Case cases[] = {
        { "defaults", "return show(w:getAutoRepeatDelay(), w:getDisplay(), w:getOverflow(), w:getLastFocusReason(), w:isFirstOnStyle(), "
                      "w:hasChildren(), w:getStyle(), w:getFirstChild(), w:getReverseChildren(), w:isEffectivelyVisible())",
            "500 2 1 2 true false nil nil {} true" },
        { "delay modulo 65536", "w:setAutoRepeatDelay(70000); return show(w:getAutoRepeatDelay())", "4464" },
        { "negative delay wraps", "w:setAutoRepeatDelay(-1); return show(w:getAutoRepeatDelay())", "65535" },
        { "delay of exactly 65536", "w:setAutoRepeatDelay(65536); return show(w:getAutoRepeatDelay())", "0" },
        { "a fresh layout only records its parent",
            "local l = UIAnchorLayout.create(w); local n = UIAnchorLayout.create(nil)\n"
            "return show(l:getParentWidget() == w, l:isUIAnchorLayout(), l:isUIBoxLayout(), l:isUIGridLayout(), n:getParentWidget(), "
            "w:getLayout())",
            "true true false false nil nil" },
        { "a layout answers the base class's methods",
            "local l = UIAnchorLayout.create(nil); l:disableUpdates(); local off = l:isUpdateDisabled(); l:enableUpdates()\n"
            "return show(off, l:isUpdateDisabled(), rawget(UIAnchorLayout, 'isUpdateDisabled'))",
            "true false nil" },
    };
    for (const Case& c : cases) {
        // Each case gets a new widget, since the setters of one would otherwise spoil the defaults
        // of the next. It has to be a global, as a local would end with this chunk.
        run("w = UIWidget.create()");
        EXPECT_EQ(run(c.code), c.expected) << c.what;
    }
    // The list is not cleared between cases, so a warning from any of them fails here.
    EXPECT_THAT(warnings, ::testing::IsEmpty());
}

// These reach the tree, geometry and state members of the widget.
TEST_F(UIBindings, AccessorsOverTheWidgetsMembers)
{
    // Rectangles cover whole pixels: x = 0 with width 10 ends at 9, so a rectangle starting at 9
    // intersects and one starting at 10 does not. A margin of 2 extends that to 11, and a padding
    // of 2 leaves 2 to 7, which excludes a rectangle starting at 8. In the margin case the later
    // horizontal call overrides only right and left, giving 3 5 3 5. The icon offset getters
    // return the position from setIconRect (1, 2), not the values passed to setIconOffset (3, 4).
    const Case cases[] = {
        { "condition false then true restores the display",
            "w:setDisplay(3); w:setConditionIf(false); local hidden = w:getDisplay(); w:setConditionIf(true)\n"
            "return show(hidden, w:getDisplay())",
            "0 3" },
        { "two falses then a true leave the display at none",
            "w:setConditionIf(false); w:setConditionIf(false); w:setConditionIf(true); return show(w:getDisplay())", "0" },
        { "true on a shown widget changes nothing",
            "w:setDisplay(3); w:setConditionIf(true); return show(w:getDisplay())", "3" },
        { "hidden but displayed is effectively visible",
            "w:hide(); return show(w:isVisible(), w:isHidden(), w:isEffectivelyVisible())", "false true true" },
        { "hidden with display none is not",
            "w:hide(); w:setConditionIf(false); return show(w:isEffectivelyVisible())", "false" },
        { "intersects: shared corner, shared edge, beside, empty",
            "w:setRect({ x = 0, y = 0, width = 10, height = 10 })\n"
            "return show(w:intersects({ x = 9, y = 9, width = 5, height = 5 }), w:intersects({ x = -4, y = 3, width = 5, height = 1 }),\n"
            "            w:intersects({ x = 10, y = 0, width = 5, height = 5 }), w:intersects({ x = 0, y = -5, width = 5, height = 5 }),\n"
            "            w:intersects(nil))",
            "true true false false false" },
        { "intersects the margin and padding rects",
            "w:setRect({ x = 0, y = 0, width = 10, height = 10 }); w:setMargin(2); w:setPadding(2)\n"
            "local r = { x = 11, y = 0, width = 3, height = 3 }; local inner = { x = 8, y = 8, width = 3, height = 3 }\n"
            "return show(w:intersects(r), w:intersectsMargin(r), w:intersects(inner), w:intersectsPadding(inner))",
            "false true true false" },
        { "margin and padding setters name their sides",
            "w:setMargin(3); w:setMarginHorizontal(5); w:setPaddingVertical(4); w:setPaddingHorizontal(1)\n"
            "return show(w:getMarginTop(), w:getMarginRight(), w:getMarginBottom(), w:getMarginLeft(),\n"
            "            w:getPaddingTop(), w:getPaddingRight(), w:getPaddingBottom(), w:getPaddingLeft())",
            "3 5 3 5 4 1 4 1" },
        { "disable, enable and setDisabled",
            "w:disable(); local a = show(w:isDisabled(), w:isEnabled()); w:enable(); local b = show(w:isDisabled())\n"
            "w:setDisabled(true); local c = show(w:isDisabled()); w:setDisabled(false); return a .. ' ' .. b .. ' ' .. c .. ' ' .. show(w:isDisabled())",
            "true false false true false" },
        { "state accessors",
            "w:setChecked(true); w:setOn(true); return show(w:isChecked(), w:isOn(), w:isFirst(), w:isDragging())", "true true false false" },
        { "children in reverse and the first child",
            "for _, id in ipairs({ 'a', 'b', 'c' }) do local c = UIWidget.create(); c:setId(id); w:addChild(c) end\n"
            "local ids = {}; for _, c in ipairs(w:getReverseChildren()) do ids[#ids + 1] = c:getId() end\n"
            "return table.concat(ids, ' ') .. ' ' .. w:getFirstChild():getId()",
            "c b a a" },
        { "rotate is setRotation", "w:rotate(30); return show(w:getRotation())", "30" },
        { "icon offset getters read the icon rectangle",
            "w:setIconRect({ x = 1, y = 2, width = 5, height = 5 }); w:setIconOffset({ x = 3, y = 4 })\n"
            "return show(w:getIconOffset(), w:getIconOffsetX(), w:getIconOffsetY())",
            "{x=1,y=2} 1 2" },
    };
    for (const Case& c : cases) {
        run("w = UIWidget.create()");
        EXPECT_EQ(run(c.code), c.expected) << c.what;
        // A parent and its children (and its layout) hold each other until destroyed.
        run("w:destroy()");
    }
}

TEST_F(UIBindings, ANilOrForeignReceiverIsSkippedWithTheWarning)
{
    // The skipped call does not raise an error. It returns the empty value of its result type:
    // false for a boolean, an empty table for a list, and no value at all where the function has
    // no result. An object of the wrong class is treated just like nil.
    const Case cases[] = {
        { "member", "return show(UIWidget.getId(nil))", "" },
        { "accessor with a result", "return show(UIWidget.isEffectivelyVisible(nil))", "false" },
        { "accessor with a list", "return show(UIWidget.getReverseChildren(nil))", "{}" },
        { "accessor without a result", "return show(UIWidget.setConditionIf(nil, true))", "" },
        { "an object of another class", "return show(UIWidget.isDisabled(UIAnchorLayout.create(nil)))", "false" },
    };
    for (const Case& c : cases) {
        // Cleared for each case because the check below demands exactly one warning per call.
        warnings.clear();
        EXPECT_EQ(run(c.code), c.expected) << c.what;
        EXPECT_THAT(warnings, ::testing::ElementsAre(HasSubstr("member function call skipped because the passed object is nil"))) << c.what;
    }
}

TEST_F(UIBindings, TheManagersGrabAndDisplayAccessors)
{
    EXPECT_EQ(run("return show(g_ui.getRootWidget() == g_ui.getRootWidget(), g_ui.isMouseGrabbed(), g_ui.isKeyboardGrabbed(),\n"
                  "            g_ui.getDraggingWidget(), g_ui.getPressedWidget())"),
        "true false false nil nil");
    // The widget joins the root's tree before it grabs the keyboard, and the same chunk releases
    // the grab, so the checks that follow start without one.
    EXPECT_EQ(run("local w = UIWidget.create(); g_ui.getRootWidget():addChild(w); w:grabKeyboard()\n"
                  "local grabbed = g_ui.isKeyboardGrabbed(); w:ungrabKeyboard(); return show(grabbed, g_ui.isKeyboardGrabbed())"),
        "true false");
    // Switched off again in the same chunk, which also checks that the getter follows the setter
    // both ways.
    EXPECT_EQ(run("g_ui.setDebugBoxesDrawing(true); local on = g_ui.isDrawingDebugBoxes(); g_ui.setDebugBoxesDrawing(false)\n"
                  "return show(on, g_ui.isDrawingDebugBoxes())"),
        "true false");
    // A missing file gives nil and no Lua error, which run would have returned as text starting
    // with "error: ".
    EXPECT_EQ(run("local w = g_ui.displayUI('/no/such/file'); return show(w)"), "nil");
    // The root widget is the parent of what displayUI shows; loadUIFromString takes the parent given.
    EXPECT_EQ(run("local w = g_ui.loadUIFromString('UIWidget\\n  id: shown\\n', g_ui.getRootWidget())\n"
                  "return show(w:getParent() == g_ui.getRootWidget(), g_ui.getRootWidget():getChildById('shown') == w)"),
        "true true");
}

} // namespace
