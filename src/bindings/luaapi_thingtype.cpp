/*
 * Makes ThingType usable from Lua as a class and defines how two of its record types cross over. A
 * script calls a method on a thing type, the binder runs the member, and the result is pushed on
 * the Lua stack. For market and NPC records that push is done by the two luavalue_push overloads,
 * which build a table field by field and report one value. Their internal linkage keeps them to
 * this file, so another file that binds a member returning these records needs a conversion of its
 * own.
 */
#include "bindings/luaapi.h"

#include <memory>

#include "bindings/luaapi_gamevalues.h"
#include "client/data/thingtype.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"

// The market and NPC records of a thing type reach scripts as tables. Internal linkage: the
// binder finds them by argument-dependent lookup when it pushes a member's result.
static int luavalue_push(const MarketData& market)
{
    // Zero array slots and six hash slots, one for each field set below, so the table need not
    // grow while it is filled. The six is a size hint: a seventh field would still be stored, but
    // the number should be raised along with it.
    g_lua.createTable(0, 6);
    // Each field takes two steps: the value is pushed above the table, then setField stores it
    // under the key and takes it off the stack. The steps must stay paired and in this order, or a
    // value would land under the wrong key.
    g_lua.pushInteger(market.category);
    g_lua.setField("category");
    g_lua.pushString(market.name);
    g_lua.setField("name");
    // The fields from here on are integers; name is the only text in this table.
    g_lua.pushInteger(market.requiredLevel);
    g_lua.setField("requiredLevel");
    g_lua.pushInteger(market.restrictVocation);
    g_lua.setField("restrictVocation");
    g_lua.pushInteger(market.showAs);
    g_lua.setField("showAs");
    g_lua.pushInteger(market.tradeAs);
    g_lua.setField("tradeAs");
    // One value is left for the caller, the table itself, since each setField has consumed the
    // value pushed before it. The count must match what is really on the stack.
    return 1;
}

// Same pattern as for MarketData, picked by the argument type. Strings and numbers are copied into
// the table, so a script that edits it does not change the NPCData record.
static int luavalue_push(const NPCData& npc)
{
    // Six fields again, here three strings and three numbers.
    g_lua.createTable(0, 6);
    g_lua.pushString(npc.name);
    g_lua.setField("name");
    g_lua.pushString(npc.location);
    g_lua.setField("location");
    // Prices go as numbers: above 2^31 an integer would turn negative.
    g_lua.pushNumber(npc.salePrice);
    g_lua.setField("salePrice");
    // Pushed as a number for the same reason as the sale price. As a signed 32-bit integer,
    // 3000000000 would come out as 3000000000 - 4294967296 = -1294967296, while a double holds it
    // exactly.
    g_lua.pushNumber(npc.buyPrice);
    g_lua.setField("buyPrice");
    // Goes as a number like the prices, so a large id cannot turn negative either.
    g_lua.pushNumber(npc.currencyObjectTypeId);
    g_lua.setField("currencyObjectTypeId");
    g_lua.pushString(npc.currencyQuestFlagDisplayName);
    g_lua.setField("currencyQuestFlagDisplayName");
    // Again only the finished table remains to be counted.
    return 1;
}

// Script names and member names are spelled the same throughout, so a new query takes one line
// here and, if the binder does not know its result type, a luavalue_push overload like those
// above.
void luaapi::registerThingType()
{
    g_lua.declareClass<ThingType, LuaObject>();
    // The one entry called on the class and not on an object. The lambda does no more than
    // construct a ThingType, so it neither fills it with data nor enters it in g_things.
    g_lua.exposeClassFunction<ThingType>("create", [] { return std::make_shared<ThingType>(); });
    // From here on the entries are member functions, so each needs a ThingType object to run on.
    g_lua.exposeClassMethod<ThingType>("getId", &ThingType::getId);
    g_lua.exposeClassMethod<ThingType>("getClothSlot", &ThingType::getClothSlot);
    g_lua.exposeClassMethod<ThingType>("getCategory", &ThingType::getCategory);
    g_lua.exposeClassMethod<ThingType>("getSize", &ThingType::getSize);
    g_lua.exposeClassMethod<ThingType>("getWidth", &ThingType::getWidth);
    g_lua.exposeClassMethod<ThingType>("getHeight", &ThingType::getHeight);
    // Displacement is offered whole and by axis, so a script that wants one coordinate need not
    // take the full value apart.
    g_lua.exposeClassMethod<ThingType>("getDisplacement", &ThingType::getDisplacement);
    g_lua.exposeClassMethod<ThingType>("getDisplacementX", &ThingType::getDisplacementX);
    g_lua.exposeClassMethod<ThingType>("getDisplacementY", &ThingType::getDisplacementY);
    g_lua.exposeClassMethod<ThingType>("getRealSize", &ThingType::getRealSize);
    g_lua.exposeClassMethod<ThingType>("getLayers", &ThingType::getLayers);
    g_lua.exposeClassMethod<ThingType>("getNumPatternX", &ThingType::getNumPatternX);
    g_lua.exposeClassMethod<ThingType>("getNumPatternY", &ThingType::getNumPatternY);
    g_lua.exposeClassMethod<ThingType>("getNumPatternZ", &ThingType::getNumPatternZ);
    g_lua.exposeClassMethod<ThingType>("getAnimationPhases", &ThingType::getAnimationPhases);
    g_lua.exposeClassMethod<ThingType>("getGroundSpeed", &ThingType::getGroundSpeed);
    g_lua.exposeClassMethod<ThingType>("getMaxTextLength", &ThingType::getMaxTextLength);
    g_lua.exposeClassMethod<ThingType>("getLight", &ThingType::getLight);
    g_lua.exposeClassMethod<ThingType>("getMinimapColor", &ThingType::getMinimapColor);
    g_lua.exposeClassMethod<ThingType>("getLensHelp", &ThingType::getLensHelp);
    g_lua.exposeClassMethod<ThingType>("getElevation", &ThingType::getElevation);
    g_lua.exposeClassMethod<ThingType>("isGround", &ThingType::isGround);
    g_lua.exposeClassMethod<ThingType>("isGroundBorder", &ThingType::isGroundBorder);
    g_lua.exposeClassMethod<ThingType>("isOnBottom", &ThingType::isOnBottom);
    g_lua.exposeClassMethod<ThingType>("isOnTop", &ThingType::isOnTop);
    g_lua.exposeClassMethod<ThingType>("isContainer", &ThingType::isContainer);
    g_lua.exposeClassMethod<ThingType>("isStackable", &ThingType::isStackable);
    g_lua.exposeClassMethod<ThingType>("isForceUse", &ThingType::isForceUse);
    g_lua.exposeClassMethod<ThingType>("isMultiUse", &ThingType::isMultiUse);
    g_lua.exposeClassMethod<ThingType>("isWritable", &ThingType::isWritable);
    g_lua.exposeClassMethod<ThingType>("isChargeable", &ThingType::isChargeable);
    g_lua.exposeClassMethod<ThingType>("isWritableOnce", &ThingType::isWritableOnce);
    g_lua.exposeClassMethod<ThingType>("isFluidContainer", &ThingType::isFluidContainer);
    g_lua.exposeClassMethod<ThingType>("isSplash", &ThingType::isSplash);
    g_lua.exposeClassMethod<ThingType>("isNotWalkable", &ThingType::isNotWalkable);
    g_lua.exposeClassMethod<ThingType>("isNotMoveable", &ThingType::isNotMoveable);
    g_lua.exposeClassMethod<ThingType>("blockProjectile", &ThingType::blockProjectile);
    g_lua.exposeClassMethod<ThingType>("isNotPathable", &ThingType::isNotPathable);
    // Runs on the ThingType object itself and not on a copy, so what it sets is seen by other
    // holders of the same object.
    g_lua.exposeClassMethod<ThingType>("setPathable", &ThingType::setPathable);
    g_lua.exposeClassMethod<ThingType>("isPickupable", &ThingType::isPickupable);
    g_lua.exposeClassMethod<ThingType>("isHangable", &ThingType::isHangable);
    g_lua.exposeClassMethod<ThingType>("isHookSouth", &ThingType::isHookSouth);
    g_lua.exposeClassMethod<ThingType>("isHookEast", &ThingType::isHookEast);
    g_lua.exposeClassMethod<ThingType>("isRotateable", &ThingType::isRotateable);
    g_lua.exposeClassMethod<ThingType>("hasLight", &ThingType::hasLight);
    g_lua.exposeClassMethod<ThingType>("isDontHide", &ThingType::isDontHide);
    g_lua.exposeClassMethod<ThingType>("isTranslucent", &ThingType::isTranslucent);
    g_lua.exposeClassMethod<ThingType>("hasDisplacement", &ThingType::hasDisplacement);
    g_lua.exposeClassMethod<ThingType>("hasElevation", &ThingType::hasElevation);
    g_lua.exposeClassMethod<ThingType>("hasFloorChange", &ThingType::hasFloorChange);
    g_lua.exposeClassMethod<ThingType>("isLyingCorpse", &ThingType::isLyingCorpse);
    g_lua.exposeClassMethod<ThingType>("isAnimateAlways", &ThingType::isAnimateAlways);
    g_lua.exposeClassMethod<ThingType>("hasMiniMapColor", &ThingType::hasMiniMapColor);
    g_lua.exposeClassMethod<ThingType>("hasLensHelp", &ThingType::hasLensHelp);
    g_lua.exposeClassMethod<ThingType>("isFullGround", &ThingType::isFullGround);
    g_lua.exposeClassMethod<ThingType>("isIgnoreLook", &ThingType::isIgnoreLook);
    g_lua.exposeClassMethod<ThingType>("isCloth", &ThingType::isCloth);
    g_lua.exposeClassMethod<ThingType>("isMarketable", &ThingType::isMarketable);
    // The MarketData result passes through the first overload above, which builds a fresh table on
    // every push. A script that reads several fields should keep the table in a local and not call
    // this once per field.
    g_lua.exposeClassMethod<ThingType>("getMarketData", &ThingType::getMarketData);
    // NPC records pass through the second overload, which gives each one a table of its own.
    // Scripts read its fields by the keys set there, so renaming a key breaks them without any
    // compile error.
    g_lua.exposeClassMethod<ThingType>("getNpcSaleData", &ThingType::getNpcSaleData);
    g_lua.exposeClassMethod<ThingType>("getMeanPrice", &ThingType::getMeanPrice);
    g_lua.exposeClassMethod<ThingType>("isUsable", &ThingType::isUsable);
    g_lua.exposeClassMethod<ThingType>("isWrapable", &ThingType::isWrapable);
    g_lua.exposeClassMethod<ThingType>("isUnwrapable", &ThingType::isUnwrapable);
    g_lua.exposeClassMethod<ThingType>("isTopEffect", &ThingType::isTopEffect);
    g_lua.exposeClassMethod<ThingType>("getSprites", &ThingType::getSprites);
    g_lua.exposeClassMethod<ThingType>("hasAttribute", &ThingType::hasAttribute);
    g_lua.exposeClassMethod<ThingType>("getClassification", &ThingType::getClassification);
    g_lua.exposeClassMethod<ThingType>("hasWearOut", &ThingType::hasWearOut);
    g_lua.exposeClassMethod<ThingType>("hasClockExpire", &ThingType::hasClockExpire);
    g_lua.exposeClassMethod<ThingType>("hasExpire", &ThingType::hasExpire);
    g_lua.exposeClassMethod<ThingType>("hasExpireStop", &ThingType::hasExpireStop);
    g_lua.exposeClassMethod<ThingType>("isPodium", &ThingType::isPodium);
    g_lua.exposeClassMethod<ThingType>("getDefaultAction", &ThingType::getDefaultAction);
    g_lua.exposeClassMethod<ThingType>("getName", &ThingType::getName);
    g_lua.exposeClassMethod<ThingType>("getDescription", &ThingType::getDescription);
    g_lua.exposeClassMethod<ThingType>("isAmmo", &ThingType::isAmmo);
    g_lua.exposeClassMethod<ThingType>("isDualWield", &ThingType::isDualWield);
    g_lua.exposeClassMethod<ThingType>("hasSkillWheelGem", &ThingType::hasSkillWheelGem);
    g_lua.exposeClassMethod<ThingType>("getSkillWheelGemQualityId", &ThingType::getSkillWheelGemQualityId);
    g_lua.exposeClassMethod<ThingType>("getSkillWheelGemVocationId", &ThingType::getSkillWheelGemVocationId);
    g_lua.exposeClassMethod<ThingType>("getCyclopediaType", &ThingType::getCyclopediaType);
    g_lua.exposeClassMethod<ThingType>("getProficiencyId", &ThingType::getProficiencyId);
    g_lua.exposeClassMethod<ThingType>("getWeaponType", &ThingType::getWeaponType);
    g_lua.exposeClassMethod<ThingType>("getMinimumLevel", &ThingType::getMinimumLevel);
    g_lua.exposeClassMethod<ThingType>("getImbueSlots", &ThingType::getImbueSlots);
    // A method of the thing type, not to be confused with the restrictVocation key in the market
    // table, which is filled from MarketData.
    g_lua.exposeClassMethod<ThingType>("getRestrictVocation", &ThingType::getRestrictVocation);
}
