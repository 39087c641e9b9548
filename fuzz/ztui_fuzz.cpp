// ztui documents: styles imported and the main widget created under the root, with every
// style property read; the tree is then laid out, its events run and it is destroyed.
#include <cstdint>
#include <string>

#include <lua.hpp>

#include "framework/services/eventdispatcher.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    g_dispatcher.init(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A Lua state per input: the native functions it holds live in memory the leak check
    // cannot see into, so only a closed state shows whether they were released.
    g_lua.init();
    g_lua.declareClass<UIWidget, LuaObject>();
    g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    // Style values may hold Lua ("@", "&" and "!" tags), which is the scripts' own power: the
    // fuzzer keeps to the loader and leaves the process and the disk alone.
    luaL_dostring(g_lua.getLuaState(), "os = nil io = nil");
    g_ui.init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const UIWidgetPtr widget = g_ui.loadUIFromString(text, g_ui.getRootWidget()))
        widget->updateLayout();
    g_dispatcher.poll();
    g_ui.terminate();
    g_dispatcher.poll();
    g_ui.clearStyles();
    g_lua.terminate();
    return 0;
}
