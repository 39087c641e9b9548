/*
 * Adds the box and grid layouts to Lua as two branches under UILayout: a shared box class with
 * vertical and horizontal forms, and a grid class beside it. A script calls create with a parent
 * widget, adjusts the layout through the setters, and hands it to the widget's setLayout. Each
 * class is declared before its own entries and after its base.
 */
#include "bindings/luaapi.h"

#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ui/uihorizontallayout.h"
#include "framework/ui/uiverticallayout.h"
#include "framework/ui/uiwidget.h"

// The box and grid layouts; UILayout is declared before this runs.
void luaapi::registerUILayouts()
{
    // No create is bound for this class. It holds the settings that the vertical and horizontal
    // layouts have in common, so a new setting for both belongs here and not in each of them.
    g_lua.declareClass<UIBoxLayout, UILayout>();
    g_lua.exposeClassMethod<UIBoxLayout>("setSpacing", &UIBoxLayout::setSpacing);
    g_lua.exposeClassMethod<UIBoxLayout>("setFitChildren", &UIBoxLayout::setFitChildren);

    g_lua.declareClass<UIVerticalLayout, UIBoxLayout>();
    g_lua.exposeClassFunction<UIVerticalLayout>("create", [](const UIWidgetPtr& parent) { return std::make_shared<UIVerticalLayout>(parent); });
    g_lua.exposeClassMethod<UIVerticalLayout>("setAlignBottom", &UIVerticalLayout::setAlignBottom);
    g_lua.exposeClassMethod<UIVerticalLayout>("isAlignBottom", &UIVerticalLayout::isAlignBottom);

    g_lua.declareClass<UIHorizontalLayout, UIBoxLayout>();
    g_lua.exposeClassFunction<UIHorizontalLayout>("create", [](const UIWidgetPtr& parent) { return std::make_shared<UIHorizontalLayout>(parent); });
    g_lua.exposeClassMethod<UIHorizontalLayout>("setAlignRight", &UIHorizontalLayout::setAlignRight);

    // Derives from UILayout directly and not from UIBoxLayout, so setSpacing and setFitChildren
    // are not inherited here; spacing goes through setCellSpacing.
    g_lua.declareClass<UIGridLayout, UILayout>();
    g_lua.exposeClassFunction<UIGridLayout>("create", [](const UIWidgetPtr& parent) { return std::make_shared<UIGridLayout>(parent); });
    g_lua.exposeClassMethod<UIGridLayout>("setCellSize", &UIGridLayout::setCellSize);
    g_lua.exposeClassMethod<UIGridLayout>("setCellWidth", &UIGridLayout::setCellWidth);
    g_lua.exposeClassMethod<UIGridLayout>("setCellHeight", &UIGridLayout::setCellHeight);
    g_lua.exposeClassMethod<UIGridLayout>("setCellSpacing", &UIGridLayout::setCellSpacing);
    g_lua.exposeClassMethod<UIGridLayout>("setFlow", &UIGridLayout::setFlow);
    g_lua.exposeClassMethod<UIGridLayout>("setNumColumns", &UIGridLayout::setNumColumns);
    g_lua.exposeClassMethod<UIGridLayout>("setNumLines", &UIGridLayout::setNumLines);
    g_lua.exposeClassMethod<UIGridLayout>("getNumColumns", &UIGridLayout::getNumColumns);
    g_lua.exposeClassMethod<UIGridLayout>("getNumLines", &UIGridLayout::getNumLines);
    g_lua.exposeClassMethod<UIGridLayout>("getCellSize", &UIGridLayout::getCellSize);
    g_lua.exposeClassMethod<UIGridLayout>("getCellSpacing", &UIGridLayout::getCellSpacing);
    // The pointer is written through UILayout, so it is a base member pointer entered in the table
    // of the derived class. The same test is also bound on UILayout itself.
    g_lua.exposeClassMethod<UIGridLayout>("isUIGridLayout", &UILayout::isUIGridLayout);
}
