/*
 * Publishes the user interface to Lua in three passes: the g_ui singleton, the g_html singleton,
 * and the widget and layout classes. The singleton entries bind members to the global C++ manager
 * objects, with small lambdas where a script call needs a fixed argument or a computed answer. The
 * class pass is a sequence in which a base is declared before the classes derived from it, and it
 * calls helpers that add to classes declared just before them. Moving a helper call above the
 * declaration it relies on would break that order.
 */
#include "bindings/luaapi.h"

#include <memory>
#include <string>

#include "framework/html/htmlmanager.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uilayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

void luaapi::registerUIManager()
{
    // The singleton is addressed by this string in each entry below, so the same spelling has to
    // be kept throughout. The trailing &g_ui is the C++ object on which the bound member runs,
    // which is why scripts need not pass a receiver.
    g_lua.declareSingleton("g_ui");
    g_lua.exposeSingletonMethod("g_ui", "clearStyles", &UIManager::clearStyles, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "importStyle", &UIManager::importStyle, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getStyle", &UIManager::getStyle, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getStyleName", &UIManager::getStyleName, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getStyleClass", &UIManager::getStyleClass, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "loadUI", &UIManager::loadUI, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "loadUIFromString", &UIManager::loadUIFromString, &g_ui);
    // A shorthand for loadUI with the root widget as second argument. The root is looked up when
    // the script calls, not while registering, so this binding does not depend on a root widget
    // existing yet.
    g_lua.exposeSingletonMethod("g_ui", "displayUI", [](const std::string& file) { return g_ui.loadUI(file, g_ui.getRootWidget()); });
    g_lua.exposeSingletonMethod("g_ui", "createWidget", &UIManager::createWidget, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "createWidgetFromZTML", &UIManager::createWidgetFromZTML, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getRootWidget", &UIManager::getRootWidget, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getDraggingWidget", &UIManager::getDraggingWidget, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "getPressedWidget", &UIManager::getPressedWidget, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "setDebugBoxesDrawing", [](bool enabled) { g_ui.setDebugBoxesDrawing(enabled); });
    g_lua.exposeSingletonMethod("g_ui", "isDrawingDebugBoxes", &UIManager::isDrawingDebugBoxes, &g_ui);
    g_lua.exposeSingletonMethod("g_ui", "isMouseGrabbed", &UIManager::isMouseGrabbed, &g_ui);
    // No grab flag is read: the answer comes from comparing the current keyboard receiver with the
    // root widget. The root as receiver counts as "not grabbed", and a different receiver makes
    // this true.
    g_lua.exposeSingletonMethod("g_ui", "isKeyboardGrabbed", [] { return g_ui.getKeyboardReceiver() != g_ui.getRootWidget(); });
}

void luaapi::registerHtmlManager()
{
    g_lua.declareSingleton("g_html");
    g_lua.exposeSingletonMethod("g_html", "load", &HtmlManager::load, &g_html);
    g_lua.exposeSingletonMethod("g_html", "destroy", &HtmlManager::destroy, &g_html);
    g_lua.exposeSingletonMethod("g_html", "addGlobalStyle", &HtmlManager::addGlobalStyle, &g_html);
    g_lua.exposeSingletonMethod("g_html", "getRootWidget", &HtmlManager::getRootWidget, &g_html);
    g_lua.exposeSingletonMethod("g_html", "createWidgetFromHTML", &HtmlManager::createWidgetFromHTML, &g_html);
}

void luaapi::registerUIClasses()
{
    // Has to stay ahead of the three calls below, which add entries to UIWidget without declaring
    // it, and ahead of registerUITextEdit, which names it as a base.
    g_lua.declareClass<UIWidget, LuaObject>();
    // Takes no arguments, so the new widget is not given a parent here. The script receives a
    // shared pointer and has to place the widget in a tree itself, for example with addChild or
    // setParent.
    g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    registerUIWidgetTree();
    registerUIWidgetProperties();
    registerUIColoredText();

    g_lua.declareClass<UILayout, LuaObject>();
    g_lua.exposeClassMethod<UILayout>("update", &UILayout::update);
    g_lua.exposeClassMethod<UILayout>("updateLater", &UILayout::updateLater);
    g_lua.exposeClassMethod<UILayout>("applyStyle", &UILayout::applyStyle);
    g_lua.exposeClassMethod<UILayout>("addWidget", &UILayout::addWidget);
    g_lua.exposeClassMethod<UILayout>("removeWidget", &UILayout::removeWidget);
    g_lua.exposeClassMethod<UILayout>("disableUpdates", &UILayout::disableUpdates);
    g_lua.exposeClassMethod<UILayout>("enableUpdates", &UILayout::enableUpdates);
    g_lua.exposeClassMethod<UILayout>("setParent", &UILayout::setParent);
    g_lua.exposeClassMethod<UILayout>("getParentWidget", &UILayout::getParentWidget);
    g_lua.exposeClassMethod<UILayout>("isUpdateDisabled", &UILayout::isUpdateDisabled);
    g_lua.exposeClassMethod<UILayout>("isUpdating", &UILayout::isUpdating);
    // These kind tests are bound on the base class, so a script holding some UILayout can ask what
    // it is before using calls that exist only on one derived layout.
    g_lua.exposeClassMethod<UILayout>("isUIAnchorLayout", &UILayout::isUIAnchorLayout);
    g_lua.exposeClassMethod<UILayout>("isUIBoxLayout", &UILayout::isUIBoxLayout);
    g_lua.exposeClassMethod<UILayout>("isUIHorizontalLayout", &UILayout::isUIHorizontalLayout);
    g_lua.exposeClassMethod<UILayout>("isUIVerticalLayout", &UILayout::isUIVerticalLayout);
    g_lua.exposeClassMethod<UILayout>("isUIGridLayout", &UILayout::isUIGridLayout);

    registerUILayouts();

    // A new layout only records its parent; UIWidget.setLayout installs it.
    g_lua.declareClass<UIAnchorLayout, UILayout>();
    // Unlike UIWidget's create, this one needs the parent widget as an argument, because the
    // layout's constructor takes it.
    g_lua.exposeClassFunction<UIAnchorLayout>("create", [](const UIWidgetPtr& parent) { return std::make_shared<UIAnchorLayout>(parent); });
    g_lua.exposeClassMethod<UIAnchorLayout>("removeAnchors", &UIAnchorLayout::removeAnchors);
    g_lua.exposeClassMethod<UIAnchorLayout>("centerIn", &UIAnchorLayout::centerIn);
    g_lua.exposeClassMethod<UIAnchorLayout>("fill", &UIAnchorLayout::fill);

    registerUITextEdit();
    registerUIQrCode();
}
