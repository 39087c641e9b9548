#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/graphics/declarations.h"
#include "framework/graphics/images/textureatlaspacker.h"

// Where a texture sits in an atlas layer. Owned by the atlas; textures keep a plain pointer.
struct AtlasRegion
{
    // Compared with the texture's own name before use: a region handed on to another texture
    // of the same size never shows the new texture's pixels for the old one.
    std::atomic<uint32_t> textureId{ 0 };
    int16_t x{ 0 }; // the texture's top-left pixel in the layer (inside the border of linear layers)
    int16_t y{ 0 };
    uint8_t layer{ 0 };
    int16_t width{ 0 };
    int16_t height{ 0 };
    uint16_t matrixIndex{ 0 };        // of the source texture
    Texture* atlasTexture{ nullptr }; // the layer framebuffer's texture
    std::atomic<bool> ready{ false }; // copied into the layer

    bool isEnabled() const { return ready.load(std::memory_order_acquire); }

private:
    friend class TextureAtlas;
    std::weak_ptr<Texture> owner;
    uint8_t kind{ 0 };
};

// Copies small textures into a few large framebuffer textures so that the draw pools batch
// them into one draw call. Every member runs on the main thread, except getType and canAdd.
class TextureAtlas
{
public:
    enum Kind : uint8_t
    {
        NEAREST = 0,
        LINEAR = 1
    };

    static constexpr int DEFAULT_MAX_ATLAS_SIZE = 8192;
    // Region coordinates are 16-bit.
    static constexpr int LARGEST_ATLAS_SIZE = 32767;
    static constexpr size_t MAX_LAYER_INDEX = 255;

    // config.ini [graphics] maxAtlasSize; set by the application before atlases are made.
    static void setMaxAtlasSize(int size);
    static int getMaxAtlasSize();

    TextureAtlas(int type, int size, bool withLinear);

    int getType() const { return m_type; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }

    bool canAdd(const Texture& texture) const;
    // Any thread. Changes whenever a region stops showing its texture, and differs between
    // atlases: drawings kept from an earlier frame name valid regions only while it stays.
    uint64_t getGeneration() const { return m_generation.load(std::memory_order_acquire); }
    // Bytes of the layer textures made so far: a layer's texture is made when the first texture
    // is placed in it, not with the atlas.
    size_t getTextureBytes() const;
    void addTexture(const TexturePtr& texture);
    void removeTexture(uint32_t textureId, bool smooth);
    // The copy step of the replay: draws the waiting textures into their layers.
    void flush();
    std::string getStats() const;

private:
    struct Layer
    {
        FrameBufferPtr framebuffer; // null until something is placed in the layer
        std::vector<AtlasRegion*> pending;
    };
    struct LayerKind
    {
        std::vector<Layer> layers;
        TextureAtlasPacker packer;
        std::unordered_map<uint64_t, std::vector<std::unique_ptr<AtlasRegion>>> inactive; // by (width, height)
    };

    static uint64_t sizeKey(int width, int height) { return (uint64_t(uint32_t(width)) << 32) | uint32_t(height); }
    void createLayer(uint8_t kind);
    // The layer's framebuffer, made on first use.
    const FrameBufferPtr& framebufferOf(uint8_t kind, int layer);
    void place(const TexturePtr& texture, std::unique_ptr<AtlasRegion> region, uint8_t kind);

    int m_type;
    // Atlases made apart start far apart: in the high half, the atlas's serial.
    std::atomic<uint64_t> m_generation;
    int m_width;
    int m_height;
    std::array<LayerKind, 2> m_kinds;
    std::unordered_map<uint32_t, std::unique_ptr<AtlasRegion>> m_regions;
};
