#include "client/session/protocolgame.h"

// Server messages: talk, channels and text messages.
void ProtocolGame::addTalkHandlers(MessageHandlers& handlers)
{
    (void)handlers;
}
