/*
 * Sends talk, party analyzer and VIP edit messages, and defines newMessage, with which the senders
 * here and in the neighbouring files start. Each sender appends its fields in a fixed order and
 * passes the message to send. For talk, the mode decides whether a receiver, a channel id or
 * neither stands before the text.
 */
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

namespace {
// Talk texts longer than this are refused rather than cut.
constexpr size_t MAX_TALK_LENGTH = 255;

bool talkModeHasReceiver(Lmc::MessageMode mode)
{
    return mode == 5 || mode == 15 || mode == 48;
}

bool talkModeHasChannel(Lmc::MessageMode mode)
{
    return mode == 6 || mode == 7 || mode == 8 || mode == 13;
}
}

OutputMessagePtr ProtocolGame::newMessage(uint8_t opcode)
{
    auto msg = std::make_shared<OutputMessage>();
    msg->addU8(opcode);
    return msg;
}

void ProtocolGame::sendTalk(Lmc::MessageMode mode, uint16_t channelId, std::string_view receiver, std::string_view message)
{
    if (message.empty())
        return;
    // The limit counts bytes, not characters: 255 still goes out, 256 is logged and dropped.
    if (message.size() > MAX_TALK_LENGTH) {
        g_logger.traceError("message too large");
        return;
    }

    const auto msg = newMessage(ClientOpcode::Talk);
    // The server gets the translated mode, but the layout below is chosen by the client's own mode
    // number.
    msg->addU8(translateMessageModeToServer(mode));
    if (talkModeHasReceiver(mode))
        msg->addString(receiver);
    else if (talkModeHasChannel(mode))
        msg->addU16(channelId);
    msg->addString(message);
    send(msg);
}

void ProtocolGame::sendPartyAnalyzerAction(uint8_t action)
{
    const auto msg = newMessage(ClientOpcode::PartyAnalyzer);
    msg->addU8(action);
    send(msg);
}

void ProtocolGame::sendEditVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
    const std::vector<uint8_t>& groupIds)
{
    const auto msg = newMessage(ClientOpcode::EditVip);
    msg->addU32(playerId);
    msg->addString(description);
    msg->addU32(iconId);
    msg->addU8(notifyLogin ? 1 : 0);
    // Without this feature the message ends at the notify flag and groupIds is ignored.
    if (g_protocolSettings.has(GameFeature::VipGroups)) {
        // The count is one byte; a longer list is cut rather than announced wrongly.
        const size_t count = std::min<size_t>(groupIds.size(), 255);
        msg->addU8(static_cast<uint8_t>(count));
        for (size_t i = 0; i < count; ++i)
            msg->addU8(groupIds[i]);
    }
    send(msg);
}
