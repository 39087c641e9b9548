#pragma once

// The social family's trackers: unjustified points and open PvP situations (kept by the session),
// the cyclopedia, supply, loot, quest and kill trackers (handed to the scripts). Their rows are
// in socialMessageRows().

#include <cstdint>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/outfit.h"
#include "client/session/game.h"

class InputMessage;
struct ProtocolContext;
class ProtocolGame;
struct MessageRow;

UnjustifiedPoints readUnjustifiedPoints(InputMessage& msg, const ProtocolContext& context);
// Stored and fired only while the session can act, with the feature on, and when a value changed.
void applyUnjustifiedPoints(ProtocolGame& protocol, UnjustifiedPoints&& points, const MessageRow& row);

using OpenPvpSituations = std::tuple<uint8_t>;
OpenPvpSituations readOpenPvpSituations(InputMessage& msg, const ProtocolContext& context);
void applyOpenPvpSituations(ProtocolGame& protocol, OpenPvpSituations&& situations, const MessageRow& row);

// The kind (0 below client version 1320), then each entry's six values in message order.
using CyclopediaTracker = std::tuple<uint8_t, std::vector<std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, uint8_t>>>;
CyclopediaTracker readCyclopediaTracker(InputMessage& msg, const ProtocolContext& context);

using SupplyTracker = std::tuple<uint16_t>;
SupplyTracker readSupplyTracker(InputMessage& msg, const ProtocolContext& context);

using LootStats = std::tuple<ItemPtr, std::string>;
LootStats readLootStats(InputMessage& msg, const ProtocolContext& context);

// The killed creature's name, its outfit and its drop.
using KillTracker = std::tuple<std::string, Outfit, std::vector<ItemPtr>>;
KillTracker readKillTracker(InputMessage& msg, const ProtocolContext& context);

// The first value, then each mission [value (0 below client version 1410), mission id, three texts].
using QuestTrackerList = std::tuple<uint8_t, std::vector<std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>>>;
// One mission: value (0 below 1410), mission id, three texts (the first empty below 1410).
using QuestTrackerUpdate = std::tuple<uint16_t, uint16_t, std::string, std::string, std::string>;
// Monostate for a kind that carries nothing.
using QuestTracker = std::variant<std::monostate, QuestTrackerList, QuestTrackerUpdate>;
QuestTracker readQuestTracker(InputMessage& msg, const ProtocolContext& context);
void applyQuestTracker(ProtocolGame& protocol, QuestTracker&& tracker, const MessageRow& row);
