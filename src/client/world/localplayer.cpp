/*
 * A non-empty pre-walk queue switches both methods: its back replaces m_position, and the Creature
 * handler is skipped.
 */
#include "client/world/localplayer.h"

Position LocalPlayer::getPosition()
{
    return m_preWalks.empty() ? m_position : m_preWalks.back();
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    if (isPreWalking())
        return;
    Creature::onPositionChange(newPos, oldPos);
}
