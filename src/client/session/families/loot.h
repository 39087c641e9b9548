#pragma once

// Quick loot and the supply stash: the server's quick-loot container settings and the stash's
// contents, handed to the scripts as "onQuickLootContainers" and "onSupplyStashEnter".

#include <cstdint>
#include <tuple>
#include <vector>

class InputMessage;
struct ProtocolContext;

// Each stored item as [item id, count].
using SupplyStash = std::tuple<std::vector<std::vector<uint32_t>>>;
// Below protocol version 1410 a trailing 16-bit value is read and dropped.
SupplyStash readSupplyStash(InputMessage& msg, const ProtocolContext& context);

// The fallback flag, then each container as [category, id, second id]; the second id is sent from
// client version 1332 and is 0 before.
using QuickLootContainers = std::tuple<bool, std::vector<std::tuple<uint8_t, uint16_t, uint16_t>>>;
QuickLootContainers readQuickLootContainers(InputMessage& msg, const ProtocolContext& context);
