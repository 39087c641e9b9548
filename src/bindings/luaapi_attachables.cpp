/*
 * Makes attached effects, paperdolls and the objects that carry effects usable from Lua scripts.
 * The two managers become named singletons whose calls all land on one global C++ object each, and
 * three classes are declared on LuaObject with their methods bound by member pointer. Ahead of
 * them stands the converter that reads a Light from a Lua table. It is defined before the binder
 * header is included and before any registration, so it is already declared when a binding needs
 * it. Each register function first declares its singleton or class and then adds entries to it, an
 * order to keep when extending them.
 */
#include "bindings/luaapi.h"
#include "client/lua/luagamevalues.h"

#include "client/world/model/attachableobject.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/attachedeffectmanager.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/paperdollmanager.h"
#include "framework/lua/luainterface.h"
#include "framework/lua/luavaluecasts.h"
#include "framework/ui/uiwidget.h"

namespace {
// Reads one integer field and leaves the Lua stack as high as it was, so calls can follow one
// another with the same table index. A field that is missing or does not convert to an integer
// gives 0, and the caller cannot tell that apart from a field that really holds 0.
int32_t readIntegerField(int table, std::string_view key)
{
    // The field's value lands on top of the stack, which is why the cast below reads index -1.
    g_lua.getField(key, table);
    int32_t value = 0;
    // A failed cast is not trusted to have left the variable alone, so the zero is written again.
    if (!luavalue_cast(-1, value))
        value = 0;
    // Runs after a failed cast as well as a good one. Skipping it on either path would leave a
    // stray value on the stack for whoever reads it next.
    g_lua.pop();
    return value;
}
}

// {color, intensity}, as the Light push writes it; other keys are ignored, missing ones read as 0.
bool luavalue_cast(int index, Light& light)
{
    // Anything but a table is refused before the light is touched, so the caller's values stay as
    // they were.
    if (!g_lua.isTable(index))
        return false;
    // Turns an index counted from the top into one counted from the bottom, because the top moves
    // while fields are being pushed. With 5 values on the stack, -1 becomes 5 + -1 + 1 = 5 and -2
    // becomes 4. A positive index already counts from the bottom and is used as it is.
    const int table = index < 0 ? g_lua.stackSize() + index + 1 : index;
    const int32_t color = readIntegerField(table, "color");
    const int32_t intensity = readIntegerField(table, "intensity");
    // Only the low eight bits are kept, here and for the intensity: 215 stays 215, 256 becomes 0
    // and -1 becomes 255.
    light.color = static_cast<uint8_t>(color);
    light.intensity = static_cast<uint8_t>(intensity);
    // Success means only that a table was given. An empty table also succeeds and yields color 0
    // with intensity 0.
    return true;
}

#include "framework/lua/luabinder.h"

// The name string ties the entries together: each exposeSingletonMethod call must repeat exactly
// the name given to declareSingleton. The address of the global manager goes with each method, so
// scripts never pass a manager themselves.
void luaapi::registerAttachedEffectManager()
{
    g_lua.declareSingleton("g_attachedEffects");
    g_lua.exposeSingletonMethod("g_attachedEffects", "getById", &AttachedEffectManager::getById, &g_attachedEffects);
    // What a script has to pass follows from the C++ signature behind the pointer, so changing
    // that signature changes the script call too, with nothing to adjust in this line.
    g_lua.exposeSingletonMethod("g_attachedEffects", "registerByThing", &AttachedEffectManager::registerByThing,
        &g_attachedEffects);
    g_lua.exposeSingletonMethod("g_attachedEffects", "registerByImage", &AttachedEffectManager::registerByImage,
        &g_attachedEffects);
    g_lua.exposeSingletonMethod("g_attachedEffects", "remove", &AttachedEffectManager::remove, &g_attachedEffects);
    g_lua.exposeSingletonMethod("g_attachedEffects", "clear", &AttachedEffectManager::clear, &g_attachedEffects);
}

// Follows the same pattern as the effect manager: declare the name, then bind each method to the
// one global object.
void luaapi::registerPaperdollManager()
{
    g_lua.declareSingleton("g_paperdolls");
    g_lua.exposeSingletonMethod("g_paperdolls", "getById", &PaperdollManager::getById, &g_paperdolls);
    // The Lua name differs from the C++ one because register is a reserved word in C++ and cannot
    // name a method there.
    g_lua.exposeSingletonMethod("g_paperdolls", "register", &PaperdollManager::registerPaperdoll, &g_paperdolls);
    g_lua.exposeSingletonMethod("g_paperdolls", "remove", &PaperdollManager::remove, &g_paperdolls);
    g_lua.exposeSingletonMethod("g_paperdolls", "clear", &PaperdollManager::clear, &g_paperdolls);
}

// No create function is registered for this class. It holds the effect, particle and widget calls
// in one place, for classes that are declared with it as their base.
void luaapi::registerAttachableObject()
{
    g_lua.declareClass<AttachableObject, LuaObject>();
    g_lua.exposeClassMethod<AttachableObject>("getAttachedEffects", &AttachableObject::getAttachedEffects);
    // Goes in through exposeClassFunction, as attachWidget does below. That is the route used
    // elsewhere for lambdas that take their object, if they need one, as an ordinary argument, so
    // do not swap it for exposeClassMethod just to match the neighbours.
    g_lua.exposeClassFunction<AttachableObject>("attachEffect", &AttachableObject::attachEffect);
    g_lua.exposeClassMethod<AttachableObject>("detachEffect", &AttachableObject::detachEffect);
    g_lua.exposeClassMethod<AttachableObject>("detachEffectById", &AttachableObject::detachEffectById);
    g_lua.exposeClassMethod<AttachableObject>("getAttachedEffectById", &AttachableObject::getAttachedEffectById);
    g_lua.exposeClassMethod<AttachableObject>("clearAttachedEffects", &AttachableObject::clearAttachedEffects);
    g_lua.exposeClassMethod<AttachableObject>("attachParticleEffect", &AttachableObject::attachParticleEffect);
    g_lua.exposeClassMethod<AttachableObject>("detachParticleEffectByName",
        &AttachableObject::detachParticleEffectByName);
    g_lua.exposeClassMethod<AttachableObject>("clearAttachedParticlesEffect",
        &AttachableObject::clearAttachedParticlesEffect);
    g_lua.exposeClassMethod<AttachableObject>("getAttachedWidgets", &AttachableObject::getAttachedWidgets);
    g_lua.exposeClassFunction<AttachableObject>("attachWidget", &AttachableObject::attachWidget);
    g_lua.exposeClassMethod<AttachableObject>("detachWidget", &AttachableObject::detachWidget);
    g_lua.exposeClassMethod<AttachableObject>("detachWidgetById", &AttachableObject::detachWidgetById);
    g_lua.exposeClassMethod<AttachableObject>("getAttachedWidgetById", &AttachableObject::getAttachedWidgetById);
}

void luaapi::registerAttachedEffect()
{
    // The Lua base is LuaObject and not AttachableObject, so an effect does not inherit the calls
    // registered above. The attachEffect entry further down is the effect's own method.
    g_lua.declareClass<AttachedEffect, LuaObject>();
    // The effect is obtained from the manager rather than constructed on the spot. A lambda is
    // needed because getInstance belongs to the manager, while the script passes only an id and a
    // category. The id is a uint16_t, so its range is 0 to 65535.
    g_lua.exposeClassFunction<AttachedEffect>("create", [](uint16_t thingId, ThingCategory category) {
        return g_attachedEffects.getInstance(thingId, category);
    });
    g_lua.exposeClassMethod<AttachedEffect>("clone", &AttachedEffect::clone);
    g_lua.exposeClassMethod<AttachedEffect>("getId", &AttachedEffect::getId);
    g_lua.exposeClassMethod<AttachedEffect>("getThingId", &AttachedEffect::getThingId);
    g_lua.exposeClassMethod<AttachedEffect>("getSpeed", &AttachedEffect::getSpeed);
    g_lua.exposeClassMethod<AttachedEffect>("setOnTop", &AttachedEffect::setOnTop);
    g_lua.exposeClassMethod<AttachedEffect>("setSpeed", &AttachedEffect::setSpeed);
    g_lua.exposeClassMethod<AttachedEffect>("setDisableWalkAnimation", &AttachedEffect::setDisableWalkAnimation);
    g_lua.exposeClassMethod<AttachedEffect>("setOpacity", &AttachedEffect::setOpacity);
    g_lua.exposeClassMethod<AttachedEffect>("setDuration", &AttachedEffect::setDuration);
    g_lua.exposeClassMethod<AttachedEffect>("getDuration", &AttachedEffect::getDuration);
    g_lua.exposeClassMethod<AttachedEffect>("setHideOwner", &AttachedEffect::setHideOwner);
    g_lua.exposeClassMethod<AttachedEffect>("setLoop", &AttachedEffect::setLoop);
    g_lua.exposeClassMethod<AttachedEffect>("setPermanent", &AttachedEffect::setPermanent);
    g_lua.exposeClassMethod<AttachedEffect>("isPermanent", &AttachedEffect::isPermanent);
    g_lua.exposeClassMethod<AttachedEffect>("setTransform", &AttachedEffect::setTransform);
    g_lua.exposeClassMethod<AttachedEffect>("setOffset", &AttachedEffect::setOffset);
    g_lua.exposeClassMethod<AttachedEffect>("setDirOffset", &AttachedEffect::setDirOffset);
    g_lua.exposeClassMethod<AttachedEffect>("setOnTopByDir", &AttachedEffect::setOnTopByDir);
    g_lua.exposeClassMethod<AttachedEffect>("setShader", &AttachedEffect::setShader);
    g_lua.exposeClassMethod<AttachedEffect>("setSize", &AttachedEffect::setSize);
    g_lua.exposeClassMethod<AttachedEffect>("canDrawOnUI", &AttachedEffect::canDrawOnUI);
    g_lua.exposeClassMethod<AttachedEffect>("setCanDrawOnUI", &AttachedEffect::setCanDrawOnUI);
    g_lua.exposeClassMethod<AttachedEffect>("attachEffect", &AttachedEffect::attachEffect);
    g_lua.exposeClassMethod<AttachedEffect>("setDrawOrder", &AttachedEffect::setDrawOrder);
    g_lua.exposeClassMethod<AttachedEffect>("setLight", &AttachedEffect::setLight);
    g_lua.exposeClassMethod<AttachedEffect>("setBounce", &AttachedEffect::setBounce);
    g_lua.exposeClassMethod<AttachedEffect>("setPulse", &AttachedEffect::setPulse);
    g_lua.exposeClassMethod<AttachedEffect>("setFade", &AttachedEffect::setFade);
    g_lua.exposeClassMethod<AttachedEffect>("setFollowOwner", &AttachedEffect::setFollowOwner);
    g_lua.exposeClassMethod<AttachedEffect>("isFollowingOwner", &AttachedEffect::isFollowingOwner);
    g_lua.exposeClassMethod<AttachedEffect>("setDirection", &AttachedEffect::setDirection);
    g_lua.exposeClassMethod<AttachedEffect>("getDirection", &AttachedEffect::getDirection);
    g_lua.exposeClassMethod<AttachedEffect>("move", &AttachedEffect::move);
}

void luaapi::registerPaperdoll()
{
    // Unlike AttachedEffect, this class gets no create entry. Scripts obtain a paperdoll through
    // other calls, such as getById on g_paperdolls, or by cloning one they already hold.
    g_lua.declareClass<Paperdoll, LuaObject>();
    g_lua.exposeClassMethod<Paperdoll>("clone", &Paperdoll::clone);
    g_lua.exposeClassMethod<Paperdoll>("getId", &Paperdoll::getId);
    g_lua.exposeClassMethod<Paperdoll>("getSpeed", &Paperdoll::getSpeed);
    g_lua.exposeClassMethod<Paperdoll>("setOnTop", &Paperdoll::setOnTop);
    g_lua.exposeClassMethod<Paperdoll>("setSpeed", &Paperdoll::setSpeed);
    g_lua.exposeClassMethod<Paperdoll>("setOpacity", &Paperdoll::setOpacity);
    g_lua.exposeClassMethod<Paperdoll>("setOffset", &Paperdoll::setOffset);
    g_lua.exposeClassMethod<Paperdoll>("setDirOffset", &Paperdoll::setDirOffset);
    g_lua.exposeClassMethod<Paperdoll>("setOnTopByDir", &Paperdoll::setOnTopByDir);
    g_lua.exposeClassMethod<Paperdoll>("setShader", &Paperdoll::setShader);
    g_lua.exposeClassMethod<Paperdoll>("setSizeFactor", &Paperdoll::setSizeFactor);
    g_lua.exposeClassMethod<Paperdoll>("setPriority", &Paperdoll::setPriority);
    g_lua.exposeClassMethod<Paperdoll>("canDrawOnUI", &Paperdoll::canDrawOnUI);
    g_lua.exposeClassMethod<Paperdoll>("setCanDrawOnUI", &Paperdoll::setCanDrawOnUI);
    g_lua.exposeClassMethod<Paperdoll>("setOnlyAddon", &Paperdoll::setOnlyAddon);
    g_lua.exposeClassMethod<Paperdoll>("setAddons", &Paperdoll::setAddons);
    g_lua.exposeClassMethod<Paperdoll>("hasAddon", &Paperdoll::hasAddon);
    g_lua.exposeClassMethod<Paperdoll>("setAddon", &Paperdoll::setAddon);
    g_lua.exposeClassMethod<Paperdoll>("removeAddon", &Paperdoll::removeAddon);
    g_lua.exposeClassMethod<Paperdoll>("reset", &Paperdoll::reset);
    g_lua.exposeClassMethod<Paperdoll>("setColor", &Paperdoll::setColor);
    g_lua.exposeClassMethod<Paperdoll>("setHeadColor", &Paperdoll::setHeadColor);
    g_lua.exposeClassMethod<Paperdoll>("setBodyColor", &Paperdoll::setBodyColor);
    g_lua.exposeClassMethod<Paperdoll>("setLegsColor", &Paperdoll::setLegsColor);
    g_lua.exposeClassMethod<Paperdoll>("setFeetColor", &Paperdoll::setFeetColor);
    g_lua.exposeClassMethod<Paperdoll>("getHeadColor", &Paperdoll::getHeadColor);
    g_lua.exposeClassMethod<Paperdoll>("getBodyColor", &Paperdoll::getBodyColor);
    g_lua.exposeClassMethod<Paperdoll>("getLegsColor", &Paperdoll::getLegsColor);
    g_lua.exposeClassMethod<Paperdoll>("getFeetColor", &Paperdoll::getFeetColor);
    g_lua.exposeClassMethod<Paperdoll>("setColorByOutfit", &Paperdoll::setColorByOutfit);
    // The mount setters are separate methods from setOffset, setDirOffset and setOnTopByDir above,
    // so a binding changed in one group has to be checked in the other.
    g_lua.exposeClassMethod<Paperdoll>("setMountOffset", &Paperdoll::setMountOffset);
    g_lua.exposeClassMethod<Paperdoll>("setMountOnTopByDir", &Paperdoll::setMountOnTopByDir);
    g_lua.exposeClassMethod<Paperdoll>("setMountDirOffset", &Paperdoll::setMountDirOffset);
    g_lua.exposeClassMethod<Paperdoll>("setUseMountPattern", &Paperdoll::setUseMountPattern);
    g_lua.exposeClassMethod<Paperdoll>("setShowOnMount", &Paperdoll::setShowOnMount);
}
