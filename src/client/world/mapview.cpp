#include "client/world/mapview.h"

#include "client/creature.h"

MapView::MapView()
{
    // Until the drawing view sizes them, every direction shows the standing viewport.
    const auto& viewport = g_gameConfig.getMapViewPort();
    const AwarenessRange standing{ static_cast<uint8_t>(viewport.width()), static_cast<uint8_t>(viewport.height()),
        static_cast<uint8_t>(viewport.width() + 1), static_cast<uint8_t>(viewport.height() + 1) };
    m_viewPortDirection.fill(standing);
    m_viewPort = standing;
}
