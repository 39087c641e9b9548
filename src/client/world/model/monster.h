#pragma once

#include "client/world/model/creature.h"

class Monster : public Creature
{
public:
    // User-provided: a creature made by value would be zero-filled whole before its constructor.
    Monster() { }
    bool isMonster() override { return true; }
};
