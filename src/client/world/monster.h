/*
 * A creature that answers isMonster() with true; the rest comes from Creature.
 */
#pragma once

#include "client/world/creature.h"

class Monster : public Creature
{
public:
    bool isMonster() override { return true; }
};
