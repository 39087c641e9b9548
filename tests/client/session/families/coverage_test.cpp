/*
 * Checks that the client's message table has a usable row for the listed server opcodes at
 * versions 1098 and 1310. It feeds no messages: it takes the protocol context of a version and
 * asks the rows of ProtocolGame whether one applies. Opcodes that depend on a feature are asked
 * again with that feature flipped, so that both forms need a row.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/gamefeature.h"
#include "client/protocolsettings.h"
#include "client/session/protocolgame.h"
#include "client/session/serveropcodes.h"
#include "client/session/sessionfixture.h"

namespace {

// Every server message opcode of the protocol, as its documentation lists them. Some have one
// message per version or feature; each form must have a row.
constexpr uint8_t SERVER_OPCODES[] = {
    0x0A, 0x0B, 0x0F, 0x11, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, // session and login
    0x28, 0x29, 0x2A, 0x2B, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x3C, 0x3D, 0x43, 0x4B,         //
    0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x61, 0x62, 0x63,                                                   //
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x73,   // map, containers
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F,                                 //
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F,               // effects, creatures
    0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,         //
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,   // player data, talk
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBD, 0xBE, 0xBF,         //
    0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7, 0xC8, 0xCA, 0xCC, 0xCD, 0xCE, 0xCF,                           //
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDC, 0xDD, 0xDE, 0xDF,         // trackers, bestiary
    0xE0, 0xE1, 0xE2, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,         // store, rewards, prey
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,               // market, store
};

// Opcodes whose message depends on a game feature, with that feature.
struct FeatureSplit
{
    uint8_t opcode;
    GameFeature feature;
};
constexpr FeatureSplit FEATURE_SPLITS[] = {
    { ServerOpcode::PendingGame, GameFeature::LoginPending },
    { ServerOpcode::Ping, GameFeature::ClientPing },
    { ServerOpcode::PingBack, GameFeature::ClientPing },
    { ServerOpcode::Missile, GameFeature::MissileShortForm },
    { ServerOpcode::VipGroups, GameFeature::VipGroups },
};

// A row counts when it has a function to run and its condition, if it has one, accepts the
// context. A row without a condition applies to any context, and a row without a function does not
// count even if its opcode matches.
bool handled(uint8_t opcode, const ProtocolContext& context)
{
    for (const MessageRows rows : ProtocolGame::messageRows())
        for (const MessageRow& row : rows)
            if (row.opcode == opcode && row.run && (!row.when || row.when(context)))
                return true;
    return false;
}

class MessageCoverage : public SessionFixture
{
};

TEST_F(MessageCoverage, EveryServerOpcodeHasARowAtBothVersions)
{
    for (const uint16_t version : { 1098, 1310 }) {
        // The version has to be switched before the context is taken, or the context would
        // describe the version before it.
        switchVersion(version);
        const ProtocolContext context = g_protocolSettings.context();
        // Gaps are collected instead of failing at the first, so one run names all of a version's
        // missing opcodes.
        std::string missing;
        for (const uint8_t opcode : SERVER_OPCODES) {
            if (!handled(opcode, context))
                missing += fmt::format(" 0x{:02X}", opcode);
        }
        for (const FeatureSplit split : FEATURE_SPLITS) {
            // Works on a copy, so that a flip for one entry does not carry over to the next.
            ProtocolContext other = context;
            const size_t bit = featureNumber(split.feature);
            // Flipping asks for the state opposite to the version's own: a feature that is on at
            // this version is tested off, and the other way round. The on or off in the failure
            // text is the flipped state.
            other.features.flip(bit);
            if (!handled(split.opcode, other))
                missing += fmt::format(" 0x{:02X}(feature {} {})", split.opcode, bit, other.has(split.feature) ? "on" : "off");
        }
        EXPECT_EQ(missing, "") << "client version " << version << ": opcodes without a row";
    }
}

}
