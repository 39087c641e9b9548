#pragma once

#include <cstdint>

// The session's enumerations that scripts pass as plain numbers. The client gives the values no
// meaning of its own beyond what the messages need; the server and the scripts interpret them.
namespace Lmc {

// The stable message mode of talk and text messages; the wire code differs per protocol version
// (ProtocolGame's message-mode table). Modes are known by number; 255 is the invalid mode.
enum MessageMode : uint8_t
{
    MessageNone = 0,
    MessageSay = 1,
    MessageLast = 56,
    MessageInvalid = 255,
};

enum FightModes : uint8_t
{
    FightOffensive = 1,
    FightBalanced = 2,
    FightDefensive = 3,
};

enum ChaseModes : uint8_t
{
    DontChase = 0,
    ChaseOpponent = 1,
};

enum PVPModes : uint8_t
{
    WhiteDove = 0,
    WhiteHand = 1,
    YellowHand = 2,
    RedFist = 3,
};

enum GroupsEditInfoType_t : uint8_t
{
    VIP_GROUP_NONE = 0,
    VIP_GROUP_ADD = 1,
    VIP_GROUP_EDIT = 2,
    VIP_GROUP_REMOVE = 3,
};

enum ForgeAction_t : uint8_t
{
    FORGE_ACTION_FUSION = 0,
    FORGE_ACTION_TRANSFER = 1,
};

enum InspectObjectTypes : uint8_t
{
    INSPECT_NORMALOBJECT = 0,
    INSPECT_NPCTRADE = 1,
    INSPECT_CYCLOPEDIA = 3,
};

enum CyclopediaCharacterInfoType_t : uint8_t
{
    CYCLOPEDIA_CHARACTERINFO_BASEINFORMATION = 0,
};

enum CyclopediaHouseAuctionType_t : uint8_t
{
    CYCLOPEDIA_HOUSE_TYPE_NONE = 0,
};

}
