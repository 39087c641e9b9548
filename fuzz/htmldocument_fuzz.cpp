// HTML documents built into widgets through g_html without a window: the input is a module's
// page, optionally followed (after the part separator) by a fragment built into the page's
// first widget. The layout runs from the relayout queue, again after the parent is resized, and
// the document is destroyed.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include <lua.hpp>

#include "framework/services/eventdispatcher.h"
#include "framework/html/htmlmanager.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "fuzzsupport.h"

namespace {

// What the style files give HTML widgets: sizes that start as "auto", and no head.
constexpr std::string_view DEFAULT_STYLES = "* { width: auto; height: auto } head { display: none }";

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    g_dispatcher.init(1);
    fuzzsupport::VirtualFolder::instance().write("defaults.css", DEFAULT_STYLES);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = fuzzsupport::splitParts(data, size, 2);
    fuzzsupport::VirtualFolder::instance().write("modules/fuzz/page.html", parts[0]);

    // A Lua state per input, as in the ztui target: only a closed state shows whether what was
    // handed to Lua was released.
    g_lua.init();
    g_lua.declareClass<UIWidget, LuaObject>();
    g_lua.exposeClassFunction<UIWidget>("create", [] {
        auto widget = std::make_shared<UIWidget>();
        widget->setLayout(std::make_shared<UIAnchorLayout>(widget));
        return widget;
    });
    // Styles may carry Lua ("@" and "&" properties): the fuzzer keeps to the builder and leaves
    // the process and the disk alone.
    luaL_dostring(g_lua.getLuaState(), "os = nil io = nil UIHTML = { create = function() return UIWidget.create() end }");
    g_ui.init();
    g_html.init();
    g_html.addGlobalStyle("/defaults.css");

    const auto parent = std::make_shared<UIWidget>();
    parent->setLayout(std::make_shared<UIAnchorLayout>(parent));
    parent->setRect(Rect(0, 0, 800, 600));
    g_ui.getRootWidget()->addChild(parent);
    try {
        if (const uint32_t id = g_html.load("fuzz", "page.html", parent)) {
            g_dispatcher.poll();
            if (parts.size() > 1) {
                if (const UIWidgetPtr root = g_html.getRootWidget(id))
                    g_html.createWidgetFromHTML(std::string(parts[1]), root, id);
                g_dispatcher.poll();
            }
            parent->setRect(Rect(0, 0, 123, 45));
            g_dispatcher.poll();
            g_html.destroy(id);
        }
    } catch (const std::exception&) {
        // A document that cannot be built is refused whole; nothing of it stays.
    }
    g_dispatcher.poll();
    parent->destroy();
    g_html.terminate();
    g_ui.terminate();
    g_dispatcher.poll();
    g_ui.clearStyles();
    g_lua.terminate();
    return 0;
}
