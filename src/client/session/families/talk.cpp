/*
 * Decodes the chat messages of the server and passes them to the scripts. Each reader takes its
 * bytes in the order they were sent and returns a plain record; the table at the end ties an
 * opcode to a reader and to the event it fires. Where a record needs more than an event, an apply
 * function formats the speaker's name or puts numbers on the map first. Talk and text messages
 * share one pattern: the mode byte is translated, and the translated mode decides which bytes
 * stand before the text.
 */
#include "client/session/families/talk.h"

#include "client/session/families/familyrows.h"
#include "client/session/families/families.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/map.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {

// Each channel entry needs at least its id and an empty name's length.
constexpr int MIN_CHANNEL_BYTES = 4;

// Modes whose talk has a position before the text. The numbers are modes after translation, not
// the bytes the server sends.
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

// Modes whose text follows the mode byte directly. They are listed so that readTalk can tell them
// from modes it has no layout for, which it refuses.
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

bool isChannelTalk(uint8_t mode) { return mode == 6 || mode == 7 || mode == 8 || mode == 13; }

// The mode whose talk carries a 32-bit value (dropped) instead of a position or a channel.
constexpr uint8_t MODE_WITH_U32 = 47;

// The position is passed in because a message sends it once, even when two numbers follow. The
// wide form takes 8 bytes for the value instead of 4; the wrong choice would shift the colour and
// the text after it.
AnimatedNumber readAnimatedNumber(InputMessage& msg, const Position& position, bool wideValue)
{
    AnimatedNumber number{ .position = position };
    number.value = wideValue ? msg.getU64() : msg.getU32();
    number.color = msg.getU8();
    return number;
}

void applyTalk(ProtocolGame&, TalkMessage&& talk, const MessageRow& row)
{
    gameevents::callGameEvent(row.event, g_game.formatCreatureName(talk.name), talk.level, talk.mode, talk.text, talk.channelId,
        talk.position);
}

void applyFormattedName(ProtocolGame&, std::tuple<std::string>&& name, const MessageRow& row)
{
    gameevents::callGameEvent(row.event, g_game.formatCreatureName(std::get<0>(name)));
}

void applyTextMessage(ProtocolGame&, TextMessage&& message, const MessageRow& row)
{
    // The numbers are put on the map before the event fires. Most modes leave the list empty, and
    // then only the event remains.
    for (const AnimatedNumber& number : message.numbers)
        g_map.addAnimatedText(std::make_shared<AnimatedText>(std::to_string(number.value), number.color), number.position);
    gameevents::callGameEvent(row.event, message.mode, message.text);
}

std::tuple<> readNothing(InputMessage&, const ProtocolContext&) { return {}; }

}

TalkMessage readTalk(InputMessage& msg, const ProtocolContext& context)
{
    TalkMessage talk;
    // An absent statement id counts as 0. The extra byte after the name is read only for an id
    // other than 0 and from version 1281.
    const uint32_t statementId = context.has(GameFeature::MessageStatements) ? msg.getU32() : 0;
    talk.name = msg.getString();
    if (statementId != 0 && context.clientVersion >= 1281)
        msg.getU8();
    talk.level = context.has(GameFeature::MessageLevel) ? msg.getU16() : 0;
    // The raw byte is kept beside the translated mode so that the exception can name what the
    // server sent.
    const uint8_t code = msg.getU8();
    talk.mode = ProtocolGame::translateMessageModeFromServer(code);

    // What lies between mode and text depends on the mode. An unknown mode has to throw, since the
    // start of the text could not be found.
    if (isTalkWithPosition(talk.mode))
        talk.position = family::readPosition(msg);
    else if (isChannelTalk(talk.mode))
        talk.channelId = msg.getU16();
    else if (talk.mode == MODE_WITH_U32)
        msg.getU32();
    else if (!isTalkWithNothing(talk.mode))
        throw stdext::exception("ProtocolGame::parseTalk: unknown message mode {}", code);

    talk.text = msg.getString();
    return talk;
}

ChannelList readChannelList(InputMessage& msg, const ProtocolContext&)
{
    ChannelList list;
    auto& channels = std::get<0>(list);
    const uint8_t count = msg.getU8();
    // The count is checked against the smallest entry size before memory is reserved: 10 channels
    // need at least 40 bytes.
    channels.reserve(family::checkedCount(msg, count, MIN_CHANNEL_BYTES));
    for (int i = 0; i < count; ++i) {
        // The id is read into a local first, because the order in which function arguments are
        // evaluated is not fixed and the name must be read second.
        const uint16_t id = msg.getU16();
        channels.emplace_back(id, msg.getString());
    }
    return list;
}

ChannelOpening readOpenChannel(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t channelId = msg.getU16();
    std::string name = msg.getString();
    if (context.has(GameFeature::ChannelPlayerList)) {
        // The members and the invited.
        for (int list = 0; list < 2; ++list) {
            // Each list has its own count, followed by that many names.
            const uint16_t count = msg.getU16();
            for (int i = 0; i < count; ++i)
                msg.getString();
        }
    }
    return { channelId, std::move(name) };
}

std::tuple<std::string> readText(InputMessage& msg, const ProtocolContext&) { return { msg.getString() }; }

std::tuple<uint16_t> readChannelId(InputMessage& msg, const ProtocolContext&) { return { msg.getU16() }; }

std::tuple<uint16_t, std::string, uint8_t> readChannelEvent(InputMessage& msg, const ProtocolContext&)
{
    const uint16_t channelId = msg.getU16();
    std::string name = msg.getString();
    // Values inside braces are evaluated from left to right, and the id and name are already in
    // locals, so this byte is read last.
    return { channelId, std::move(name), msg.getU8() };
}

std::tuple<> readRuleViolationRemoveIds(InputMessage& msg, const ProtocolContext&)
{
    msg.getU64();
    msg.getU64();
    return {};
}

TextMessage readTextMessage(InputMessage& msg, const ProtocolContext& context)
{
    TextMessage message;
    const uint8_t code = msg.getU8();
    message.mode = ProtocolGame::translateMessageModeFromServer(code);
    g_logger.debug("[ProtocolGame::parseTextMessage] code: {}, mode: {}", code, static_cast<int>(message.mode));

    // Only the modes listed here have bytes before the text; the others go straight to it.
    switch (static_cast<int>(message.mode)) {
    case 6:
    case 31:
    case 32:
    case 33:
        msg.getU16();
        break;
    case 21:
    case 22:
    case 25: {
        // Of two values, one that is 0 is not shown.
        const Position position = family::readPosition(msg);
        for (int i = 0; i < 2; ++i) {
            // The value is tested after the whole number is read, so a hidden one still uses up
            // its bytes. Values 120 and 0 leave one number in the list.
            if (const AnimatedNumber number = readAnimatedNumber(msg, position, false); number.value != 0)
                message.numbers.push_back(number);
        }
        break;
    }
    case 23:
    case 26:
    case 41: {
        const Position position = family::readPosition(msg);
        // A single value is kept even when it is 0, unlike in the pairs above.
        message.numbers.push_back(readAnimatedNumber(msg, position, false));
        break;
    }
    case 24:
    case 27: {
        const Position position = family::readPosition(msg);
        // From version 1332 these two modes send the value in 64 bits, before that in 32.
        message.numbers.push_back(readAnimatedNumber(msg, position, context.clientVersion >= 1332));
        break;
    }
    case Lmc::MessageInvalid:
        throw stdext::exception("ProtocolGame::parseTextMessage: unknown message mode {}", code);
    default:
        break;
    }
    message.text = msg.getString();
    return message;
}

MessageRows talkMessageRows()
{
    // The table is built at the first call and lives on after the return. RuleViolationRemove has
    // two rows: the one limited to version 1200 and later stands before the unlimited one, which
    // serves older clients.
    static const MessageRow rows[] = {
        rows::apply<readTalk, applyTalk>(ServerOpcode::Talk, "onTalk"),
        rows::event<readChannelList>(ServerOpcode::ChannelList, "onChannelList"),
        rows::event<readOpenChannel>(ServerOpcode::OpenChannel, "onOpenChannel"),
        rows::apply<readText, applyFormattedName>(ServerOpcode::OpenPrivateChannel, "onOpenPrivateChannel"),
        rows::event<readChannelId>(ServerOpcode::RuleViolationChannel, "onRuleViolationChannel"),
        rows::discard<readRuleViolationRemoveIds>(ServerOpcode::RuleViolationRemove, rows::fromClientVersion<1200>),
        rows::event<readText>(ServerOpcode::RuleViolationRemove, "onRuleViolationRemove"),
        rows::event<readText>(ServerOpcode::RuleViolationCancel, "onRuleViolationCancel"),
        rows::event<readNothing>(ServerOpcode::RuleViolationLock, "onRuleViolationLock", rows::belowClientVersion<1310>),
        rows::event<readOpenChannel>(ServerOpcode::OpenOwnPrivateChannel, "onOpenOwnPrivateChannel"),
        rows::event<readChannelId>(ServerOpcode::CloseChannel, "onCloseChannel"),
        rows::apply<readTextMessage, applyTextMessage>(ServerOpcode::TextMessage, "onTextMessage"),
        rows::event<readChannelEvent>(ServerOpcode::ChannelEvent, "onChannelEvent"),
    };
    return rows;
}
