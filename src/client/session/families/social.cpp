#include "client/session/families/social.h"

#include "client/session/families/familyrows.h"
#include "client/session/game.h"

namespace {

// A group is at least its id, its name's length and its flag.
constexpr int MIN_GROUP_BYTES = 4;

void applyVipAdd(ProtocolGame&, VipEntry&& vip, const MessageRow& row)
{
    const std::string name = g_game.formatCreatureName(vip.name);
    // A second add for the same id replaces the first.
    g_game.vips()[vip.id] = Vip{ name, vip.status, vip.description, static_cast<int>(vip.icon), vip.notifyLogin, vip.groups };
    gameevents::callGameEvent(row.event, vip.id, name, vip.status, vip.description, vip.icon, vip.notifyLogin, vip.groups);
}

void applyVipState(ProtocolGame&, VipState&& state, const MessageRow& row)
{
    // An id never added gets an empty record.
    Vip& vip = g_game.vips()[state.id];
    std::get<1>(vip) = state.status;
    gameevents::callGameEvent(row.event, state.id, state.status, std::get<5>(vip));
}

}

VipEntry readVipAdd(InputMessage& msg, const ProtocolContext& context)
{
    VipEntry vip;
    vip.id = msg.getU32();
    vip.name = msg.getString();
    if (context.has(GameFeature::AdditionalVipInfo)) {
        vip.description = msg.getString();
        vip.icon = msg.getU32();
        vip.notifyLogin = msg.getU8() != 0;
    }
    vip.status = msg.getU8();
    if (context.has(GameFeature::VipGroups)) {
        const uint8_t count = msg.getU8();
        msg.checkRead(count);
        vip.groups.reserve(count);
        for (uint8_t i = 0; i < count; ++i)
            vip.groups.push_back(msg.getU8());
    }
    return vip;
}

VipState readVipState(InputMessage& msg, const ProtocolContext& context)
{
    VipState state{ .id = msg.getU32(), .status = 1 };
    if (context.has(GameFeature::LoginPending))
        state.status = msg.getU8();
    return state;
}

VipState readVipLogout(InputMessage& msg, const ProtocolContext&) { return { .id = msg.getU32(), .status = 0 }; }

VipGroups readVipGroups(InputMessage& msg, const ProtocolContext&)
{
    VipGroups groups;
    auto& list = std::get<0>(groups);
    const uint8_t count = msg.getU8();
    msg.checkRead(count * MIN_GROUP_BYTES);
    list.reserve(count);
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t id = msg.getU8();
        std::string name = msg.getString();
        const bool editable = msg.getU8() != 0;
        list.emplace_back(id, std::move(name), editable);
    }
    std::get<1>(groups) = msg.getU8();
    return groups;
}

MessageRows socialMessageRows()
{
    static const MessageRow rows[] = {
        rows::apply<readVipAdd, applyVipAdd>(ServerOpcode::VipAdd, "onAddVip"),
        rows::apply<readVipState, applyVipState>(ServerOpcode::VipState, "onVipStateChange"),
        rows::event<readVipGroups>(ServerOpcode::VipGroups, "onVipGroupChange", rows::withFeature<GameFeature::VipGroups>),
        rows::apply<readVipLogout, applyVipState>(ServerOpcode::VipLogout, "onVipStateChange", rows::withoutFeature<GameFeature::VipGroups>),
    };
    return rows;
}
