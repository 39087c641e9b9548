#pragma once

// The social family: the VIP list's messages. A VIP record is kept by the session's VIP table;
// the scripts hear "onAddVip", "onVipStateChange" and "onVipGroupChange".

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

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
