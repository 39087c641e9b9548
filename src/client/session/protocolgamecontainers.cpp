#include "client/session/protocolgame.h"

// Server messages: containers, inventory, item information and trade.
void ProtocolGame::addContainerHandlers(MessageHandlers& handlers)
{
    (void)handlers;
}
