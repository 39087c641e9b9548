#pragma once

#include <array>

#include "client/declarations.h"
#include "framework/net/protocol.h"

// The game world's protocol: logs the character in, reads every server message into the world
// model and the session, and sends the player's actions. Logic thread only.
class ProtocolGame : public Protocol
{
public:
    // ---- connection, login, the message dispatcher, pings, extended opcodes ----

    // ---- map description, creature updates, effects, missiles and world light ----

    // ---- the local player's data and movement messages ----

    // ---- containers, inventory, item information and trade; item actions ----

    // ---- talk, channels and text messages; combat, social and service actions ----

private:
    // The handler of each server opcode (null: unhandled). Every area of messages adds its own
    // handlers in its own file; the dispatcher builds the table once.
    using MessageHandler = void (ProtocolGame::*)(const InputMessagePtr&);
    using MessageHandlers = std::array<MessageHandler, 256>;
    static void addSessionHandlers(MessageHandlers& handlers);
    static void addWorldHandlers(MessageHandlers& handlers);
    static void addPlayerHandlers(MessageHandlers& handlers);
    static void addContainerHandlers(MessageHandlers& handlers);
    static void addTalkHandlers(MessageHandlers& handlers);

    // ---- connection and login state ----

    // ---- map and creature reading state ----

    // ---- player state ----

    // ---- container state ----

    // ---- talk and social state ----
};
