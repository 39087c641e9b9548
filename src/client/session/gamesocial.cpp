/*
 * Sends a session's social requests: chat, channels, party, outfit, VIP list, reports, quests and
 * dialog answers. actionProtocol() yields the protocol only while the player may act, and
 * sendOpcodeAction() builds on it for messages that consist of an opcode alone. Requests with a
 * single string or number go through sendString(), sendU16() and sendU32(), while longer ones
 * build their message in place. The VIP methods also change the local m_vips table, so their order
 * of checks decides whether table and server hear of the same edit.
 */
#include <algorithm>

#include "client/outfit.h"
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

// One null check on the result covers being offline, dead or disconnected. The returned pointer
// shares ownership, so the protocol outlives the caller's use of it even if the session lets go of
// it.
ProtocolGamePtr Game::actionProtocol()
{
    return isReadyForAction() ? m_protocolGame : nullptr;
}

void Game::sendOpcodeAction(uint8_t opcode)
{
    if (const auto protocol = actionProtocol())
        protocol->send(protocol->newMessage(opcode));
}

void Game::talk(std::string_view message)
{
    if (message.empty())
        return;
    if (const auto protocol = actionProtocol())
        protocol->sendTalk(Lmc::MessageSay, 0, {}, message);
}

void Game::talkChannel(Lmc::MessageMode mode, uint16_t channelId, std::string_view message)
{
    if (message.empty())
        return;
    if (const auto protocol = actionProtocol())
        protocol->sendTalk(mode, channelId, {}, message);
}

void Game::talkPrivate(Lmc::MessageMode mode, std::string_view receiver, std::string_view message)
{
    // A private message needs both parts; if either is empty, nothing is sent.
    if (receiver.empty() || message.empty())
        return;
    if (const auto protocol = actionProtocol())
        protocol->sendTalk(mode, 0, receiver, message);
}

namespace {
// This helper and the two after it send an opcode followed by exactly one field. They dereference
// the protocol unchecked, so callers pass it only after testing the result of actionProtocol().
void sendString(const ProtocolGamePtr& protocol, uint8_t opcode, std::string_view text)
{
    const auto msg = protocol->newMessage(opcode);
    msg->addString(text);
    protocol->send(msg);
}

void sendU16(const ProtocolGamePtr& protocol, uint8_t opcode, uint16_t value)
{
    const auto msg = protocol->newMessage(opcode);
    msg->addU16(value);
    protocol->send(msg);
}

void sendU32(const ProtocolGamePtr& protocol, uint8_t opcode, uint32_t value)
{
    const auto msg = protocol->newMessage(opcode);
    msg->addU32(value);
    protocol->send(msg);
}
}

void Game::openPrivateChannel(std::string_view receiver)
{
    // An empty name is dropped before the protocol is asked for. Inviting, excluding and adding a
    // VIP follow the same rule.
    if (receiver.empty())
        return;
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::OpenPrivateChannel, receiver);
}

void Game::requestChannels() { sendOpcodeAction(ClientOpcode::RequestChannels); }

void Game::joinChannel(uint16_t channelId)
{
    if (const auto protocol = actionProtocol())
        sendU16(protocol, ClientOpcode::JoinChannel, channelId);
}

void Game::leaveChannel(uint16_t channelId)
{
    if (const auto protocol = actionProtocol())
        sendU16(protocol, ClientOpcode::LeaveChannel, channelId);
}

void Game::closeNpcChannel() { sendOpcodeAction(ClientOpcode::CloseNpcChannel); }

void Game::openOwnChannel() { sendOpcodeAction(ClientOpcode::OpenOwnChannel); }

void Game::inviteToOwnChannel(std::string_view name)
{
    if (name.empty())
        return;
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::InviteToOwnChannel, name);
}

void Game::excludeFromOwnChannel(std::string_view name)
{
    if (name.empty())
        return;
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::ExcludeFromOwnChannel, name);
}

void Game::partyInvite(uint32_t creatureId)
{
    if (const auto protocol = actionProtocol())
        sendU32(protocol, ClientOpcode::PartyInvite, creatureId);
}

void Game::partyJoin(uint32_t creatureId)
{
    if (const auto protocol = actionProtocol())
        sendU32(protocol, ClientOpcode::PartyJoin, creatureId);
}

void Game::partyRevokeInvitation(uint32_t creatureId)
{
    if (const auto protocol = actionProtocol())
        sendU32(protocol, ClientOpcode::PartyRevokeInvitation, creatureId);
}

void Game::partyPassLeadership(uint32_t creatureId)
{
    if (const auto protocol = actionProtocol())
        sendU32(protocol, ClientOpcode::PartyPassLeadership, creatureId);
}

void Game::partyLeave() { sendOpcodeAction(ClientOpcode::PartyLeave); }

void Game::partyShareExperience(bool active)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::PartyShareExperience);
    msg->addU8(active ? 1 : 0);
    // Below 910 the message has a second byte, fixed at 0 here; from 910 on it ends with the flag.
    if (g_protocolSettings.clientVersion() < 910)
        msg->addU8(0);
    protocol->send(msg);
}

void Game::sendPartyAnalyzerReset()
{
    if (const auto protocol = actionProtocol())
        protocol->sendPartyAnalyzerAction(0);
}

void Game::sendPartyAnalyzerPriceType()
{
    if (const auto protocol = actionProtocol())
        protocol->sendPartyAnalyzerAction(1);
}

void Game::sendPartyAnalyzerPriceValue()
{
    if (const auto protocol = actionProtocol())
        protocol->sendPartyAnalyzerAction(2);
}

void Game::requestOutfit() { sendOpcodeAction(ClientOpcode::RequestOutfit); }

void Game::changeOutfit(const Outfit& outfit)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // This version test governs three separate places: a leading byte, the padding after the mount
    // and a byte after the familiar. Evaluating it once keeps them in step.
    const bool from1281 = g_protocolSettings.clientVersion() >= 1281;
    const auto msg = protocol->newMessage(ClientOpcode::ChangeOutfit);
    if (from1281)
        msg->addU8(0);
    // Without LooktypeU16 the look id has to fit one byte: 128 passes unchanged, while 260 would
    // be cut to 4.
    if (g_protocolSettings.has(GameFeature::LooktypeU16))
        msg->addU16(outfit.id);
    else
        msg->addU8(static_cast<uint8_t>(outfit.id));
    msg->addU8(outfit.head);
    msg->addU8(outfit.body);
    msg->addU8(outfit.legs);
    msg->addU8(outfit.feet);
    if (g_protocolSettings.has(GameFeature::PlayerAddons))
        msg->addU8(outfit.addons);
    // The padding belongs to the mount field, so it is written only if the feature is on and the
    // client is 1281 or newer. An older client with mounts sends the two id bytes alone.
    if (g_protocolSettings.has(GameFeature::Mounts)) {
        msg->addU16(outfit.mount);
        if (from1281)
            msg->addPaddingBytes(4);
    }
    // From 1334 on a flag repeats whether a mount is chosen, 0 for mount id 0 and 1 for any other.
    // It hangs on the version alone and goes out even when the Mounts feature is off.
    if (g_protocolSettings.clientVersion() >= 1334)
        msg->addU8(outfit.mount != 0 ? 1 : 0);
    if (g_protocolSettings.has(GameFeature::Familiars))
        msg->addU16(outfit.familiar);
    if (from1281)
        msg->addU8(0);
    // These fields come last, so turning the feature on leaves the layout before them unchanged.
    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders)) {
        msg->addU16(outfit.wings);
        msg->addU16(outfit.aura);
        msg->addU16(outfit.effect);
        msg->addString(outfit.shader);
    }
    protocol->send(msg);
}

void Game::mount(bool mount)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // This check comes after the protocol check, so the error is logged only when the player could
    // otherwise have acted.
    if (!g_protocolSettings.has(GameFeature::Mounts)) {
        g_logger.traceError("ProtocolGame::sendMountStatus does not support the current protocol.");
        return;
    }
    const auto msg = protocol->newMessage(ClientOpcode::Mount);
    msg->addU8(mount ? 1 : 0);
    protocol->send(msg);
}

void Game::addVip(std::string_view name)
{
    if (name.empty())
        return;
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::AddVip, name);
}

void Game::removeVip(uint32_t playerId)
{
    const auto protocol = actionProtocol();
    // erase() removes the local entry and also tells whether there was one, so an unknown id sends
    // nothing. The order of the two tests matters: without a usable protocol the table must stay
    // as it is, since the server would not hear of the removal.
    if (!protocol || m_vips.erase(playerId) == 0)
        return;
    sendU32(protocol, ClientOpcode::RemoveVip, playerId);
}

void Game::editVip(uint32_t playerId, std::string_view description, uint32_t iconId, bool notifyLogin,
    const std::vector<uint8_t>& groupIds)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto it = m_vips.find(playerId);
    // Only a known entry can be edited; an unknown id changes nothing and sends nothing.
    if (it == m_vips.end())
        return;
    // {name, status, description, icon id, notify at login, groups}
    auto& vip = it->second;
    // The table is updated whether or not the server is told: without AdditionalVipInfo the edit
    // goes no further than m_vips here. Name and status, elements 0 and 1, keep their values.
    std::get<2>(vip) = description;
    std::get<3>(vip) = static_cast<int>(iconId);
    std::get<4>(vip) = notifyLogin;
    std::get<5>(vip) = groupIds;
    if (g_protocolSettings.has(GameFeature::AdditionalVipInfo))
        protocol->sendEditVip(playerId, description, iconId, notifyLogin, groupIds);
}

void Game::editVipGroups(Lmc::GroupsEditInfoType_t action, uint8_t groupId, std::string_view name)
{
    const auto protocol = actionProtocol();
    // Limiting the action to 1 to 3 means that the last branch below handles action 3 alone.
    if (!protocol || action < 1 || action > 3)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::EditVipGroups);
    msg->addU8(action);
    // Action 1 has no group id yet to send and carries just the name, action 2 carries id and
    // name, and action 3 just the id.
    if (action == 1) {
        msg->addString(name);
    } else if (action == 2) {
        msg->addU8(groupId);
        msg->addString(name);
    } else {
        msg->addU8(groupId);
    }
    protocol->send(msg);
}

void Game::openRuleViolation(std::string_view reporter)
{
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::OpenRuleViolation, reporter);
}

void Game::closeRuleViolation(std::string_view reporter)
{
    if (const auto protocol = actionProtocol())
        sendString(protocol, ClientOpcode::CloseRuleViolation, reporter);
}

void Game::cancelRuleViolation() { sendOpcodeAction(ClientOpcode::CancelRuleViolation); }

void Game::reportBug(std::string_view comment)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ReportBug);
    // Above protocol 1000 a byte, fixed at 3 here, precedes the text. At 1000 and below the text
    // follows the opcode directly.
    if (g_protocolSettings.protocolVersion() > 1000)
        msg->addU8(3);
    msg->addString(comment);
    protocol->send(msg);
}

void Game::reportRuleViolation(std::string_view target, uint8_t reason, uint8_t action, std::string_view comment,
    std::string_view statement, uint16_t statementId, bool ipBanishment)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ReportRuleViolation);
    // All seven fields go out for each report. An empty comment or statement still takes its place
    // as an empty string, which keeps the later fields where they belong.
    msg->addString(target);
    msg->addU8(reason);
    msg->addU8(action);
    msg->addString(comment);
    msg->addString(statement);
    msg->addU16(statementId);
    msg->addU8(ipBanishment ? 1 : 0);
    protocol->send(msg);
}

void Game::debugReport(std::string_view a, std::string_view b, std::string_view c, std::string_view d)
{
    // Only the existence of a protocol is required, so a report can be handed over before the game
    // has started or while the player is dead, when actionProtocol() would return null.
    if (!m_protocolGame)
        return;
    const auto msg = m_protocolGame->newMessage(ClientOpcode::DebugReport);
    msg->addString(a);
    msg->addString(b);
    msg->addString(c);
    msg->addString(d);
    m_protocolGame->send(msg);
}

void Game::requestQuestLog() { sendOpcodeAction(ClientOpcode::RequestQuestLog); }

void Game::requestQuestLine(uint16_t questId)
{
    if (const auto protocol = actionProtocol())
        sendU16(protocol, ClientOpcode::RequestQuestLine, questId);
}

void Game::answerModalDialog(uint32_t dialogId, uint8_t button, uint8_t choice)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::AnswerModalDialog);
    msg->addU32(dialogId);
    // Button and choice travel as one byte each, so both range from 0 to 255.
    msg->addU8(button);
    msg->addU8(choice);
    protocol->send(msg);
}
