/*
 * Reads talk, channel, rule violation and text messages and passes them to Lua as game events.
 * talkRows binds the opcodes to the parsers. In parseTalk and parseTextMessage the server's code
 * is first translated to a client message mode, and that mode decides which fields stand before
 * the text. A mode with no known layout throws, because the text could not be found in the
 * message. Numbers that come with some text messages are also shown on the map as animated text.
 */
#include <tuple>

#include "client/lua/gameevents.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/map.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"

namespace {
// Takes five bytes: two each for x and y, one for z.
Position readPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return { x, y, z };
}

// Modes whose talk carries a position. Together with isChannelTalk, isTalkWithNothing and mode 47
// this covers the modes parseTalk accepts, so a new mode must be added to one of these groups or
// it throws.
bool isTalkWithPosition(uint8_t mode)
{
    switch (mode) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 11:
    case 34:
    case 35:
    case 43:
    case 44:
    case 51:
    case 56:
        return true;
    default:
        return false;
    }
}

// Modes where the text follows the mode directly. They are listed so that parseTalk can tell them
// from unknown ones.
bool isTalkWithNothing(uint8_t mode)
{
    switch (mode) {
    case 4:
    case 5:
    case 10:
    case 12:
    case 14:
    case 48:
    case 49:
        return true;
    default:
        return false;
    }
}

// The same modes for which sendTalk writes a channel id.
bool isChannelTalk(uint8_t mode)
{
    return mode == 6 || mode == 7 || mode == 8 || mode == 13;
}

void addAnimatedNumber(const Position& position, uint64_t value, uint8_t color)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(value), color), position);
}
}

MessageRows ProtocolGame::talkRows()
{
    // RuleViolationLock shares its byte with Highscores, which takes over at version 1310, so its
    // row is limited to older versions.
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parseTalk>(ServerOpcode::Talk),
        memberRow<&ProtocolGame::parseChannelList>(ServerOpcode::ChannelList),
        memberRow<&ProtocolGame::parseOpenChannel>(ServerOpcode::OpenChannel),
        memberRow<&ProtocolGame::parseOpenPrivateChannel>(ServerOpcode::OpenPrivateChannel),
        memberRow<&ProtocolGame::parseRuleViolationChannel>(ServerOpcode::RuleViolationChannel),
        memberRow<&ProtocolGame::parseRuleViolationRemove>(ServerOpcode::RuleViolationRemove),
        memberRow<&ProtocolGame::parseRuleViolationCancel>(ServerOpcode::RuleViolationCancel),
        memberRow<&ProtocolGame::parseRuleViolationLock>(ServerOpcode::RuleViolationLock, rows::belowClientVersion<1310>),
        memberRow<&ProtocolGame::parseOpenOwnPrivateChannel>(ServerOpcode::OpenOwnPrivateChannel),
        memberRow<&ProtocolGame::parseCloseChannel>(ServerOpcode::CloseChannel),
        memberRow<&ProtocolGame::parseTextMessage>(ServerOpcode::TextMessage),
        memberRow<&ProtocolGame::parseChannelEvent>(ServerOpcode::ChannelEvent),
    };
    return rows;
}

void ProtocolGame::parseTalk(const InputMessagePtr& msg)
{
    const uint32_t statementId = g_protocolSettings.has(GameFeature::MessageStatements) ? msg->getU32() : 0;
    const std::string name = g_game.formatCreatureName(msg->getString());
    // Present only with a non-zero statement id; without the MessageStatements feature the id is 0
    // and the byte is not read.
    if (statementId != 0 && g_protocolSettings.clientVersion() >= 1281)
        msg->getU8();
    const uint16_t level = g_protocolSettings.has(GameFeature::MessageLevel) ? msg->getU16() : 0;
    const uint8_t code = msg->getU8();
    const Lmc::MessageMode mode = translateMessageModeFromServer(code);

    // Modes without a channel or position still pass these defaults to onTalk, so Lua gets the
    // same arguments each time.
    uint16_t channelId = 0;
    Position position;
    // The layout is chosen by the translated mode, not the raw code. Mode 47 has four bytes here
    // that are read and dropped.
    if (isTalkWithPosition(mode))
        position = readPosition(msg);
    else if (isChannelTalk(mode))
        channelId = msg->getU16();
    else if (mode == 47)
        msg->getU32();
    else if (!isTalkWithNothing(mode))
        throw stdext::exception("ProtocolGame::parseTalk: unknown message mode {}", code);

    const std::string text = msg->getString();
    gameevents::callGameEvent("onTalk", name, level, mode, text, channelId, position);
}

void ProtocolGame::parseChannelList(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // Each entry needs at least its id and an empty name's length.
    constexpr int MIN_ENTRY_SIZE = 4;
    // Space is reserved only if the unread bytes could hold that many entries: 10 channels need at
    // least 40. Otherwise just the reserve is skipped, and the loop still reads entry by entry.
    std::vector<std::tuple<uint16_t, std::string>> channels;
    if (count * MIN_ENTRY_SIZE <= msg->getUnreadSize())
        channels.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The id gets its own statement because C++ does not fix the order in which function
        // arguments are evaluated; with both reads inside emplace_back, the name could be read
        // first.
        const uint16_t id = msg->getU16();
        channels.emplace_back(id, msg->getString());
    }
    gameevents::callGameEvent("onChannelList", channels);
}

// Shared by parseOpenChannel and parseOpenOwnPrivateChannel, whose messages have the same body and
// differ in the event they raise.
std::pair<uint16_t, std::string> ProtocolGame::readChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    std::string name = msg->getString();
    if (g_protocolSettings.has(GameFeature::ChannelPlayerList)) {
        // Two lists of player names follow, each with its own count. The names are not kept;
        // reading them moves the message past the channel data.
        for (int list = 0; list < 2; ++list) {
            const uint16_t count = msg->getU16();
            for (int i = 0; i < count; ++i)
                g_game.formatCreatureName(msg->getString());
        }
    }
    return { channelId, std::move(name) };
}

void ProtocolGame::parseOpenChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    gameevents::callGameEvent("onOpenChannel", channelId, name);
}

void ProtocolGame::parseOpenOwnPrivateChannel(const InputMessagePtr& msg)
{
    const auto [channelId, name] = readChannel(msg);
    gameevents::callGameEvent("onOpenOwnPrivateChannel", channelId, name);
}

void ProtocolGame::parseOpenPrivateChannel(const InputMessagePtr& msg)
{
    const std::string name = g_game.formatCreatureName(msg->getString());
    gameevents::callGameEvent("onOpenPrivateChannel", name);
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    gameevents::callGameEvent("onRuleViolationChannel", channelId);
}

void ProtocolGame::parseRuleViolationRemove(const InputMessagePtr& msg)
{
    // From version 1200 the body is 16 bytes without a name; they are read and dropped, and no
    // event is raised.
    if (g_protocolSettings.clientVersion() >= 1200) {
        msg->getU64();
        msg->getU64();
        return;
    }
    const std::string name = msg->getString();
    gameevents::callGameEvent("onRuleViolationRemove", name);
}

void ProtocolGame::parseRuleViolationCancel(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    gameevents::callGameEvent("onRuleViolationCancel", name);
}

void ProtocolGame::parseRuleViolationLock(const InputMessagePtr& msg)
{
    gameevents::callGameEvent("onRuleViolationLock");
}

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    gameevents::callGameEvent("onCloseChannel", channelId);
}

void ProtocolGame::parseChannelEvent(const InputMessagePtr& msg)
{
    const uint16_t channelId = msg->getU16();
    const std::string name = msg->getString();
    const uint8_t type = msg->getU8();
    gameevents::callGameEvent("onChannelEvent", channelId, name, type);
}

void ProtocolGame::parseTextMessage(const InputMessagePtr& msg)
{
    const uint8_t code = msg->getU8();
    const Lmc::MessageMode mode = translateMessageModeFromServer(code);
    g_logger.debug("[ProtocolGame::parseTextMessage] code: {}, mode: {}", code, static_cast<int>(mode));

    std::string text;
    switch (static_cast<int>(mode)) {
    case 6:
    case 31:
    case 32:
    case 33:
        // These modes have two bytes before the text, which are dropped.
        msg->getU16();
        text = msg->getString();
        break;
    case 21:
    case 22:
    case 25: {
        // Two value and color pairs come before the text. A zero value shows nothing, so the
        // values 150 and 0 give a single animated number.
        const Position position = readPosition(msg);
        const uint32_t firstValue = msg->getU32();
        const uint8_t firstColor = msg->getU8();
        const uint32_t secondValue = msg->getU32();
        const uint8_t secondColor = msg->getU8();
        text = msg->getString();
        if (firstValue != 0)
            addAnimatedNumber(position, firstValue, firstColor);
        if (secondValue != 0)
            addAnimatedNumber(position, secondValue, secondColor);
        break;
    }
    case 23:
    case 26:
    case 41: {
        const Position position = readPosition(msg);
        const uint32_t value = msg->getU32();
        const uint8_t color = msg->getU8();
        text = msg->getString();
        // Unlike the modes with two values, a zero is shown here too.
        addAnimatedNumber(position, value, color);
        break;
    }
    case 24:
    case 27: {
        const Position position = readPosition(msg);
        // The value takes eight bytes from version 1332 and four before that; the wrong width
        // would shift the color and the text.
        const uint64_t value = g_protocolSettings.clientVersion() >= 1332 ? msg->getU64() : msg->getU32();
        const uint8_t color = msg->getU8();
        text = msg->getString();
        addAnimatedNumber(position, value, color);
        break;
    }
    // Reports the raw code, since the translated mode no longer tells which one arrived.
    case Lmc::MessageInvalid:
        throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode {}", code);
    default:
        text = msg->getString();
        break;
    }
    // Lua gets only the mode and the text; positions, values and colors are used up here.
    gameevents::callGameEvent("onTextMessage", mode, text);
}
