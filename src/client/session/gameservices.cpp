/*
 * Turns requests for NPC and player trading, the store, the market, imbuements, highscores and
 * inspection into outgoing messages. The methods share one path: get the protocol from
 * actionProtocol(), do nothing when it is null, create a message for an opcode, append the fields
 * in wire order and send it. None of them tells its caller whether anything was sent. Field order
 * and width are the contract with the receiver, and several fields depend on the client version or
 * on an enabled protocol feature. Store queries share one opcode and differ by a kind byte, and
 * the market methods consult the item type to decide on a tier byte.
 */
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/lua/gameevents.h"
#include "client/protocolsettings.h"
#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "framework/core/position.h"
#include "framework/net/outputmessage.h"

namespace {
// Tiered item types carry a tier byte in the market messages.
bool hasClassification(uint16_t itemId)
{
    const auto& type = g_things.getThingType(itemId, ThingCategoryItem);
    // A missing type gives the same answer as classification 0, so callers leave the tier byte out
    // in both cases.
    return type && type->getClassification() != 0;
}
}

void Game::inspectNpcTrade(const ItemPtr& item)
{
    const auto protocol = actionProtocol();
    if (!protocol || !item)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::InspectNpcTrade);
    msg->addU16(static_cast<uint16_t>(item->getId()));
    // Items that do not stack are reported as 1, whatever their count or subtype holds. The width
    // on the wire is chosen below: a stack of 100 takes two bytes with CountU16 and one byte
    // without it.
    const uint16_t count = item->isStackable() ? item->getCountOrSubType() : 1;
    if (g_protocolSettings.has(GameFeature::CountU16))
        msg->addU16(count);
    else
        msg->addU8(static_cast<uint8_t>(count));
    protocol->send(msg);
}

void Game::buyItem(const ItemPtr& item, uint16_t amount, bool ignoreCapacity, bool buyWithBackpack)
{
    const auto protocol = actionProtocol();
    if (!protocol || !item)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::BuyItem);
    msg->addU16(static_cast<uint16_t>(item->getId()));
    // This byte describes the item itself by its count or subtype and is separate from the wanted
    // amount, which follows.
    msg->addU8(static_cast<uint8_t>(item->getCountOrSubType()));
    // The amount takes two bytes with DoubleShopSellAmount. Without it just the low 8 bits go out,
    // so 100 stays 100 while 300 would become 44; callers have to stay within 255 there.
    if (g_protocolSettings.has(GameFeature::DoubleShopSellAmount))
        msg->addU16(amount);
    else
        msg->addU8(static_cast<uint8_t>(amount));
    msg->addU8(ignoreCapacity ? 1 : 0);
    msg->addU8(buyWithBackpack ? 1 : 0);
    protocol->send(msg);
}

void Game::sellItem(const ItemPtr& item, uint16_t amount, bool ignoreEquipped)
{
    const auto protocol = actionProtocol();
    if (!protocol || !item)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::SellItem);
    msg->addU16(static_cast<uint16_t>(item->getId()));
    // Selling sends the plain subtype where buying sends the count or subtype. The amount below
    // follows the same width rule as in buyItem().
    msg->addU8(static_cast<uint8_t>(item->getSubType()));
    if (g_protocolSettings.has(GameFeature::DoubleShopSellAmount))
        msg->addU16(amount);
    else
        msg->addU8(static_cast<uint8_t>(amount));
    msg->addU8(ignoreEquipped ? 1 : 0);
    protocol->send(msg);
}

void Game::closeNpcTrade() { sendOpcodeAction(ClientOpcode::CloseNpcTrade); }

void Game::requestTrade(const ItemPtr& item, const CreaturePtr& creature)
{
    const auto protocol = actionProtocol();
    // Item and partner are both dereferenced below, so a null for either ends the call before a
    // message is created.
    if (!protocol || !item || !creature)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestTrade);
    // The item is identified by where it lies as well as by what it is: position, id and stack
    // position, in that order. The partner comes last, as a 32-bit creature id.
    ProtocolGame::addPosition(*msg, item->getPosition());
    msg->addU16(static_cast<uint16_t>(item->getId()));
    msg->addU8(static_cast<uint8_t>(item->getStackPos()));
    msg->addU32(creature->getId());
    protocol->send(msg);
}

void Game::inspectTrade(bool counterOffer, uint8_t index)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::InspectTrade);
    msg->addU8(counterOffer ? 1 : 0);
    msg->addU8(index);
    protocol->send(msg);
}

void Game::acceptTrade() { sendOpcodeAction(ClientOpcode::AcceptTrade); }

void Game::rejectTrade() { sendOpcodeAction(ClientOpcode::RejectTrade); }

void Game::editText(uint32_t id, std::string_view text)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::EditText);
    msg->addU32(id);
    msg->addString(text);
    protocol->send(msg);
}

void Game::editList(uint32_t id, uint8_t doorId, std::string_view text)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::EditList);
    // The wire order differs from the parameter order: the door byte goes before the 32-bit id.
    // Reordering these lines to match the signature would change the message layout.
    msg->addU8(doorId);
    msg->addU32(id);
    msg->addString(text);
    protocol->send(msg);
}

void Game::openStore(uint8_t serviceType, std::string_view category)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::OpenStore);
    // Without this feature the message is the bare opcode and both arguments are ignored.
    if (g_protocolSettings.has(GameFeature::IngameStoreServiceType)) {
        msg->addU8(serviceType);
        msg->addString(category);
    }
    protocol->send(msg);
}

namespace {
// Starts a message in the layout that the store queries share, the opcode followed by a kind byte.
// The caller appends the fields of its kind and sends the message itself; kinds 0 to 5 are in use
// below. The protocol is dereferenced unchecked, so callers test it for null first.
OutputMessagePtr storeRequest(const ProtocolGamePtr& protocol, uint8_t kind)
{
    const auto msg = protocol->newMessage(ClientOpcode::StoreRequest);
    msg->addU8(kind);
    return msg;
}
}

void Game::sendRequestStoreHome()
{
    // Kind 0 has no further fields, so the message is complete as storeRequest() returns it.
    if (const auto protocol = actionProtocol())
        protocol->send(storeRequest(protocol, 0));
}

void Game::sendRequestStorePremiumBoost()
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = storeRequest(protocol, 1);
    msg->addU8(1);
    protocol->send(msg);
}

void Game::requestStoreOffers(std::string_view category, std::string_view subCategory, uint8_t sortOrder, uint8_t serviceType)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // Kind 2 selects offers by category and subcategory text. Sort order and service type close
    // the message, as they do for kinds 4 and 5.
    const auto msg = storeRequest(protocol, 2);
    msg->addString(category);
    msg->addString(subCategory);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    protocol->send(msg);
}

void Game::sendRequestUsefulThings(uint8_t offerId)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = storeRequest(protocol, 3);
    msg->addU8(offerId);
    protocol->send(msg);
}

void Game::sendRequestStoreOfferById(uint32_t offerId, uint8_t sortOrder, uint8_t serviceType)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = storeRequest(protocol, 4);
    // The offer id takes four bytes for kind 4, whereas kind 3 above has room for one byte only.
    msg->addU32(offerId);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    protocol->send(msg);
}

void Game::sendRequestStoreSearch(std::string_view text, uint8_t sortOrder, uint8_t serviceType)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = storeRequest(protocol, 5);
    msg->addString(text);
    msg->addU8(sortOrder);
    msg->addU8(serviceType);
    protocol->send(msg);
}

void Game::buyStoreOffer(uint32_t offerId, uint8_t productType, std::string_view name, uint8_t option, std::string_view location)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::BuyStoreOffer);
    msg->addU32(offerId);
    msg->addU8(productType);
    // The product type decides what follows it. Types 1, 2 and 4 add the name, type 3 adds name
    // and option, and type 5 adds name, option and location. For 0 or anything above 5 the message
    // ends with the type byte, and arguments that a type does not use are dropped.
    if (productType >= 1 && productType <= 5)
        msg->addString(name);
    if (productType == 3 || productType == 5)
        msg->addU8(option);
    if (productType == 5)
        msg->addString(location);
    protocol->send(msg);
}

void Game::openTransactionHistory(uint8_t entriesPerPage)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::OpenTransactionHistory);
    msg->addU8(entriesPerPage);
    protocol->send(msg);
}

void Game::requestTransactionHistory(uint32_t page, uint32_t entriesPerPage)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestTransactionHistory);
    // Both fields change width between the two layouts. Above 1096 the page takes four bytes and
    // the page size one, five in total; up to and including 1096 they take two and four, six in
    // total. A wrong branch would therefore shift what the receiver reads.
    if (g_protocolSettings.clientVersion() > 1096) {
        msg->addU32(page);
        msg->addU8(static_cast<uint8_t>(entriesPerPage));
    } else {
        msg->addU16(static_cast<uint16_t>(page));
        msg->addU32(entriesPerPage);
    }
    protocol->send(msg);
}

void Game::transferCoins(std::string_view recipient, uint16_t amount)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::TransferCoins);
    msg->addString(recipient);
    // The amount is widened to 32 bits on the wire, but the 16-bit parameter limits one call to
    // 65535 coins.
    msg->addU32(amount);
    protocol->send(msg);
}

void Game::leaveMarket()
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    protocol->send(protocol->newMessage(ClientOpcode::LeaveMarket));
    // The event fires after the message was handed over. Without a usable protocol the early
    // return skips both, so listeners hear nothing.
    gameevents::callGameEvent("onMarketLeave");
}

void Game::browseMarket(uint8_t browseType, uint16_t itemId, uint8_t tier)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::BrowseMarket);
    // From 1251 on the browse type leads and the item id follows only when it is not 0. Older
    // clients send the id alone, even when it is 0, and ignore browse type and tier.
    if (g_protocolSettings.clientVersion() >= 1251) {
        msg->addU8(browseType);
        if (itemId != 0) {
            msg->addU16(itemId);
            // The tier needs both browse type 3 and an item with a classification. For such an
            // item the fields take 1 + 2 + 1 = 4 bytes; for an item of classification 0 they take
            // 3 and the tier argument is dropped.
            if (browseType == 3 && hasClassification(itemId))
                msg->addU8(tier);
        }
    } else {
        msg->addU16(itemId);
    }
    protocol->send(msg);
}

void Game::createMarketOffer(uint8_t type, uint16_t itemId, uint8_t tier, uint16_t amount, uint64_t price, uint8_t anonymous)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::CreateMarketOffer);
    msg->addU8(type);
    msg->addU16(itemId);
    // Here the item type alone decides, without regard to the client version. For an untiered item
    // the amount follows the item id directly.
    if (hasClassification(itemId))
        msg->addU8(tier);
    msg->addU16(amount);
    msg->addU64(price);
    msg->addU8(anonymous);
    protocol->send(msg);
}

void Game::cancelMarketOffer(uint32_t timestamp, uint16_t counter)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::CancelMarketOffer);
    // Timestamp and counter together name the offer. acceptMarketOffer() uses the same pair and
    // adds the amount.
    msg->addU32(timestamp);
    msg->addU16(counter);
    protocol->send(msg);
}

void Game::acceptMarketOffer(uint32_t timestamp, uint16_t counter, uint16_t amount)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::AcceptMarketOffer);
    msg->addU32(timestamp);
    msg->addU16(counter);
    msg->addU16(amount);
    protocol->send(msg);
}

void Game::applyImbuement(uint8_t slot, uint32_t imbuementId, bool protectionCharm)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ApplyImbuement);
    msg->addU8(slot);
    msg->addU32(imbuementId);
    // From 1510 on the message ends after the imbuement id, so protectionCharm has no effect
    // there.
    if (g_protocolSettings.clientVersion() < 1510)
        msg->addU8(protectionCharm ? 1 : 0);
    protocol->send(msg);
}

void Game::clearImbuement(uint8_t slot)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ClearImbuement);
    msg->addU8(slot);
    protocol->send(msg);
}

void Game::closeImbuingWindow() { sendOpcodeAction(ClientOpcode::CloseImbuingWindow); }

void Game::selectImbuementItem(uint16_t itemId, const Position& position, uint8_t stackPos)
{
    if (const auto protocol = actionProtocol())
        protocol->sendImbuementSelection(1, itemId, position, stackPos);
}

void Game::selectImbuementScroll()
{
    if (const auto protocol = actionProtocol())
        protocol->sendImbuementSelection(2, 0, {}, 0);
}

void Game::imbuementDurations(bool open)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ImbuementDurations);
    msg->addU8(open ? 1 : 0);
    protocol->send(msg);
}

void Game::requestHighscore(uint8_t action, uint8_t category, uint32_t vocation, std::string_view world, uint8_t worldType,
    uint8_t battlEye, uint16_t page, uint8_t entriesPerPage)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestHighscore);
    // The fields are written unconditionally, so the layout is the same for each action. The world
    // name is the one field of variable length.
    msg->addU8(action);
    msg->addU8(category);
    msg->addU32(vocation);
    msg->addString(world);
    msg->addU8(worldType);
    msg->addU8(battlEye);
    msg->addU16(page);
    msg->addU8(entriesPerPage);
    protocol->send(msg);
}

void Game::requestBless() { sendOpcodeAction(ClientOpcode::RequestBless); }

void Game::inspectionNormalObject(const Position& position)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::Inspection);
    // Kind 0 is followed by a position. inspectionObject() shares the opcode but sends an item id
    // and an index instead.
    msg->addU8(0);
    ProtocolGame::addPosition(*msg, position);
    protocol->send(msg);
}

void Game::inspectionObject(Lmc::InspectObjectTypes type, uint16_t itemId, uint8_t index)
{
    const auto protocol = actionProtocol();
    // Only kinds 1, 3 and 4 have the layout written below. Kind 0 is refused because it carries a
    // position, and other values are dropped without a message.
    if (!protocol || (type != 1 && type != 3 && type != 4))
        return;
    const auto msg = protocol->newMessage(ClientOpcode::Inspection);
    msg->addU8(type);
    msg->addU16(itemId);
    msg->addU8(index);
    protocol->send(msg);
}

void Game::inspectCharacter(uint32_t creatureId, uint8_t type)
{
    const auto protocol = actionProtocol();
    // Id 0 is treated as no creature, so nothing is sent for it.
    if (!protocol || creatureId == 0)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::InspectCharacter);
    // The type goes out before the creature id, the reverse of the parameter order.
    msg->addU8(type);
    msg->addU32(creatureId);
    protocol->send(msg);
}

void Game::sendGmTeleport(const Position& position)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::GmTeleport);
    ProtocolGame::addPosition(*msg, position);
    protocol->send(msg);
}
