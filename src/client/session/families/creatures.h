#pragma once

// Messages that change one property of a known creature: health, light, outfit, speed, skull,
// shield, passability, type, typing, marks, vocation and icons, attached effects, shader and
// paperdolls; the helpers count, the trappers and the end of the attack. Each is read whole before
// the creature is looked up, so a creature the client does not know never leaves the message out
// of step; such a creature changes nothing and is logged.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/outfit.h"
#include "client/session/families/creaturerecord.h"

class InputMessage;
struct ProtocolContext;

// One byte of a creature: skull, shield, unpassable, type, typing or a timed mark's colour.
struct CreatureByte
{
    uint32_t id{ 0 };
    uint8_t value{ 0 };
};

struct CreatureLight
{
    uint32_t id{ 0 };
    Light light;
};

struct CreatureOutfit
{
    uint32_t id{ 0 };
    Outfit outfit;
};

struct CreatureSpeed
{
    uint32_t id{ 0 };
    // 0 where the server sends none: the creature keeps its own.
    uint16_t baseSpeed{ 0 };
    uint16_t speed{ 0 };
};

struct PlayerHelpers
{
    uint32_t id{ 0 };
    uint16_t helpers{ 0 };
};

struct CreaturesMark
{
    uint32_t id{ 0 };
    // Older servers send no type: the mark is always a timed square.
    std::optional<uint8_t> type;
    uint8_t color{ 0 };
};

struct Trappers
{
    std::vector<uint32_t> ids;
};

// The creature-data message: a whole creature record, a vocation, the icons, or a kind the client
// does not read (nothing follows it then).
struct CreatureData
{
    uint32_t id{ 0 };
    uint8_t kind{ 0 };
    std::variant<std::monostate, CreatureUpdate, uint8_t, CreatureIconList> value;
};

// An attached effect added to or taken from a creature.
struct CreatureEffect
{
    uint32_t id{ 0 };
    uint16_t effectId{ 0 };
};

struct CreatureShader
{
    uint32_t id{ 0 };
    std::string shader;
};

struct AttachPaperdoll
{
    uint32_t id{ 0 };
    PaperdollRecord paperdoll;
};

// Takes the paperdoll of an id, or every paperdoll of a priority (the value's low byte).
struct DetachPaperdoll
{
    uint32_t id{ 0 };
    bool byPriority{ false };
    uint16_t value{ 0 };
};

struct CancelTarget
{
    // 0: whatever the player attacks.
    uint32_t sequence{ 0 };
};

CreatureByte readCreatureByte(InputMessage& msg, const ProtocolContext& context);
CreatureLight readCreatureLight(InputMessage& msg, const ProtocolContext& context);
CreatureOutfit readCreatureOutfit(InputMessage& msg, const ProtocolContext& context);
CreatureSpeed readCreatureSpeed(InputMessage& msg, const ProtocolContext& context);
PlayerHelpers readPlayerHelpers(InputMessage& msg, const ProtocolContext& context);
CreaturesMark readCreaturesMark(InputMessage& msg, const ProtocolContext& context);
Trappers readTrappers(InputMessage& msg, const ProtocolContext& context);
CreatureData readCreatureData(InputMessage& msg, const ProtocolContext& context);
CreatureEffect readCreatureEffect(InputMessage& msg, const ProtocolContext& context);
CreatureShader readCreatureShader(InputMessage& msg, const ProtocolContext& context);
AttachPaperdoll readAttachPaperdoll(InputMessage& msg, const ProtocolContext& context);
DetachPaperdoll readDetachPaperdoll(InputMessage& msg, const ProtocolContext& context);
CancelTarget readCancelTarget(InputMessage& msg, const ProtocolContext& context);
