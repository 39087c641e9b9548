#pragma once

#include "client/world/model/creature.h"

class Monster : public Creature
{
public:
    bool isMonster() override { return true; }
};
