#pragma once

// The session messages: the login's replies and the challenge, the enter-game step, pings, death,
// extended opcodes, the server's features and errors. What must act on the connection (the login
// packet, the ping answer, the enter-game request, extended opcodes) goes through the protocol's
// own members; the rest changes the session or reaches the scripts as its event.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct LoginSuccess
{
    uint32_t playerId{ 0 };
    uint16_t serverBeat{ 0 };
    // Sent with the speed formula only.
    std::optional<std::array<double, 3>> speedFactors;
    bool canReportBugs{ false };
    // The store's URL and package size, with the in-game store.
    std::optional<std::tuple<std::string, uint16_t>> store;
    // Sent from 1281; before, the session's value stays.
    std::optional<bool> exivaOptionsAllowed;
};

// [timestamp, random]
using LoginChallenge = std::tuple<uint32_t, uint8_t>;

// [death type, penalty]; the penalty is 100 unless the server sends it.
using DeathRecord = std::tuple<uint8_t, uint8_t>;

// [opcode, buffer]
using ExtendedOpcodeMessage = std::tuple<uint8_t, std::string>;

// [feature number, enabled] in the server's order; numbers are checked as they are applied.
using FeatureSwitches = std::vector<std::pair<uint8_t, bool>>;

struct NpcChatButton
{
    uint8_t id{ 0 };
    std::string text;
};

struct NpcChatWindow
{
    std::vector<uint32_t> npcIds;
    std::vector<NpcChatButton> buttons;
};

// The window opens with its NPCs and buttons, or closes.
struct NpcChatWindowMessage
{
    const char* event{ nullptr };
    std::variant<std::monostate, std::tuple<>, NpcChatWindow> values;
};

// Throw stdext::exception on a short message, before anything is applied.
LoginSuccess readLoginSuccess(InputMessage& msg, const ProtocolContext& context);
LoginChallenge readChallenge(InputMessage& msg, const ProtocolContext& context);
// Below 1200: the GM action flags, as many as the version has.
std::vector<uint8_t> readGmActions(InputMessage& msg, const ProtocolContext& context);
// From 1200 the message holds one text the client does not use.
std::tuple<> readGmActionsText(InputMessage& msg, const ProtocolContext& context);
std::tuple<std::string> readLoginError(InputMessage& msg, const ProtocolContext& context);
std::tuple<std::string> readSessionText(InputMessage& msg, const ProtocolContext& context);
std::tuple<std::string, uint8_t> readLoginWait(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint8_t> readSessionEnd(InputMessage& msg, const ProtocolContext& context);
std::tuple<> readIgnoredFlags(InputMessage& msg, const ProtocolContext& context);
std::tuple<bool> readBugReport(InputMessage& msg, const ProtocolContext& context);
NpcChatWindowMessage readNpcChatWindow(InputMessage& msg, const ProtocolContext& context);
DeathRecord readDeath(InputMessage& msg, const ProtocolContext& context);
ExtendedOpcodeMessage readExtendedOpcode(InputMessage& msg, const ProtocolContext& context);
FeatureSwitches readFeatures(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint8_t, std::string> readServerError(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<NpcChatButton>
{
    static constexpr auto fields = std::tuple{ record::field("id", &NpcChatButton::id), record::field("text", &NpcChatButton::text) };
};

template<>
struct RecordFields<NpcChatWindow>
{
    static constexpr auto fields = std::tuple{ record::field("npcIds", &NpcChatWindow::npcIds), record::field("buttons", &NpcChatWindow::buttons) };
};
