#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "client/declarations.h"

// The templates of attached effects that scripts register by id; getById hands out copies.
// Logic thread only.
class AttachedEffectManager
{
public:
    AttachedEffectPtr getById(uint16_t id);
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId, ThingCategory category);
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    // A new effect showing that thing type; null (logged) when the id or category is invalid.
    AttachedEffectPtr getInstance(uint16_t thingId, ThingCategory category);

    void remove(uint16_t id) { m_effects.erase(id); }
    void clear() { m_effects.clear(); }

private:
    std::unordered_map<uint16_t, AttachedEffectPtr> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
