#pragma once

#include <deque>

#include "client/world/player.h"

// The player this client controls. For now only what the world model needs of it: its position
// while pre-walking and its walk hook; the session fills in the rest.
class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() override { return true; }
    // The destination of the last queued pre-walk step while pre-walking, else the thing's position.
    Position getPosition() override;
    void onWalking() override { }

    bool isPreWalking() const { return !m_preWalks.empty(); }
    size_t getPreWalkCount() const { return m_preWalks.size(); }

protected:
    std::deque<Position> m_preWalks;
};
