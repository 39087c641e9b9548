#pragma once

// The social family: the VIP list (kept by the session's VIP table; the scripts hear "onAddVip",
// "onVipStateChange" and "onVipGroupChange"), the world time, tutorial hints, automap flags, the
// quest log and quest lines.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "framework/core/position.h"

class InputMessage;
struct ProtocolContext;

struct VipEntry
{
    uint32_t id{ 0 };
    std::string name;
    uint8_t status{ 0 };
    std::string description;
    uint32_t icon{ 0 };
    bool notifyLogin{ false };
    std::vector<uint8_t> groups;
};

struct VipState
{
    uint32_t id{ 0 };
    uint8_t status{ 0 };
};

// [id, name, editable] of one group, then the value that follows the list.
using VipGroups = std::tuple<std::vector<std::tuple<uint8_t, std::string, bool>>, uint8_t>;

// Throw stdext::exception on a short message, before anything is handed on.
VipEntry readVipAdd(InputMessage& msg, const ProtocolContext& context);
// Without the login-pending feature the message carries no status: the player is online.
VipState readVipState(InputMessage& msg, const ProtocolContext& context);
// The player went offline.
VipState readVipLogout(InputMessage& msg, const ProtocolContext& context);
VipGroups readVipGroups(InputMessage& msg, const ProtocolContext& context);

// Hour and minute.
using WorldTime = std::tuple<uint8_t, uint8_t>;
WorldTime readWorldTime(InputMessage& msg, const ProtocolContext& context);

using TutorialHint = std::tuple<uint8_t>;
TutorialHint readTutorialHint(InputMessage& msg, const ProtocolContext& context);

struct AutomapFlag
{
    Position position;
    uint8_t icon{ 0 };
    std::string description;
    bool remove{ false };
};
// From client version 1200 a subtype other than 0 throws.
AutomapFlag readAutomapFlag(InputMessage& msg, const ProtocolContext& context);

// Each quest [id, name, completed].
using QuestLog = std::tuple<std::vector<std::tuple<uint16_t, std::string, bool>>>;
QuestLog readQuestLog(InputMessage& msg, const ProtocolContext& context);

// The quest id, then each mission [name, description, mission id].
using QuestLine = std::tuple<uint16_t, std::vector<std::tuple<std::string, std::string, uint16_t>>>;
QuestLine readQuestLine(InputMessage& msg, const ProtocolContext& context);
