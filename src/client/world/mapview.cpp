/*
 * Keeps the camera, the current viewport and the marks that the next frame reads. A followed
 * creature supplies the camera position while one is set, and the stored fixed position does
 * otherwise. A range given to setViewPort only enters the table; getViewPort returns it once
 * onCameraMove has picked that direction.
 */
#include "client/world/mapview.h"

#include "client/data/gameconfig.h"
#include "client/world/creature.h"

MapView::MapView()
{
    // Until the drawing view sizes them, every direction shows the standing viewport.
    const auto& viewport = g_gameConfig.getMapViewPort();
    // The last two values are one larger: a viewport of 8 by 6 gives 8, 6, 9, 7.
    const AwarenessRange standing{ static_cast<uint8_t>(viewport.width()), static_cast<uint8_t>(viewport.height()),
        static_cast<uint8_t>(viewport.width() + 1), static_cast<uint8_t>(viewport.height() + 1) };
    m_viewPortDirection.fill(standing);
    m_viewPort = standing;
}

void MapView::onTileUpdate(const Position&, const ThingPtr&, bool)
{
    requestVisibleTilesCacheUpdate();
}

void MapView::onCameraMove()
{
    m_cameraMoved = true;
    if (!m_followingCreature)
        return;
    const Lmc::Direction direction = m_followingCreature->isWalking() ? m_followingCreature->getLastStepDirection() : Lmc::InvalidDirection;
    if (direction < m_viewPortDirection.size())
        m_viewPort = m_viewPortDirection[direction];
}

void MapView::followCreature(const CreaturePtr& creature)
{
    // The camera stays where the creature stood.
    if (!creature && m_followingCreature)
        m_customCameraPosition = m_followingCreature->getPosition();
    // The old creature's position must be read before this line lets go of it.
    m_followingCreature = creature;
    requestVisibleTilesCacheUpdate();
}

void MapView::setCameraPosition(const Position& pos)
{
    // While a creature is followed, getCameraPosition ignores the fixed position, so following has
    // to end here.
    m_followingCreature = nullptr;
    m_customCameraPosition = pos;
    requestVisibleTilesCacheUpdate();
}

Position MapView::getCameraPosition()
{
    if (m_followingCreature)
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

void MapView::setViewPort(uint8_t direction, const AwarenessRange& range)
{
    if (direction < m_viewPortDirection.size())
        m_viewPortDirection[direction] = range;
}

void MapView::onShiftChange(bool shiftPressed)
{
    if (shiftPressed == m_shiftPressed)
        return;
    m_shiftPressed = shiftPressed;
    clearHighlight();
}
