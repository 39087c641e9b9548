#pragma once

// The creature record that map and creature messages carry, in its three forms: a creature the
// client does not know yet (it may replace one it knows), a full update of a known creature, and
// a known creature's turn. The readers decode only; applyCreature finds or makes the creature,
// sets what the record holds and fires the creature's events.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/outfit.h"

class InputMessage;
struct ProtocolContext;

// The markers that open a creature record where a thing may stand.
namespace CreatureMarker {
enum : uint16_t
{
    Unknown = 97,
    Known = 98,
    Turn = 99,
};
}

// Kind, value and count of one creature icon.
using CreatureIconList = std::vector<std::tuple<uint8_t, uint8_t, uint16_t>>;

struct PaperdollRecord
{
    uint16_t id{ 0 };
    // 255 and colours of 0 keep the registered paperdoll's own.
    uint8_t priority{ 255 };
    uint8_t color{ 0 };
    uint8_t head{ 0 };
    uint8_t body{ 0 };
    uint8_t legs{ 0 };
    uint8_t feet{ 0 };
    std::string shader;
};

// A known creature turns.
struct CreatureTurn
{
    uint32_t id{ 0 };
    uint8_t direction{ 0 };
    // Not sent by older servers.
    std::optional<bool> unpassable;
};

// A creature the client does not know (`known` false) or a full update of one it knows.
struct CreatureRecord
{
    bool known{ false };
    uint32_t id{ 0 };

    // ---- unknown creatures only ----
    // The creature the client drops first; the same id as `id` keeps the creature.
    uint32_t removeId{ 0 };
    // Sent, or derived from the id range by older servers.
    uint8_t creatureType{ 0 };
    // The master of a summon (type 3), where the server sends it.
    std::optional<uint32_t> creatureTypeMasterId;
    // As the server sent it; the world takes it formatted.
    std::string name;

    // ---- both ----
    uint8_t healthPercent{ 0 };
    uint8_t direction{ 0 };
    Outfit outfit;
    Light light;
    uint16_t speed{ 0 };
    std::optional<CreatureIconList> icons;
    uint8_t skull{ 0 };
    uint8_t shield{ 0 };
    // 0: keep the creature's own (also where the server sends none).
    uint8_t emblem{ 0 };
    uint8_t type{ 0 };
    // A summon's master (type 3) or a player's vocation (type 0), where the server sends them.
    std::optional<uint32_t> masterId;
    std::optional<uint8_t> vocation;
    uint8_t icon{ 0 };
    // The static square's palette colour; 255 hides it.
    std::optional<uint8_t> mark;
    bool unpassable{ true };
    std::vector<PaperdollRecord> paperdolls;
    std::string shader;
    std::vector<uint16_t> attachedEffects;
};

using CreatureUpdate = std::variant<CreatureTurn, CreatureRecord>;

inline bool isCreatureMarker(uint16_t marker)
{
    return marker == CreatureMarker::Unknown || marker == CreatureMarker::Known || marker == CreatureMarker::Turn;
}

CreatureTurn readCreatureTurn(InputMessage& msg, const ProtocolContext& context);
CreatureRecord readKnownCreature(InputMessage& msg, const ProtocolContext& context);
CreatureRecord readUnknownCreature(InputMessage& msg, const ProtocolContext& context);
// The form the marker names; marker 0 reads the uint16 marker first. Any other marker throws.
CreatureUpdate readCreature(InputMessage& msg, const ProtocolContext& context, uint16_t marker = 0);
// The same into `update`: a list of them is filled in place.
void readCreature(InputMessage& msg, const ProtocolContext& context, uint16_t marker, CreatureUpdate& update);

// Finds, makes, replaces or turns the creature and sets what the record holds; the creature, or
// null when there is none to change (logged).
// `madeKnown`, when given, tells whether the record made the map learn a creature it did not
// know under the record's id.
CreaturePtr applyCreature(const CreatureUpdate& update, bool* madeKnown = nullptr);

CreatureIconList readCreatureIcons(InputMessage& msg);
// Replaces the icons of the creature with that id, when the map knows it.
void applyCreatureIcons(uint32_t creatureId, const CreatureIconList& icons);

PaperdollRecord readPaperdoll(InputMessage& msg);
// A copy of the registered paperdoll with the record's values; null for an id nobody registered.
PaperdollPtr makePaperdoll(const PaperdollRecord& record);
