#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/thingtype.h"
#include "framework/core/point.h"
#include "framework/core/size.h"

struct ThingShape
{
    ThingCategory category{ ThingCategoryItem };
    int width{ 1 }, height{ 1 };
    int layers{ 1 };
    int patternX{ 1 }, patternY{ 1 }, patternZ{ 1 };
    int phases{ 1 };
};

// Fills the fields that only the loaders write, and the sprite source of texture builds.
class ThingTypeTestAccess
{
public:
    // Sprite ids are given in the file's order; the phase-texture list is sized as the loaders do.
    static std::shared_ptr<ThingType> make(const ThingShape& shape, std::vector<uint32_t> sprites, uint16_t id = 100)
    {
        auto type = std::make_shared<ThingType>();
        type->m_null = false;
        type->m_id = id;
        type->m_name = "test thing";
        type->m_category = shape.category;
        type->m_size = Size(shape.width, shape.height);
        type->m_layers = static_cast<uint8_t>(shape.layers);
        type->m_numPatternX = static_cast<uint8_t>(shape.patternX);
        type->m_numPatternY = static_cast<uint8_t>(shape.patternY);
        type->m_numPatternZ = static_cast<uint8_t>(shape.patternZ);
        type->m_animationPhases = static_cast<uint8_t>(shape.phases);
        type->m_spritesIndex = std::move(sprites);
        type->m_textures.resize(shape.phases);
        return type;
    }

    static void setDisplacement(ThingType& type, const Point& displacement) { type.m_displacement = displacement; }
    static void setLight(ThingType& type, const Light& light)
    {
        type.m_light = light;
        type.setFlag(ThingFlagLight);
    }
    static int8_t opaqueState(const ThingType& type) { return type.m_opaque.load(); }
    static void setSpriteFetch(ThingType::SpriteFetch fetch) { ThingType::s_spriteFetch = fetch; }
};
