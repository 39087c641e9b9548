#pragma once

#include <cstdint>
#include <vector>

#include "client/data/lightsink.h"
#include "client/declarations.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/spinlock.h"
#include "framework/lua/luaobject.h"

class CoordsBuffer;
class DrawPool;

// The light of one map view: a coarse light map of one texel per tile, computed from the light
// sources of a frame and multiplied over the drawn map.
//
// Threads: sources are added, texels computed and the pixel buffers swapped on the thread that
// records the light pool; the main thread uploads the finished texels and draws them. The swap
// and the upload hold the view's spin lock, so the main thread never reads a buffer being replaced.
class LightView : public LuaObject, public LightSink
{
public:
    struct Source
    {
        Point center;
        Light light;
        float intensityFactor{ 1.0f };
    };

    explicit LightView(const Size& size = Size(-1, -1));
    ~LightView() override;

    // Nothing when both are unchanged; empties the sources and keeps the texels of the cells kept.
    void resize(const Size& size, uint16_t tileSize);
    const Size& getSize() const { return m_size; }
    uint16_t getTileSize() const { return m_tileSize; }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setGlobalLight(const Color& color) { m_globalLightColor = color; }
    const Color& getGlobalLight() const { return m_globalLightColor; }

    // Ignored while disabled or without intensity; the same point and colour as the source
    // added just before keeps the larger intensity. `intensityFactor` does not change the map.
    void addLightSource(const Point& center, const Light& light, float intensityFactor = 1.0f) override;
    const std::vector<Source>& getSources() const { return m_sources; }
    // Start of a lights pass: no sources, every cell reachable by every source.
    void clear();
    void clearShades() { clear(); }
    // A cell covered by an upper floor ignores the sources added before this call.
    void setShade(size_t cellIndex);
    const std::vector<uint64_t>& getLightMap() const { return m_lightMap; }

    // Computes the texels when the frame's picture changed and records the action that uploads
    // them and multiplies them over `dest`. `src` is the part of the map framebuffer shown.
    void draw(const Rect& dest, const Rect& src);
    // The logic-side texels (RGBA per cell, row by row) of the last computation.
    const std::vector<uint8_t>& getPixels() const { return m_pixels[0]; }
    // Recomputes the texels from the sources unconditionally.
    void computeTexels();

    // The colour of palette index c: red (c / 36) % 6, green (c / 6) % 6, blue c % 6, in steps
    // of 51; 0 and indexes above 215 are black.
    static Color paletteColor(uint8_t index);

private:
    // Main thread, from the recorded action.
    // Size and tile size as they were when the action was recorded.
    void drawOnMainThread(const Rect& dest, const Rect& src, const Size& size, uint16_t tileSize);

    bool m_enabled{ false };
    Size m_size;
    uint16_t m_tileSize{ 32 };
    Color m_globalLightColor{ Color::white };
    DrawPool* m_pool{ nullptr };
    Rect m_dest;
    Rect m_src;
    std::shared_ptr<CoordsBuffer> m_coords;
    TexturePtr m_texture;
    std::vector<uint64_t> m_lightMap;
    std::vector<Source> m_sources;
    std::vector<uint8_t> m_pixels[2];
    bool m_pixelsUpdated{ false };
    SpinLock m_lock;
};
