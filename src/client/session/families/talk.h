#pragma once

// Talk, channels, text messages and the rule-violation channel. Speakers' names are formatted when
// they are applied; text messages put their values on the map as animated numbers.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "client/session/gameenums.h"
#include "framework/core/position.h"

class InputMessage;
struct ProtocolContext;

struct TalkMessage
{
    std::string name;
    uint16_t level{ 0 };
    Lmc::MessageMode mode{ Lmc::MessageNone };
    std::string text;
    uint16_t channelId{ 0 };
    // Only modes spoken on the map carry one.
    Position position;
};

// A value a text message shows where it happened.
struct AnimatedNumber
{
    Position position;
    uint64_t value{ 0 };
    uint8_t color{ 0 };
};

struct TextMessage
{
    Lmc::MessageMode mode{ Lmc::MessageNone };
    std::string text;
    // The values to show, in the order they are shown.
    std::vector<AnimatedNumber> numbers;
};

using ChannelList = std::tuple<std::vector<std::tuple<uint16_t, std::string>>>;
// Channel id and name; the member lists that may follow are read and dropped.
using ChannelOpening = std::tuple<uint16_t, std::string>;

// Throw stdext::exception on a short message or a mode the message has no layout for.
TalkMessage readTalk(InputMessage& msg, const ProtocolContext& context);
ChannelList readChannelList(InputMessage& msg, const ProtocolContext& context);
ChannelOpening readOpenChannel(InputMessage& msg, const ProtocolContext& context);
// A player's name or a text, as sent.
std::tuple<std::string> readText(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint16_t> readChannelId(InputMessage& msg, const ProtocolContext& context);
std::tuple<uint16_t, std::string, uint8_t> readChannelEvent(InputMessage& msg, const ProtocolContext& context);
// From 1200 the removal carries two 64-bit values instead of the name; nothing fires then.
std::tuple<> readRuleViolationRemoveIds(InputMessage& msg, const ProtocolContext& context);
TextMessage readTextMessage(InputMessage& msg, const ProtocolContext& context);
