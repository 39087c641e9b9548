#include "client/session/game.h"

void Game::attack(CreaturePtr creature)
{
    m_attackingCreature = creature;
}

void Game::follow(CreaturePtr creature)
{
    m_followingCreature = creature;
}
