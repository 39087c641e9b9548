#pragma once

#include "client/world/model/creature.h"

// A non-player character.
class Npc : public Creature
{
public:
    bool isNpc() override { return true; }
};
