/*
 * Pairs a reader with an apply function for each creature message and lists the pairs in one table
 * of rows. The reader decodes the message into a record; the apply function takes that record,
 * usually looks up its creature in g_map by id, and makes the change. An id the map does not know
 * is logged and the change dropped, except that a creature-data message may carry a full record,
 * which applyCreature can turn into a new creature. Cancelling the target works on g_game's
 * attacked creature instead of an id. Each reader must consume exactly its message's fields, in
 * order, or the next message starts in the wrong place.
 */
#include "client/session/families/creatures.h"

#include "client/session/families/cyclopedia.h"
#include "client/session/families/families.h"
#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/creature.h"
#include "client/world/model/map.h"
#include "client/world/model/paperdoll.h"
#include "framework/core/logger.h"

namespace {
// More trappers than this are not expected.
constexpr uint8_t MAX_TRAPPERS = 8;
// Mark types of the creatures-mark message.
constexpr uint8_t MARK_HIDE = 0;
constexpr uint8_t MARK_STATIC = 2;
// Kinds of the creature-data message.
constexpr uint8_t DATA_CREATURE = 0;
// Kinds 11, 12 and 13 each carry a single byte, and all three are applied as the vocation.
constexpr uint8_t DATA_VOCATION_FIRST = 11;
constexpr uint8_t DATA_VOCATION_LAST = 13;
constexpr uint8_t DATA_ICONS = 14;

// The logs name the message by its handler's name of old, which scripts' log filters know.
CreaturePtr findCreature(uint32_t id, const char* handler)
{
    // A miss is logged at debug level only and gives null, so callers must test the result.
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceDebug("ProtocolGame::{}: could not get creature with id {}", handler, id);
    return creature;
}

// Runs the change on the known creature of the id.
template<typename Change>
void withCreature(uint32_t id, const char* handler, Change&& change)
{
    // The change runs before this returns and is not stored, so the lambdas below may capture
    // their record by reference.
    if (const CreaturePtr creature = findCreature(id, handler))
        change(creature);
}

// The paperdoll messages log a missing creature at error level.
CreaturePtr findDressedCreature(uint32_t id)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceError("could not get creature with id {}", id);
    return creature;
}

// The record holds just an id and a byte; what the byte means is settled by the apply function its
// row names. Health, skull, shield, passability, type, typing and the older mark message all share
// it.
void applyHealth(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureHealth", [&](const CreaturePtr& c) { c->setHealthPercent(r.value); });
}

void applyLight(ProtocolGame&, CreatureLight&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureLight", [&](const CreaturePtr& c) { c->setLight(r.light); });
}

void applyOutfit(ProtocolGame&, CreatureOutfit&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureOutfit", [&](const CreaturePtr& c) { c->setOutfit(r.outfit); });
}

void applySpeed(ProtocolGame&, CreatureSpeed&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureSpeed", [&](const CreaturePtr& c) {
        c->setSpeed(r.speed);
        // A base speed of 0 counts as not given and leaves the creature's own, since older clients
        // read none.
        if (r.baseSpeed != 0)
            c->setBaseSpeed(r.baseSpeed);
    });
}

void applySkull(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureSkulls", [&](const CreaturePtr& c) { c->setSkull(r.value); });
}

void applyShield(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureShields", [&](const CreaturePtr& c) { c->setShield(r.value); });
}

void applyUnpassable(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    // The message says whether the creature blocks, the setter whether it can be passed, so the
    // value is inverted: 0 makes it passable, anything else blocks.
    withCreature(r.id, "parseCreatureUnpass", [&](const CreaturePtr& c) { c->setPassable(r.value == 0); });
}

void applyType(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    // The type is set as sent. No master comes with this message, so a summon of type 3 is not
    // turned into type 4 as applyRecord would do.
    withCreature(r.id, "parseCreatureType", [&](const CreaturePtr& c) { c->setType(r.value); });
}

void applyTyping(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureTyping", [&](const CreaturePtr& c) { c->setTyping(r.value != 0); });
}

void applyHelpers(ProtocolGame&, PlayerHelpers&& r, const MessageRow& row)
{
    // The lookup only decides whether the event fires. The scripts get the helper count without
    // the creature's id; the event's name comes from the row.
    if (findCreature(r.id, "parsePlayerHelpers"))
        gameevents::callGameEvent(row.event, r.helpers);
}

void applyCreaturesMark(ProtocolGame&, CreaturesMark&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreaturesMark", [&](const CreaturePtr& c) {
        // Below 1076 no type is sent, and the mark is a timed square. With a type, 0 removes both
        // squares, 2 shows the lasting one, and any other value falls back to the timed one.
        if (!r.type)
            c->addTimedSquare(r.color);
        else if (*r.type == MARK_HIDE) {
            c->hideTimedSquare();
            c->hideStaticSquare();
        } else if (*r.type == MARK_STATIC)
            c->showStaticSquare(Color::from8bit(r.color != 0 ? r.color : 1));
        else
            c->addTimedSquare(r.color);
    });
}

void applyCreatureMark(ProtocolGame&, CreatureByte&& r, const MessageRow&)
{
    // Does what a creatures-mark message without a type does; its row is limited to clients below
    // 1281.
    withCreature(r.id, "parseCreatureMark", [&](const CreaturePtr& c) { c->addTimedSquare(r.value); });
}

void applyTrappers(ProtocolGame&, Trappers&& r, const MessageRow&)
{
    // A longer list is logged but still walked: nine ids give the error and then nine lookups. No
    // creature is changed here; the loop only reports ids the map lacks.
    if (r.ids.size() > MAX_TRAPPERS)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    for (const uint32_t id : r.ids) {
        if (!g_map.getCreatureById(id))
            g_logger.traceDebug("ProtocolGame::parseTrappers: could not get creature with id {}", id);
    }
}

void applyCreatureData(ProtocolGame&, CreatureData&& r, const MessageRow&)
{
    // Null is no failure for a full record, because applyCreature finds or makes the creature by
    // the id inside that record. The vocation needs this pointer, while applyCreatureIcons does
    // its own lookup.
    const CreaturePtr creature = findCreature(r.id, "parseCreatureData");
    if (const auto* update = std::get_if<CreatureUpdate>(&r.value))
        applyCreature(*update);
    else if (const auto* vocation = std::get_if<uint8_t>(&r.value)) {
        if (creature)
            creature->setVocation(*vocation);
    } else if (const auto* icons = std::get_if<CreatureIconList>(&r.value))
        applyCreatureIcons(r.id, *icons);
}

void applyAttachedEffect(ProtocolGame&, CreatureEffect&& r, const MessageRow&)
{
    // The creature gets its own clone of the shared registered effect, and an unregistered id does
    // nothing. Unlike the effects of a creature record, the copy is not marked as temporary here.
    withCreature(r.id, "parseAttachedEffect", [&](const CreaturePtr& c) {
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(r.effectId))
            AttachableObject::attachEffect(c, effect->clone());
    });
}

void applyDetachEffect(ProtocolGame&, CreatureEffect&& r, const MessageRow&)
{
    withCreature(r.id, "parseDetachEffect", [&](const CreaturePtr& c) { c->detachEffectById(r.effectId); });
}

void applyShader(ProtocolGame&, CreatureShader&& r, const MessageRow&)
{
    withCreature(r.id, "parseCreatureShader", [&](const CreaturePtr& c) { c->setShader(r.shader); });
}

void applyAttachPaperdoll(ProtocolGame&, AttachPaperdoll&& r, const MessageRow&)
{
    const PaperdollPtr paperdoll = makePaperdoll(r.paperdoll);
    const CreaturePtr creature = findDressedCreature(r.id);
    if (!creature)
        return;
    // A paperdoll already worn under the same id stays as it is, so new colours for it take effect
    // only after it has been detached.
    if (paperdoll && !creature->getPaperdollById(paperdoll->getId()))
        creature->attachPaperdoll(paperdoll);
}

void applyDetachPaperdoll(ProtocolGame&, DetachPaperdoll&& r, const MessageRow&)
{
    const CreaturePtr creature = findDressedCreature(r.id);
    if (!creature)
        return;
    // The flag decides what the 16-bit value means: a paperdoll id, or a priority that may match
    // several paperdolls.
    if (!r.byPriority) {
        creature->detachPaperdollById(r.value);
        return;
    }

    // Priorities are one byte, so only the low byte counts: 0x0105 selects priority 5.
    const auto priority = static_cast<uint8_t>(r.value & 0xFF);
    // The ids are gathered first because detaching inside the loop would change the list being
    // walked.
    std::vector<uint16_t> ids;
    for (const auto& paperdoll : creature->getPaperdolls())
        if (paperdoll->getPriority() == priority)
            ids.push_back(paperdoll->getId());
    for (const uint16_t paperdollId : ids)
        creature->detachPaperdollById(paperdollId);
}

void applyCancelTarget(ProtocolGame&, CancelTarget&& r, const MessageRow&)
{
    const CreaturePtr& attacking = g_game.getAttackingCreature();
    // With no target, or one already removed, there is nothing to cancel.
    if (!attacking || attacking->isRemoved())
        return;
    // The sequence keeps a late cancel from stopping a newer attack: with the client at 8, a
    // cancel for 7 is ignored and one for 8 stops the attack. A sequence of 0 names no attack and
    // cancels the current one.
    if (r.sequence == 0 || r.sequence == g_game.getActionSequence())
        g_game.attack(nullptr);
}
}

CreatureByte readCreatureByte(InputMessage& msg, const ProtocolContext&)
{
    CreatureByte record;
    record.id = msg.getU32();
    record.value = msg.getU8();
    return record;
}

CreatureLight readCreatureLight(InputMessage& msg, const ProtocolContext&)
{
    CreatureLight record;
    record.id = msg.getU32();
    record.light.intensity = msg.getU8();
    record.light.color = msg.getU8();
    return record;
}

CreatureOutfit readCreatureOutfit(InputMessage& msg, const ProtocolContext&)
{
    CreatureOutfit record;
    record.id = msg.getU32();
    record.outfit = readOutfitRecord(msg, true);
    return record;
}

CreatureSpeed readCreatureSpeed(InputMessage& msg, const ProtocolContext& context)
{
    CreatureSpeed record;
    record.id = msg.getU32();
    // From 1059 on the base speed comes before the speed; reading them the other way round would
    // swap the two.
    if (context.clientVersion >= 1059)
        record.baseSpeed = msg.getU16();
    record.speed = msg.getU16();
    return record;
}

PlayerHelpers readPlayerHelpers(InputMessage& msg, const ProtocolContext&)
{
    PlayerHelpers record;
    record.id = msg.getU32();
    record.helpers = msg.getU16();
    return record;
}

CreaturesMark readCreaturesMark(InputMessage& msg, const ProtocolContext& context)
{
    CreaturesMark record;
    record.id = msg.getU32();
    // The type precedes the colour. Leaving it empty below 1076, instead of setting 0, matters
    // because 0 means hide.
    if (context.clientVersion >= 1076)
        record.type = msg.getU8();
    record.color = msg.getU8();
    return record;
}

Trappers readTrappers(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t count = msg.getU8();
    Trappers record;
    // Each id takes 4 bytes. Lists over the expected size are still read in full, which leaves the
    // complaint to applyTrappers.
    record.ids.reserve(family::checkedCount(msg, count, 4));
    for (int i = 0; i < count; ++i)
        record.ids.push_back(msg.getU32());
    return record;
}

CreatureData readCreatureData(InputMessage& msg, const ProtocolContext& context)
{
    CreatureData record;
    record.id = msg.getU32();
    record.kind = msg.getU8();
    // The kind alone tells what follows: 0 a creature record with its own marker, 11 to 13 one
    // byte, 14 an icon list. For any other kind nothing more is read.
    if (record.kind == DATA_CREATURE)
        record.value = readCreature(msg, context);
    else if (record.kind >= DATA_VOCATION_FIRST && record.kind <= DATA_VOCATION_LAST)
        record.value = msg.getU8();
    else if (record.kind == DATA_ICONS)
        record.value = readCreatureIcons(msg);
    return record;
}

CreatureEffect readCreatureEffect(InputMessage& msg, const ProtocolContext&)
{
    CreatureEffect record;
    record.id = msg.getU32();
    record.effectId = msg.getU16();
    return record;
}

CreatureShader readCreatureShader(InputMessage& msg, const ProtocolContext&)
{
    CreatureShader record;
    record.id = msg.getU32();
    record.shader = msg.getString();
    return record;
}

AttachPaperdoll readAttachPaperdoll(InputMessage& msg, const ProtocolContext&)
{
    AttachPaperdoll record;
    record.id = msg.getU32();
    record.paperdoll = readPaperdoll(msg);
    return record;
}

DetachPaperdoll readDetachPaperdoll(InputMessage& msg, const ProtocolContext&)
{
    DetachPaperdoll record;
    record.id = msg.getU32();
    // Both forms have the same length, so the value is read alike and left for
    // applyDetachPaperdoll to interpret.
    record.byPriority = msg.getU8() != 0;
    record.value = msg.getU16();
    return record;
}

CancelTarget readCancelTarget(InputMessage& msg, const ProtocolContext& context)
{
    CancelTarget record;
    // Without the feature the message has no content, and reading a sequence would eat into what
    // follows it.
    if (context.has(GameFeature::AttackSequence))
        record.sequence = msg.getU32();
    return record;
}

MessageRows creatureMessageRows()
{
    // Being static, the table is built on the first call and lasts until the program ends, so the
    // result can refer to it. A new message needs a reader, an apply function and a row here; a
    // row may also name the event it fires and a condition, as the two rows limited to clients
    // below 1281 do.
    static const MessageRow rows[] = {
        rows::apply<readCreatureEffect, applyAttachedEffect>(ServerOpcode::AttachedEffect),
        rows::apply<readCreatureEffect, applyDetachEffect>(ServerOpcode::DetachEffect),
        rows::apply<readCreatureShader, applyShader>(ServerOpcode::CreatureShader),
        rows::apply<readCreatureByte, applyTyping>(ServerOpcode::CreatureTyping),
        rows::apply<readAttachPaperdoll, applyAttachPaperdoll>(ServerOpcode::AttachPaperdoll),
        rows::apply<readDetachPaperdoll, applyDetachPaperdoll>(ServerOpcode::DetachPaperdoll),
        rows::apply<readCreatureByte, applyCreatureMark>(ServerOpcode::CreatureMark, nullptr, rows::belowClientVersion<1281>),
        rows::apply<readTrappers, applyTrappers>(ServerOpcode::Trappers, nullptr, rows::belowClientVersion<1281>),
        rows::apply<readCreatureData, applyCreatureData>(ServerOpcode::CreatureData),
        rows::apply<readCreatureByte, applyHealth>(ServerOpcode::CreatureHealth),
        rows::apply<readCreatureLight, applyLight>(ServerOpcode::CreatureLight),
        rows::apply<readCreatureOutfit, applyOutfit>(ServerOpcode::CreatureOutfit),
        rows::apply<readCreatureSpeed, applySpeed>(ServerOpcode::CreatureSpeed),
        rows::apply<readCreatureByte, applySkull>(ServerOpcode::CreatureSkull),
        rows::apply<readCreatureByte, applyShield>(ServerOpcode::CreatureShield),
        rows::apply<readCreatureByte, applyUnpassable>(ServerOpcode::CreaturePassable),
        rows::apply<readCreaturesMark, applyCreaturesMark>(ServerOpcode::CreaturesMark),
        rows::apply<readPlayerHelpers, applyHelpers>(ServerOpcode::PlayerHelpers, "onPlayerHelpersUpdate"),
        rows::apply<readCreatureByte, applyType>(ServerOpcode::CreatureType),
        rows::apply<readCancelTarget, applyCancelTarget>(ServerOpcode::CancelTarget),
    };
    return rows;
}
