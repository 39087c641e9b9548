#pragma once

#include <cstdint>
#include <span>

#include "client/protocolsettings.h"
#include "framework/net/declarations.h"

class ProtocolGame;

// One server message as the dispatcher knows it: its opcode, when it is this message (several
// messages share an opcode across versions and features), what reads and applies it, and the
// Lua event it fires.
struct MessageRow
{
    using Condition = bool (*)(const ProtocolContext&);
    using Run = void (*)(ProtocolGame&, const InputMessagePtr&, const ProtocolContext&, const MessageRow&);

    uint8_t opcode{ 0 };
    Run run{ nullptr };
    // The field of g_game the message's record goes to; null for messages that fire nothing or
    // fire from their apply step.
    const char* event{ nullptr };
    // Null: the row serves its opcode under every version and feature.
    Condition when{ nullptr };
};

using MessageRows = std::span<const MessageRow>;

// Conditions of rows.
namespace rows {
template<uint16_t Version>
bool fromClientVersion(const ProtocolContext& context) { return context.clientVersion >= Version; }
template<uint16_t Version>
bool belowClientVersion(const ProtocolContext& context) { return context.clientVersion < Version; }
template<GameFeature Feature>
bool withFeature(const ProtocolContext& context) { return context.has(Feature); }
template<GameFeature Feature>
bool withoutFeature(const ProtocolContext& context) { return !context.has(Feature); }
}
