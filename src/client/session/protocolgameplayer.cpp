#include "client/session/protocolgame.h"

// Server messages: the local player's data.
void ProtocolGame::addPlayerHandlers(MessageHandlers& handlers)
{
    (void)handlers;
}
