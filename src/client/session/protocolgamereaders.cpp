/*
 * Reads the item and outfit records embedded in many server messages, and writes positions into
 * outgoing ones. An item is created from its id first, because its type, together with the
 * protocol features, decides which fields follow. Both item readers end in readItemFields; the one
 * for map areas skips that call when a quick test shows that no field can follow. That test and
 * the reader must agree, since an unread field would shift whatever comes after the item. Outfits
 * need no type lookup to be read, only a check that the ids they name exist.
 */
#include <array>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/session/protocolgame.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/item.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"

// The records that many server messages share: items, outfits and positions; things on the map
// and creatures are read by the map and creature families.

namespace {
// The effect shown on items of a container kind that holds loot to collect.
constexpr uint16_t LOOT_HIGHLIGHT_EFFECT = 252;
// This kind is followed by no further bytes, unlike the other kinds named in readItemFields.
constexpr uint8_t CONTAINER_KIND_LOOT_HIGHLIGHT = 4;
// The outfit of an invisible creature.
constexpr uint16_t INVISIBLE_AUX_ID = 13;

// Used as an exclusive upper bound for ids: with 500 types loaded, 499 is the last valid id.
size_t thingCount(ThingCategory category) { return g_things.getThingTypes(category).size(); }

// Skips bytes the client does not use; a message too short for them fails like any other read.
void skip(InputMessage& msg, int bytes)
{
    // The check must come before the skip. The callers pass small constants, so the cast to 16
    // bits loses nothing.
    msg.checkRead(bytes);
    msg.skipBytes(static_cast<uint16_t>(bytes));
}

void skip(const InputMessagePtr& msg, int bytes) { skip(*msg, bytes); }

// The type flags that give an item fields behind its id (under their features); the other
// fields come with a feature that readItemFields asks of every item. Each field it reads is
// gated by one or the other.
constexpr uint64_t FIELD_FLAGS = ThingType::flagMask({ ThingFlagStackable, ThingFlagFluidContainer, ThingFlagSplash, ThingFlagChargeable,
    ThingFlagContainer, ThingFlagPodium, ThingFlagClockExpire, ThingFlagExpire, ThingFlagExpireStop, ThingFlagWearOut, ThingFlagDecoKit });

// False when readItemFields would read nothing for an item of this type: most items of a map
// area are such, and are spared its feature tests.
bool mayHaveFields(const ThingType& type)
{
    // One flag is enough for a yes, even if the feature behind it is off. A needless yes costs a
    // few tests, while a wrong no would leave bytes unread.
    if (type.getFlags() & FIELD_FLAGS)
        return true;
    // These features can add fields to items without any of the flags. A new field that depends on
    // a feature alone must be added here too, or getAreaItem would not read it.
    const ProtocolSettings& settings = g_protocolSettings;
    return settings.has(GameFeature::ThingMarks) || settings.has(GameFeature::ItemAnimationPhase) || settings.has(GameFeature::ItemTiers)
        || settings.has(GameFeature::ItemShader) || settings.has(GameFeature::ItemTooltip);
}
}

// A position takes five bytes. Coordinates are cut to their field width, so x and y must fit 16
// bits and z must fit 8.
void ProtocolGame::addPosition(OutputMessage& msg, const Position& position)
{
    msg.addU16(static_cast<uint16_t>(position.x));
    msg.addU16(static_cast<uint16_t>(position.y));
    msg.addU8(static_cast<uint8_t>(position.z));
}

ItemPtr ProtocolGame::getItem(const InputMessagePtr& msg, int id)
{
    // An id of 0 means that it is still in the message; any other value was already read by the
    // caller and must not be read again.
    if (id == 0)
        id = msg->getU16();
    ItemPtr item = Item::create(id);
    readItemFields(msg, item, id);
    return item;
}

ItemPtr ProtocolGame::getAreaItem(const InputMessagePtr& msg, int id)
{
    ItemPtr item = Item::createUnlinked(id);
    // Here the caller always supplies the id. An item that ended up with id 0 is still sent to
    // readItemFields, which throws for it, so the shortcut cannot hide an invalid id.
    if (item->getId() == 0 || mayHaveFields(*item->getThingType()))
        readItemFields(msg, item, id);
    return item;
}

// Each field is gated by a flag of FIELD_FLAGS or by a feature that mayHaveFields asks.
void ProtocolGame::readItemFields(const InputMessagePtr& msg, const ItemPtr& item, int id)
{
    // Without a valid type the layout of the following bytes is unknown, so reading cannot go on.
    if (!item || item->getId() == 0)
        throw stdext::exception(fmt::format("ProtocolGame::getItem: unable to create item with invalid id {}", id));

    const uint16_t version = g_protocolSettings.clientVersion();
    const ThingType* type = item->getThingType();

    if (version < 1281 && g_protocolSettings.has(GameFeature::ThingMarks))
        msg->getU8();

    if (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()) {
        const uint16_t count = g_protocolSettings.has(GameFeature::CountU16) ? msg->getU16() : msg->getU8();
        item->setCount(count);
    }

    if (g_protocolSettings.has(GameFeature::ItemAnimationPhase) && type->getAnimationPhases() > 1)
        msg->getU8();

    if (type->isContainer()) {
        // With this feature one kind byte decides what follows; without it, up to two optional
        // flags stand in its place.
        if (g_protocolSettings.has(GameFeature::ContainerKind)) {
            const uint8_t kind = msg->getU8();
            // The kind fixes how many bytes to consume: four for 1, 2 and 8; eight for 3; four for
            // 9 and eight for 11, each with four more from version 1332. Other kinds have nothing
            // behind them.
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
                // If no effect instance is available the item simply stays without the highlight;
                // reading is not affected.
                if (const AttachedEffectPtr effect = g_attachedEffects.getInstance(LOOT_HIGHLIGHT_EFFECT, ThingCategoryEffect)) {
                    effect->setPermanent(true);
                    effect->setOnTop(true);
                    effect->setDrawOrder(DrawOrder::FIFTH);
                    AttachableObject::attachEffect(item, effect);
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
            // The flag byte is read only if the feature is on, and the 32-bit value only if the
            // flag is not 0. The order of operands in the condition matters.
            if (g_protocolSettings.has(GameFeature::QuickLootFlags) && msg->getU8() != 0)
                msg->getU32();
            if (g_protocolSettings.has(GameFeature::ObtainContainerFlags) && msg->getU8() != 0)
                msg->getU32();
        }
    }

    if (g_protocolSettings.has(GameFeature::Podium) && type->isPodium()) {
        // The podium record varies in length. With both 16-bit ids set it takes 2 + 5 + 2 + 4 + 2
        // = 15 bytes; with both 0 and no PodiumLooktypeEx it takes 6.
        const uint16_t lookType = msg->getU16();
        if (lookType != 0)
            skip(msg, 5);
        else if (g_protocolSettings.has(GameFeature::PodiumLooktypeEx))
            msg->getU16();
        if (msg->getU16() != 0)
            skip(msg, 4);
        skip(msg, 2);
    }

    // Items without a classification have no tier byte, even when the server supports tiers.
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

    // Both strings are present for every item once their features are on, whatever its type, and
    // the shader comes first.
    if (g_protocolSettings.has(GameFeature::ItemShader))
        item->setShader(msg->getString());

    if (g_protocolSettings.has(GameFeature::ItemTooltip))
        item->setTooltip(msg->getString());
}

Outfit ProtocolGame::getOutfit(const InputMessagePtr& msg, bool parseMount)
{
    return getOutfit(*msg, parseMount);
}

// Reads a creature look, an item look or the invisible look, told apart by which id is not 0. Pass
// parseMount as false where the message ends the outfit without mount, wings and the like.
Outfit ProtocolGame::getOutfit(InputMessage& msg, bool parseMount)
{
    Outfit outfit;
    outfit.category = ThingInvalidCategory;

    uint16_t lookType = g_protocolSettings.has(GameFeature::LooktypeU16) ? msg.getU16() : msg.getU8();
    if (lookType != 0) {
        outfit.category = ThingCategoryCreature;
        // The colours and addons are read before the look type is checked, so an unknown look type
        // still consumes its full record.
        const uint8_t head = msg.getU8();
        const uint8_t body = msg.getU8();
        const uint8_t legs = msg.getU8();
        const uint8_t feet = msg.getU8();
        const uint8_t addons = g_protocolSettings.has(GameFeature::PlayerAddons) ? msg.getU8() : 0;

        // Lists of creatures and monsters carry an outfit each.
        if (lookType >= thingCount(ThingCategoryCreature)) {
            if (firstInputFault(InputFault::InvalidOutfitLookType))
                g_logger.traceError("invalid outfit looktype {}", lookType);
            // The outfit keeps its creature category and colours, with id 0 in place of the
            // unknown one.
            lookType = 0;
        }
        outfit.id = lookType;
        outfit.head = head;
        outfit.body = body;
        outfit.legs = legs;
        outfit.feet = feet;
        outfit.refreshColors();
        outfit.addons = addons;
    } else {
        uint16_t auxId = msg.getU16();
        if (auxId != 0) {
            outfit.category = ThingCategoryItem;
            if (auxId >= thingCount(ThingCategoryItem)) {
                if (firstInputFault(InputFault::InvalidOutfitLookTypeEx))
                    g_logger.traceError("invalid outfit looktypeex {}", auxId);
                auxId = 0;
            }
            outfit.auxId = auxId;
        } else {
            // Both ids are 0, which is how the server describes an invisible creature; it is drawn
            // as an effect.
            outfit.category = ThingCategoryEffect;
            outfit.auxId = INVISIBLE_AUX_ID;
        }
    }

    if (g_protocolSettings.has(GameFeature::Mounts) && parseMount) {
        outfit.mount = msg.getU16();
        // Four more bytes follow only when there is a mount, so the test on the id must stay.
        if (g_protocolSettings.clientVersion() >= 1281 && outfit.mount != 0)
            skip(msg, 4);
    }

    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders) && parseMount) {
        outfit.wings = msg.getU16();
        outfit.aura = msg.getU16();
        outfit.effect = msg.getU16();
        outfit.shader = msg.getString();
    }
    return outfit;
}
