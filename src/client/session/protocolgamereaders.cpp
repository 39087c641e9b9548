#include <algorithm>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/outfitpalette.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/monster.h"
#include "client/world/model/npc.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/paperdollmanager.h"
#include "client/world/model/player.h"
#include "client/world/model/tile.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"

// The records that many server messages share: things, creatures, items, outfits, paperdolls.

namespace {
constexpr uint16_t MARKER_UNKNOWN_CREATURE = 97;
constexpr uint16_t MARKER_KNOWN_CREATURE = 98;
constexpr uint16_t MARKER_CREATURE_TURN = 99;
constexpr uint16_t MAPPED_CREATURE = 0xFFFF;

// Creature types of the creature record.
constexpr uint8_t CREATURE_PLAYER = 0;
constexpr uint8_t CREATURE_SUMMON_OWN = 3;
constexpr uint8_t CREATURE_SUMMON_OTHERS = 4;
constexpr uint8_t CREATURE_TYPE_COUNT = 6;

// The static square is hidden by this mark.
constexpr uint8_t MARK_NONE = 255;
// The effect shown on items of a container kind that holds loot to collect.
constexpr uint16_t LOOT_HIGHLIGHT_EFFECT = 252;
constexpr uint8_t CONTAINER_KIND_LOOT_HIGHLIGHT = 4;
// The outfit of an invisible creature.
constexpr uint16_t INVISIBLE_AUX_ID = 13;

uint8_t creatureTypeOfId(uint32_t id)
{
    if (id < 0x10000000)
        return 2;
    if (id < 0x40000000)
        return 0;
    if (id < 0x80000000)
        return 1;
    return 2;
}

CreaturePtr makeCreature(uint8_t type)
{
    if (type == CREATURE_PLAYER)
        return std::make_shared<Player>();
    if (type == 2)
        return std::make_shared<Npc>();
    return std::make_shared<Monster>();
}

void setDirectionOrPending(const CreaturePtr& creature, uint8_t direction)
{
    const auto dir = static_cast<Lmc::Direction>(direction);
    if (creature->isWalking())
        creature->setPendingTurn(dir);
    else
        creature->setDirection(dir);
}

size_t thingCount(ThingCategory category) { return g_things.getThingTypes(category).size(); }

// Skips bytes the client does not use; a message too short for them fails like any other read.
void skip(const InputMessagePtr& msg, int bytes)
{
    msg->checkRead(bytes);
    msg->skipBytes(static_cast<uint16_t>(bytes));
}
}

ThingPtr ProtocolGame::getThing(const InputMessagePtr& msg)
{
    const uint16_t marker = msg->getU16();
    if (marker == 0)
        throw stdext::exception("ProtocolGame::getThing: invalid thing id");
    if (marker == MARKER_UNKNOWN_CREATURE || marker == MARKER_KNOWN_CREATURE || marker == MARKER_CREATURE_TURN)
        return getCreature(msg, marker);
    return getItem(msg, marker);
}

ThingPtr ProtocolGame::getMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    if (x == MAPPED_CREATURE) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getMappedThing: no creature with id {}", id);
        return creature;
    }

    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const uint8_t stackPos = msg->getU8();
    const Position position(x, y, z);
    const TilePtr tile = g_map.getTile(position);
    if (!tile || stackPos >= tile->getThingCount()) {
        g_logger.traceError("no thing at pos:{}, stackpos:{}", position.toString(), stackPos);
        return nullptr;
    }
    return tile->getThing(stackPos);
}

CreaturePtr ProtocolGame::getCreature(const InputMessagePtr& msg, int type)
{
    if (type == 0)
        type = msg->getU16();

    const uint16_t version = g_protocolSettings.clientVersion();
    const uint32_t localPlayerId = g_game.getLocalPlayer() ? g_game.getLocalPlayer()->getId() : 0;

    if (type == MARKER_CREATURE_TURN) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: invalid creature");
        const uint8_t direction = msg->getU8();
        if (creature)
            setDirectionOrPending(creature, direction);
        if (version >= 953) {
            const bool unpassable = msg->getU8() != 0;
            if (creature)
                creature->setPassable(!unpassable);
        }
        return creature;
    }

    if (type != MARKER_KNOWN_CREATURE && type != MARKER_UNKNOWN_CREATURE)
        throw stdext::exception("ProtocolGame::getCreature: invalid creature opcode");

    const bool unknown = type == MARKER_UNKNOWN_CREATURE;
    CreaturePtr creature;
    uint32_t id = 0;

    if (!unknown) {
        id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if (!creature)
            g_logger.traceError("ProtocolGame::getCreature: server said that a creature is known, but it's not");
    } else {
        const uint32_t removeId = msg->getU32();
        id = msg->getU32();
        if (removeId == id)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);

        uint8_t creatureType = version >= 910 ? msg->getU8() : creatureTypeOfId(id);
        uint32_t masterId = 0;
        if (version >= 1281 && creatureType == CREATURE_SUMMON_OWN) {
            masterId = msg->getU32();
            if (masterId != localPlayerId)
                creatureType = CREATURE_SUMMON_OTHERS;
        }
        const std::string name = g_game.formatCreatureName(msg->getString());

        if (!creature) {
            const LocalPlayerPtr& player = g_game.getLocalPlayer();
            if (player && id == player->getId())
                creature = player;
            else if (player && creatureType == CREATURE_PLAYER && player->getId() == 0 && name == player->getName())
                creature = player;
            else if (creatureType >= CREATURE_TYPE_COUNT)
                g_logger.traceError("ProtocolGame::getCreature: creature type is invalid");
            else {
                creature = makeCreature(creatureType);
                creature->callLuaField("onCreate");
            }
        }

        if (creature) {
            creature->setId(id);
            creature->setName(name);
            creature->setMasterId(masterId);
            g_map.addCreature(creature);
        }
    }

    // The whole record is read whether or not there is a creature, so that the message stays in step.
    const uint8_t healthPercent = msg->getU8();
    const uint8_t direction = msg->getU8();
    const Outfit outfit = getOutfit(msg, true);
    Light light;
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    const uint16_t speed = msg->getU16();
    if (version >= 1281)
        addCreatureIcon(msg, id);
    const uint8_t skull = msg->getU8();
    const uint8_t shield = msg->getU8();
    const uint8_t emblem = g_protocolSettings.has(GameFeature::CreatureEmblems) && unknown ? msg->getU8() : 0;

    uint8_t creatureType = g_protocolSettings.has(GameFeature::ThingMarks) ? msg->getU8() : 0;
    uint32_t masterId = 0;
    if (version >= 1281) {
        if (creatureType == CREATURE_SUMMON_OWN) {
            masterId = msg->getU32();
            if (masterId != localPlayerId)
                creatureType = CREATURE_SUMMON_OTHERS;
        } else if (creatureType == CREATURE_PLAYER) {
            const uint8_t vocation = msg->getU8();
            if (creature)
                creature->setVocation(vocation);
        }
    }

    const uint8_t icon = g_protocolSettings.has(GameFeature::CreatureIcons) ? msg->getU8() : 0;

    if (g_protocolSettings.has(GameFeature::ThingMarks)) {
        const uint8_t mark = msg->getU8();
        if (version < 1281)
            msg->getU16();
        if (creature) {
            if (mark == MARK_NONE)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::from8bit(mark, 1.0f));
        }
    }
    if (version >= 1281)
        msg->getU8();

    bool unpassable = true;
    if (version >= 854)
        unpassable = msg->getU8() != 0;

    if (g_protocolSettings.has(GameFeature::CreaturePaperdolls)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i) {
            const PaperdollPtr paperdoll = getPaperdoll(msg);
            if (paperdoll && creature)
                creature->attachPaperdoll(paperdoll);
        }
    }

    const std::string shader = g_protocolSettings.has(GameFeature::CreatureShader) ? msg->getString() : std::string();

    std::vector<uint16_t> effectIds;
    if (g_protocolSettings.has(GameFeature::CreatureAttachedEffects)) {
        const uint8_t count = msg->getU8();
        for (int i = 0; i < count; ++i)
            effectIds.push_back(msg->getU16());
    }

    if (!creature)
        return nullptr;

    creature->setHealthPercent(healthPercent);
    setDirectionOrPending(creature, direction);
    creature->setOutfit(outfit);
    creature->setSpeed(speed);
    creature->setSkull(skull);
    creature->setShield(shield);
    creature->setPassable(!unpassable);
    creature->setLight(light);
    creature->setMasterId(masterId);
    creature->setShader(shader);

    creature->clearTemporaryAttachedEffects();
    std::vector<uint16_t> kept;
    for (const auto& effect : creature->getAttachedEffects())
        kept.push_back(effect->getId());
    for (const uint16_t effectId : effectIds) {
        if (std::find(kept.begin(), kept.end(), effectId) != kept.end())
            continue;
        if (const AttachedEffectPtr effect = g_attachedEffects.getById(effectId)) {
            const AttachedEffectPtr copy = effect->clone();
            copy->setPermanent(false);
            creature->attachEffect(copy);
        }
    }

    if (emblem != 0)
        creature->setEmblem(emblem);
    if (creatureType != 0)
        creature->setType(creatureType);
    if (icon != 0)
        creature->setIcon(icon);

    if (creature->isLocalPlayer()) {
        const auto player = std::static_pointer_cast<LocalPlayer>(creature);
        if (!player->isKnown())
            player->setKnown(true);
    }
    return creature;
}

ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    if (id == 0)
        id = msg->getU16();

    const ItemPtr item = Item::create(id);
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id));

    const uint16_t version = g_protocolSettings.clientVersion();
    const ThingType* type = item->getThingType();

    if (version < 1281 && g_protocolSettings.has(GameFeature::ThingMarks))
        msg->getU8();

    if (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()) {
        const uint16_t count = g_protocolSettings.has(GameFeature::CountU16) ? msg->getU16() : msg->getU8();
        item->setCount(count);
        item->updatePatterns();
    }

    if (g_protocolSettings.has(GameFeature::ItemAnimationPhase) && type->getAnimationPhases() > 1)
        msg->getU8();

    if (type->isContainer()) {
        if (g_protocolSettings.has(GameFeature::ContainerKind)) {
            const uint8_t kind = msg->getU8();
            switch (kind) {
            case 1:
            case 2:
            case 8:
                msg->getU32();
                break;
            case 3:
                msg->getU32();
                msg->getU32();
                break;
            case CONTAINER_KIND_LOOT_HIGHLIGHT:
                if (const AttachedEffectPtr effect = g_attachedEffects.getInstance(LOOT_HIGHLIGHT_EFFECT, ThingCategoryEffect)) {
                    effect->setPermanent(true);
                    effect->setOnTop(true);
                    effect->setDrawOrder(DrawOrder::FIFTH);
                    item->attachEffect(effect);
                }
                break;
            case 9:
                msg->getU32();
                if (version >= 1332)
                    msg->getU32();
                break;
            case 11:
                msg->getU32();
                msg->getU32();
                if (version >= 1332)
                    msg->getU32();
                break;
            default:
                break;
            }
        } else {
            if (g_protocolSettings.has(GameFeature::QuickLootFlags) && msg->getU8() != 0)
                msg->getU32();
            if (g_protocolSettings.has(GameFeature::ObtainContainerFlags) && msg->getU8() != 0)
                msg->getU32();
        }
    }

    if (g_protocolSettings.has(GameFeature::Podium) && type->isPodium()) {
        const uint16_t lookType = msg->getU16();
        if (lookType != 0)
            skip(msg, 5);
        else if (g_protocolSettings.has(GameFeature::PodiumLooktypeEx))
            msg->getU16();
        if (msg->getU16() != 0)
            skip(msg, 4);
        skip(msg, 2);
    }

    if (g_protocolSettings.has(GameFeature::ItemTiers) && type->getClassification() != 0)
        item->setTier(msg->getU8());

    if (g_protocolSettings.has(GameFeature::ExpiringItems) && (type->hasClockExpire() || type->hasExpire() || type->hasExpireStop())) {
        item->setDurationTime(msg->getU32());
        msg->getU8();
    }

    if (g_protocolSettings.has(GameFeature::WearOutItems) && type->hasWearOut()) {
        item->setCharges(msg->getU32());
        msg->getU8();
    }

    if (g_protocolSettings.has(GameFeature::DecoKitItems) && type->hasFlag(ThingFlagDecoKit))
        msg->getU16();

    if (g_protocolSettings.has(GameFeature::ItemShader))
        item->setShader(msg->getString());

    if (g_protocolSettings.has(GameFeature::ItemTooltip))
        item->setTooltip(msg->getString());

    return item;
}

Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    Outfit outfit;
    outfit.category = ThingInvalidCategory;

    uint16_t lookType = g_protocolSettings.has(GameFeature::LooktypeU16) ? msg->getU16() : msg->getU8();
    if (lookType != 0) {
        outfit.category = ThingCategoryCreature;
        const uint8_t head = msg->getU8();
        const uint8_t body = msg->getU8();
        const uint8_t legs = msg->getU8();
        const uint8_t feet = msg->getU8();
        const uint8_t addons = g_protocolSettings.has(GameFeature::PlayerAddons) ? msg->getU8() : 0;

        if (lookType >= thingCount(ThingCategoryCreature)) {
            g_logger.traceError("invalid outfit looktype {}", lookType);
            lookType = 0;
        }
        outfit.id = lookType;
        outfit.head = head;
        outfit.body = body;
        outfit.legs = legs;
        outfit.feet = feet;
        outfit.headColor = getOutfitColor(head);
        outfit.bodyColor = getOutfitColor(body);
        outfit.legsColor = getOutfitColor(legs);
        outfit.feetColor = getOutfitColor(feet);
        outfit.addons = addons;
    } else {
        uint16_t auxId = msg->getU16();
        if (auxId != 0) {
            outfit.category = ThingCategoryItem;
            if (auxId >= thingCount(ThingCategoryItem)) {
                g_logger.traceError("invalid outfit looktypeex {}", auxId);
                auxId = 0;
            }
            outfit.auxId = auxId;
        } else {
            outfit.category = ThingCategoryEffect;
            outfit.auxId = INVISIBLE_AUX_ID;
        }
    }

    if (g_protocolSettings.has(GameFeature::Mounts) && parseMount) {
        outfit.mount = msg->getU16();
        if (g_protocolSettings.clientVersion() >= 1281 && outfit.mount != 0)
            skip(msg, 4);
    }

    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders) && parseMount) {
        outfit.wings = msg->getU16();
        outfit.aura = msg->getU16();
        outfit.effect = msg->getU16();
        outfit.shader = msg->getString();
    }
    return outfit;
}

PaperdollPtr ProtocolGame::getPaperdoll(const InputMessagePtr& msg)
{
    const uint16_t id = msg->getU16();
    const uint8_t priority = msg->getU8();
    const uint8_t color = msg->getU8();
    const uint8_t head = msg->getU8();
    const uint8_t body = msg->getU8();
    const uint8_t legs = msg->getU8();
    const uint8_t feet = msg->getU8();
    const std::string shader = msg->getString();

    const PaperdollPtr registered = g_paperdolls.getById(id);
    if (!registered)
        return nullptr;

    const PaperdollPtr paperdoll = registered->clone();
    if (priority != 255)
        paperdoll->setPriority(priority);
    if (color != 0)
        paperdoll->setColor(color);
    if (head != 0)
        paperdoll->setHeadColor(head);
    if (body != 0)
        paperdoll->setBodyColor(body);
    if (legs != 0)
        paperdoll->setLegsColor(legs);
    if (feet != 0)
        paperdoll->setFeetColor(feet);
    if (!shader.empty())
        paperdoll->setShader(shader);
    return paperdoll;
}

void ProtocolGame::addCreatureIcon(const InputMessagePtr& msg, uint32_t creatureId)
{
    const uint8_t count = msg->getU8();
    // Each entry takes four bytes: a count beyond the message is refused before anything is reserved.
    msg->checkRead(count * 4);
    std::vector<Creature::Icon> icons;
    icons.reserve(count);
    for (int i = 0; i < count; ++i) {
        const uint8_t first = msg->getU8();
        const uint8_t second = msg->getU8();
        const uint16_t value = msg->getU16();
        icons.emplace_back(first, second, value);
    }

    const CreaturePtr creature = g_map.getCreatureById(creatureId);
    if (!creature) {
        g_logger.traceDebug("ProtocolGame::addCreatureIcon: could not get creature with id {}", creatureId);
        return;
    }
    creature->setIcons(icons);
}
