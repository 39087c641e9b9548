/*
 * Creates and changes ThingType objects for tests by writing their members directly, with no file
 * involved. make builds a type from a ThingShape and a sprite list, fill overwrites an existing
 * type with recognisable values, and the small setters adjust single fields afterwards. Nothing
 * here compares the counts with the sprites or textures, so the caller has to keep them in
 * agreement.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "framework/core/point.h"
#include "framework/core/size.h"

// The defaults describe an item of one tile with one layer, pattern and phase. Layers, patterns
// and phases must stay below 256, because make narrows them to 8 bits: 256 layers would be stored
// as 0.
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
    static void setId(ThingType& type, uint16_t id) { type.m_id = id; }
    static void setNpcData(ThingType& type, std::vector<NPCData> data) { type.m_npcData = std::move(data); }
    // Changes the count alone. The texture list keeps the size make gave it, so raising the count
    // afterwards leaves phases without a slot.
    static void setAnimationPhases(ThingType& type, uint8_t phases) { type.m_animationPhases = phases; }
    // The type takes ownership of the animator and destroys the one it held; passing null removes
    // it.
    static void setMovingAnimator(ThingType& type, std::unique_ptr<SpriteAnimator> animator) { type.m_movingAnimator = std::move(animator); }
    static void setIdleAnimator(ThingType& type, std::unique_ptr<SpriteAnimator> animator) { type.m_idleAnimator = std::move(animator); }
    // Replaces the whole mask, including a light bit set by setLight, so call it first when both
    // are used.
    static void setFlags(ThingType& type, uint64_t flags) { type.m_flags = flags; }
    static void setClassification(ThingType& type, uint16_t classification) { type.m_classification = classification; }
    static void setPatternX(ThingType& type, uint8_t count) { type.m_numPatternX = count; }

    // A type with a distinct value in every plain field.
    static void fill(ThingType& type)
    {
        type.m_null = false;
        type.m_category = ThingCategoryItem;
        type.m_id = 3500;
        type.m_size = Size(2, 3);
        // The negative part shows whether the sign survives wherever the type is copied or written
        // out.
        type.m_displacement = Point(8, -4);
        type.m_animationPhases = 4;
        type.m_realSize = 64;
        type.m_numPatternX = 5;
        type.m_numPatternY = 6;
        type.m_numPatternZ = 7;
        type.m_layers = 2;
        type.m_minimapColor = 129;
        type.m_clothSlot = 9;
        type.m_lensHelp = 112;
        type.m_elevation = 16;
        type.m_defaultAction = PLAYER_ACTION_OPEN;
        type.m_groundSpeed = 150;
        type.m_maxTextLength = 512;
        type.m_classification = 3;
        type.m_cyclopediaType = 11;
        type.m_proficiencyId = 12;
        type.m_weaponType = 13;
        // Above 2147483647, so a detour through a signed 32-bit integer would change it; the last
        // sprite id below serves the same purpose.
        type.m_minimumLevel = 4000000000u;
        type.m_imbueSlots = 2;
        type.m_restrictVocation = { 1, 4 };
        type.m_market = { "sword", 17, 50, 0x5, 3500, 3501 };
        // The first entry leaves its last two fields zero and empty and the second fills them, so
        // both forms are covered.
        type.m_npcData = { { "Ann", "Town", 30, 10, 0, "" }, { "Bob", "Port", 40, 15, 3043, "Crystal" } };
        type.m_light = { 7, 206 };
        type.m_spritesIndex = { 10, 11, 4000000000u };
        type.m_name = "a sword";
        type.m_description = "sharp";
        type.m_gemQualityId = 21;
        type.m_gemVocationId = 22;
    }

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
        // One slot per phase, so that code indexing the textures by phase stays in range.
        type->m_textures.resize(shape.phases);
        return type;
    }

    static void setDisplacement(ThingType& type, const Point& displacement) { type.m_displacement = displacement; }
    // Sets the value and its flag together, because a light value alone would leave ThingFlagLight
    // clear.
    static void setLight(ThingType& type, const Light& light)
    {
        type.m_light = light;
        type.setFlag(ThingFlagLight);
    }
    // Reads the stored state directly, without going through isOpaque, so looking at it cannot
    // change it.
    static int8_t opaqueState(const ThingType& type) { return type.m_opaque.load(); }
    // The fetch function is static and shared by all types, so it stays in force after a test
    // until it is set again.
    static void setSpriteFetch(ThingType::SpriteFetch fetch) { ThingType::s_spriteFetch = fetch; }
};
