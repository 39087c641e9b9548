#pragma once

// The imbuing window: opened on an item, for a scroll, or as a notice (from client version 1510),
// and closed. Handed to the scripts as "onImbuementItem", "onImbuementScroll",
// "onOpenImbuementWindow" and "onCloseImbuementWindow".

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "client/declarations.h"
#include "client/lua/recordfields.h"

class InputMessage;
struct ProtocolContext;

struct ImbuementSource
{
    ItemPtr item;
    std::string description;
};

// The scripts take the 32-bit values as signed integers.
struct ImbuementInfo
{
    int32_t id{ 0 };
    std::string name;
    std::string description;
    std::string group;
    // From client version 1510 the group comes as this index; the scripts see its name only.
    uint8_t groupIndex{ 0 };
    uint16_t imageId{ 0 };
    int32_t duration{ 0 };
    bool premiumOnly{ false };
    std::vector<ImbuementSource> sources;
    int32_t cost{ 0 };
    uint8_t successRate{ 100 };
    int32_t protectionCost{ 0 };
};

// A filled slot: the imbuement and the two values after it.
using ImbuementSlot = std::tuple<ImbuementInfo, uint32_t, uint32_t>;

// Item id, tier, slot count, the filled slots by index (from 0), the imbuements on offer and the
// items they need (each with its count).
using ImbuementItemWindow =
    std::tuple<uint16_t, uint8_t, uint8_t, std::map<uint8_t, ImbuementSlot>, std::vector<ImbuementInfo>, std::vector<ItemPtr>>;
using ImbuementScrollWindow = std::tuple<std::vector<ImbuementInfo>, std::vector<ItemPtr>>;
// The opening notice: an item id and a value.
using ImbuementWindowNotice = std::tuple<uint16_t, uint32_t>;

struct ImbuementWindow
{
    const char* event{ nullptr };
    std::variant<std::monostate, ImbuementWindowNotice, ImbuementItemWindow, ImbuementScrollWindow> values;
};

// Throws stdext::exception on a short message and, from client version 1510, on an item id
// without a thing type. An unknown window type is logged and fires nothing.
ImbuementWindow readImbuementWindow(InputMessage& msg, const ProtocolContext& context);
// The close order has no body.
std::tuple<> readCloseImbuementWindow(InputMessage& msg, const ProtocolContext& context);

template<>
struct RecordFields<ImbuementSource>
{
    static constexpr auto fields = std::tuple{ record::field("item", &ImbuementSource::item),
        record::field("description", &ImbuementSource::description) };
};

template<>
struct RecordFields<ImbuementInfo>
{
    using F = ImbuementInfo;
    static constexpr auto fields = std::tuple{ record::field("id", &F::id), record::field("name", &F::name),
        record::field("description", &F::description), record::field("group", &F::group), record::field("imageId", &F::imageId),
        record::field("duration", &F::duration), record::field("premiumOnly", &F::premiumOnly), record::field("sources", &F::sources),
        record::field("cost", &F::cost), record::field("successRate", &F::successRate),
        record::field("protectionCost", &F::protectionCost) };
};
