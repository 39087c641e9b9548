/*
 * Builds and sends the login message and the small session messages: extended opcodes, logout,
 * enter game, pings, view range and fight modes. The login is the delicate one: a readable header
 * is followed by a block with a fresh XTEA key and the credentials, which is RSA-encrypted when
 * the protocol uses such a key. The order of its last steps matters, because encryption of later
 * traffic may start only after the login itself has been sent. The remaining methods create a
 * message, add their fields in wire order and send it.
 */
#include <charconv>
#include <random>

#include "client/data/thingtypemanager.h"
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/crypt.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

namespace {
// The whole text must be a decimal number; anything else logs in as account 0.
uint32_t numericAccount(std::string_view account)
{
    // "123" gives 123. "12a" stops at the letter before the end of the text, 5000000000 overflows
    // 32 bits, and an empty text has no digits; these three give 0.
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(account.data(), account.data() + account.size(), value);
    if (error != std::errc() || end != account.data() + account.size())
        return 0;
    return value;
}
}

void ProtocolGame::sendLoginPacket(uint32_t challengeTimestamp, uint8_t challengeRandom)
{
    m_loginPacketSent = true;
    const bool rsa = g_protocolSettings.has(GameFeature::LoginXteaKey);
    const int keySize = g_crypt.rsaGetSize();
    // Without a key the block could not be encrypted, and the credentials would go out in clear.
    if (rsa && keySize <= 0)
        throw stdext::exception("Unable to send the login packet: no RSA key is set");

    const auto msg = newMessage(ClientOpcode::Login);
    msg->addU16(g_game.getOs());
    msg->addU16(g_protocolSettings.protocolVersion());

    if (g_protocolSettings.has(GameFeature::ClientVersionInLogin))
        msg->addU32(g_protocolSettings.clientVersion());

    if (g_protocolSettings.clientVersion() >= 1281)
        msg->addString(std::to_string(g_protocolSettings.clientVersion()));

    if (g_protocolSettings.clientVersion() >= 1334)
        msg->addString(g_things.getAppearancesHash());
    else if (g_protocolSettings.has(GameFeature::ContentRevision))
        msg->addU16(g_things.getContentRevision());

    if (g_protocolSettings.has(GameFeature::PreviewState))
        msg->addU8(0);

    // Marks where the block begins. What was added before this point stays readable, and what
    // follows counts toward the block size.
    const int rsaStart = msg->getMessageSize();

    if (rsa) {
        // The leading zero keeps the block, taken as one big number, below the RSA modulus, as RSA
        // requires.
        msg->addU8(0);
        std::random_device device;
        const uint32_t k0 = device(), k1 = device(), k2 = device(), k3 = device();
        msg->addU32(k0);
        msg->addU32(k1);
        msg->addU32(k2);
        msg->addU32(k3);
        // The key is only stored here. The server learns it from this very message, so encryption
        // is switched on after the send below.
        setXteaKey(k0, k1, k2, k3);
    }

    msg->addU8(0);

    if (g_protocolSettings.has(GameFeature::SessionKey)) {
        msg->addString(m_sessionKey);
        msg->addString(m_characterName);
    } else {
        if (g_protocolSettings.has(GameFeature::AccountNames))
            msg->addString(m_accountName);
        else
            msg->addU32(numericAccount(m_accountName));
        msg->addString(m_characterName);
        msg->addString(m_accountPassword);
        if (g_protocolSettings.has(GameFeature::AuthenticatorToken))
            msg->addString(m_authenticatorToken);
    }

    if (g_protocolSettings.has(GameFeature::ChallengeOnLogin)) {
        msg->addU32(challengeTimestamp);
        msg->addU8(challengeRandom);
    }

    // A Lua hook can append one string. An empty result adds nothing, not even a length field, and
    // a long one counts toward the block limit checked below.
    const std::string extended = callLuaField<std::string>("getLoginExtendedData");
    if (!extended.empty())
        msg->addString(extended);

    if (rsa) {
        // The block must be exactly one key long: encrypting only its last key-size bytes would
        // leave the XTEA key and the credentials in clear at its front.
        const int blockSize = msg->getMessageSize() - rsaStart;
        // With a 128-byte key, a block of 100 bytes gets 28 bytes of padding and a block of 129
        // bytes is refused.
        if (blockSize > keySize)
            throw stdext::exception("Unable to send the login packet: the credentials do not fit the RSA block");
        msg->addPaddingBytes(keySize - blockSize);
        msg->encryptRsa();
    } else if (keySize > 0) {
        // Without encryption the block is still padded up to the key size, but a longer one is
        // sent as it is.
        const int blockSize = msg->getMessageSize() - rsaStart;
        if (blockSize < keySize)
            msg->addPaddingBytes(keySize - blockSize);
    }

    // Enabled before the send, so it is already in force for the login message, unlike the two
    // settings after the send.
    if (g_protocolSettings.has(GameFeature::ProtocolChecksum))
        enableChecksum();

    send(msg);

    if (rsa)
        enableXteaEncryption();
    if (g_protocolSettings.has(GameFeature::SequencedPackets))
        enabledSequencedPackets();
}

void ProtocolGame::sendExtendedOpcode(uint8_t opcode, const std::string& buffer)
{
    // The call is dropped with an error in the log, so callers get no other sign that nothing was
    // sent.
    if (!m_extendedOpcodesEnabled) {
        g_logger.error("Unable to send extended opcode {}, extended opcodes are not enabled", opcode);
        return;
    }
    const auto msg = newMessage(ClientOpcode::ExtendedOpcode);
    msg->addU8(opcode);
    msg->addString(buffer);
    send(msg);
}

void ProtocolGame::sendLogout()
{
    // Set before the message goes out, so the flag already holds while send runs.
    m_logoutSent = true;
    send(newMessage(ClientOpcode::Logout));
}

void ProtocolGame::sendEnterGame()
{
    send(newMessage(ClientOpcode::EnterGame));
}

void ProtocolGame::sendPing()
{
    send(newMessage(ClientOpcode::Ping));
}

void ProtocolGame::sendPingBack()
{
    send(newMessage(ClientOpcode::PingBack));
}

void ProtocolGame::sendChangeMapAwareRange(uint8_t xrange, uint8_t yrange)
{
    const auto msg = newMessage(ClientOpcode::ChangeMapAwareRange);
    msg->addU8(xrange);
    msg->addU8(yrange);
    send(msg);
}

// Writes the layouts that parsePlayerModes reads. Without either feature the message has three
// values: fight, chase and safe fight. NoFightModeByte removes the first and always adds the PvP
// mode at the end.
void ProtocolGame::sendChangeFightModes(uint8_t fightMode, uint8_t chaseMode, bool safeFight, uint8_t pvpMode)
{
    const auto msg = newMessage(ClientOpcode::ChangeFightModes);
    if (!g_protocolSettings.has(GameFeature::NoFightModeByte))
        msg->addU8(fightMode);
    msg->addU8(chaseMode);
    msg->addU8(safeFight ? 1 : 0);
    if (g_protocolSettings.has(GameFeature::PVPMode) || g_protocolSettings.has(GameFeature::NoFightModeByte))
        msg->addU8(pvpMode);
    send(msg);
}
