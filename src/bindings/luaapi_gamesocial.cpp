/*
 * Binds the largest part of the g_game table: combat, chat, party, trade, store, market and the
 * many service requests. Each entry goes through bindGame, which joins a script name to a Game
 * member function and the global g_game object, so no wrapper stands between the script and Game.
 * The script signature therefore follows the Game declaration directly. registerGameSession
 * declares the table and calls registerGameSocial last, after the walking and item groups.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"
#include "client/lua/luarecord.h"
#include "client/outfit.h"
#include "client/session/game.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

namespace {
// Member is deduced from the pointer, so a method's own parameter and return types become its
// script signature, and changing them in Game changes what scripts must pass. An overloaded method
// cannot be deduced this way and needs a cast to the wanted signature. Default arguments are not
// part of a member pointer's type, so they are lost here. The name and the pointer are written
// separately and the compiler does not check that they belong together: a copied line needs both
// changed.
template<typename Member>
void bindGame(std::string_view name, Member member)
{
    g_lua.exposeSingletonMethod("g_game", name, member, &g_game);
}
}

void luaapi::registerGameSocial()
{
    // Attack and follow
    bindGame("attack", &Game::attack);
    // A script call to g_game.cancelAttack is routed to Game::cancelAttack on the global object,
    // with nothing in between to adjust arguments or drop a result.
    bindGame("cancelAttack", &Game::cancelAttack);
    bindGame("follow", &Game::follow);
    bindGame("cancelFollow", &Game::cancelFollow);
    // Bound to a Game method of its own; it is not put together here from the two cancel calls
    // above.
    bindGame("cancelAttackAndFollow", &Game::cancelAttackAndFollow);

    // Talk and channels
    bindGame("talk", &Game::talk);
    bindGame("talkChannel", &Game::talkChannel);
    bindGame("talkPrivate", &Game::talkPrivate);
    bindGame("openPrivateChannel", &Game::openPrivateChannel);
    bindGame("requestChannels", &Game::requestChannels);
    bindGame("joinChannel", &Game::joinChannel);
    bindGame("leaveChannel", &Game::leaveChannel);
    bindGame("closeNpcChannel", &Game::closeNpcChannel);
    bindGame("openOwnChannel", &Game::openOwnChannel);
    bindGame("inviteToOwnChannel", &Game::inviteToOwnChannel);
    bindGame("excludeFromOwnChannel", &Game::excludeFromOwnChannel);

    // Party
    bindGame("partyInvite", &Game::partyInvite);
    bindGame("partyJoin", &Game::partyJoin);
    bindGame("partyRevokeInvitation", &Game::partyRevokeInvitation);
    bindGame("partyPassLeadership", &Game::partyPassLeadership);
    bindGame("partyLeave", &Game::partyLeave);
    bindGame("partyShareExperience", &Game::partyShareExperience);
    // The three analyzer calls carry a send prefix, unlike the party calls above. Script names
    // repeat the C++ names exactly, so a rename in Game should leave the string alone unless the
    // scripts change too.
    bindGame("sendPartyAnalyzerReset", &Game::sendPartyAnalyzerReset);
    bindGame("sendPartyAnalyzerPriceType", &Game::sendPartyAnalyzerPriceType);
    bindGame("sendPartyAnalyzerPriceValue", &Game::sendPartyAnalyzerPriceValue);

    // Outfit and VIP list
    bindGame("requestOutfit", &Game::requestOutfit);
    bindGame("changeOutfit", &Game::changeOutfit);
    bindGame("addVip", &Game::addVip);
    bindGame("removeVip", &Game::removeVip);
    bindGame("editVip", &Game::editVip);
    bindGame("editVipGroups", &Game::editVipGroups);

    // Fight modes
    bindGame("setChaseMode", &Game::setChaseMode);
    bindGame("setFightMode", &Game::setFightMode);
    bindGame("setPVPMode", &Game::setPVPMode);
    bindGame("setSafeFight", &Game::setSafeFight);
    // Each of the four setters above has a reader in this block, with isSafeFight matching
    // setSafeFight. The unjustified points and open PvP situations can only be read through this
    // table. The results get to the script because the return type is part of the bound pointer.
    bindGame("getChaseMode", &Game::getChaseMode);
    bindGame("getFightMode", &Game::getFightMode);
    bindGame("getPVPMode", &Game::getPVPMode);
    bindGame("getUnjustifiedPoints", &Game::getUnjustifiedPoints);
    bindGame("getOpenPvpSituations", &Game::getOpenPvpSituations);
    bindGame("isSafeFight", &Game::isSafeFight);

    // NPC trade and player trade
    bindGame("inspectNpcTrade", &Game::inspectNpcTrade);
    // NPC trade and player trade use separate methods, also for closing: closeNpcTrade belongs to
    // the first, rejectTrade to the second.
    bindGame("buyItem", &Game::buyItem);
    bindGame("sellItem", &Game::sellItem);
    bindGame("closeNpcTrade", &Game::closeNpcTrade);
    bindGame("requestTrade", &Game::requestTrade);
    bindGame("inspectTrade", &Game::inspectTrade);
    bindGame("acceptTrade", &Game::acceptTrade);
    bindGame("rejectTrade", &Game::rejectTrade);

    // Reports, texts and quests
    bindGame("openRuleViolation", &Game::openRuleViolation);
    bindGame("closeRuleViolation", &Game::closeRuleViolation);
    bindGame("cancelRuleViolation", &Game::cancelRuleViolation);
    bindGame("reportBug", &Game::reportBug);
    bindGame("reportRuleViolation", &Game::reportRuleViolation);
    bindGame("debugReport", &Game::debugReport);
    bindGame("editText", &Game::editText);
    bindGame("editList", &Game::editList);
    bindGame("requestQuestLog", &Game::requestQuestLog);
    bindGame("requestQuestLine", &Game::requestQuestLine);

    // Dialogs, browsing and store
    bindGame("answerModalDialog", &Game::answerModalDialog);
    bindGame("browseField", &Game::browseField);
    // Container paging is bound here, while opening, closing and refreshing containers are in the
    // item group. A search for container calls has to cover both functions.
    bindGame("seekInContainer", &Game::seekInContainer);
    bindGame("buyStoreOffer", &Game::buyStoreOffer);
    bindGame("sendRequestStoreSearch", &Game::sendRequestStoreSearch);
    bindGame("sendRequestStoreOfferById", &Game::sendRequestStoreOfferById);
    bindGame("sendRequestStorePremiumBoost", &Game::sendRequestStorePremiumBoost);
    bindGame("sendRequestUsefulThings", &Game::sendRequestUsefulThings);
    bindGame("sendRequestStoreHome", &Game::sendRequestStoreHome);
    bindGame("requestTransactionHistory", &Game::requestTransactionHistory);
    bindGame("requestStoreOffers", &Game::requestStoreOffers);
    bindGame("openStore", &Game::openStore);
    bindGame("transferCoins", &Game::transferCoins);
    bindGame("openTransactionHistory", &Game::openTransactionHistory);

    // Market
    bindGame("leaveMarket", &Game::leaveMarket);
    bindGame("browseMarket", &Game::browseMarket);
    bindGame("createMarketOffer", &Game::createMarketOffer);
    bindGame("cancelMarketOffer", &Game::cancelMarketOffer);
    bindGame("acceptMarketOffer", &Game::acceptMarketOffer);

    // Prey, tasks and forge
    bindGame("preyAction", &Game::preyAction);
    bindGame("preyRequest", &Game::preyRequest);
    bindGame("bountyTaskAction", &Game::bountyTaskAction);
    bindGame("weeklyTaskAction", &Game::weeklyTaskAction);
    bindGame("taskHuntingShopRequest", &Game::taskHuntingShopRequest);
    bindGame("taskHuntingShopPurchase", &Game::taskHuntingShopPurchase);
    bindGame("bountyTalismanUpgrade", &Game::bountyTalismanUpgrade);
    bindGame("bountyPreferredAction", &Game::bountyPreferredAction);
    bindGame("soulsealFightAction", &Game::soulsealFightAction);
    // The forge has three entry points, and only this one does not start with forge or sendForge,
    // which matters when searching for them by name.
    bindGame("openPortableForgeRequest", &Game::openPortableForgeRequest);
    bindGame("forgeRequest", &Game::forgeRequest);
    bindGame("sendForgeBrowseHistoryRequest", &Game::sendForgeBrowseHistoryRequest);

    // Imbuement
    bindGame("applyImbuement", &Game::applyImbuement);
    bindGame("clearImbuement", &Game::clearImbuement);
    bindGame("closeImbuingWindow", &Game::closeImbuingWindow);
    bindGame("selectImbuementItem", &Game::selectImbuementItem);
    bindGame("selectImbuementScroll", &Game::selectImbuementScroll);

    // Teleport and inspection
    bindGame("sendGmTeleport", &Game::sendGmTeleport);
    bindGame("inspectionNormalObject", &Game::inspectionNormalObject);
    bindGame("inspectionObject", &Game::inspectionObject);
    bindGame("inspectCharacter", &Game::inspectCharacter);

    // Bestiary, charms, cyclopedia and bosses
    bindGame("requestBestiary", &Game::requestBestiary);
    bindGame("requestBestiaryOverview", &Game::requestBestiaryOverview);
    bindGame("requestBestiarySearch", &Game::requestBestiarySearch);
    // Lua names are case sensitive, so scripts must write BuyCharmRune with the capital B; a
    // lower-case spelling finds no entry made here.
    bindGame("BuyCharmRune", &Game::BuyCharmRune);
    bindGame("requestCharacterInfo", &Game::requestCharacterInfo);
    bindGame("requestBosstiaryInfo", &Game::requestBosstiaryInfo);
    // This name is written with Sloot and the next one with Slot. Both strings are what scripts
    // look up, so altering either means altering its callers at the same time.
    bindGame("requestBossSlootInfo", &Game::requestBossSlootInfo);
    bindGame("requestBossSlotAction", &Game::requestBossSlotAction);
    bindGame("sendStatusTrackerBestiary", &Game::sendStatusTrackerBestiary);
    bindGame("sendCyclopediaHouseAuction", &Game::sendCyclopediaHouseAuction);

    // Rewards and quest tracker
    bindGame("sendOpenRewardWall", &Game::sendOpenRewardWall);
    bindGame("requestOpenRewardHistory", &Game::requestOpenRewardHistory);
    bindGame("requestGetRewardDaily", &Game::requestGetRewardDaily);
    bindGame("sendRequestTrackerQuestLog", &Game::sendRequestTrackerQuestLog);

    // Wheel, gems and proficiency
    bindGame("openWheel", &Game::openWheel);
    bindGame("sendApplyWheelPoints", &Game::sendApplyWheelPoints);
    bindGame("gemAction", &Game::gemAction);
    // The action and the apply step are two separate calls; nothing here links them or enforces an
    // order.
    bindGame("sendWeaponProficiencyAction", &Game::sendWeaponProficiencyAction);
    bindGame("sendWeaponProficiencyApply", &Game::sendWeaponProficiencyApply);

    // Training and tutorial
    bindGame("sendStartOfflineTraining", &Game::sendStartOfflineTraining);
    // A new entry may go in any section, since the bindings do not depend on each other; what
    // matters is that its name is not already used by another g_game group, as they all share one
    // table.
    bindGame("sendTutorialChangeVocation", &Game::sendTutorialChangeVocation);
}
