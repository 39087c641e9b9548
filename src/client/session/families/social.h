#pragma once

// The social family: the VIP list (kept by the session's VIP table; the scripts hear "onAddVip",
// "onVipStateChange" and "onVipGroupChange"), the world time, tutorial hints, automap flags, the
// quest log and quest lines, text and list editing, modal dialogs, the outfit window and the
// exiva options. Its trackers are in trackers.h.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/outfit.h"
#include "framework/core/position.h"

class InputMessage;
struct ProtocolContext;
class ProtocolGame;
struct MessageRow;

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

// Window id, item id, maximum length, text, writer, date (empty without the writable date).
using EditText = std::tuple<uint32_t, uint16_t, uint16_t, std::string, std::string, std::string>;
EditText readEditText(InputMessage& msg, const ProtocolContext& context);

// Id, list type, text: the message sends the type first.
using EditList = std::tuple<uint32_t, uint8_t, std::string>;
EditList readEditList(InputMessage& msg, const ProtocolContext& context);

// Id, title, message, buttons [id, text], the two default buttons, choices [id, text], priority.
using ModalDialog = std::tuple<uint32_t, std::string, std::string, std::vector<std::tuple<uint8_t, std::string>>, uint8_t, uint8_t,
    std::vector<std::tuple<uint8_t, std::string>>, bool>;
// Above client version 970 the second default byte comes first in the event.
ModalDialog readModalDialog(InputMessage& msg, const ProtocolContext& context);

// Six flags, then four lists of names.
using ExivaOptions = std::tuple<bool, bool, bool, bool, bool, bool, std::vector<std::string>, std::vector<std::string>,
    std::vector<std::string>, std::vector<std::string>>;
ExivaOptions readExivaOptions(InputMessage& msg, const ProtocolContext& context);

struct OutfitWindow
{
    Outfit current;
    // [look type, name, addons, mode]
    std::vector<std::tuple<uint16_t, std::string, uint8_t, uint8_t>> outfits;
    // [id, name, mode]
    std::vector<std::tuple<uint16_t, std::string, uint8_t>> mounts;
    // [id, name] each
    std::vector<std::tuple<uint16_t, std::string>> familiars, wings, auras, effects, shaders;
};
// Without the list form the outfits are a range of look types with no name, addons or mode.
OutfitWindow readOutfitWindow(InputMessage& msg, const ProtocolContext& context);
// Makes the preview creatures (the outfit, and the mount with the mounts feature) and fires
// "onOpenOutfitWindow".
void applyOutfitWindow(ProtocolGame& protocol, OutfitWindow&& window, const MessageRow& row);
