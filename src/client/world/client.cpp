/*
 * Guards the map widget pointer with a mutex; the getter returns a copy made under it.
 */
#include "client/world/client.h"

#include "client/world/uimap.h"

Client g_client;

UIMapPtr Client::getMapWidget() const
{
    std::lock_guard lock(m_mapWidgetMutex);
    return m_mapWidget;
}

void Client::setMapWidget(const UIMapPtr& widget)
{
    std::lock_guard lock(m_mapWidgetMutex);
    m_mapWidget = widget;
}
