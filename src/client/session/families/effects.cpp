/*
 * Reads the messages for magic effects, missiles, animated text, world light and map shaders, and
 * applies them to the map, the map views and the sounds. Each opcode has a row in the table at the
 * end that pairs a reader, which only consumes bytes and builds a record, with an apply function
 * that acts on it. Readers must consume exactly what the server sent, so features and versions
 * decide the field widths. Ids are checked when a record is applied, not while it is read, so a
 * bad id never disturbs the parsing.
 */
#include "client/session/families/effects.h"

#include <string_view>

#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/session/families/families.h"
#include "client/session/families/familyrows.h"
#include "client/sound/gamesounds.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/effect.h"
#include "client/world/model/map.h"
#include "client/world/model/missile.h"
#include "client/world/model/tile.h"
#include "client/world/views/mapview.h"
#include "framework/core/logger.h"

namespace {

// Entry types of the effect list.
constexpr uint8_t ENTRY_END = 0;
constexpr uint8_t ENTRY_IGNORED_1 = 1;
constexpr uint8_t ENTRY_IGNORED_2 = 2;
constexpr uint8_t ENTRY_EFFECT = 3;
constexpr uint8_t ENTRY_MISSILE_OUT = 4;
constexpr uint8_t ENTRY_MISSILE_IN = 5;
constexpr uint8_t ENTRY_SOUND = 6;
constexpr uint8_t ENTRY_SOUND_EX = 7;
// Kinds of the missile's short form up to this one carry a uint16.
constexpr uint8_t LAST_SHORT_FORM_KIND_WITH_VALUE = 2;

bool isValidEffectId(uint32_t id)
{
    // Id 0 is rejected, and so is everything when the table is empty. With a table of 100 types, 1
    // to 99 pass.
    return id >= 1 && id < g_things.getThingTypes(ThingCategoryEffect).size();
}

bool isValidMissileId(uint16_t id)
{
    return id >= 1 && id < g_things.getThingTypes(ThingCategoryMissile).size();
}

// An effect list can hold many entries of invalid ids: the first is logged, the rest counted.
bool placeable(bool valid, uint32_t id, std::string_view kind, InputFault fault)
{
    // The validity test comes first, so a good id never uses up the one log line reserved for this
    // kind of fault.
    if (!valid && firstInputFault(fault))
        g_logger.traceError("invalid {} id {}", kind, id);
    return valid;
}

bool placeableEffect(uint32_t id) { return placeable(isValidEffectId(id), id, "effect", InputFault::InvalidEffectId); }

bool placeableMissile(uint16_t id) { return placeable(isValidMissileId(id), id, "missile", InputFault::InvalidMissileId); }

// The missile is fully set up before it joins the map. The place where it is stored is separate
// from its path, because an inward missile is stored at its end point.
void addMissile(uint16_t id, uint8_t opacityClass, const Position& from, const Position& to, const Position& place)
{
    const MissilePtr missile = Missile::create();
    missile->setId(id);
    missile->setAlphaKind(opacityClass);
    missile->setPath(from, to);
    g_map.addThing(missile, place);
}

// The effect list of newer servers, up to its end entry; entries the client does not use are
// read and dropped.
std::vector<MagicEffectEntry> readEffectList(InputMessage& msg, const ProtocolContext& context)
{
    // Looked up once, since both settings hold for the whole list. They change the entry size: an
    // effect takes 2 bytes after its type without them and 4... no, 3 with opacity and wide ids.
    const bool wideIds = context.has(GameFeature::EffectListU16);
    const bool opacity = context.has(GameFeature::EffectOpacity);
    std::vector<MagicEffectEntry> entries;
    for (uint8_t type = msg.getU8(); type != ENTRY_END; type = msg.getU8()) {
        switch (type) {
        case ENTRY_IGNORED_1:
        case ENTRY_IGNORED_2:
            // Both ignored types carry one byte, which must be consumed or it would be taken for
            // the next entry type.
            msg.getU8();
            break;
        case ENTRY_EFFECT: {
            EffectEntry effect;
            effect.id = wideIds ? msg.getU16() : msg.getU8();
            effect.opacityClass = opacity ? msg.getU8() : 0;
            entries.emplace_back(effect);
            break;
        }
        case ENTRY_MISSILE_OUT:
        case ENTRY_MISSILE_IN: {
            MissileEntry missile;
            missile.id = wideIds ? msg.getU16() : msg.getU8();
            // The offsets are signed bytes: 0xFE becomes -2. Without the cast it would be 254 and
            // the far end would land well away.
            missile.dx = static_cast<int8_t>(msg.getU8());
            missile.dy = static_cast<int8_t>(msg.getU8());
            missile.opacityClass = opacity ? msg.getU8() : 0;
            // Both directions have the same layout; only this flag keeps the difference for
            // placeEntry.
            missile.outward = type == ENTRY_MISSILE_OUT;
            entries.emplace_back(missile);
            break;
        }
        case ENTRY_SOUND: {
            SoundEntry sound;
            sound.source = msg.getU8();
            sound.soundId = msg.getU16();
            entries.emplace_back(sound);
            break;
        }
        case ENTRY_SOUND_EX: {
            SoundEntry sound;
            // This form has one extra byte ahead of the source. It is skipped, and the rest
            // matches the plain sound entry.
            msg.getU8();
            sound.source = msg.getU8();
            sound.soundId = msg.getU16();
            sound.secondary = true;
            entries.emplace_back(sound);
            break;
        }
        default:
            break;
        }
    }
    return entries;
}

// The placeEntry overloads are chosen by the type held in the entry variant. An alternative
// without a matching overload makes the visit in applyMagicEffects fail to compile.
void placeEntry(const Position& position, const EffectEntry& entry)
{
    if (!placeableEffect(entry.id))
        return;
    const EffectPtr effect = Effect::create();
    // The narrowing comes after the check, so the full value was tested and not its low 16 bits.
    effect->setId(static_cast<uint16_t>(entry.id));
    effect->setAlphaKind(entry.opacityClass);
    g_map.addThing(effect, position);
}

void placeEntry(const Position& position, const MissileEntry& entry)
{
    if (!placeableMissile(entry.id))
        return;
    // The message gives one end as an offset from its position. From (100, 100) with offset (2,
    // -1), an outward missile flies to (102, 99) and an inward one starts there.
    const Position other = position.translated(entry.dx, entry.dy);
    if (entry.outward)
        addMissile(entry.id, entry.opacityClass, position, other, position);
    else
        addMissile(entry.id, entry.opacityClass, other, position, position);
}

void placeEntry(const Position& position, const SoundEntry& entry)
{
    if (entry.secondary)
        g_gameSounds.playSecondaryProtocolSound(entry.source, entry.soundId, position);
    else
        g_gameSounds.playProtocolSound(entry.source, entry.soundId, position);
}

void applyMagicEffects(ProtocolGame&, MagicEffects&& r, const MessageRow&)
{
    for (const MagicEffectEntry& entry : r.entries)
        std::visit([&](const auto& value) { placeEntry(r.position, value); }, entry);
}

void applyRemoveMagicEffect(ProtocolGame&, RemoveMagicEffect&& r, const MessageRow&)
{
    // Unlike placement, this path logs a warning for each invalid id and not just for the first.
    if (!isValidEffectId(r.id)) {
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", r.id);
        return;
    }
    const TilePtr tile = g_map.getTile(r.position);
    if (!tile)
        return;
    // Only the first effect with this id is removed; if two equal effects lie on the tile, the
    // second stays until another message.
    for (const EffectPtr& effect : tile->getEffects()) {
        if (effect->getId() == r.id) {
            // The tile's list changes while the effect is removed.
            const EffectPtr found = effect;
            g_map.removeThing(found);
            return;
        }
    }
}

void applyAnimatedText(ProtocolGame&, AnimatedTextRecord&& r, const MessageRow&)
{
    g_map.addAnimatedText(std::make_shared<AnimatedText>(r.text, r.color), r.position);
}

void applyDistanceMissile(ProtocolGame&, DistanceMissile&& r, const MessageRow&)
{
    if (!placeableMissile(r.id))
        return;
    // This message has no opacity field, so class 0 is used, as for list entries without the
    // feature. The missile is stored at its starting point.
    addMissile(r.id, 0, r.from, r.to, r.from);
}

// The map views take the light either way; the scripts hear only of a change.
void applyWorldLight(ProtocolGame&, Light&& light, const MessageRow& row)
{
    // Copied before setLight overwrites it, since both the comparison and the event need the old
    // value. The event comes last, when the views already use the new light.
    const Light previous = g_map.getLight();
    g_map.setLight(light);
    for (const auto& view : g_map.getMapViews())
        view->updateLight();
    if (light != previous)
        gameevents::callGameEvent(row.event, light, previous);
}

void applyMapShader(ProtocolGame&, MapShader&& r, const MessageRow&)
{
    // Only the first view gets the shader. Without a view the name is dropped, as nothing here
    // stores it for later.
    const auto& views = g_map.getMapViews();
    if (!views.empty())
        views.front()->setShader(r.name, 0, 0);
}

// The missile's short form and the uint16 of 0xD9: read and dropped.
std::tuple<> readMissileShortForm(InputMessage& msg, const ProtocolContext&)
{
    // Kinds 0 to 2 take three bytes in all, higher kinds just the one. Reading the right amount
    // keeps the next message aligned.
    if (msg.getU8() <= LAST_SHORT_FORM_KIND_WITH_VALUE)
        msg.getU16();
    return {};
}

std::tuple<> readIgnoredU16(InputMessage& msg, const ProtocolContext&)
{
    msg.getU16();
    return {};
}

}

MagicEffects readMagicEffects(InputMessage& msg, const ProtocolContext& context)
{
    MagicEffects record;
    record.position = family::readPosition(msg);
    // From 1203 on, the message is a list with an end entry; before that it holds exactly one
    // effect. Both forms yield a list, so applyMagicEffects needs no version check.
    if (context.protocolVersion >= 1203) {
        record.entries = readEffectList(msg, context);
        return record;
    }
    EffectEntry effect;
    effect.id = context.has(GameFeature::MagicEffectU16) ? msg.getU16() : msg.getU8();
    // These clients get ids counted from 0, while the type table starts at 1: a sent 0 becomes 1
    // and passes isValidEffectId.
    if (context.clientVersion <= 750)
        ++effect.id;
    record.entries.emplace_back(effect);
    return record;
}

RemoveMagicEffect readRemoveMagicEffect(InputMessage& msg, const ProtocolContext& context)
{
    RemoveMagicEffect record;
    record.position = family::readPosition(msg);
    // The width follows the feature used by the effect list, not MagicEffectU16, which governs the
    // single-effect form.
    record.id = context.has(GameFeature::EffectListU16) ? msg.getU16() : msg.getU8();
    return record;
}

AnimatedTextRecord readAnimatedText(InputMessage& msg, const ProtocolContext&)
{
    AnimatedTextRecord record;
    record.position = family::readPosition(msg);
    record.color = msg.getU8();
    record.text = msg.getString();
    return record;
}

// Both ends are absolute positions here, unlike the offsets of list entries.
DistanceMissile readDistanceMissile(InputMessage& msg, const ProtocolContext& context)
{
    DistanceMissile record;
    record.from = family::readPosition(msg);
    record.to = family::readPosition(msg);
    record.id = context.has(GameFeature::DistanceEffectU16) ? msg.getU16() : msg.getU8();
    return record;
}

Light readWorldLight(InputMessage& msg, const ProtocolContext&)
{
    Light light;
    light.intensity = msg.getU8();
    light.color = msg.getU8();
    return light;
}

MapShader readMapShader(InputMessage& msg, const ProtocolContext&)
{
    return { msg.getString() };
}

MessageRows effectMessageRows()
{
    // Static, so the rows stay alive after the return. Missile appears twice with opposite feature
    // conditions, so one row applies at a time; likewise 1320 itself belongs to effect removal and
    // not to animated text. Only the world light row names an event, which its apply function
    // reads from the row.
    static const MessageRow rows[] = {
        rows::apply<readMapShader, applyMapShader>(ServerOpcode::MapShader),
        rows::apply<readWorldLight, applyWorldLight>(ServerOpcode::WorldLight, "onWorldLightChange"),
        rows::apply<readMagicEffects, applyMagicEffects>(ServerOpcode::MagicEffects),
        rows::apply<readRemoveMagicEffect, applyRemoveMagicEffect>(ServerOpcode::RemoveMagicEffect, nullptr, rows::fromClientVersion<1320>),
        rows::apply<readAnimatedText, applyAnimatedText>(ServerOpcode::AnimatedText, nullptr, rows::belowClientVersion<1320>),
        rows::apply<readDistanceMissile, applyDistanceMissile>(ServerOpcode::Missile, nullptr,
            rows::withoutFeature<GameFeature::MissileShortForm>),
        rows::discard<readMissileShortForm>(ServerOpcode::Missile, rows::withFeature<GameFeature::MissileShortForm>),
        rows::discard<readIgnoredU16>(ServerOpcode::IgnoredU16),
    };
    return rows;
}
