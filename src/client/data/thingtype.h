#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/lua/luaobject.h"

class FileStream;
class LightSink;

namespace lumecast::protobuf::appearances {
class Appearance;
class AppearanceFlags;
}

struct MarketData
{
    std::string name;
    uint8_t category{ 0 };
    uint16_t requiredLevel{ 0 };
    uint16_t restrictVocation{ 0 }; // bit p-1 for profession p
    uint16_t showAs{ 0 };
    uint16_t tradeAs{ 0 };
};

struct NPCData
{
    std::string name;
    std::string location;
    uint32_t salePrice{ 0 };
    uint32_t buyPrice{ 0 };
    uint32_t currencyObjectTypeId{ 0 };
    std::string currencyQuestFlagDisplayName;
};

// Pixel rectangles of one frame inside its phase texture; rectangles are inclusive.
struct FrameBounds
{
    int32_t opaqueLeft{ 0 }, opaqueTop{ 0 }, opaqueRight{ 0 }, opaqueBottom{ 0 };
    int32_t cellLeft{ 0 }, cellTop{ 0 }, cellRight{ 0 }, cellBottom{ 0 };
    int32_t offsetX{ 0 }, offsetY{ 0 };
    bool operator==(const FrameBounds&) const = default;
};

struct PhaseTexture
{
    // Published with release order once the image and bounds are complete; read with acquire.
    std::shared_ptr<Texture> texture;
    std::vector<FrameBounds> frames;
};

// The flag bits of a thing type (bit n of the flag word).
enum ThingFlag : uint8_t
{
    ThingFlagGround = 0,
    ThingFlagGroundBorder,
    ThingFlagOnBottom,
    ThingFlagOnTop,
    ThingFlagContainer,
    ThingFlagStackable,
    ThingFlagForceUse,
    ThingFlagMultiUse,
    ThingFlagWritable,
    ThingFlagChargeable,
    ThingFlagWritableOnce,
    ThingFlagFluidContainer,
    ThingFlagSplash,
    ThingFlagNotWalkable,
    ThingFlagNotMoveable,
    ThingFlagBlockProjectile,
    ThingFlagNotPathable,
    ThingFlagPickupable,
    ThingFlagHangable,
    ThingFlagHookSouth,
    ThingFlagHookEast,
    ThingFlagRotateable,
    ThingFlagLight,
    ThingFlagDontHide,
    ThingFlagTranslucent,
    ThingFlagDisplacement,
    ThingFlagElevation,
    ThingFlagLyingCorpse,
    ThingFlagAnimateAlways,
    ThingFlagMinimapColor,
    ThingFlagLensHelp,
    ThingFlagFullGround,
    ThingFlagLook,
    ThingFlagCloth,
    ThingFlagMarket,
    ThingFlagUsable,
    ThingFlagWrapable,
    ThingFlagUnwrapable,
    ThingFlagWearOut,
    ThingFlagClockExpire,
    ThingFlagExpire,
    ThingFlagExpireStop,
    ThingFlagPodium,
    ThingFlagTopEffect,
    ThingFlagDefaultAction,
    ThingFlagDecoKit,
    ThingFlagNpcSaleData,
    ThingFlagAmmo,
    ThingFlagFloorChange,
    ThingFlagDualWield,
    ThingFlagSkillWheelGem,
    ThingFlagProficiency,
    ThingFlagImbueable,
};

// The static description of one kind of thing: identity, size, pattern and animation layout,
// sprite ids, flags and attributes. Filled once by a loader; read from the logic thread and from
// worker threads that build textures or record draw pools.
class ThingType : public LuaObject
{
public:
    static constexpr size_t MAX_SPRITES = 4096;

    ThingType();
    ~ThingType() override;

    static uint64_t flagOfAttr(uint8_t attr);
    // The limits both readers keep; each throws its error.
    static void checkSpriteCount(size_t count);
    static void checkPhaseCount(int phases);

    // ---- model (thingtype.cpp)
    bool hasAttribute(uint8_t attr) const { return (m_flags & flagOfAttr(attr)) != 0; }
    bool hasFlag(ThingFlag flag) const { return (m_flags >> flag) & 1; }
    void setFlag(ThingFlag flag) { m_flags |= uint64_t{ 1 } << flag; }
    void clearFlag(ThingFlag flag) { m_flags &= ~(uint64_t{ 1 } << flag); }
    uint64_t getFlags() const { return m_flags; }
    // The bits of getFlags that these flags set.
    static constexpr uint64_t flagMask(std::initializer_list<ThingFlag> flags)
    {
        uint64_t mask = 0;
        for (const ThingFlag flag : flags)
            mask |= uint64_t{ 1 } << flag;
        return mask;
    }
    void setPathable(bool pathable);

    bool isNull() const { return m_null; }
    uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Point& getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    int getAnimationPhases() const;
    int getIdleAnimationPhases() const;
    SpriteAnimator* getAnimator() const { return m_idleAnimator.get(); }
    SpriteAnimator* getIdleAnimator() const { return m_idleAnimator.get(); }
    SpriteAnimator* getMovingAnimator() const { return m_movingAnimator.get(); }
    uint16_t getGroundSpeed() const { return m_groundSpeed; }
    uint16_t getMaxTextLength() const { return m_maxTextLength; }
    const Light& getLight() const { return m_light; }
    uint8_t getMinimapColor() const { return m_minimapColor; }
    uint8_t getLensHelp() const { return m_lensHelp; }
    uint8_t getClothSlot() const { return m_clothSlot; }
    uint8_t getElevation() const { return m_elevation; }
    uint8_t getDefaultAction() const { return m_defaultAction; }
    uint16_t getClassification() const { return m_classification; }
    const MarketData& getMarketData() const { return m_market; }
    const std::vector<NPCData>& getNpcSaleData() const { return m_npcData; }
    int getMeanPrice() const;
    const std::vector<uint32_t>& getSprites() const { return m_spritesIndex; }
    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    uint32_t getSkillWheelGemQualityId() const { return m_gemQualityId; }
    uint32_t getSkillWheelGemVocationId() const { return m_gemVocationId; }
    uint32_t getCyclopediaType() const { return m_cyclopediaType; }
    uint32_t getProficiencyId() const { return m_proficiencyId; }
    uint32_t getWeaponType() const { return m_weaponType; }
    uint32_t getMinimumLevel() const { return m_minimumLevel; }
    uint32_t getImbueSlots() const { return m_imbueSlots; }
    const std::vector<uint32_t>& getRestrictVocation() const { return m_restrictVocation; }
    float getOpacity() const { return m_opacity; }
    const std::string& getCustomImage() const { return m_customImage; }
    bool isOpaque() const { return m_opaque.load(std::memory_order_relaxed) == 1; }
    bool isLoading() const { return m_building.load(std::memory_order_acquire); }

    // Predicates read by the world objects and the Lua class.
    bool isGround() const { return hasFlag(ThingFlagGround); }
    bool isGroundBorder() const { return hasFlag(ThingFlagGroundBorder); }
    bool isOnBottom() const { return hasFlag(ThingFlagOnBottom); }
    bool isOnTop() const { return hasFlag(ThingFlagOnTop); }
    bool isContainer() const { return hasFlag(ThingFlagContainer); }
    bool isStackable() const { return hasFlag(ThingFlagStackable); }
    bool isForceUse() const { return hasFlag(ThingFlagForceUse); }
    bool isMultiUse() const { return hasFlag(ThingFlagMultiUse); }
    bool isWritable() const { return hasFlag(ThingFlagWritable); }
    bool isChargeable() const { return hasFlag(ThingFlagChargeable); }
    bool isWritableOnce() const { return hasFlag(ThingFlagWritableOnce); }
    bool isFluidContainer() const { return hasFlag(ThingFlagFluidContainer); }
    bool isSplash() const { return hasFlag(ThingFlagSplash); }
    bool isNotWalkable() const { return hasFlag(ThingFlagNotWalkable); }
    bool isNotMoveable() const { return hasFlag(ThingFlagNotMoveable); }
    bool blockProjectile() const { return hasFlag(ThingFlagBlockProjectile); }
    bool isNotPathable() const { return hasFlag(ThingFlagNotPathable); }
    bool isPickupable() const { return hasFlag(ThingFlagPickupable); }
    bool isHangable() const { return hasFlag(ThingFlagHangable); }
    bool isHookSouth() const { return hasFlag(ThingFlagHookSouth); }
    bool isHookEast() const { return hasFlag(ThingFlagHookEast); }
    bool isRotateable() const { return hasFlag(ThingFlagRotateable); }
    bool hasLight() const { return hasFlag(ThingFlagLight); }
    bool isDontHide() const { return hasFlag(ThingFlagDontHide); }
    bool isTranslucent() const { return hasFlag(ThingFlagTranslucent); }
    bool hasDisplacement() const { return hasFlag(ThingFlagDisplacement); }
    bool hasElevation() const { return hasFlag(ThingFlagElevation); }
    bool isLyingCorpse() const { return hasFlag(ThingFlagLyingCorpse); }
    bool isAnimateAlways() const { return hasFlag(ThingFlagAnimateAlways); }
    bool hasMiniMapColor() const { return hasFlag(ThingFlagMinimapColor); }
    bool hasLensHelp() const { return hasFlag(ThingFlagLensHelp); }
    bool isFullGround() const { return hasFlag(ThingFlagFullGround); }
    bool isIgnoreLook() const { return hasFlag(ThingFlagLook); }
    bool isCloth() const { return hasFlag(ThingFlagCloth); }
    bool isMarketable() const { return hasFlag(ThingFlagMarket); }
    bool isUsable() const { return hasFlag(ThingFlagUsable); }
    bool isWrapable() const { return hasFlag(ThingFlagWrapable); }
    bool isUnwrapable() const { return hasFlag(ThingFlagUnwrapable); }
    bool hasWearOut() const { return hasFlag(ThingFlagWearOut); }
    bool hasClockExpire() const { return hasFlag(ThingFlagClockExpire); }
    bool hasExpire() const { return hasFlag(ThingFlagExpire); }
    bool hasExpireStop() const { return hasFlag(ThingFlagExpireStop); }
    bool isPodium() const { return hasFlag(ThingFlagPodium); }
    bool isTopEffect() const { return hasFlag(ThingFlagTopEffect); }
    bool isAmmo() const { return hasFlag(ThingFlagAmmo); }
    bool hasFloorChange() const { return hasFlag(ThingFlagFloorChange); }
    bool isDualWield() const { return hasFlag(ThingFlagDualWield); }
    bool hasSkillWheelGem() const { return hasFlag(ThingFlagSkillWheelGem); }

    // Registry overrides (ZTML).
    void setOpacity(float opacity) { m_opacity = opacity; }
    void setCustomImage(const std::string& image) { m_customImage = image; }

    // ---- thing-type file (thingtypedat.cpp); throws on corrupt data
    void readDatEntry(uint16_t id, ThingCategory category, const std::shared_ptr<FileStream>& stream);

    // ---- appearances (thingtypeappearance.cpp); throws on corrupt data
    void readAppearance(const lumecast::protobuf::appearances::Appearance& appearance, ThingCategory category);
    void applyAppearanceFlags(const lumecast::protobuf::appearances::AppearanceFlags& flags);

    // ---- textures and drawing (thingtypetexture.cpp)
    // While one is alive on a thread, the thing types drawn there keep the texture they load
    // until it ends, so that a frame loads each type's texture once rather than once per thing.
    // One scope works at a time; a scope made while another is alive changes nothing.
    class DrawFrameScope
    {
    public:
        DrawFrameScope();
        ~DrawFrameScope();
        DrawFrameScope(const DrawFrameScope&) = delete;
        DrawFrameScope& operator=(const DrawFrameScope&) = delete;

    private:
        bool m_active{ false };
    };

    TexturePtr getTexture(int animationPhase);
    void buildTexture(int animationPhase);
    void draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
        const Color& color, bool draw = true, LightSink* lightView = nullptr);
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    // Whether the phase's texture is built, without building it.
    // Asked for every outfit a creature takes: the first phases answer from a bit, without the
    // lock that loading the shared pointer takes.
    bool hasTexture(int animationPhase) const
    {
        if (animationPhase >= 0 && animationPhase < BUILT_PHASE_BITS)
            return static_cast<size_t>(animationPhase) < m_textures.size() && (m_builtPhases.load(std::memory_order_acquire) >> animationPhase & 1u);
        return loadPhaseTexture(animationPhase) != nullptr;
    }
    // Drops the textures of every phase when phase 0 was not used for maxIdleMillis.
    bool releaseUnusedTexture(int64_t now, int64_t maxIdleMillis);
    const std::vector<PhaseTexture>& getPhaseTextures() const { return m_textures; }

private:
    // Phase textures are published whole: readers load them with acquire, builders store with release.
    TexturePtr loadPhaseTexture(int animationPhase) const;
    // The texture a draw uses: the frame scope's kept one when the scope runs on this thread.
    const TexturePtr& drawTexture(int animationPhase, TexturePtr& loaded);
    void buildTextureLogged(int animationPhase);
    // The frame of a pattern and texture layer within its phase texture; may lie outside it.
    int64_t frameIndex(int layer, int xPattern, int yPattern, int zPattern) const
    {
        return xPattern + int64_t(m_numPatternX) * (yPattern + int64_t(m_numPatternY) * (zPattern + int64_t(m_numPatternZ) * layer));
    }
    // The sprite source of texture builds when set (tests feed sprites from memory), else g_sprites.
    using SpriteFetch = ImagePtr (*)(uint32_t id, bool& busy);
    static inline SpriteFetch s_spriteFetch = nullptr;

    friend class ThingTypeTestAccess;

    ThingCategory m_category{ ThingInvalidCategory };
    bool m_null{ true };
    // Written by a texture build on any thread.
    std::atomic<int8_t> m_opaque{ -1 };
    Size m_size{ -1, -1 };
    Point m_displacement;
    std::unique_ptr<SpriteAnimator> m_movingAnimator;
    std::unique_ptr<SpriteAnimator> m_idleAnimator;
    uint8_t m_animationPhases{ 0 };
    uint8_t m_realSize{ 0 };
    uint8_t m_numPatternX{ 0 }, m_numPatternY{ 0 }, m_numPatternZ{ 0 };
    uint8_t m_layers{ 0 };
    uint8_t m_minimapColor{ 0 };
    uint8_t m_clothSlot{ 0 };
    uint8_t m_lensHelp{ 0 };
    uint8_t m_elevation{ 0 };
    uint8_t m_defaultAction{ 0 };
    uint16_t m_id{ 0 };
    uint16_t m_groundSpeed{ 0 };
    uint16_t m_maxTextLength{ 0 };
    uint16_t m_classification{ 0 };
    uint32_t m_cyclopediaType{ 0 };
    uint32_t m_proficiencyId{ 0 };
    uint32_t m_weaponType{ 0 };
    uint32_t m_minimumLevel{ 0 };
    uint32_t m_imbueSlots{ 0 };
    std::vector<uint32_t> m_restrictVocation;
    uint64_t m_flags{ 0 };
    MarketData m_market;
    std::vector<NPCData> m_npcData;
    Light m_light;
    float m_opacity{ 1.0f };
    std::string m_customImage;
    std::vector<uint32_t> m_spritesIndex;
    std::vector<PhaseTexture> m_textures;
    // Owned by the thread of the live DrawFrameScope, which alone reads and writes it; empty
    // outside a scope.
    struct FrameTexture
    {
        int phase{ -1 };
        TexturePtr texture;
    };
    FrameTexture m_frameTexture;
    std::atomic<bool> m_building{ false };
    // Bit n is set once phase n's texture is published and cleared once it is dropped.
    static constexpr int BUILT_PHASE_BITS = 64;
    std::atomic<uint64_t> m_builtPhases{ 0 };
    std::atomic<int64_t> m_lastUse{ 0 };
    std::atomic<bool> m_lastUseStopped{ false };
    // Set once when the frames cannot fit in one texture: the type is then never drawn.
    std::atomic<bool> m_textureRefused{ false };
    std::string m_name;
    std::string m_description;
    uint32_t m_gemQualityId{ 0 };
    uint32_t m_gemVocationId{ 0 };
};
