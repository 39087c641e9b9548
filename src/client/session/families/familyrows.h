#pragma once

// Making a family's rows from its readers and apply steps. Brings in the Lua conversions: include
// from a family's .cpp file only.

#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <variant>

#include "client/lua/gameevents.h"
#include "client/lua/luarecord.h"
#include "client/protocolsettings.h"
#include "client/session/families/messagerow.h"
#include "client/session/serveropcodes.h"
#include "framework/core/position.h"
#include "framework/net/inputmessage.h"

namespace family {
// A count read from the message, checked against the bytes left (at least `bytesEach` per entry)
// before it sizes anything.
inline size_t checkedCount(const InputMessage& msg, size_t count, int bytesEach)
{
    // Wide enough for a 32-bit count times any entry size; beyond an int it is past any message.
    const uint64_t needed = static_cast<uint64_t>(count) * static_cast<uint64_t>(bytesEach);
    msg.checkRead(needed > static_cast<uint64_t>(std::numeric_limits<int>::max()) ? -1 : static_cast<int>(needed));
    return count;
}

// x and y as uint16, z as one byte.
inline Position readPosition(InputMessage& msg)
{
    const uint16_t x = msg.getU16();
    const uint16_t y = msg.getU16();
    const uint8_t z = msg.getU8();
    return { x, y, z };
}
}

namespace rows {

template<typename T>
struct IsTuple : std::false_type { };
template<typename... T>
struct IsTuple<std::tuple<T...>> : std::true_type { };

// Fires the row's event: a tuple record gives the event one argument per element, any other
// record one table.
template<typename Record>
void fire(const MessageRow& row, const Record& record)
{
    if constexpr (IsTuple<Record>::value)
        std::apply([&](const auto&... values) { gameevents::callGameEvent(row.event, values...); }, record);
    else
        gameevents::callGameEvent(row.event, record);
}

// A message that only informs the scripts: its record goes to its event.
template<auto Read>
constexpr MessageRow event(uint8_t opcode, const char* event, MessageRow::Condition when = nullptr)
{
    return { opcode,
        [](ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row) {
            fire(row, Read(*msg, context));
        },
        event, when };
}

// A message the client reads whole and drops: nothing changes and nothing fires.
template<auto Read>
constexpr MessageRow discard(uint8_t opcode, MessageRow::Condition when = nullptr)
{
    return { opcode, [](ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow&) { (void)Read(*msg, context); },
        nullptr, when };
}

// A message whose record changes the session or the world; the apply step fires what must fire.
// The record is read whole first, so a short message changes nothing.
template<auto Read, auto Apply>
constexpr MessageRow apply(uint8_t opcode, const char* event = nullptr, MessageRow::Condition when = nullptr)
{
    return { opcode,
        [](ProtocolGame& protocol, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row) {
            Apply(protocol, Read(*msg, context), row);
        },
        event, when };
}

// A message whose content decides its event: the record names the event it fires (null: none)
// and holds that event's values as one form of a variant; std::monostate fires nothing.
template<auto Read>
constexpr MessageRow chosenEvent(uint8_t opcode, MessageRow::Condition when = nullptr)
{
    return { opcode,
        [](ProtocolGame&, const InputMessagePtr& msg, const ProtocolContext& context, const MessageRow& row) {
            const auto record = Read(*msg, context);
            if (!record.event)
                return;
            MessageRow chosen = row;
            chosen.event = record.event;
            std::visit(
                [&](const auto& values) {
                    if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(values)>, std::monostate>)
                        fire(chosen, values);
                },
                record.values);
        },
        nullptr, when };
}

}
