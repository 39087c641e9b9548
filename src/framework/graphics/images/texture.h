#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/core/matrix.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/images/texturetimer.h"

// One OpenGL 2D texture with what the renderer needs to batch and sample it. Textures may be
// made and released on any thread; OpenGL is touched only on the main thread: a texture made
// from an image uploads it at its first bind during the replay, and the deletion of its OpenGL
// object is posted to g_mainDispatcher. Always held by shared pointer.
class Texture : public std::enable_shared_from_this<Texture>
{
public:
    enum Flag : uint16_t
    {
        TEXTURE_MIPMAPS = 0x01,
        TEXTURE_SMOOTH = 0x02,
        TEXTURE_UPSIDE_DOWN = 0x04,
        TEXTURE_REPEAT = 0x08,
        TEXTURE_COMPRESS = 0x10,
        TEXTURE_BUILD_MIPMAPS = 0x20,
        TEXTURE_ATLAS_CACHEABLE = 0x40,
    };

    static constexpr uint32_t FIRST_UNIQUE_ID = 65535;
    static constexpr size_t ATLAS_TYPES = 2;

    Texture();
    // Main thread: the OpenGL object is made at once (framebuffer and light textures).
    explicit Texture(const Size& size);
    explicit Texture(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    virtual ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Main thread: uploads the pending image, if any.
    virtual void create();
    virtual void buildHardwareMipmaps();
    virtual void setSmooth(bool smooth);
    virtual void setRepeat(bool repeat);
    virtual bool isAnimatedTexture() const { return false; }
    virtual void allowAtlasCache();

    // Main thread. The image is consumed when a mipmap chain is built from it.
    void uploadPixels(const ImagePtr& image, bool buildMipmaps = false, bool compress = false);
    void setUpsideDown(bool upsideDown);

    // The region in the atlas of the pool recorded on the calling thread, when it is ready.
    const AtlasRegion* getAtlasRegion() const;
    AtlasRegion* getAtlas(uint8_t atlasType) const
    {
        return atlasType < ATLAS_TYPES ? m_atlas[atlasType].load(std::memory_order_acquire) : nullptr;
    }
    // Main thread (the atlas places textures there).
    void setAtlas(uint8_t atlasType, AtlasRegion* region)
    {
        if (atlasType < ATLAS_TYPES)
            m_atlas[atlasType].store(region, std::memory_order_release);
    }

    uint32_t getId() const { return m_id.load(std::memory_order_acquire); }
    uint32_t getUniqueId() const { return m_uniqueId; }
    uint64_t getHash() const { return m_hash.load(std::memory_order_acquire); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    uint16_t getMatrixIndex() const { return m_matrixIndex; }
    uint16_t getFlags() const { return m_flags.load(std::memory_order_relaxed); }
    bool hasFlag(Flag flag) const { return (getFlags() & flag) != 0; }
    bool isSmooth() const { return hasFlag(TEXTURE_SMOOTH); }
    bool isRepeat() const { return hasFlag(TEXTURE_REPEAT); }
    bool isUpsideDown() const { return hasFlag(TEXTURE_UPSIDE_DOWN); }
    bool hasMipmaps() const { return hasFlag(TEXTURE_MIPMAPS); }
    bool canCacheInAtlas() const { return hasFlag(TEXTURE_ATLAS_CACHEABLE); }
    bool isEmpty() const { return getId() == 0; }
    bool hasPendingImage() const { return m_image != nullptr; }
    TextureTimer& getLastUse() { return m_lastUse; }
    uint64_t getFileTime() const { return m_fileTime.load(std::memory_order_relaxed); }
    void setFileTime(uint64_t seconds) { m_fileTime.store(seconds, std::memory_order_relaxed); }

    // The hash a texture has for a GL name (or, before it has one, its unique id).
    static uint64_t hashOf(uint32_t value);

    // The matrix that maps pixel to texture coordinates, shared by textures of one size and
    // orientation; null outside the table. The address stays valid until clearTextureMatrices.
    static const Matrix3* getTextureMatrix(uint16_t index);
    static size_t getTextureMatrixCount();
    // Graphics shut-down.
    static void clearTextureMatrices();

protected:
    // The size check of every constructor and of uploads.
    bool setupSize(const Size& size);
    void setId(uint32_t id);
    void setFlag(Flag flag, bool value);
    // Main thread, with the texture bound.
    void setupWrap() const;
    void setupFilters() const;
    // Runs the OpenGL part of a setter on the main thread: now when called there, else posted.
    void onMainThread(std::function<void(Texture&)> action);

private:
    void createEmpty();

    const uint32_t m_uniqueId;
    std::array<std::atomic<AtlasRegion*>, ATLAS_TYPES> m_atlas{};
    std::atomic<uint32_t> m_id{ 0 };
    std::atomic<uint64_t> m_fileTime{ 0 };
    std::atomic<uint64_t> m_hash{ 0 };
    Size m_size;
    TextureTimer m_lastUse;
    uint16_t m_matrixIndex{ 0 };
    ImagePtr m_image;
    std::atomic<uint16_t> m_flags{ 0 };
};
