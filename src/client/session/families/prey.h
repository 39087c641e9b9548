#pragma once

// The prey window's messages: each slot's state (one of seven events), free rerolls, time left
// and reroll prices. The client keeps no prey state; everything goes to the scripts as sent.

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "client/outfit.h"

class InputMessage;
struct ProtocolContext;

// Every state ends with the trailer: a time (16-bit below client version 1150, else 32-bit) and,
// from 1150, a byte (0 before).
using PreyLocked = std::tuple<uint8_t, uint8_t, uint32_t, uint8_t>; // slot, unlock state, trailer
using PreyInactive = std::tuple<uint8_t, uint32_t, uint8_t>;        // slot, trailer
// Slot, monster name and outfit, bonus type, value and grade, time left, trailer time, a 0 the
// scripts expect, trailer byte.
using PreyActive = std::tuple<uint8_t, std::string, Outfit, uint8_t, uint16_t, uint8_t, uint16_t, uint32_t, uint8_t, uint8_t>;
// Slot, monster names, their outfits, trailer.
using PreySelection = std::tuple<uint8_t, std::vector<std::string>, std::vector<Outfit>, uint32_t, uint8_t>;
// Slot, names, outfits, then the bonus type, value and grade that precede the list in the message.
using PreySelectionChangeMonster =
    std::tuple<uint8_t, std::vector<std::string>, std::vector<Outfit>, uint8_t, uint16_t, uint8_t, uint32_t, uint8_t>;
// Slot, race ids, trailer: the list selection and the wildcard selection.
using PreyRaceList = std::tuple<uint8_t, std::vector<uint16_t>, uint32_t, uint8_t>;

// One slot's state and the event it fires; an unknown state fires nothing.
struct PreySlot
{
    const char* event{ nullptr };
    std::variant<std::monostate, PreyLocked, PreyInactive, PreyActive, PreySelection, PreySelectionChangeMonster, PreyRaceList> values;
};

// Throw stdext::exception on a short message, before anything is handed on.
PreySlot readPreySlot(InputMessage& msg, const ProtocolContext& context);

// Slot and value: the free rerolls and the time left.
using PreySlotValue = std::tuple<uint8_t, uint16_t>;
PreySlotValue readPreySlotValue(InputMessage& msg, const ProtocolContext& context);
// With the free-reroll counter the message is one 32-bit value the client has no use for.
std::tuple<> readPreyFreeRerollCounter(InputMessage& msg, const ProtocolContext& context);

// Price and the two bytes sent from protocol version 1230 (0 before).
using PreyRerollPrice = std::tuple<uint32_t, uint8_t, uint8_t>;
PreyRerollPrice readPreyRerollPrice(InputMessage& msg, const ProtocolContext& context);
