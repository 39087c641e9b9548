/*
 * Decodes the three forms of creature record into plain structs, then applies those structs to the
 * creatures of g_map. Reading and applying are kept apart, so a throw while decoding leaves the
 * world as it was. readCreature picks the form by its marker and fills a CreatureUpdate;
 * applyCreature passes a turn to applyTurn and anything else to applyRecord, which settles through
 * resolveCreature which creature is meant before it sets the fields. The order of the reads is the
 * layout of the message and varies with client version and features, so a read that is moved or
 * left out shifts everything after it.
 */
#include "client/session/families/creaturerecord.h"

#include <algorithm>

#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/session/families/cyclopedia.h"
#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/creature.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/monster.h"
#include "client/world/model/npc.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/paperdollmanager.h"
#include "client/world/model/player.h"
#include "framework/core/blockcache.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {
// Creature types of the creature record.
constexpr uint8_t CREATURE_PLAYER = 0;
constexpr uint8_t CREATURE_NPC = 2;
// In the 1281 layout a creature of this type is followed by its master's id, which summonType
// compares with the local player's.
constexpr uint8_t CREATURE_SUMMON_OWN = 3;
constexpr uint8_t CREATURE_SUMMON_OTHERS = 4;
// resolveCreature makes no creature for a type of 6 or more; types 1, 3, 4 and 5 all become a
// Monster in makeCreature.
constexpr uint8_t CREATURE_TYPE_COUNT = 6;

// The static square is hidden by this mark.
constexpr uint8_t MARK_NONE = 255;
// An icon entry: kind, value and count.
constexpr int ICON_BYTES = 4;
// A paperdoll entry: id, priority, five colours and the shader's length.
constexpr int MIN_PAPERDOLL_BYTES = 10;

// Every new creature fires it: interned once.
const LuaEventName ON_CREATE{ "onCreate" };

// Older servers send no creature type: it follows from the id range.
uint8_t creatureTypeOfId(uint32_t id)
{
    // The tests run upwards, so each range starts where the last one ended: 0x0FFFFFFF is an NPC,
    // 0x10000000 a player, 0x40000000 type 1 (made as a Monster), and 0x80000000 an NPC again.
    if (id < 0x10000000)
        return CREATURE_NPC;
    if (id < 0x40000000)
        return CREATURE_PLAYER;
    if (id < 0x80000000)
        return 1;
    return CREATURE_NPC;
}

// Creatures come and go by the crowd as the player walks: their blocks are reused.
CreaturePtr makeCreature(uint8_t type)
{
    if (type == CREATURE_PLAYER)
        return std::allocate_shared<Player>(BlockAllocator<Player>());
    if (type == CREATURE_NPC)
        return std::allocate_shared<Npc>(BlockAllocator<Npc>());
    return std::allocate_shared<Monster>(BlockAllocator<Monster>());
}

// Shared by turns and full records. A walking creature is handed the direction as a pending turn
// instead of having it set in the middle of the walk.
void setDirectionOrPending(const CreaturePtr& creature, uint8_t direction)
{
    const auto dir = static_cast<Lmc::Direction>(direction);
    if (creature->isWalking())
        creature->setPendingTurn(dir);
    else
        creature->setDirection(dir);
}

// A summon of someone else's is type 4; the server sends 3 for every summon.
uint8_t summonType(uint8_t type, const std::optional<uint32_t>& masterId, uint32_t localPlayerId)
{
    // With local player 100, a summon of master 200 becomes type 4, while one of master 100 keeps
    // type 3. Only the master is tested, not the type: the readers fill in a master for type 3
    // alone, so other types pass through unchanged.
    return masterId && *masterId != localPlayerId ? CREATURE_SUMMON_OTHERS : type;
}

// The parts of a creature record that both the known and the unknown form carry.
void readCommonFields(InputMessage& msg, const ProtocolContext& context, CreatureRecord& record)
{
    // From 1281 on the record gains icons after the speed, a master or vocation after the type and
    // one byte before the passable flag, and loses the two bytes after the mark.
    const bool newLayout = context.clientVersion >= 1281;
    record.healthPercent = msg.getU8();
    record.direction = msg.getU8();
    record.outfit = readOutfitRecord(msg, true);
    record.light.intensity = msg.getU8();
    record.light.color = msg.getU8();
    record.speed = msg.getU16();
    if (newLayout)
        record.icons = readCreatureIcons(msg);
    record.skull = msg.getU8();
    record.shield = msg.getU8();
    // `known` must be set before this function runs, because a known creature's record carries no
    // emblem byte. Its emblem then stays 0, which applyRecord takes as no change.
    if (context.has(GameFeature::CreatureEmblems) && !record.known)
        record.emblem = msg.getU8();

    const bool marks = context.has(GameFeature::ThingMarks);
    record.type = marks ? msg.getU8() : 0;
    if (newLayout) {
        // The type decides how many bytes follow: four for the master of type 3, one for the
        // vocation of type 0, none for the rest.
        if (record.type == CREATURE_SUMMON_OWN)
            record.masterId = msg.getU32();
        else if (record.type == CREATURE_PLAYER)
            record.vocation = msg.getU8();
    }
    if (context.has(GameFeature::CreatureIcons))
        record.icon = msg.getU8();
    if (marks) {
        record.mark = msg.getU8();
        // Read and dropped: the bytes are in the message, so skipping the read would misplace
        // every later field.
        if (!newLayout)
            msg.getU16();
    }
    if (newLayout)
        msg.getU8();
    // Below 854 nothing is read and the default of true stands, so applyRecord makes the creature
    // impassable.
    if (context.clientVersion >= 854)
        record.unpassable = msg.getU8() != 0;

    if (context.has(GameFeature::CreaturePaperdolls)) {
        const uint8_t count = msg.getU8();
        // The least an entry can take is 2 bytes of id, 1 of priority, 5 of colours and 2 for the
        // length of an empty shader name, 10 in all.
        record.paperdolls.reserve(family::checkedCount(msg, count, MIN_PAPERDOLL_BYTES));
        for (int i = 0; i < count; ++i)
            record.paperdolls.push_back(readPaperdoll(msg));
    }
    if (context.has(GameFeature::CreatureShader))
        record.shader = msg.getString();
    if (context.has(GameFeature::CreatureAttachedEffects)) {
        const uint8_t count = msg.getU8();
        record.attachedEffects.reserve(family::checkedCount(msg, count, 2));
        for (int i = 0; i < count; ++i)
            record.attachedEffects.push_back(msg.getU16());
    }
}

// The known creature of the record's id, or the one an unknown-creature record makes, replaces
// or finds; the map learns it under its id (`madeKnown` when it did not know one by that id).
CreaturePtr resolveCreature(const CreatureRecord& record, uint32_t localPlayerId, bool& madeKnown)
{
    // A known record never makes a creature. If the map lacks the id the result is null, and
    // `madeKnown` is left untouched, so the caller must start it as false.
    if (record.known) {
        CreaturePtr creature = g_map.getCreatureById(record.id);
        // Descriptions and creature lists hold many records.
        if (!creature && firstInputFault(InputFault::UnknownCreatureSaidKnown))
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
        return creature;
    }

    CreaturePtr creature;
    Map::KnownCreatureEntry spare;
    // Equal ids keep the existing object: with removeId 500 and id 500 it is updated in place and
    // fires no onCreate. With removeId 500 and id 700, creature 500 leaves the map and its entry
    // is handed on to addCreature below.
    if (record.removeId == record.id)
        creature = g_map.getCreatureById(record.id);
    else
        spare = g_map.releaseCreatureById(record.removeId);
    const bool found = creature != nullptr;

    const uint8_t type = summonType(record.creatureType, record.creatureTypeMasterId, localPlayerId);
    const uint32_t masterId = record.creatureTypeMasterId.value_or(0);
    const std::string name = g_game.formatCreatureName(record.name);

    if (!creature) {
        const LocalPlayerPtr& player = g_game.getLocalPlayer();
        // The local player's own object is used instead of a second Player. While its id is still
        // 0 it is matched by name, which is why the name is formatted before this point; setId
        // below then lets later records match by id.
        if (player && record.id == player->getId())
            creature = player;
        else if (player && type == CREATURE_PLAYER && player->getId() == 0 && name == player->getName())
            creature = player;
        else if (type >= CREATURE_TYPE_COUNT) {
            if (firstInputFault(InputFault::InvalidCreatureType))
                g_logger.traceError("ProtocolGame::getCreature: creature type is invalid");
        } else {
            creature = makeCreature(type);
            // Fires before the id, name and master are set, so a handler cannot rely on them yet.
            creature->callLuaField(ON_CREATE);
        }
    }

    if (creature) {
        // Also true when the local player's object was taken, since only a creature found in the
        // map under this id counts as known.
        madeKnown = !found;
        // The id has to be in place before addCreature, which is given no id of its own.
        creature->setId(record.id);
        creature->setName(name);
        creature->setMasterId(masterId);
        g_map.addCreature(creature, std::move(spare));
    }
    return creature;
}

// Temporary effects go; the record's effects that the creature lacks come as temporary copies.
void replaceTemporaryEffects(const CreaturePtr& creature, const std::vector<uint16_t>& effectIds)
{
    // Clearing comes first, so `kept` holds lasting effects only. With lasting 5, temporary 7 and
    // a record of 5 and 9, effect 7 goes, 5 stays as it is and 9 is attached.
    creature->clearTemporaryAttachedEffects();
    std::vector<uint16_t> kept;
    for (const auto& effect : creature->getAttachedEffects())
        kept.push_back(effect->getId());
    for (const uint16_t effectId : effectIds) {
        if (std::find(kept.begin(), kept.end(), effectId) != kept.end())
            continue;
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId)) {
            // The registered effect is shared, so each creature gets its own copy. Marking it not
            // permanent lets the next record clear it again.
            const AttachedEffectPtr copy = effect->clone();
            copy->setPermanent(false);
            AttachableObject::attachEffect(creature, copy);
        }
    }
}

// A turn only changes a creature the map already holds; for any other id it gives null.
// Passability changes only if the server sent it.
CreaturePtr applyTurn(const CreatureTurn& turn)
{
    CreaturePtr creature = g_map.getCreatureById(turn.id);
    if (!creature) {
        if (firstInputFault(InputFault::InvalidCreature))
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
        return nullptr;
    }
    setDirectionOrPending(creature, turn.direction);
    if (turn.unpassable)
        creature->setPassable(!*turn.unpassable);
    return creature;
}

CreaturePtr applyRecord(const CreatureRecord& record, bool& madeKnown)
{
    // Without a local player the id is 0, so a summon with any nonzero master counts as someone
    // else's.
    const uint32_t localPlayerId = g_game.getLocalPlayer() ? g_game.getLocalPlayer()->getId() : 0;
    const CreaturePtr creature = resolveCreature(record, localPlayerId, madeKnown);

    // In the order the record holds them: what comes before the remaining fields is set first.
    if (record.icons)
        applyCreatureIcons(record.id, *record.icons);
    if (record.vocation && creature)
        creature->setVocation(*record.vocation);
    if (record.mark && creature) {
        if (*record.mark == MARK_NONE)
            creature->hideStaticSquare();
        else
            creature->showStaticSquare(Color::from8bit(*record.mark, 1.0f));
    }
    // An id nobody registered gives null and is passed over. The creature may still be null here
    // too, as it is only ruled out below.
    for (const PaperdollRecord& entry : record.paperdolls) {
        const PaperdollPtr paperdoll = makePaperdoll(entry);
        if (paperdoll && creature)
            creature->attachPaperdoll(paperdoll);
    }
    if (!creature)
        return nullptr;

    creature->setHealthPercent(record.healthPercent);
    setDirectionOrPending(creature, record.direction);
    creature->setOutfit(record.outfit);
    creature->setSpeed(record.speed);
    creature->setSkull(record.skull);
    creature->setShield(record.shield);
    creature->setPassable(!record.unpassable);
    creature->setLight(record.light);
    // The common part has the last word: without a master in it, the one resolveCreature may have
    // set is reset to 0.
    creature->setMasterId(record.masterId.value_or(0));
    creature->setShader(record.shader);
    replaceTemporaryEffects(creature, record.attachedEffects);

    if (record.emblem != 0)
        creature->setEmblem(record.emblem);
    const uint8_t type = summonType(record.type, record.masterId, localPlayerId);
    // Type 0 is also what the reader leaves when the message carries no type, so it must not
    // overwrite the creature's own.
    if (type != 0)
        creature->setType(type);
    if (record.icon != 0)
        creature->setIcon(record.icon);

    if (creature->isLocalPlayer()) {
        const auto player = std::static_pointer_cast<LocalPlayer>(creature);
        if (!player->isKnown())
            player->setKnown(true);
    }
    return creature;
}
}

// The passable flag exists from 953 on; below that it stays empty, which differs from a sent
// false.
CreatureTurn readCreatureTurn(InputMessage& msg, const ProtocolContext& context)
{
    CreatureTurn turn;
    turn.id = msg.getU32();
    turn.direction = msg.getU8();
    if (context.clientVersion >= 953)
        turn.unpassable = msg.getU8() != 0;
    return turn;
}

namespace {
// The two records read into a fresh one.
void readKnownCreature(InputMessage& msg, const ProtocolContext& context, CreatureRecord& record)
{
    record.known = true;
    record.id = msg.getU32();
    readCommonFields(msg, context, record);
}

void readUnknownCreature(InputMessage& msg, const ProtocolContext& context, CreatureRecord& record)
{
    record.removeId = msg.getU32();
    record.id = msg.getU32();
    // Below 910 the type comes from the id alone: 0x20000005 falls in the player range and gives
    // type 0.
    record.creatureType = context.clientVersion >= 910 ? msg.getU8() : creatureTypeOfId(record.id);
    if (context.clientVersion >= 1281 && record.creatureType == CREATURE_SUMMON_OWN)
        record.creatureTypeMasterId = msg.getU32();
    record.name = msg.getString();
    readCommonFields(msg, context, record);
}
}

CreatureRecord readKnownCreature(InputMessage& msg, const ProtocolContext& context)
{
    CreatureRecord record;
    readKnownCreature(msg, context, record);
    return record;
}

CreatureRecord readUnknownCreature(InputMessage& msg, const ProtocolContext& context)
{
    CreatureRecord record;
    readUnknownCreature(msg, context, record);
    return record;
}

CreatureUpdate readCreature(InputMessage& msg, const ProtocolContext& context, uint16_t marker)
{
    CreatureUpdate update;
    readCreature(msg, context, marker, update);
    return update;
}

void readCreature(InputMessage& msg, const ProtocolContext& context, uint16_t marker, CreatureUpdate& update)
{
    // A caller that has already taken the marker from the message passes it in; 0 means it is
    // still to be read.
    if (marker == 0)
        marker = msg.getU16();
    switch (marker) {
    case CreatureMarker::Turn:
        update = readCreatureTurn(msg, context);
        return;
    case CreatureMarker::Known:
        // emplace starts from a fresh record, so an update that is used again keeps nothing of its
        // former content, and the large record is filled where it lies.
        readKnownCreature(msg, context, update.emplace<CreatureRecord>());
        return;
    case CreatureMarker::Unknown:
        readUnknownCreature(msg, context, update.emplace<CreatureRecord>());
        return;
    default:
        // An unknown marker does not tell how long its data is, so the reader cannot skip it and
        // go on.
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");
    }
}

CreaturePtr applyCreature(const CreatureUpdate& update, bool* madeKnown)
{
    // Stays false for a turn, and is written out even when no creature was found.
    bool made = false;
    const auto* turn = std::get_if<CreatureTurn>(&update);
    CreaturePtr creature = turn ? applyTurn(*turn) : applyRecord(std::get<CreatureRecord>(update), made);
    if (madeKnown)
        *madeKnown = made;
    return creature;
}

CreatureIconList readCreatureIcons(InputMessage& msg)
{
    const uint8_t count = msg.getU8();
    CreatureIconList icons;
    icons.reserve(family::checkedCount(msg, count, ICON_BYTES));
    for (int i = 0; i < count; ++i) {
        // The reads are separate statements because C++ does not fix the order in which function
        // arguments are evaluated; inside the emplace_back call the fields could be read out of
        // order.
        const uint8_t first = msg.getU8();
        const uint8_t second = msg.getU8();
        const uint16_t value = msg.getU16();
        icons.emplace_back(first, second, value);
    }
    return icons;
}

// The whole list is replaced, not merged. applyRecord calls this only when the record held icons,
// so older layouts leave them alone.
void applyCreatureIcons(uint32_t creatureId, const CreatureIconList& icons)
{
    const CreaturePtr creature = g_map.getCreatureById(creatureId);
    if (!creature) {
        g_logger.traceDebug("ProtocolGame::addCreatureIcon: could not get creature with id {}", creatureId);
        return;
    }
    creature->setIcons(icons);
}

PaperdollRecord readPaperdoll(InputMessage& msg)
{
    PaperdollRecord record;
    record.id = msg.getU16();
    record.priority = msg.getU8();
    record.color = msg.getU8();
    record.head = msg.getU8();
    record.body = msg.getU8();
    record.legs = msg.getU8();
    record.feet = msg.getU8();
    record.shader = msg.getString();
    return record;
}

PaperdollPtr makePaperdoll(const PaperdollRecord& record)
{
    const PaperdollPtr registered = g_paperdolls.getById(record.id);
    if (!registered)
        return nullptr;

    // Changes go to a clone, leaving the registered paperdoll as it was for the next wearer.
    // Priority 10, head 0 and body 94 give priority 10, the registered head colour and body colour
    // 94.
    const PaperdollPtr paperdoll = registered->clone();
    if (record.priority != 255)
        paperdoll->setPriority(record.priority);
    if (record.color != 0)
        paperdoll->setColor(record.color);
    if (record.head != 0)
        paperdoll->setHeadColor(record.head);
    if (record.body != 0)
        paperdoll->setBodyColor(record.body);
    if (record.legs != 0)
        paperdoll->setLegsColor(record.legs);
    if (record.feet != 0)
        paperdoll->setFeetColor(record.feet);
    if (!record.shader.empty())
        paperdoll->setShader(record.shader);
    return paperdoll;
}
