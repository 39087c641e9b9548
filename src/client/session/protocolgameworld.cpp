#include "client/data/thingtypemanager.h"
#include "client/lua/gameevents.h"
#include "client/lua/luagamevalues.h"
#include "client/lua/luarecord.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/effect.h"
#include "client/world/model/map.h"
#include "client/world/views/mapview.h"
#include "client/world/model/missile.h"
#include "client/world/model/tile.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"
#include "framework/sound/soundmanager.h"

// Server messages: effects, missiles, world light and the map shader; the table of every
// map, creature and effect message.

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

bool isValidEffectId(int id)
{
    return id >= 1 && static_cast<size_t>(id) < g_things.getThingTypes(ThingCategoryEffect).size();
}

bool isValidMissileId(int id)
{
    return id >= 1 && static_cast<size_t>(id) < g_things.getThingTypes(ThingCategoryMissile).size();
}

void addEffect(uint16_t id, uint8_t opacityClass, const Position& position)
{
    const EffectPtr effect = Effect::create();
    effect->setId(id);
    effect->setAlphaKind(opacityClass);
    g_map.addThing(effect, position);
}

void addMissile(uint16_t id, uint8_t opacityClass, const Position& from, const Position& to, const Position& place)
{
    const MissilePtr missile = Missile::create();
    missile->setId(id);
    missile->setAlphaKind(opacityClass);
    missile->setPath(from, to);
    g_map.addThing(missile, place);
}
}

MessageRows ProtocolGame::worldRows()
{
    static const MessageRow rows[] = {
        memberRow<&ProtocolGame::parseMapAwareRange>(ServerOpcode::MapAwareRange),
        memberRow<&ProtocolGame::parseAttachedEffect>(ServerOpcode::AttachedEffect),
        memberRow<&ProtocolGame::parseDetachEffect>(ServerOpcode::DetachEffect),
        memberRow<&ProtocolGame::parseCreatureShader>(ServerOpcode::CreatureShader),
        memberRow<&ProtocolGame::parseMapShader>(ServerOpcode::MapShader),
        memberRow<&ProtocolGame::parseCreatureTyping>(ServerOpcode::CreatureTyping),
        memberRow<&ProtocolGame::parseAttachPaperdoll>(ServerOpcode::AttachPaperdoll),
        memberRow<&ProtocolGame::parseDetachPaperdoll>(ServerOpcode::DetachPaperdoll),
        memberRow<&ProtocolGame::parseFloorDescription>(ServerOpcode::FloorDescription),
        memberRow<&ProtocolGame::parseMapDescription>(ServerOpcode::MapDescription),
        memberRow<&ProtocolGame::parseMapSliceNorth>(ServerOpcode::MapSliceNorth),
        memberRow<&ProtocolGame::parseMapSliceEast>(ServerOpcode::MapSliceEast),
        memberRow<&ProtocolGame::parseMapSliceSouth>(ServerOpcode::MapSliceSouth),
        memberRow<&ProtocolGame::parseMapSliceWest>(ServerOpcode::MapSliceWest),
        memberRow<&ProtocolGame::parseTileUpdate>(ServerOpcode::TileUpdate),
        memberRow<&ProtocolGame::parseTileAddThing>(ServerOpcode::TileAddThing),
        memberRow<&ProtocolGame::parseTileTransformThing>(ServerOpcode::TileTransformThing),
        memberRow<&ProtocolGame::parseTileRemoveThing>(ServerOpcode::TileRemoveThing),
        memberRow<&ProtocolGame::parseCreatureMove>(ServerOpcode::CreatureMove),
        memberRow<&ProtocolGame::parseWorldLight>(ServerOpcode::WorldLight),
        memberRow<&ProtocolGame::parseMagicEffect>(ServerOpcode::MagicEffects),
        memberRow<&ProtocolGame::parseRemoveMagicEffect>(ServerOpcode::RemoveMagicEffect, rows::fromClientVersion<1320>),
        memberRow<&ProtocolGame::parseAnimatedText>(ServerOpcode::AnimatedText, rows::belowClientVersion<1320>),
        memberRow<&ProtocolGame::parseDistanceMissile>(ServerOpcode::Missile, rows::withoutFeature<GameFeature::MissileShortForm>),
        memberRow<&ProtocolGame::parseMissileShortForm>(ServerOpcode::Missile, rows::withFeature<GameFeature::MissileShortForm>),
        memberRow<&ProtocolGame::parseCreatureMark>(ServerOpcode::CreatureMark, rows::belowClientVersion<1281>),
        memberRow<&ProtocolGame::parseTrappers>(ServerOpcode::Trappers, rows::belowClientVersion<1281>),
        memberRow<&ProtocolGame::parseCreatureData>(ServerOpcode::CreatureData),
        memberRow<&ProtocolGame::parseCreatureHealth>(ServerOpcode::CreatureHealth),
        memberRow<&ProtocolGame::parseCreatureLight>(ServerOpcode::CreatureLight),
        memberRow<&ProtocolGame::parseCreatureOutfit>(ServerOpcode::CreatureOutfit),
        memberRow<&ProtocolGame::parseCreatureSpeed>(ServerOpcode::CreatureSpeed),
        memberRow<&ProtocolGame::parseCreatureSkulls>(ServerOpcode::CreatureSkull),
        memberRow<&ProtocolGame::parseCreatureShields>(ServerOpcode::CreatureShield),
        memberRow<&ProtocolGame::parseCreatureUnpass>(ServerOpcode::CreaturePassable),
        memberRow<&ProtocolGame::parseCreaturesMark>(ServerOpcode::CreaturesMark),
        memberRow<&ProtocolGame::parsePlayerHelpers>(ServerOpcode::PlayerHelpers),
        memberRow<&ProtocolGame::parseCreatureType>(ServerOpcode::CreatureType),
        memberRow<&ProtocolGame::parseCancelTarget>(ServerOpcode::CancelTarget),
        memberRow<&ProtocolGame::parseCancelWalk>(ServerOpcode::CancelWalk),
        memberRow<&ProtocolGame::parseWalkWait>(ServerOpcode::WalkWait),
        memberRow<&ProtocolGame::parseFloorChangeUp>(ServerOpcode::FloorChangeUp),
        memberRow<&ProtocolGame::parseFloorChangeDown>(ServerOpcode::FloorChangeDown),
        memberRow<&ProtocolGame::parseIgnoredU16>(ServerOpcode::IgnoredU16),
    };
    return rows;
}

void ProtocolGame::parseMissileShortForm(const InputMessagePtr& msg)
{
    if (msg->getU8() <= 2)
        msg->getU16();
}

void ProtocolGame::parseIgnoredU16(const InputMessagePtr& msg) { msg->getU16(); }

void ProtocolGame::parseMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);

    if (g_protocolSettings.protocolVersion() < 1203) {
        int id = g_protocolSettings.has(GameFeature::MagicEffectU16) ? msg->getU16() : msg->getU8();
        if (g_protocolSettings.clientVersion() <= 750)
            ++id;
        if (!isValidEffectId(id)) {
            g_logger.traceError("invalid effect id {}", id);
            return;
        }
        addEffect(static_cast<uint16_t>(id), 0, position);
        return;
    }

    const bool wideIds = g_protocolSettings.has(GameFeature::EffectListU16);
    const bool opacity = g_protocolSettings.has(GameFeature::EffectOpacity);
    for (uint8_t type = msg->getU8(); type != ENTRY_END; type = msg->getU8()) {
        switch (type) {
        case ENTRY_IGNORED_1:
        case ENTRY_IGNORED_2:
            msg->getU8();
            break;
        case ENTRY_EFFECT: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            const uint8_t opacityClass = opacity ? msg->getU8() : 0;
            if (!isValidEffectId(id)) {
                g_logger.traceError("invalid effect id {}", id);
                break;
            }
            addEffect(id, opacityClass, position);
            break;
        }
        case ENTRY_MISSILE_OUT:
        case ENTRY_MISSILE_IN: {
            const uint16_t id = wideIds ? msg->getU16() : msg->getU8();
            const auto dx = static_cast<int8_t>(msg->getU8());
            const auto dy = static_cast<int8_t>(msg->getU8());
            const uint8_t opacityClass = opacity ? msg->getU8() : 0;
            if (!isValidMissileId(id)) {
                // The entry is consumed whole, so the list goes on with the next entry.
                g_logger.traceError("invalid missile id {}", id);
                break;
            }
            const Position other = position.translated(dx, dy);
            if (type == ENTRY_MISSILE_OUT)
                addMissile(id, opacityClass, position, other, position);
            else
                addMissile(id, opacityClass, other, position, position);
            break;
        }
        case ENTRY_SOUND: {
            // A positional sound at the position (first playback variant): source, sound effect id.
            const uint8_t source = msg->getU8();
            const uint16_t soundId = msg->getU16();
            g_sounds.playProtocolSound(source, soundId, position);
            break;
        }
        case ENTRY_SOUND_EX: {
            // A positional sound at the position (second playback variant): source, sound effect id.
            msg->getU8();
            const uint8_t source = msg->getU8();
            const uint16_t soundId = msg->getU16();
            g_sounds.playSecondaryProtocolSound(source, soundId, position);
            break;
        }
        default:
            break;
        }
    }
}

void ProtocolGame::parseRemoveMagicEffect(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint16_t id = g_protocolSettings.has(GameFeature::EffectListU16) ? msg->getU16() : msg->getU8();
    if (!isValidEffectId(id)) {
        g_logger.warning("[ProtocolGame::parseRemoveMagicEffect] - Invalid effectId type {}", id);
        return;
    }

    const TilePtr tile = g_map.getTile(position);
    if (!tile)
        return;
    for (const EffectPtr& effect : tile->getEffects()) {
        if (effect->getId() == id) {
            // The tile's list changes while the effect is removed.
            const EffectPtr found = effect;
            g_map.removeThing(found);
            return;
        }
    }
}

void ProtocolGame::parseAnimatedText(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const uint8_t color = msg->getU8();
    const std::string text = msg->getString();
    g_map.addAnimatedText(std::make_shared<AnimatedText>(text, color), position);
}

void ProtocolGame::parseDistanceMissile(const InputMessagePtr& msg)
{
    const Position from = getPosition(msg);
    const Position to = getPosition(msg);
    const uint16_t id = g_protocolSettings.has(GameFeature::DistanceEffectU16) ? msg->getU16() : msg->getU8();
    if (!isValidMissileId(id)) {
        g_logger.traceError("invalid missile id {}", id);
        return;
    }
    addMissile(id, 0, from, to, from);
}

void ProtocolGame::parseWorldLight(const InputMessagePtr& msg)
{
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();

    const Light previous = g_map.getLight();
    g_map.setLight(light);
    for (const auto& view : g_map.getMapViews())
        view->updateLight();
    if (light != previous)
        g_lua.callGlobalField("g_game", "onWorldLightChange", light, previous);
}

void ProtocolGame::parseMapShader(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const auto& views = g_map.getMapViews();
    if (!views.empty())
        views.front()->setShader(name, 0, 0);
}
