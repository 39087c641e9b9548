#include "bindings/luaapi.h"

#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

void luaapi::registerUIColoredText()
{
    // A missing quiet flag reads as false: the change event fires.
    g_lua.exposeClassMethod<UIWidget>("setColoredText", &UIWidget::setColoredText);
}
