/*
 * Decodes the prey messages into tuples whose element order is the one the scripts take, and lists
 * the rows that tie each opcode to its reader. A slot message goes through readPreySlot, which
 * picks the layout from the state byte and returns the event name beside the values; helpers
 * decode the parts that several states share. The stream carries no field tags, so a reader has to
 * consume the fields in exactly the order sent, including those it drops.
 */
#include "client/session/families/prey.h"

#include "client/lua/luagamevalues.h"
#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/exception.h"

namespace {

using family::checkedCount;

// The numbers are the values of the state byte in the message, so they cannot be renumbered; each
// selects both the layout of the rest and the event.
enum PreyState : uint8_t
{
    PreyStateLocked = 0,
    PreyStateInactive = 1,
    PreyStateActive = 2,
    PreyStateSelection = 3,
    PreyStateSelectionChangeMonster = 4,
    PreyStateListSelection = 5,
    PreyStateWildcardSelection = 6,
};

// A monster is at least its empty name, a one-byte look type 0 and the item look of it.
constexpr int MIN_MONSTER_BYTES = 5;

// Hides the version difference from readPreySlot, whose cases see a 32-bit time and a byte either
// way.
struct Trailer
{
    uint32_t time{ 0 };
    uint8_t byte{ 0 };
};

// Consumes two bytes below client version 1150 and five from there on: at 1149 the 16-bit time is
// widened and the byte is 0.
Trailer readTrailer(InputMessage& msg, const ProtocolContext& context)
{
    if (context.clientVersion < 1150)
        return { msg.getU16(), 0 };
    const uint32_t time = msg.getU32();
    return { time, msg.getU8() };
}

// The outfit of a prey monster carries no mount.
Outfit readMonsterOutfit(InputMessage& msg)
{
    // The outfit decoder belongs to the game protocol, so a slot with monsters can be read only
    // while one exists. The throw gives the message up, because without the outfit's length the
    // fields behind it cannot be found.
    const ProtocolGamePtr& protocol = g_game.getProtocolGame();
    if (!protocol)
        throw stdext::exception("prey monster outfit read without a game protocol");
    return protocol->getOutfit(std::static_pointer_cast<InputMessage>(msg.asLuaObject()), false);
}

// Name and outfit alternate in the message but end up in two parallel vectors: names[i] belongs to
// outfits[i], so both must grow in the same pass.
void readMonsterList(InputMessage& msg, std::vector<std::string>& names, std::vector<Outfit>& outfits)
{
    const uint8_t count = msg.getU8();
    // Checked before the reserves, with the smallest possible entry: 9 monsters need at least 45
    // bytes.
    checkedCount(msg, count, MIN_MONSTER_BYTES);
    names.reserve(count);
    outfits.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        names.push_back(msg.getString());
        outfits.push_back(readMonsterOutfit(msg));
    }
}

std::vector<uint16_t> readRaceIds(InputMessage& msg)
{
    // getU16 runs before checkedCount is entered, so the check sees the message behind the count.
    // The result is the vector's length, and the loop then fills the elements in place.
    std::vector<uint16_t> ids(checkedCount(msg, msg.getU16(), 2));
    for (uint16_t& id : ids)
        id = msg.getU16();
    return ids;
}

}

PreySlot readPreySlot(InputMessage& msg, const ProtocolContext& context)
{
    const uint8_t slot = msg.getU8();
    const uint8_t state = msg.getU8();
    // Starts with a null event and no values, which is what an unknown state returns.
    PreySlot result;
    switch (state) {
    case PreyStateLocked: {
        const uint8_t unlockState = msg.getU8();
        const Trailer trailer = readTrailer(msg, context);
        result = { "onPreyLocked", PreyLocked{ slot, unlockState, trailer.time, trailer.byte } };
        break;
    }
    case PreyStateInactive: {
        const Trailer trailer = readTrailer(msg, context);
        result = { "onPreyInactive", PreyInactive{ slot, trailer.time, trailer.byte } };
        break;
    }
    case PreyStateActive: {
        std::string name = msg.getString();
        Outfit outfit = readMonsterOutfit(msg);
        const uint8_t bonusType = msg.getU8();
        const uint16_t bonusValue = msg.getU16();
        const uint8_t bonusGrade = msg.getU8();
        const uint16_t timeLeft = msg.getU16();
        const Trailer trailer = readTrailer(msg, context);
        // The constant 0 stands between the trailer's time and its byte, so the two are passed
        // separately here.
        result = { "onPreyActive",
            PreyActive{ slot, std::move(name), std::move(outfit), bonusType, bonusValue, bonusGrade, timeLeft, trailer.time, 0, trailer.byte } };
        break;
    }
    case PreyStateSelection: {
        PreySelection selection;
        std::get<0>(selection) = slot;
        readMonsterList(msg, std::get<1>(selection), std::get<2>(selection));
        const Trailer trailer = readTrailer(msg, context);
        std::get<3>(selection) = trailer.time;
        std::get<4>(selection) = trailer.byte;
        result = { "onPreySelection", std::move(selection) };
        break;
    }
    case PreyStateSelectionChangeMonster: {
        PreySelectionChangeMonster selection;
        // The bindings refer to the tuple's own elements, so assigning them fills selection. The
        // reads keep the message's order, bonus first and list second, although the tuple holds
        // the bonus behind the outfits.
        auto& [selectionSlot, names, outfits, bonusType, bonusValue, bonusGrade, time, byte] = selection;
        selectionSlot = slot;
        bonusType = msg.getU8();
        bonusValue = msg.getU16();
        bonusGrade = msg.getU8();
        readMonsterList(msg, names, outfits);
        const Trailer trailer = readTrailer(msg, context);
        time = trailer.time;
        byte = trailer.byte;
        result = { "onPreySelectionChangeMonster", std::move(selection) };
        break;
    }
    case PreyStateListSelection:
    case PreyStateWildcardSelection: {
        // The wildcard form has four extra bytes ahead of the race ids. They must be consumed, or
        // the first two would be taken for the number of ids.
        if (state == PreyStateWildcardSelection) {
            msg.getU8();
            msg.getU16();
            msg.getU8();
        }
        std::vector<uint16_t> raceIds = readRaceIds(msg);
        const Trailer trailer = readTrailer(msg, context);
        result = { state == PreyStateListSelection ? "onPreyListSelection" : "onPreyWildcardSelection",
            PreyRaceList{ slot, std::move(raceIds), trailer.time, trailer.byte } };
        break;
    }
    default:
        // Nothing more of an unknown state is known; the scripts hear nothing.
        break;
    }
    return result;
}

PreySlotValue readPreySlotValue(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t slot = msg.getU8();
    return { slot, msg.getU16() };
}

std::tuple<> readPreyFreeRerollCounter(InputMessage& msg, const ProtocolContext&)
{
    msg.getU32();
    return {};
}

// Consumes 4 bytes below protocol version 1230, 6 from there on with SoulsealsAndRerollPrices and
// 16 without it. The test is on the protocol version, unlike the trailer's, which is on the client
// version.
PreyRerollPrice readPreyRerollPrice(InputMessage& msg, const ProtocolContext& context)
{
    PreyRerollPrice price{ msg.getU32(), 0, 0 };
    if (context.protocolVersion >= 1230) {
        std::get<1>(price) = msg.getU8();
        std::get<2>(price) = msg.getU8();
        if (!context.has(GameFeature::SoulsealsAndRerollPrices)) {
            // Two 32-bit and two 8-bit values the client has no use for.
            msg.getU32();
            msg.getU32();
            msg.getU8();
            msg.getU8();
        }
    }
    return price;
}

MessageRows preyMessageRows()
{
    // Two rows share PreyFreeRerolls. The one bound to the feature stands ahead of the one without
    // a condition, which would fit both message forms.
    static const MessageRow rows[] = {
        rows::discard<readPreyFreeRerollCounter>(ServerOpcode::PreyFreeRerolls,
            rows::withFeature<GameFeature::PreyFreeRerollsCounter>),
        rows::event<readPreySlotValue>(ServerOpcode::PreyFreeRerolls, "onPreyFreeRerolls"),
        rows::event<readPreySlotValue>(ServerOpcode::PreyTimeLeft, "onPreyTimeLeft"),
        rows::chosenEvent<readPreySlot>(ServerOpcode::PreyData),
        rows::event<readPreyRerollPrice>(ServerOpcode::PreyRerollPrice, "onPreyRerollPrice"),
    };
    return rows;
}
