#pragma once

#include "client/world/creature.h"

// Another player character.
class Player : public Creature
{
public:
    bool isPlayer() override { return true; }
};
