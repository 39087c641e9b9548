/*
 * Keeps the registered effects by id and hands out effects ready to attach. Registration stores
 * one template per id and returns that same object, so the caller can go on configuring it;
 * getById later gives each caller a clone. Things are checked at lookup, not at registration, so
 * an effect can be registered before its thing type is loaded. getInstance bypasses the registry
 * and builds a plain effect straight from a thing.
 */
#include "client/world/model/attachedeffectmanager.h"

#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/world/model/attachedeffect.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"

AttachedEffectManager g_attachedEffects;

namespace {
bool isValidThing(uint16_t thingId, ThingCategory category)
{
    // The category is tested first so that getThingTypes is only asked for a valid one. Id 0
    // passes whenever the list is not empty, so both callers treat 0 themselves.
    return category < ThingInvalidCategory && thingId < g_things.getThingTypes(category).size();
}
}

// A creature record of a message asks for each of its effects, and a map description holds many.
AttachedEffectPtr AttachedEffectManager::getById(uint16_t id)
{
    const auto it = m_effects.find(id);
    if (it == m_effects.end()) {
        if (firstInputFault(InputFault::UnregisteredAttachedEffect))
            g_logger.error("AttachedEffectManager::getById({}): not found.", id);
        return nullptr;
    }
    const auto& effect = it->second;
    // Thing id 0 marks an effect without a thing, such as an image, which has nothing to check
    // here.
    if (effect->getThingId() != 0 && !isValidThing(effect->getThingId(), effect->getThingCategory())) {
        if (firstInputFault(InputFault::AttachedEffectWithoutThing))
            g_logger.error("AttachedEffectManager::getById({}): invalid thing with id {}.", id, effect->getThingId());
        return nullptr;
    }
    // Attached effects count down their own loops and timers, so the template must not be handed
    // out itself.
    return effect->clone();
}

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
    ThingCategory category)
{
    // The first registration of an id wins; a repeat leaves it untouched and returns null.
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByThing({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setThing(thingId, category);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path,
    bool smooth)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // The resolved name serves only this existence check; the effect keeps the path as given and
    // loads its image from that later.
    const std::string file = ResourceManager::guessFilePath(g_resources.resolvePath(path), "png");
    if (!g_resources.fileExists(file)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.", id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setImage(path, smooth);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::getInstance(uint16_t thingId, ThingCategory category)
{
    // Each loot container of a message's item list asks for its highlight.
    if (category >= ThingInvalidCategory || thingId == 0 || !isValidThing(thingId, category)) {
        if (firstInputFault(InputFault::InvalidAttachedEffectThing))
            g_logger.error("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", thingId,
                static_cast<int>(category));
        return nullptr;
    }
    // The id stays 0 and the loop count at its default of -1, so the effect repeats until
    // something detaches it.
    auto effect = std::make_shared<AttachedEffect>();
    effect->setThing(thingId, category);
    return effect;
}
