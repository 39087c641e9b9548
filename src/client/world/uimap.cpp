/*
 * Registers one map view with g_map for the widget's whole life.
 */
#include "client/world/uimap.h"

#include "client/world/map.h"
#include "client/world/mapview.h"

UIMap::UIMap() :
    m_mapView(std::make_shared<MapView>())
{
    setDraggable(true);
    g_map.addMapView(m_mapView);
}

UIMap::~UIMap() { g_map.removeMapView(m_mapView); }
