#include "client/session/protocolgame.h"

// Server messages: login replies, pings, death, extended opcodes, server errors.
void ProtocolGame::addSessionHandlers(MessageHandlers& handlers)
{
    (void)handlers;
}
