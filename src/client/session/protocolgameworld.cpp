#include "client/session/protocolgame.h"

// Server messages: map description, creature updates, effects, missiles and world light.
void ProtocolGame::addWorldHandlers(MessageHandlers& handlers)
{
    (void)handlers;
}
