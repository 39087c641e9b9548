#pragma once

#include "client/world/model/creature.h"

// Another player character.
class Player : public Creature
{
public:
    bool isPlayer() override { return true; }

    // The vocation of the server's player data, apart from the creature's own (setVocation of
    // Creature); only the local player receives it.
    uint8_t getVocation() const { return m_playerVocation; }

protected:
    uint8_t m_playerVocation{ 0 };
};
