/*
 * Builds the requests for prey, task boards, the forge, the bestiary, bosses, rewards, the wheel
 * and weapon proficiency. Methods get the protocol from actionProtocol and send nothing when it
 * gives none; requests without a body go through sendOpcodeAction. The others write an opcode and
 * then fields in a fixed order, where an action byte often decides which fields follow. Task-board
 * calls instead translate the caller's action type into one of the option constants. No session
 * state is changed here.
 */
#include <algorithm>

#include "client/session/clientopcodes.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "framework/core/logger.h"
#include "framework/net/outputmessage.h"

namespace {
// Options of the task-board message.
constexpr uint8_t TASK_BOUNTY_CLAIM_DAILY = 0;
// These option numbers are not the action types the methods take: type 0 of bountyTaskAction
// becomes option 3, and type 0 of weeklyTaskAction becomes option 9.
constexpr uint8_t TASK_WEEKLY_REROLL = 1;
constexpr uint8_t TASK_BOUNTY_DIFFICULTY = 2;
constexpr uint8_t TASK_BOUNTY_REROLL = 3;
constexpr uint8_t TASK_BOUNTY_CLAIM = 4;
constexpr uint8_t TASK_BOUNTY_SELECT = 5;
constexpr uint8_t TASK_BOUNTY_CANCEL = 6;
constexpr uint8_t TASK_TALISMAN_UPGRADE = 7;
constexpr uint8_t TASK_WEEKLY_SELECT = 8;
constexpr uint8_t TASK_WEEKLY_DIFFICULTY = 9;
constexpr uint8_t TASK_HUNTING_SHOP_REQUEST = 10;
constexpr uint8_t TASK_HUNTING_SHOP_PURCHASE = 11;
constexpr uint8_t TASK_PREFERRED_ADD = 12;
constexpr uint8_t TASK_PREFERRED_REMOVE = 13;
constexpr uint8_t TASK_PREFERRED_UNWANTED = 14;
constexpr uint8_t TASK_PREFERRED_SWAP = 15;
constexpr uint8_t TASK_PREFERRED_MOVE = 16;

// A gem slot of the wheel that holds no gem.
constexpr uint16_t NO_GEM = 0xFFFF;
constexpr size_t WHEEL_SLOTS = 36;
}

// Shifts the UI's difficulties, which start at 1, down to the server's, which start at 0: 1 gives
// 0, 3 gives 2, and 4 or more gives 3. The limit is applied before the cut to a byte, so 300 also
// gives 3 instead of wrapping. Zero has no counterpart; it is logged and sent as 1, the same as UI
// difficulty 2.
uint8_t Game::toServerDifficulty(uint16_t difficulty)
{
    if (difficulty == 0) {
        g_logger.warning("ToServerDifficulty received invalid UI difficulty 0");
        return 1;
    }
    return static_cast<uint8_t>(std::min<uint16_t>(difficulty, 4) - 1);
}

void Game::preyAction(uint8_t slot, uint8_t action, uint16_t index)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::PreyAction);
    msg->addU8(slot);
    msg->addU8(action);
    // The action decides the tail: 2 and 5 add the index as one byte, 4 adds it as two, and other
    // actions end without it. An index of 300 therefore fits only action 4.
    if (action == 2 || action == 5)
        msg->addU8(static_cast<uint8_t>(index));
    else if (action == 4)
        msg->addU16(index);
    protocol->send(msg);
}

void Game::preyRequest() { sendOpcodeAction(ClientOpcode::PreyRequest); }

void Game::bountyTaskAction(uint8_t type, uint16_t value)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // Only types 1 and 3 use value. Difficulty is converted here, so callers pass the UI number:
    // type 3 with value 2 goes out as option 2 with 1. An unknown type is logged and nothing is
    // sent.
    switch (type) {
    case 0:
        protocol->sendTaskBoardAction(TASK_BOUNTY_REROLL, 0, 0);
        break;
    case 1:
        protocol->sendTaskBoardAction(TASK_BOUNTY_SELECT, value, 0);
        break;
    case 2:
        protocol->sendTaskBoardAction(TASK_BOUNTY_CANCEL, 0, 0);
        break;
    case 3:
        protocol->sendTaskBoardAction(TASK_BOUNTY_DIFFICULTY, toServerDifficulty(value), 0);
        break;
    case 4:
        protocol->sendTaskBoardAction(TASK_BOUNTY_CLAIM_DAILY, 0, 0);
        break;
    case 5:
        protocol->sendTaskBoardAction(TASK_BOUNTY_CLAIM, 0, 0);
        break;
    default:
        g_logger.warning("Unknown bounty task action type {}", type);
        break;
    }
}

void Game::weeklyTaskAction(uint8_t type, uint16_t value)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // Type 0 with value 4 goes out as option 9 with 3, type 1 passes value on unchanged, and type
    // 2 ignores it.
    switch (type) {
    case 0:
        protocol->sendTaskBoardAction(TASK_WEEKLY_DIFFICULTY, toServerDifficulty(value), 0);
        break;
    case 1:
        protocol->sendTaskBoardAction(TASK_WEEKLY_SELECT, value, 0);
        break;
    case 2:
        protocol->sendTaskBoardAction(TASK_WEEKLY_REROLL, 0, 0);
        break;
    default:
        g_logger.warning("Unknown weekly task action type {}", type);
        break;
    }
}

void Game::taskHuntingShopRequest()
{
    if (const auto protocol = actionProtocol())
        protocol->sendTaskBoardAction(TASK_HUNTING_SHOP_REQUEST, 0, 0);
}

void Game::taskHuntingShopPurchase(uint8_t offer)
{
    if (const auto protocol = actionProtocol())
        protocol->sendTaskBoardAction(TASK_HUNTING_SHOP_PURCHASE, offer, 0);
}

void Game::bountyTalismanUpgrade(uint8_t pathIndex)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // Only 0 to 3 are accepted; a larger index is logged and dropped.
    if (pathIndex > 3) {
        g_logger.warning("BountyTalismanUpgrade: invalid pathIndex {}", pathIndex);
        return;
    }
    protocol->sendTaskBoardAction(TASK_TALISMAN_UPGRADE, pathIndex, 0);
}

void Game::bountyPreferredAction(uint8_t type, uint16_t first, uint16_t second)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    // Types 1, 4 and 5 need first, and types 2 and 3 need both ids. A zero where an id is needed
    // drops the request without a log entry, unlike an unknown type. Type 0 sends the same daily
    // claim as type 4 of bountyTaskAction and ignores both ids.
    switch (type) {
    case 0:
        protocol->sendTaskBoardAction(TASK_BOUNTY_CLAIM_DAILY, 0, 0);
        break;
    case 1:
        if (first != 0)
            protocol->sendTaskBoardAction(TASK_PREFERRED_ADD, first, 0);
        break;
    case 2:
        if (first != 0 && second != 0)
            protocol->sendTaskBoardAction(TASK_PREFERRED_SWAP, first, second);
        break;
    case 3:
        if (first != 0 && second != 0)
            protocol->sendTaskBoardAction(TASK_PREFERRED_MOVE, first, second);
        break;
    case 4:
        if (first != 0)
            protocol->sendTaskBoardAction(TASK_PREFERRED_REMOVE, first, 0);
        break;
    case 5:
        if (first != 0)
            protocol->sendTaskBoardAction(TASK_PREFERRED_UNWANTED, first, 0);
        break;
    default:
        g_logger.warning("Unknown bounty preferred action type {}", type);
        break;
    }
}

void Game::soulsealFightAction(uint16_t value)
{
    const auto protocol = actionProtocol();
    if (!protocol || value == 0)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::SoulsealFight);
    msg->addU16(value);
    protocol->send(msg);
}

void Game::sendStartOfflineTraining(uint8_t skill)
{
    const auto protocol = actionProtocol();
    // Skills 0 to 6 pass; a higher number is dropped silently.
    if (!protocol || skill > 6)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::StartOfflineTraining);
    msg->addU8(skill);
    protocol->send(msg);
}

void Game::sendTutorialChangeVocation(uint8_t vocation)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::TutorialChangeVocation);
    msg->addU8(vocation);
    protocol->send(msg);
}

void Game::forgeRequest(Lmc::ForgeAction_t action, bool flag, uint16_t firstItemId, uint8_t tier, uint16_t secondItemId,
    bool option1, bool option2)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ForgeAction);
    msg->addU8(action);
    // Only fusion and transfer carry the item fields. Another action number, which a script can
    // pass although the enum does not name it, goes out as the action byte alone.
    if (action == 0 || action == 1) {
        msg->addU8(flag ? 1 : 0);
        msg->addU16(firstItemId);
        msg->addU8(tier);
        msg->addU16(secondItemId);
        msg->addU8(option1 ? 1 : 0);
        msg->addU8(option2 ? 1 : 0);
    }
    protocol->send(msg);
}

void Game::sendForgeBrowseHistoryRequest(uint16_t page)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ForgeHistory);
    // The page travels as one byte, so only 0 to 255 arrive unchanged.
    msg->addU8(static_cast<uint8_t>(page));
    protocol->send(msg);
}

void Game::sendExivaOptions(bool flag1, bool flag2, bool flag3, bool flag4, bool flag5, bool flag6,
    const std::vector<std::string>& list1, const std::vector<std::string>& list2,
    const std::vector<std::string>& list3, const std::vector<std::string>& list4)
{
    const auto protocol = actionProtocol();
    if (!protocol || !canExivaOptions())
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ExivaOptions);
    // Six flag bytes come first, then the four lists in argument order. An empty list still writes
    // its count of 0, so that the next list starts where the reader expects it.
    for (const bool flag : { flag1, flag2, flag3, flag4, flag5, flag6 })
        msg->addU8(flag ? 1 : 0);
    for (const auto* list : { &list1, &list2, &list3, &list4 }) {
        // The count is 16 bits; names past it would not be announced.
        const size_t count = std::min<size_t>(list->size(), UINT16_MAX);
        msg->addU16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            msg->addString((*list)[i]);
    }
    protocol->send(msg);
}

void Game::requestBestiary() { sendOpcodeAction(ClientOpcode::RequestBestiary); }

void Game::requestBestiaryOverview(std::string_view category, bool search, const std::vector<uint16_t>& raceIds)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestBestiaryOverview);
    msg->addU8(search ? 1 : 0);
    // Only one of the two arguments is used: a search sends the race ids and ignores category,
    // otherwise the category goes out and raceIds is ignored. The leading byte tells which of the
    // two follows.
    if (search) {
        const size_t count = std::min<size_t>(raceIds.size(), UINT16_MAX);
        msg->addU16(static_cast<uint16_t>(count));
        for (size_t i = 0; i < count; ++i)
            msg->addU16(raceIds[i]);
    } else {
        msg->addString(category);
    }
    protocol->send(msg);
}

void Game::requestBestiarySearch(uint16_t raceId)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestBestiarySearch);
    msg->addU16(raceId);
    protocol->send(msg);
}

void Game::BuyCharmRune(uint8_t action, uint8_t runeId, uint16_t raceId)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::BuyCharmRune);
    msg->addU8(action);
    msg->addU8(runeId);
    msg->addU16(raceId);
    protocol->send(msg);
}

void Game::requestCharacterInfo(uint32_t playerId, Lmc::CyclopediaCharacterInfoType_t type, uint16_t entriesPerPage, uint16_t page)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::RequestCharacterInfo);
    msg->addU32(playerId);
    msg->addU8(type);
    // Only types 3 and 4 are paged; for other types entriesPerPage and page are left out. The enum
    // names just type 0, hence the plain numbers.
    if (type == 3 || type == 4) {
        msg->addU16(entriesPerPage);
        msg->addU16(page);
    }
    protocol->send(msg);
}

void Game::sendCyclopediaHouseAuction(Lmc::CyclopediaHouseAuctionType_t type, uint32_t houseId, uint32_t value, uint64_t amount,
    std::string_view text)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::CyclopediaHouseAuction);
    msg->addU8(type);
    // The enum names only "none": the other kinds are plain numbers.
    switch (static_cast<uint8_t>(type)) {
    // The kinds differ in their fields, and the order matters: kind 3 puts text between value and
    // amount, kind 1 sends amount but no value, and kind 2 the reverse. Kinds 4 to 7 need only the
    // house, and an unknown kind goes out as its type byte alone. Arguments a kind does not use
    // are ignored.
    case 0:
        msg->addString(text);
        break;
    case 1:
        msg->addU32(houseId);
        msg->addU64(amount);
        break;
    case 2:
        msg->addU32(houseId);
        msg->addU32(value);
        break;
    case 3:
        msg->addU32(houseId);
        msg->addU32(value);
        msg->addString(text);
        msg->addU64(amount);
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        msg->addU32(houseId);
        break;
    default:
        break;
    }
    protocol->send(msg);
}

void Game::requestBosstiaryInfo() { sendOpcodeAction(ClientOpcode::RequestBosstiaryInfo); }

void Game::requestBossSlootInfo() { sendOpcodeAction(ClientOpcode::RequestBossSlotInfo); }

void Game::requestBossSlotAction(uint8_t action, uint32_t raceId)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::BossSlotAction);
    msg->addU8(action);
    msg->addU32(raceId);
    protocol->send(msg);
}

void Game::sendStatusTrackerBestiary(uint16_t raceId, bool status)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::TrackBestiaryRace);
    msg->addU16(raceId);
    msg->addU8(status ? 1 : 0);
    protocol->send(msg);
}

void Game::sendOpenRewardWall() { sendOpcodeAction(ClientOpcode::OpenRewardWall); }

void Game::requestOpenRewardHistory() { sendOpcodeAction(ClientOpcode::OpenRewardHistory); }

void Game::requestGetRewardDaily(uint8_t bonusShrine, const std::map<uint16_t, uint8_t>& items)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ClaimDailyReward);
    msg->addU8(bonusShrine);
    // The count is one byte; entries past it would not be announced.
    const size_t count = std::min<size_t>(items.size(), 255);
    msg->addU8(static_cast<uint8_t>(count));
    // The map runs in ascending key order, so with more than 255 entries the ones with the highest
    // keys are left out.
    auto it = items.begin();
    for (size_t i = 0; i < count; ++i, ++it) {
        msg->addU16(it->first);
        msg->addU8(it->second);
    }
    protocol->send(msg);
}

void Game::sendRequestTrackerQuestLog(const std::vector<uint16_t>& questIds, bool flag1, bool flag2, uint8_t value)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::TrackQuests);
    // Capped to fit the count byte: of 300 ids the first 255 are sent.
    const size_t count = std::min<size_t>(questIds.size(), 255);
    msg->addU8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i)
        msg->addU16(questIds[i]);
    // The two flags and value belong to the message only from client version 1410 on; before that
    // they are ignored.
    if (g_protocolSettings.clientVersion() >= 1410) {
        msg->addU8(flag1 ? 1 : 0);
        msg->addU8(flag2 ? 1 : 0);
        msg->addU8(value);
    }
    protocol->send(msg);
}

void Game::openWheel(uint32_t playerId)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::OpenWheel);
    msg->addU32(playerId);
    protocol->send(msg);
}

void Game::gemAction(uint8_t actionType, uint16_t param, uint8_t pos)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::WheelGemAction);
    msg->addU8(actionType);
    // The width of param depends on the type: one byte for 1 and for 4 and above, two for 0, 2 and
    // 3. Type 4 alone adds pos, so type 4 with param 2 and pos 1 sends the bytes 4, 2, 1.
    if (actionType == 1 || actionType > 3)
        msg->addU8(static_cast<uint8_t>(param));
    else
        msg->addU16(param);
    if (actionType == 4)
        msg->addU8(pos);
    g_logger.debug("gemAction: type {}, param {}, pos {}", actionType, param, pos);
    protocol->send(msg);
}

void Game::sendApplyWheelPoints(const std::vector<uint16_t>& points, uint16_t greenGem, uint16_t redGem, uint16_t aquaGem,
    uint16_t purpleGem)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::ApplyWheelPoints);
    // No count precedes the points, so exactly 36 values must be written. A shorter vector is
    // filled up with zeros and entries past the 36th are dropped: with 30 entries, slots 30 to 35
    // go out as 0.
    for (size_t slot = 0; slot < WHEEL_SLOTS; ++slot)
        msg->addU16(slot < points.size() ? points[slot] : 0);
    // Each gem starts with a presence byte, and its value follows only when there is one; 0 counts
    // as a gem, since only 0xFFFF means empty. With 72 bytes of points and the closing byte, the
    // fields after the opcode take 77 bytes without gems and 85 with all four.
    for (const uint16_t gem : { greenGem, redGem, aquaGem, purpleGem }) {
        if (gem == NO_GEM) {
            msg->addU8(0);
        } else {
            msg->addU8(1);
            msg->addU16(gem);
        }
    }
    msg->addU8(0);
    g_logger.debug("sendApplyWheelPoints: {} points, gems {} {} {} {}", points.size(), greenGem, redGem, aquaGem, purpleGem);
    protocol->send(msg);
}

void Game::sendWeaponProficiencyAction(uint8_t action, uint16_t value)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::WeaponProficiency);
    msg->addU8(action);
    // Actions 0 and 2 carry value; others are the action byte alone. Action 3 of this opcode has a
    // longer body, which sendWeaponProficiencyApply writes.
    if (action == 0 || action == 2)
        msg->addU16(value);
    protocol->send(msg);
}

void Game::sendWeaponProficiencyApply(uint16_t itemId, const std::vector<uint8_t>& first, const std::vector<uint8_t>& second)
{
    const auto protocol = actionProtocol();
    if (!protocol)
        return;
    const auto msg = protocol->newMessage(ClientOpcode::WeaponProficiency);
    msg->addU8(3);
    msg->addU16(itemId);
    // The two lists are sent as interleaved pairs, so the shorter one sets the count, up to the
    // 255 that fit its byte. Lists of 5 and 3 give three pairs, and the last two entries of the
    // longer one are left out.
    const size_t count = std::min({ first.size(), second.size(), size_t{ 255 } });
    msg->addU8(static_cast<uint8_t>(count));
    for (size_t i = 0; i < count; ++i) {
        msg->addU8(first[i]);
        msg->addU8(second[i]);
    }
    protocol->send(msg);
}
