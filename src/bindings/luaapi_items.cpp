/*
 * Registers the Lua classes for items, effects, missiles and on-screen texts, one function for
 * each group. Item, Effect and Missile are declared on top of Thing, so what Thing exposes is open
 * to them as well, while the two text classes stand directly on LuaObject. Objects are made either
 * by the class's own static create or by a lambda around it, and the methods are then bound by
 * member pointer.
 */
#include "bindings/luaapi.h"

#include <memory>

#include "client/lua/luagamevalues.h"
#include "client/data/thingtype.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/missile.h"
#include "client/world/model/statictext.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

void luaapi::registerItem()
{
    g_lua.declareClass<Item, Thing>();
    // Bound directly, so a script's arguments follow the parameter list of Item::create; a change
    // to that list changes what scripts must pass.
    g_lua.exposeClassFunction<Item>("create", &Item::create);
    g_lua.exposeClassMethod<Item>("clone", &Item::clone);
    g_lua.exposeClassMethod<Item>("setCount", &Item::setCount);
    g_lua.exposeClassMethod<Item>("setTooltip", &Item::setTooltip);
    g_lua.exposeClassMethod<Item>("setTier", &Item::setTier);
    g_lua.exposeClassMethod<Item>("getCount", &Item::getCount);
    g_lua.exposeClassMethod<Item>("getSubType", &Item::getSubType);
    g_lua.exposeClassMethod<Item>("getCountOrSubType", &Item::getCountOrSubType);
    // Names the Thing member although it is exposed on Item. If Item later declared a non-virtual
    // getId of its own, scripts would still reach the one in Thing. The same goes for the other
    // Thing entries in this list.
    g_lua.exposeClassMethod<Item>("getId", &Thing::getId);
    g_lua.exposeClassMethod<Item>("getTooltip", &Item::getTooltip);
    g_lua.exposeClassMethod<Item>("getDurationTime", &Item::getDurationTime);
    g_lua.exposeClassMethod<Item>("getTier", &Item::getTier);
    g_lua.exposeClassMethod<Item>("getCharges", &Item::getCharges);
    g_lua.exposeClassMethod<Item>("isStackable", &Thing::isStackable);
    g_lua.exposeClassMethod<Item>("isMarketable", &Thing::isMarketable);
    g_lua.exposeClassMethod<Item>("isFluidContainer", &Item::isFluidContainer);
    // The market and sale records reach Lua as tables built by the luavalue_push overloads for
    // MarketData and NPCData. A table is a copy, so writing to it in a script does not change the
    // item.
    g_lua.exposeClassMethod<Item>("getMarketData", &Thing::getMarketData);
    g_lua.exposeClassMethod<Item>("getNpcSaleData", &Thing::getNpcSaleData);
    g_lua.exposeClassMethod<Item>("getMeanPrice", &Thing::getMeanPrice);
    g_lua.exposeClassMethod<Item>("getClothSlot", &Item::getClothSlot);
    g_lua.exposeClassMethod<Item>("hasWearOut", &Item::hasWearOut);
    g_lua.exposeClassMethod<Item>("hasClockExpire", &Item::hasClockExpire);
    g_lua.exposeClassMethod<Item>("hasExpire", &Item::hasExpire);
    g_lua.exposeClassMethod<Item>("hasExpireStop", &Thing::hasExpireStop);
    g_lua.exposeClassMethod<Item>("getCyclopediaType", &Thing::getCyclopediaType);
    g_lua.exposeClassMethod<Item>("getProficiencyId", &Thing::getProficiencyId);
    g_lua.exposeClassMethod<Item>("getWeaponType", &Item::getWeaponType);
    g_lua.exposeClassMethod<Item>("getMinimumLevel", &Item::getMinimumLevel);
    g_lua.exposeClassMethod<Item>("getImbueSlots", &Item::getImbueSlots);
    g_lua.exposeClassMethod<Item>("getRestrictVocation", &Item::getRestrictVocation);
    g_lua.exposeClassMethod<Item>("isDualWield", &Item::isDualWield);
}

void luaapi::registerEffect()
{
    g_lua.declareClass<Effect, Thing>();
    // The lambda gives scripts a create without arguments, whatever optional parameters
    // Effect::create may have. The effect is then set up through the methods below.
    g_lua.exposeClassFunction<Effect>("create", [] { return Effect::create(); });
    g_lua.exposeClassMethod<Effect>("setId", &Effect::setId);
    g_lua.exposeClassMethod<Effect>("setPermanent", &Effect::setPermanent);
    g_lua.exposeClassMethod<Effect>("isPermanent", &Effect::isPermanent);
}

void luaapi::registerMissile()
{
    g_lua.declareClass<Missile, Thing>();
    g_lua.exposeClassFunction<Missile>("create", [] { return Missile::create(); });
    g_lua.exposeClassMethod<Missile>("setId", &Missile::setId);
    g_lua.exposeClassMethod<Missile>("setPath", &Missile::setPath);
}

void luaapi::registerTexts()
{
    // Texts are not Things to Lua, so functions exposed on Thing cannot be called on them. That is
    // why the map has separate calls for adding them.
    g_lua.declareClass<StaticText, LuaObject>();
    g_lua.exposeClassFunction<StaticText>("create", [] { return StaticText::create(); });
    g_lua.exposeClassMethod<StaticText>("addMessage", &StaticText::addMessage);
    g_lua.exposeClassMethod<StaticText>("setText", &StaticText::setText);
    g_lua.exposeClassMethod<StaticText>("setFont", &StaticText::setFont);
    g_lua.exposeClassMethod<StaticText>("setColor", &StaticText::setColor);
    g_lua.exposeClassMethod<StaticText>("getColor", &StaticText::getColor);

    // No create is exposed here, and only getters, so through these bindings a script can read an
    // AnimatedText it was given but neither make nor change one.
    g_lua.declareClass<AnimatedText, LuaObject>();
    g_lua.exposeClassMethod<AnimatedText>("getText", &AnimatedText::getText);
    g_lua.exposeClassMethod<AnimatedText>("getOffset", &AnimatedText::getOffset);
    g_lua.exposeClassMethod<AnimatedText>("getColor", &AnimatedText::getColor);
}
