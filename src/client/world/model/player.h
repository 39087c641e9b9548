#pragma once

#include "client/world/model/creature.h"

// Another player character.
class Player : public Creature
{
public:
    // User-provided: a creature made by value would be zero-filled whole before its constructor.
    Player() { }
    bool isPlayer() override { return true; }

    // The vocation of the server's player data, apart from the creature's own (setVocation of
    // Creature); only the local player receives it.
    uint8_t getVocation() const { return m_playerVocation; }

protected:
    uint8_t m_playerVocation{ 0 };
};
