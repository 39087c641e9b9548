#include "client/session/families/social.h"

#include "client/session/families/familyrows.h"
#include "client/session/game.h"
#include "framework/core/exception.h"

#include <fmt/format.h>

namespace {

// A group is at least its id, its name's length and its flag.
constexpr int MIN_GROUP_BYTES = 4;
// A quest is at least its id, its name's length and its flag.
constexpr int MIN_QUEST_BYTES = 5;
// A mission is at least its two texts' lengths.
constexpr int MIN_MISSION_BYTES = 4;

void applyAutomapFlag(ProtocolGame&, AutomapFlag&& flag, const MessageRow&)
{
    gameevents::callGameEvent(flag.remove ? "onRemoveAutomapFlag" : "onAddAutomapFlag", flag.position, flag.icon, flag.description);
}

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
        vip.groups.reserve(family::checkedCount(msg, count, 1));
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
    list.reserve(family::checkedCount(msg, count, MIN_GROUP_BYTES));
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t id = msg.getU8();
        std::string name = msg.getString();
        const bool editable = msg.getU8() != 0;
        list.emplace_back(id, std::move(name), editable);
    }
    std::get<1>(groups) = msg.getU8();
    return groups;
}

WorldTime readWorldTime(InputMessage& msg, const ProtocolContext&)
{
    const uint8_t hour = msg.getU8();
    return { hour, msg.getU8() };
}

TutorialHint readTutorialHint(InputMessage& msg, const ProtocolContext&) { return { msg.getU8() }; }

AutomapFlag readAutomapFlag(InputMessage& msg, const ProtocolContext& context)
{
    if (context.clientVersion >= 1200) {
        const uint8_t subtype = msg.getU8();
        if (subtype != 0)
            throw stdext::exception(fmt::format("ProtocolGame::parseAutomapFlag: unhandled cyclopedia map data subtype {}", subtype));
    }
    AutomapFlag flag;
    flag.position = family::readPosition(msg);
    flag.icon = msg.getU8();
    flag.description = msg.getString();
    if (context.has(GameFeature::AutomapRemoveFlag))
        flag.remove = msg.getU8() != 0;
    return flag;
}

QuestLog readQuestLog(InputMessage& msg, const ProtocolContext&)
{
    QuestLog log;
    auto& quests = std::get<0>(log);
    const uint16_t count = msg.getU16();
    quests.reserve(family::checkedCount(msg, count, MIN_QUEST_BYTES));
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg.getU16();
        std::string name = msg.getString();
        quests.emplace_back(id, std::move(name), msg.getU8() != 0);
    }
    return log;
}

QuestLine readQuestLine(InputMessage& msg, const ProtocolContext& context)
{
    QuestLine line;
    std::get<0>(line) = msg.getU16();
    auto& missions = std::get<1>(line);
    const uint8_t count = msg.getU8();
    const bool missionIds = context.clientVersion >= 1200;
    missions.reserve(family::checkedCount(msg, count, MIN_MISSION_BYTES + (missionIds ? 2 : 0)));
    for (uint8_t i = 0; i < count; ++i) {
        const uint16_t missionId = missionIds ? msg.getU16() : 0;
        std::string name = msg.getString();
        std::string description = msg.getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    return line;
}

MessageRows socialMessageRows()
{
    static const MessageRow rows[] = {
        rows::apply<readVipAdd, applyVipAdd>(ServerOpcode::VipAdd, "onAddVip"),
        rows::apply<readVipState, applyVipState>(ServerOpcode::VipState, "onVipStateChange"),
        rows::event<readVipGroups>(ServerOpcode::VipGroups, "onVipGroupChange", rows::withFeature<GameFeature::VipGroups>),
        rows::apply<readVipLogout, applyVipState>(ServerOpcode::VipLogout, "onVipStateChange", rows::withoutFeature<GameFeature::VipGroups>),
        rows::event<readWorldTime>(ServerOpcode::WorldTime, "onChangeWorldTime"),
        rows::event<readTutorialHint>(ServerOpcode::TutorialHint, "onTutorialHint"),
        rows::apply<readAutomapFlag, applyAutomapFlag>(ServerOpcode::AutomapFlag),
        rows::event<readQuestLog>(ServerOpcode::QuestLog, "onQuestLog"),
        rows::event<readQuestLine>(ServerOpcode::QuestLine, "onQuestLine"),
    };
    return rows;
}
