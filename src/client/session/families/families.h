/*
 * Declares one function per message family, each returning that family's rows of opcodes and
 * handlers, so code that gathers them needs none of the families' readers, records or Lua
 * conversions.
 */
#pragma once

#include "client/session/families/messagerow.h"

// The rows of every message family; the dispatcher merges them into its table.
MessageRows forgeMessageRows();
MessageRows wheelMessageRows();
MessageRows socialMessageRows();
MessageRows cyclopediaMessageRows();
MessageRows storeMessageRows();
MessageRows marketMessageRows();
MessageRows preyMessageRows();
MessageRows rewardMessageRows();
MessageRows imbuingMessageRows();
MessageRows lootMessageRows();
MessageRows bestiaryMessageRows();
MessageRows taskMessageRows();
MessageRows analyzerMessageRows();
MessageRows creatureMessageRows();
MessageRows effectMessageRows();
MessageRows containerMessageRows();
MessageRows talkMessageRows();
MessageRows playerMessageRows();
MessageRows sessionMessageRows();
MessageRows mapMessageRows();
