#pragma once

#include "client/world/model/creature.h"

// A non-player character.
class Npc : public Creature
{
public:
    // User-provided: a creature made by value would be zero-filled whole before its constructor.
    Npc() { }
    bool isNpc() override { return true; }
};
