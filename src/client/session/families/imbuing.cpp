/*
 * Reads the imbuement window message into one of several records and names the script event that
 * record goes to. readImbuementWindow picks the form, and the helpers above it take imbuements,
 * slots and needed items in wire order. rows::chosenEvent fires the event only after the reader
 * returns, so a message that throws midway fires nothing. Reads that drop their value still
 * matter: they keep the later ones aligned.
 */
#include "client/session/families/imbuing.h"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/session/families/familyrows.h"
#include "client/world/model/item.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace {

using family::checkedCount;

// Values of the message's leading byte from client version 1510.
enum WindowType : uint8_t
{
    WindowNotice = 0,
    WindowItem = 1,
    WindowScroll = 2,
};

// From this version the message has a window type byte and a group index instead of a group text,
// and an imbuement no longer carries its premium flag, success rate or protection cost.
constexpr uint16_t GROUP_INDEX_VERSION = 1510;
constexpr std::array<std::string_view, 3> GROUP_NAMES{ "Basic", "Intricate", "Powerful" };

// The smallest imbuement (empty texts, no sources) before and from client version 1510; a source
// with an empty description; a needed item.
constexpr int MIN_IMBUEMENT_BYTES = 27;
// 4 id + 2 + 2 text lengths + 1 group + 2 image + 4 duration + 1 source count + 4 cost = 20. The
// older 27 has a two-byte group text length and adds 1 premium, 1 success rate and 4 protection
// cost.
constexpr int MIN_IMBUEMENT_BYTES_1510 = 20;
constexpr int MIN_SOURCE_BYTES = 6;
constexpr int NEEDED_ITEM_BYTES = 4;

ItemPtr makeItem(uint16_t id, uint16_t count)
{
    ItemPtr item = Item::create(id);
    item->setCount(count);
    return item;
}

ImbuementInfo readImbuement(InputMessage& msg, const ProtocolContext& context)
{
    const bool indexed = context.clientVersion >= GROUP_INDEX_VERSION;
    ImbuementInfo info;
    info.id = static_cast<int32_t>(msg.getU32());
    info.name = msg.getString();
    info.description = msg.getString();
    if (indexed) {
        info.groupIndex = msg.getU8();
        // Indexes 0 to 2 pick a name; 3 and above must not reach the array.
        info.group = info.groupIndex < GROUP_NAMES.size() ? GROUP_NAMES[info.groupIndex] : "Unknown";
    } else {
        info.group = msg.getString();
    }
    info.imageId = msg.getU16();
    info.duration = static_cast<int32_t>(msg.getU32());
    if (!indexed)
        info.premiumOnly = msg.getU8() != 0;
    const uint8_t sources = msg.getU8();
    info.sources.reserve(checkedCount(msg, sources, MIN_SOURCE_BYTES));
    for (uint8_t i = 0; i < sources; ++i) {
        const uint16_t itemId = msg.getU16();
        std::string description = msg.getString();
        // The count follows the text on the wire, so the item can be made only once the
        // description has been read.
        info.sources.push_back({ makeItem(itemId, msg.getU16()), std::move(description) });
    }
    info.cost = static_cast<int32_t>(msg.getU32());
    if (!indexed) {
        info.successRate = msg.getU8();
        info.protectionCost = static_cast<int32_t>(msg.getU32());
    }
    return info;
}

std::vector<ImbuementInfo> readImbuements(InputMessage& msg, const ProtocolContext& context)
{
    const uint16_t count = msg.getU16();
    std::vector<ImbuementInfo> imbuements;
    imbuements.reserve(
        checkedCount(msg, count, context.clientVersion >= GROUP_INDEX_VERSION ? MIN_IMBUEMENT_BYTES_1510 : MIN_IMBUEMENT_BYTES));
    for (uint16_t i = 0; i < count; ++i)
        imbuements.push_back(readImbuement(msg, context));
    return imbuements;
}

std::vector<ItemPtr> readNeededItems(InputMessage& msg)
{
    // The count is 32 bits wide, so it must be checked before reserve: 1,000,000 items need
    // 4,000,000 bytes left in the message.
    const uint32_t count = msg.getU32();
    std::vector<ItemPtr> items;
    items.reserve(checkedCount(msg, count, NEEDED_ITEM_BYTES));
    for (uint32_t i = 0; i < count; ++i) {
        // Read into a local first: C++ does not fix the order in which function arguments are
        // evaluated, so two reads inside the call could swap id and count.
        const uint16_t itemId = msg.getU16();
        items.push_back(makeItem(itemId, msg.getU16()));
    }
    return items;
}

ImbuementItemWindow readItemWindow(InputMessage& msg, const ProtocolContext& context)
{
    const bool from1510 = context.clientVersion >= GROUP_INDEX_VERSION;
    if (from1510)
        msg.getU8();
    ImbuementItemWindow window;
    auto& [itemId, tier, slotCount, activeSlots, imbuements, neededItems] = window;
    itemId = msg.getU16();
    // An id past the known types is looked up by range: the lookup would log it as an error.
    const bool known = itemId < g_things.getThingTypes(ThingCategoryItem).size();
    const ThingTypePtr& type = known ? g_things.getThingType(itemId, ThingCategoryItem) : g_things.getNullThingType();
    if (type->isNull()) {
        // Without a type the reader cannot tell whether a tier byte follows. From 1510 it gives up
        // here; before that it reads on as if there were none.
        if (from1510)
            throw stdext::exception(fmt::format("ProtocolGame::parseImbuementWindow: unable to resolve thing type for item id {}", itemId));
    } else if (type->getClassification() > 0) {
        tier = msg.getU8();
    }
    slotCount = msg.getU8();
    for (uint8_t slot = 0; slot < slotCount; ++slot) {
        // A slot byte other than 1 has no data after it, so the map holds filled slots only: with
        // three slots, two empty around a filled one, it gets a single entry with key 1.
        if (msg.getU8() != 1)
            continue;
        ImbuementInfo info = readImbuement(msg, context);
        const uint32_t first = msg.getU32();
        activeSlots.emplace(slot, ImbuementSlot{ std::move(info), first, msg.getU32() });
    }
    imbuements = readImbuements(msg, context);
    neededItems = readNeededItems(msg);
    return window;
}


}

ImbuementWindow readImbuementWindow(InputMessage& msg, const ProtocolContext& context)
{
    const bool from1510 = context.clientVersion >= GROUP_INDEX_VERSION;
    // Before 1510 there is no type byte to read, and the message is taken as the item form.
    const uint8_t windowType = from1510 ? msg.getU8() : uint8_t{ WindowItem };
    switch (windowType) {
    case WindowNotice: {
        msg.getU8();
        const uint16_t itemId = msg.getU16();
        return { "onOpenImbuementWindow", ImbuementWindowNotice{ itemId, msg.getU32() } };
    }
    case WindowItem:
        return { "onImbuementItem", readItemWindow(msg, context) };
    case WindowScroll: {
        msg.getU8();
        msg.getU8();
        if (from1510)
            msg.getU8();
        std::vector<ImbuementInfo> imbuements = readImbuements(msg, context);
        return { "onImbuementScroll", ImbuementScrollWindow{ std::move(imbuements), readNeededItems(msg) } };
    }
    // An unknown type is logged, not thrown, and the rest of its body stays unread.
    default:
        g_logger.warning("ProtocolGame::parseImbuementWindow: unexpected windowType {}", windowType);
        return {};
    }
}

// The empty tuple makes fire() call the event without arguments.
std::tuple<> readCloseImbuementWindow(InputMessage&, const ProtocolContext&) { return {}; }

// The window row names no event because its record chooses one. Neither row has a version
// condition, so the readers settle the version differences themselves.
MessageRows imbuingMessageRows()
{
    static const MessageRow rows[] = {
        rows::chosenEvent<readImbuementWindow>(ServerOpcode::ImbuementWindow),
        rows::event<readCloseImbuementWindow>(ServerOpcode::CloseImbuementWindow, "onCloseImbuementWindow"),
    };
    return rows;
}
