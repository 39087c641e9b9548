/*
 * Registers what scripts need for showing maps in the interface: the shared g_satelliteMap, the
 * UIMinimap widget class and the UIMapAnchorLayout class. The satellite map is one global object,
 * while minimap widgets are created one by one and each carries its own state. The three functions
 * do not call one another.
 */
#include <memory>

#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/world/minimap/satellitemap.h"
#include "client/world/widgets/uimapanchorlayout.h"
#include "client/world/widgets/uiminimap.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"

// Loading and clearing act on the one shared object, so a clear made for one view takes effect for
// every other user of g_satelliteMap as well. The calls run on the script's thread; nothing is
// posted here.
void luaapi::registerSatelliteMap()
{
    g_lua.declareSingleton("g_satelliteMap");
    g_lua.exposeSingletonMethod("g_satelliteMap", "loadDirectory", &SatelliteMap::loadDirectory, &g_satelliteMap);
    g_lua.exposeSingletonMethod("g_satelliteMap", "loadFloors", &SatelliteMap::loadFloors, &g_satelliteMap);
    g_lua.exposeSingletonMethod("g_satelliteMap", "clear", &SatelliteMap::clear, &g_satelliteMap);
    g_lua.exposeSingletonMethod("g_satelliteMap", "hasChunksForFloor", &SatelliteMap::hasChunksForFloor, &g_satelliteMap);
    g_lua.exposeSingletonMethod("g_satelliteMap", "hasChunksForView", &SatelliteMap::hasChunksForView, &g_satelliteMap);
    g_lua.exposeSingletonMethod("g_satelliteMap", "hasMinimapChunksForFloor", &SatelliteMap::hasMinimapChunksForFloor,
        &g_satelliteMap);
}

void luaapi::registerMinimapWidget()
{
    // UIWidget is the Lua base, so scripts can use the general widget functions on a minimap next
    // to those listed here.
    g_lua.declareClass<UIMinimap, UIWidget>();
    // A new widget is made on every call and is returned without a parent; placing it in the
    // widget tree is a separate step.
    g_lua.exposeClassFunction<UIMinimap>("create", [] { return std::make_shared<UIMinimap>(); });
    g_lua.exposeClassMethod<UIMinimap>("zoomIn", &UIMinimap::zoomIn);
    g_lua.exposeClassMethod<UIMinimap>("zoomOut", &UIMinimap::zoomOut);
    g_lua.exposeClassMethod<UIMinimap>("setZoom", &UIMinimap::setZoom);
    g_lua.exposeClassMethod<UIMinimap>("setMixZoom", &UIMinimap::setMixZoom);
    g_lua.exposeClassMethod<UIMinimap>("setMaxZoom", &UIMinimap::setMaxZoom);
    g_lua.exposeClassMethod<UIMinimap>("setCameraPosition", &UIMinimap::setCameraPosition);
    g_lua.exposeClassMethod<UIMinimap>("floorUp", &UIMinimap::floorUp);
    g_lua.exposeClassMethod<UIMinimap>("floorDown", &UIMinimap::floorDown);
    g_lua.exposeClassMethod<UIMinimap>("getTilePoint", &UIMinimap::getTilePoint);
    g_lua.exposeClassMethod<UIMinimap>("getTilePosition", &UIMinimap::getTilePosition);
    g_lua.exposeClassMethod<UIMinimap>("getTileRect", &UIMinimap::getTileRect);
    g_lua.exposeClassMethod<UIMinimap>("getCameraPosition", &UIMinimap::getCameraPosition);
    g_lua.exposeClassMethod<UIMinimap>("getMinZoom", &UIMinimap::getMinZoom);
    g_lua.exposeClassMethod<UIMinimap>("getMaxZoom", &UIMinimap::getMaxZoom);
    g_lua.exposeClassMethod<UIMinimap>("getZoom", &UIMinimap::getZoom);
    g_lua.exposeClassMethod<UIMinimap>("getScale", &UIMinimap::getScale);
    g_lua.exposeClassMethod<UIMinimap>("anchorPosition", &UIMinimap::anchorPosition);
    g_lua.exposeClassMethod<UIMinimap>("fillPosition", &UIMinimap::fillPosition);
    g_lua.exposeClassMethod<UIMinimap>("centerInPosition", &UIMinimap::centerInPosition);
    // Satellite mode and the static minimap have separate setters and getters, and the bindings do
    // not make one exclude the other. A script that wants just one of them should set both.
    g_lua.exposeClassMethod<UIMinimap>("setSatelliteMode", &UIMinimap::setSatelliteMode);
    g_lua.exposeClassMethod<UIMinimap>("setUseStaticMinimap", &UIMinimap::setUseStaticMinimap);
    g_lua.exposeClassMethod<UIMinimap>("isUseStaticMinimap", &UIMinimap::isUseStaticMinimap);
    g_lua.exposeClassMethod<UIMinimap>("isSatelliteMode", &UIMinimap::isSatelliteMode);
    g_lua.exposeClassMethod<UIMinimap>("setFloorSeparatorOpacity", &UIMinimap::setFloorSeparatorOpacity);
    g_lua.exposeClassMethod<UIMinimap>("getFloorSeparatorOpacity", &UIMinimap::getFloorSeparatorOpacity);
}

// Adds no functions of its own, so a script sees on this layout only what UIAnchorLayout provides.
void luaapi::registerMapAnchorLayout() { g_lua.declareClass<UIMapAnchorLayout, UIAnchorLayout>(); }
