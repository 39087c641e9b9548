#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/core/repeatlimiter.h"

// The faults that a server's messages can repeat by the thousand, per entry of one message and
// across messages: the session's limiter logs the first of each kind and counts the rest (the
// texts of the first lines are the code's own, where the fault is found). The dispatcher's own
// kinds come last, told apart by the opcode.
enum class InputFault : uint8_t
{
    UnknownItemId,
    InvalidThingType,
    InvalidOutfitLookType,
    InvalidOutfitLookTypeEx,
    InvalidGameFeature,
    InvalidEffectId,
    InvalidMissileId,
    UnknownCreatureSaidKnown,
    InvalidCreatureType,
    InvalidCreature,
    TooManyThingsOnTile,
    ThingRefusedByFullTile,
    CreatureWithoutThingType,
    EffectWithoutSprites,
    ThingOutsideMap,
    UnregisteredAttachedEffect,
    AttachedEffectWithoutThing,
    InvalidAttachedEffectThing,
    UnregisteredPaperdoll,
    PaperdollWithoutThing,
    UnhandledOpcode,
    // With its "packet.log" entry.
    FailedParse,
    // Whatever a handler, and the code it calls, logs for one message.
    HandlerLog,
    // Whatever the scripts' "onOpcode" logs for one message.
    OpcodeHookLog,
    Count,
};

namespace inputfaults {
// The dispatcher's kinds: one detail per opcode, listed in their count lines as this.
inline constexpr uint16_t OPCODES = 256;
inline constexpr std::string_view OPCODE_COUNT = "0x{:02X} {} times";
}

// In the order of InputFault.
inline constexpr std::array<RepeatKind, static_cast<size_t>(InputFault::Count)> INPUT_FAULT_KINDS = { {
    { Fw::LogWarning, "{} more unknown item ids" },
    { Fw::LogError, "{} more invalid thing type client ids" },
    { Fw::LogError, "{} more invalid outfit looktypes" },
    { Fw::LogError, "{} more invalid outfit looktypeex ids" },
    { Fw::LogError, "ProtocolGame::parseFeatures: {} more invalid game features" },
    { Fw::LogError, "{} more invalid effect ids" },
    { Fw::LogError, "{} more invalid missile ids" },
    { Fw::LogError, "ProtocolGame::getCreature: {} more unknown creatures said to be known" },
    { Fw::LogError, "ProtocolGame::getCreature: {} more invalid creature types" },
    { Fw::LogError, "ProtocolGame::getCreature: {} more invalid creatures" },
    { Fw::LogError, "ProtocolGame::setTileDescription: too many things at {} more stack positions" },
    { Fw::LogWarning, "Full tiles refused {} more things" },
    { Fw::LogError, "Creature::setOutfit: {} more creatures of an invalid thing type" },
    { Fw::LogWarning, "{} more magic effects without sprites" },
    { Fw::LogWarning, "Map::addThing: {} more things outside the map" },
    { Fw::LogError, "AttachedEffectManager::getById: {} more unregistered ids" },
    { Fw::LogError, "AttachedEffectManager::getById: {} more invalid things" },
    { Fw::LogError, "AttachedEffectManager::getInstance: {} more invalid things" },
    { Fw::LogError, "PaperdollManager::getById: {} more unregistered ids" },
    { Fw::LogError, "PaperdollManager::getById: {} more invalid things" },
    { Fw::LogWarning, "ProtocolGame: {} more unhandled opcodes ({})", inputfaults::OPCODES, inputfaults::OPCODE_COUNT },
    { Fw::LogError, "ProtocolGame parse message exception: {} more, not written to packet.log ({})", inputfaults::OPCODES, inputfaults::OPCODE_COUNT },
    { Fw::LogError, "ProtocolGame: {} more messages whose handlers logged warnings or errors ({})", inputfaults::OPCODES, inputfaults::OPCODE_COUNT },
    { Fw::LogError, "ProtocolGame: {} more calls of onOpcode that logged warnings or errors ({})", inputfaults::OPCODES, inputfaults::OPCODE_COUNT },
} };

inline const RepeatKind& inputFaultKind(InputFault fault) { return INPUT_FAULT_KINDS[static_cast<size_t>(fault)]; }

// Whether the caller logs this occurrence: the first of its kind, or any outside a session's
// messages (a script's faults are its own, not a peer's).
inline bool firstInputFault(InputFault fault) { return RepeatLimiter::firstHere(static_cast<size_t>(fault)); }
