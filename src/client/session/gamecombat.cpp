#include "client/session/game.h"

void Game::attack(const CreaturePtr& creature)
{
    m_attackingCreature = creature;
}

void Game::follow(const CreaturePtr& creature)
{
    m_followingCreature = creature;
}
