/*
 * Publishes the creature classes to Lua as a hierarchy: Creature on Thing, then Player, Npc and
 * Monster on Creature, and LocalPlayer on Player. A method registered on a base is found from the
 * classes below it unless they register the same name themselves, so an entry is placed at the
 * highest class it fits. Since a declaration names its base, registerCreature belongs before
 * registerPlayers. Most entries bind a member pointer directly, while the two for the name shader
 * are lambdas because they add behaviour of their own.
 */
#include "bindings/luaapi.h"

#include <memory>
#include <string>

#include "client/lua/luagamevalues.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/monster.h"
#include "client/world/model/npc.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/player.h"
#include "framework/core/logger.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

namespace {
// These two are functions of the registration rather than members, so they keep the members' nil rule by hand.
void warnNilCreature() { g_logger.warning("Lua warning: member function call skipped because the passed object is nil"); }
}

// Fills the part of the hierarchy that players, NPCs and monsters share. Removing or renaming an
// entry therefore affects scripts that hold any of those, not just plain creatures.
void luaapi::registerCreature()
{
    g_lua.declareClass<Creature, Thing>();
    // The creature is default-constructed and held by a shared pointer, so it lives for as long as
    // a script or C++ code keeps a reference. No id, name or outfit is given to it here; a script
    // has to set what it needs afterwards.
    g_lua.exposeClassFunction<Creature>("create", [] { return std::make_shared<Creature>(); });
    g_lua.exposeClassMethod<Creature>("getId", &Creature::getId);
    g_lua.exposeClassMethod<Creature>("getMasterId", &Creature::getMasterId);
    g_lua.exposeClassMethod<Creature>("getName", &Creature::getName);
    // Health percent can only be read through this class, while mana percent also has a setter
    // further down.
    g_lua.exposeClassMethod<Creature>("getHealthPercent", &Creature::getHealthPercent);
    g_lua.exposeClassMethod<Creature>("getManaPercent", &Creature::getManaPercent);
    g_lua.exposeClassMethod<Creature>("getSpeed", &Creature::getSpeed);
    g_lua.exposeClassMethod<Creature>("getBaseSpeed", &Creature::getBaseSpeed);
    g_lua.exposeClassMethod<Creature>("getSkull", &Creature::getSkull);
    g_lua.exposeClassMethod<Creature>("getShield", &Creature::getShield);
    g_lua.exposeClassMethod<Creature>("getEmblem", &Creature::getEmblem);
    g_lua.exposeClassMethod<Creature>("getType", &Creature::getType);
    g_lua.exposeClassMethod<Creature>("getIcon", &Creature::getIcon);
    g_lua.exposeClassMethod<Creature>("getIcons", &Creature::getIcons);
    g_lua.exposeClassMethod<Creature>("setOutfit", &Creature::setOutfit);
    g_lua.exposeClassMethod<Creature>("getOutfit", &Creature::getOutfit);
    g_lua.exposeClassMethod<Creature>("getDirection", &Creature::getDirection);
    g_lua.exposeClassMethod<Creature>("getStepDuration", &Creature::getStepDuration);
    g_lua.exposeClassMethod<Creature>("getStepProgress", &Creature::getStepProgress);
    g_lua.exposeClassMethod<Creature>("getWalkTicksElapsed", &Creature::getWalkTicksElapsed);
    g_lua.exposeClassMethod<Creature>("getStepTicksLeft", &Creature::getStepTicksLeft);
    g_lua.exposeClassMethod<Creature>("setDirection", &Creature::setDirection);
    // For skull, shield, emblem, type and icon, scripts get a getter for the value and a setter
    // for the texture, but no setter for the value itself. A script can thus read which mark a
    // creature has and supply the picture for it, without changing the mark.
    g_lua.exposeClassMethod<Creature>("setSkullTexture", &Creature::setSkullTexture);
    g_lua.exposeClassMethod<Creature>("setShieldTexture", &Creature::setShieldTexture);
    g_lua.exposeClassMethod<Creature>("setEmblemTexture", &Creature::setEmblemTexture);
    g_lua.exposeClassMethod<Creature>("setTypeTexture", &Creature::setTypeTexture);
    g_lua.exposeClassMethod<Creature>("setIconTexture", &Creature::setIconTexture);
    g_lua.exposeClassMethod<Creature>("setIconsTexture", &Creature::setIconsTexture);
    g_lua.exposeClassMethod<Creature>("setStaticWalking", &Creature::setStaticWalking);
    g_lua.exposeClassMethod<Creature>("setManaPercent", &Creature::setManaPercent);
    // The static square is under script control: it can be shown, hidden and queried. The timed
    // square has only its two query calls, so scripts can see it but not start it from here.
    g_lua.exposeClassMethod<Creature>("showStaticSquare", &Creature::showStaticSquare);
    g_lua.exposeClassMethod<Creature>("hideStaticSquare", &Creature::hideStaticSquare);
    g_lua.exposeClassMethod<Creature>("isWalking", &Creature::isWalking);
    g_lua.exposeClassMethod<Creature>("isInvisible", &Creature::isInvisible);
    g_lua.exposeClassMethod<Creature>("isDead", &Creature::isDead);
    g_lua.exposeClassMethod<Creature>("isRemoved", &Creature::isRemoved);
    g_lua.exposeClassMethod<Creature>("canBeSeen", &Creature::canBeSeen);
    g_lua.exposeClassMethod<Creature>("jump", &Creature::jump);
    g_lua.exposeClassMethod<Creature>("setMountShader", &Creature::setMountShader);
    // The creature arrives as the ordinary first argument, which is where Lua puts the object in a
    // call written creature:setNameShader(name).
    g_lua.exposeClassFunction<Creature>("setNameShader", [](const CreaturePtr& creature, const std::string& name) {
        // Returning the call's void result logs the warning and leaves the lambda in one
        // statement. Without this exit the next line would dereference a null pointer.
        if (!creature)
            return warnNilCreature();
        // The setter is reached only when the name really changes. If a script sets the same name
        // twice in a row, the second call compares equal and ends here, so repeating the call does
        // not repeat the setter's work.
        if (creature->getNameShader() != name)
            creature->setNameShader(name);
    });
    // The return type is deduced, so both return statements must yield the same type. If
    // getNameShader came to return something other than a std::string, the nil branch would have
    // to change with it or the lambda would not compile.
    g_lua.exposeClassFunction<Creature>("getNameShader", [](const CreaturePtr& creature) {
        if (!creature) {
            warnNilCreature();
            // A nil creature reads as an empty string, so the script still receives a string that
            // it can compare or join.
            return std::string();
        }
        // Deduction drops any reference, so the caller gets a copy of the name and not a view into
        // the creature.
        return creature->getNameShader();
    });
    g_lua.exposeClassMethod<Creature>("setDrawOutfitColor", &Creature::setDrawOutfitColor);
    g_lua.exposeClassMethod<Creature>("setDisableWalkAnimation", &Creature::setDisableWalkAnimation);
    g_lua.exposeClassMethod<Creature>("isDisabledWalkAnimation", &Creature::isDisabledWalkAnimation);
    g_lua.exposeClassMethod<Creature>("isTimedSquareVisible", &Creature::isTimedSquareVisible);
    g_lua.exposeClassMethod<Creature>("getTimedSquareColor", &Creature::getTimedSquareColor);
    g_lua.exposeClassMethod<Creature>("isStaticSquareVisible", &Creature::isStaticSquareVisible);
    g_lua.exposeClassMethod<Creature>("getStaticSquareColor", &Creature::getStaticSquareColor);
    // AttachedEffect registers a setBounce and a setDisableWalkAnimation too. They are different
    // C++ methods under the same names, so a change to one signature does not carry over to the
    // other.
    g_lua.exposeClassMethod<Creature>("setBounce", &Creature::setBounce);
    g_lua.exposeClassMethod<Creature>("setTyping", &Creature::setTyping);
    g_lua.exposeClassMethod<Creature>("getTyping", &Creature::getTyping);
    g_lua.exposeClassMethod<Creature>("sendTyping", &Creature::sendTyping);
    g_lua.exposeClassMethod<Creature>("setTypingIconTexture", &Creature::setTypingIconTexture);
    g_lua.exposeClassMethod<Creature>("getWidgetInformation", &Creature::getWidgetInformation);
    g_lua.exposeClassMethod<Creature>("setWidgetInformation", &Creature::setWidgetInformation);
    g_lua.exposeClassMethod<Creature>("isFullHealth", &Creature::isFullHealth);
    g_lua.exposeClassMethod<Creature>("isCovered", &Creature::isCovered);
    g_lua.exposeClassMethod<Creature>("getPaperdolls", &Creature::getPaperdolls);
    // Works on the paperdolls of this one creature, whereas g_paperdolls deals with the registered
    // ones. The methods of a Paperdoll itself are bound in registerPaperdoll, so scripts need that
    // registration as well.
    g_lua.exposeClassMethod<Creature>("attachPaperdoll", &Creature::attachPaperdoll);
    g_lua.exposeClassMethod<Creature>("detachPaperdollById", &Creature::detachPaperdollById);
    g_lua.exposeClassMethod<Creature>("getPaperdollById", &Creature::getPaperdollById);
    g_lua.exposeClassMethod<Creature>("clearPaperdolls", &Creature::clearPaperdolls);
    g_lua.exposeClassMethod<Creature>("setText", &Creature::setText);
    g_lua.exposeClassMethod<Creature>("getText", &Creature::getText);
    g_lua.exposeClassMethod<Creature>("clearText", &Creature::clearText);
    g_lua.exposeClassMethod<Creature>("canShoot", &Creature::canShoot);
    g_lua.exposeClassMethod<Creature>("setVocation", &Creature::setVocation);
    // Reached from Player, Npc and Monster objects too, since they register no entry under this
    // name. LocalPlayer does, so there getVocation leads to Player's method, while setVocation,
    // which has no entry of its own there, still leads to the one above.
    g_lua.exposeClassMethod<Creature>("getVocation", &Creature::getVocation);
}

// Declares the four classes below Creature and then fills only LocalPlayer. The getters and
// setters are bound one by one, so a setter being present says nothing about a getter of the same
// name, or the other way round.
void luaapi::registerPlayers()
{
    // Has to come before LocalPlayer, which names Player as its base. Npc and Monster depend only
    // on Creature, so their place among these lines is free.
    g_lua.declareClass<Player, Creature>();
    // Neither Npc nor Monster gets methods of its own. The declarations give them their own types
    // in Lua, and calls on them are answered by Creature and the classes above it.
    g_lua.declareClass<Npc, Creature>();
    g_lua.declareClass<Monster, Creature>();
    // With Player as the base, a name is looked up in LocalPlayer first, then Player, Creature and
    // Thing. An entry added below therefore hides one of the same name further up, for the local
    // player only.
    g_lua.declareClass<LocalPlayer, Player>();
    // Locking, unlocking and asking about the lock are three separate entries. Whether walking is
    // possible right now is a question of its own, answered by canWalk.
    g_lua.exposeClassMethod<LocalPlayer>("unlockWalk", &LocalPlayer::unlockWalk);
    g_lua.exposeClassMethod<LocalPlayer>("lockWalk", &LocalPlayer::lockWalk);
    g_lua.exposeClassMethod<LocalPlayer>("isWalkLocked", &LocalPlayer::isWalkLocked);
    g_lua.exposeClassMethod<LocalPlayer>("canWalk", &LocalPlayer::canWalk);
    g_lua.exposeClassMethod<LocalPlayer>("setStates", &LocalPlayer::setStates);
    g_lua.exposeClassMethod<LocalPlayer>("setSkill", &LocalPlayer::setSkill);
    g_lua.exposeClassMethod<LocalPlayer>("setHealth", &LocalPlayer::setHealth);
    g_lua.exposeClassMethod<LocalPlayer>("setTotalCapacity", &LocalPlayer::setTotalCapacity);
    g_lua.exposeClassMethod<LocalPlayer>("setFreeCapacity", &LocalPlayer::setFreeCapacity);
    g_lua.exposeClassMethod<LocalPlayer>("setExperience", &LocalPlayer::setExperience);
    g_lua.exposeClassMethod<LocalPlayer>("setLevel", &LocalPlayer::setLevel);
    g_lua.exposeClassMethod<LocalPlayer>("setMana", &LocalPlayer::setMana);
    g_lua.exposeClassMethod<LocalPlayer>("setManaShield", &LocalPlayer::setManaShield);
    g_lua.exposeClassMethod<LocalPlayer>("setMagicLevel", &LocalPlayer::setMagicLevel);
    g_lua.exposeClassMethod<LocalPlayer>("setSoul", &LocalPlayer::setSoul);
    g_lua.exposeClassMethod<LocalPlayer>("setStamina", &LocalPlayer::setStamina);
    g_lua.exposeClassMethod<LocalPlayer>("setKnown", &LocalPlayer::setKnown);
    g_lua.exposeClassMethod<LocalPlayer>("setInventoryItem", &LocalPlayer::setInventoryItem);
    g_lua.exposeClassMethod<LocalPlayer>("getStates", &LocalPlayer::getStates);
    g_lua.exposeClassMethod<LocalPlayer>("getSkillLevel", &LocalPlayer::getSkillLevel);
    g_lua.exposeClassMethod<LocalPlayer>("getSkillBaseLevel", &LocalPlayer::getSkillBaseLevel);
    g_lua.exposeClassMethod<LocalPlayer>("getSkillLevelPercent", &LocalPlayer::getSkillLevelPercent);
    g_lua.exposeClassMethod<LocalPlayer>("getHealth", &LocalPlayer::getHealth);
    g_lua.exposeClassMethod<LocalPlayer>("getMaxHealth", &LocalPlayer::getMaxHealth);
    g_lua.exposeClassMethod<LocalPlayer>("getFreeCapacity", &LocalPlayer::getFreeCapacity);
    g_lua.exposeClassMethod<LocalPlayer>("getExperience", &LocalPlayer::getExperience);
    g_lua.exposeClassMethod<LocalPlayer>("getLevel", &LocalPlayer::getLevel);
    g_lua.exposeClassMethod<LocalPlayer>("getLevelPercent", &LocalPlayer::getLevelPercent);
    g_lua.exposeClassMethod<LocalPlayer>("getMana", &LocalPlayer::getMana);
    g_lua.exposeClassMethod<LocalPlayer>("getMaxMana", &LocalPlayer::getMaxMana);
    g_lua.exposeClassMethod<LocalPlayer>("getManaShield", &LocalPlayer::getManaShield);
    g_lua.exposeClassMethod<LocalPlayer>("getMaxManaShield", &LocalPlayer::getMaxManaShield);
    g_lua.exposeClassMethod<LocalPlayer>("getMagicLevel", &LocalPlayer::getMagicLevel);
    g_lua.exposeClassMethod<LocalPlayer>("getMagicLevelPercent", &LocalPlayer::getMagicLevelPercent);
    g_lua.exposeClassMethod<LocalPlayer>("getSoul", &LocalPlayer::getSoul);
    g_lua.exposeClassMethod<LocalPlayer>("getStamina", &LocalPlayer::getStamina);
    // The next three times can be read but have no setter in this list, unlike stamina, which has
    // both.
    g_lua.exposeClassMethod<LocalPlayer>("getOfflineTrainingTime", &LocalPlayer::getOfflineTrainingTime);
    g_lua.exposeClassMethod<LocalPlayer>("getStoreExpBoostTime", &LocalPlayer::getStoreExpBoostTime);
    g_lua.exposeClassMethod<LocalPlayer>("getRegenerationTime", &LocalPlayer::getRegenerationTime);
    g_lua.exposeClassMethod<LocalPlayer>("getBaseMagicLevel", &LocalPlayer::getBaseMagicLevel);
    g_lua.exposeClassMethod<LocalPlayer>("getTotalCapacity", &LocalPlayer::getTotalCapacity);
    g_lua.exposeClassMethod<LocalPlayer>("getBaseCapacity", &LocalPlayer::getBaseCapacity);
    g_lua.exposeClassMethod<LocalPlayer>("getInventoryItem", &LocalPlayer::getInventoryItem);
    // Asks by item id, whereas getInventoryItem hands out the item itself.
    g_lua.exposeClassMethod<LocalPlayer>("hasEquippedItemId", &LocalPlayer::hasEquippedItemId);
    g_lua.exposeClassMethod<LocalPlayer>("getInventoryCount", &LocalPlayer::getInventoryCount);
    // Player's own vocation (the server's player data), found before Creature's.
    g_lua.exposeClassMethod<LocalPlayer>("getVocation", &Player::getVocation);
    // Blessings and premium state are read-only for scripts, while the known flag can also be set,
    // through setKnown above.
    g_lua.exposeClassMethod<LocalPlayer>("getBlessings", &LocalPlayer::getBlessings);
    g_lua.exposeClassMethod<LocalPlayer>("isPremium", &LocalPlayer::isPremium);
    g_lua.exposeClassMethod<LocalPlayer>("isKnown", &LocalPlayer::isKnown);
    g_lua.exposeClassMethod<LocalPlayer>("preWalk", &LocalPlayer::preWalk);
    g_lua.exposeClassMethod<LocalPlayer>("hasSight", &LocalPlayer::hasSight);
    // Auto walking, server walking and pre-walking are reported by separate queries, so a script
    // that wants to know whether any of them is going on has to ask each one.
    g_lua.exposeClassMethod<LocalPlayer>("isAutoWalking", &LocalPlayer::isAutoWalking);
    g_lua.exposeClassMethod<LocalPlayer>("stopAutoWalk", &LocalPlayer::stopAutoWalk);
    g_lua.exposeClassMethod<LocalPlayer>("isServerWalking", &LocalPlayer::isServerWalking);
    g_lua.exposeClassMethod<LocalPlayer>("isPreWalking", &LocalPlayer::isPreWalking);
    g_lua.exposeClassMethod<LocalPlayer>("isSupplyStashAvailable", &LocalPlayer::isSupplyStashAvailable);
    g_lua.exposeClassMethod<LocalPlayer>("autoWalk", &LocalPlayer::autoWalk);
    // A resource balance can be both read and set, but the total money has only a getter.
    g_lua.exposeClassMethod<LocalPlayer>("getResourceBalance", &LocalPlayer::getResourceBalance);
    g_lua.exposeClassMethod<LocalPlayer>("setResourceBalance", &LocalPlayer::setResourceBalance);
    g_lua.exposeClassMethod<LocalPlayer>("getTotalMoney", &LocalPlayer::getTotalMoney);
    g_lua.exposeClassMethod<LocalPlayer>("getHarmony", &LocalPlayer::getHarmony);
    g_lua.exposeClassMethod<LocalPlayer>("isSerene", &LocalPlayer::isSerene);
}
