/*
 * Applies the server's updates to creatures that g_map already holds. A handler typically takes a
 * creature id and the new values from the message, looks the creature up and calls its setters;
 * for an unknown id the update is logged and dropped. Nothing is kept here between messages: the
 * state lives in the creatures, the map and the session. Two handlers work differently: the
 * helpers' count goes to the scripts, and the cancelled target concerns the session's own attack
 * and names no creature.
 */
#include <algorithm>

#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/creature.h"
#include "client/world/model/map.h"
#include "client/world/model/paperdoll.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"

// Server messages that change one property of a known creature. Every handler reads all its
// fields before it looks the creature up, so a creature the client does not know never leaves
// the message out of step.

namespace {
// More trappers than this are not expected.
constexpr uint8_t MAX_TRAPPERS = 8;
// Mark types of the creatures-mark message.
constexpr uint8_t MARK_HIDE = 0;
// A type that is neither of these two is shown as a timed square.
constexpr uint8_t MARK_STATIC = 2;
// Kinds of the creature-data message.
constexpr uint8_t DATA_CREATURE = 0;
// The kinds 11, 12 and 13 are read alike: one byte, taken as the vocation.
constexpr uint8_t DATA_VOCATION_FIRST = 11;
constexpr uint8_t DATA_VOCATION_LAST = 13;
constexpr uint8_t DATA_ICONS = 14;

// Returns null for an unknown id after a debug message, so callers have to test the result. The
// handler's name serves the log text only.
CreaturePtr findCreature(uint32_t id, const char* handler)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature)
        g_logger.traceDebug("ProtocolGame::{}: could not get creature with id {}", handler, id);
    return creature;
}
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t healthPercent = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureHealth"))
        creature->setHealthPercent(healthPercent);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    // The intensity comes first on the wire. Both fields are single bytes, so swapped reads would
    // go unnoticed and exchange the values.
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureLight"))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const Outfit outfit = getOutfit(msg, true);
    if (const CreaturePtr creature = findCreature(id, "parseCreatureOutfit"))
        creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Stays 0 for clients before 1059, whose message has no base speed. 0 means that the creature
    // keeps the base speed it has, also when the server sends it: speeds 220 and 300 set both
    // values, 0 and 300 only the current speed.
    uint16_t baseSpeed = 0;
    if (g_protocolSettings.clientVersion() >= 1059)
        baseSpeed = msg->getU16();
    const uint16_t speed = msg->getU16();

    const CreaturePtr creature = findCreature(id, "parseCreatureSpeed");
    if (!creature)
        return;
    creature->setSpeed(speed);
    if (baseSpeed != 0)
        creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureSkulls"))
        creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool unpassable = msg->getU8() != 0;
    // The wire tells whether the creature blocks, the creature stores whether it can be passed: a
    // byte of 1 sets passable to false.
    if (const CreaturePtr creature = findCreature(id, "parseCreatureUnpass"))
        creature->setPassable(!unpassable);
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureType"))
        creature->setType(type);
}

void ProtocolGame::parseCreatureTyping(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typing = msg->getU8() != 0;
    if (const CreaturePtr creature = findCreature(id, "parseCreatureTyping"))
        creature->setTyping(typing);
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t helpers = msg->getU16();
    // The creature only has to exist. The scripts get the count without the id.
    if (findCreature(id, "parsePlayerHelpers"))
        g_lua.callGlobalField("g_game", "onPlayerHelpersUpdate", helpers);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool typed = g_protocolSettings.clientVersion() >= 1076;
    const uint8_t type = typed ? msg->getU8() : 0;
    const uint8_t color = msg->getU8();

    const CreaturePtr creature = findCreature(id, "parseCreaturesMark");
    if (!creature)
        return;
    // Has to come before the types are compared: without a type byte the type is 0, which equals
    // MARK_HIDE, and every mark from an older server would hide the squares instead of showing
    // one.
    if (!typed) {
        creature->addTimedSquare(color);
        return;
    }
    // Hiding removes both kinds of square, whichever is shown. A static square sent with color 0
    // is drawn in color 1, while a timed one gets its color unchanged.
    if (type == MARK_HIDE) {
        creature->hideTimedSquare();
        creature->hideStaticSquare();
    } else if (type == MARK_STATIC)
        creature->showStaticSquare(Color::from8bit(color != 0 ? color : 1));
    else
        creature->addTimedSquare(color);
}

// The mark without a type byte in any version: the square is a timed one.
void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t color = msg->getU8();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    // Too many trappers are logged but still read. Leaving early would keep their ids, four bytes
    // each, in the message, to be taken for opcodes.
    if (count > MAX_TRAPPERS)
        g_logger.traceError("ProtocolGame::parseTrappers: too many trappers");
    for (int i = 0; i < count; ++i) {
        const uint32_t id = msg->getU32();
        // The lookup serves the log only; no creature is changed.
        if (!g_map.getCreatureById(id))
            g_logger.traceDebug("ProtocolGame::parseTrappers: could not get creature with id {}", id);
    }
}

void ProtocolGame::parseCreatureData(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t kind = msg->getU8();
    // May be null, and the handler goes on regardless: the bytes behind the kind have to be read
    // whether or not the creature is known.
    const CreaturePtr creature = findCreature(id, "parseCreatureData");

    if (kind == DATA_CREATURE)
        getCreature(msg);
    else if (kind >= DATA_VOCATION_FIRST && kind <= DATA_VOCATION_LAST) {
        // Read ahead of the null test, so that the byte is consumed for an unknown creature too.
        const uint8_t vocation = msg->getU8();
        if (creature)
            creature->setVocation(vocation);
    } else if (kind == DATA_ICONS)
        addCreatureIcon(msg, id);
}

void ProtocolGame::parseAttachedEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    const CreaturePtr creature = findCreature(id, "parseAttachedEffect");
    if (!creature)
        return;
    // The manager's effect serves as the pattern, and the creature gets a clone of its own. An
    // effect id that the manager does not know attaches nothing.
    if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId))
        creature->attachEffect(effect->clone());
}

void ProtocolGame::parseDetachEffect(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint16_t effectId = msg->getU16();
    if (const CreaturePtr creature = findCreature(id, "parseDetachEffect"))
        creature->detachEffectById(effectId);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if (const CreaturePtr creature = findCreature(id, "parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseAttachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Read before the lookup, since its record has to leave the message even if the creature is
    // unknown.
    const PaperdollPtr paperdoll = getPaperdoll(msg);
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    // A creature holds a paperdoll id once at most through this message: a second one with the
    // same id is dropped, and the attached one stays as it is.
    if (paperdoll && !creature->getPaperdollById(paperdoll->getId()))
        creature->attachPaperdoll(paperdoll);
}

// Detaches either one paperdoll by its id or all of one priority. The flag decides how the value
// behind it is meant.
void ProtocolGame::parseDetachPaperdoll(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const bool byPriority = msg->getU8() != 0;
    const uint16_t value = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if (!creature) {
        g_logger.traceError("could not get creature with id {}", id);
        return;
    }
    if (!byPriority) {
        creature->detachPaperdollById(value);
        return;
    }

    // Only the low byte counts as the priority: a value of 0x0105 selects priority 5.
    const auto priority = static_cast<uint8_t>(value & 0xFF);
    // The ids are collected first and detached afterwards, because detaching inside the loop could
    // change the very list that it walks.
    std::vector<uint16_t> ids;
    for (const auto& paperdoll : creature->getPaperdolls())
        if (paperdoll->getPriority() == priority)
            ids.push_back(paperdoll->getId());
    for (const uint16_t paperdollId : ids)
        creature->detachPaperdollById(paperdollId);
}

void ProtocolGame::parseCancelTarget(const InputMessagePtr& msg)
{
    // Without the feature no sequence is sent, and the 0 used instead cancels whatever attack is
    // running.
    const uint32_t sequence = g_protocolSettings.has(GameFeature::AttackSequence) ? msg->getU32() : 0;
    const CreaturePtr& attacking = g_game.getAttackingCreature();
    if (!attacking || attacking->isRemoved())
        return;
    // A sequence other than 0 has to match the session's current one: with the session at 7, a
    // message carrying 6 belongs to another action and leaves the target alone, while 7 ends the
    // attack.
    if (sequence == 0 || sequence == g_game.getActionSequence())
        g_game.attack(nullptr);
}
