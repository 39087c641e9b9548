#pragma once

#include <cstdint>
#include <string>

#include "framework/core/color.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/matrix.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"

// An off-screen render target with one colour texture. Main thread only, except destruction
// and the encoding of screenshots.
class FrameBuffer
{
public:
    enum Flip : uint8_t
    {
        FLIP_NONE = 0,
        FLIP_HORIZONTAL = 1,
        FLIP_VERTICAL = 2,
    };

    FrameBuffer();
    ~FrameBuffer();
    FrameBuffer(const FrameBuffer&) = delete;
    FrameBuffer& operator=(const FrameBuffer&) = delete;

    // (Re)creates the texture; false when it already has that size.
    bool resize(const Size& size);
    void bind();
    void release();
    // Invalid rectangles stand for the whole texture; the colour becomes the clear colour.
    void prepare(const Rect& dest, const Rect& src, const Color& colorClear = Color::alpha, uint8_t flip = FLIP_NONE);
    void draw();
    // Saves the picture less the crop as a PNG file; the encoding runs off the main thread.
    void doScreenshot(std::string fileName, uint16_t cropWidth, uint16_t cropHeight);

    // Drops the texture so that the next resize makes it again with the new filtering.
    void setSmooth(bool enabled);
    void setAlphaWriting(bool enable) { m_alphaWriting = enable; }
    void setDisableBlend(bool disable) { m_disableBlend = disable; }
    void setResetPainterOnBind(bool reset) { m_resetPainterOnBind = reset; }
    void setAutoClear(bool enable) { m_autoClear = enable; }
    void setCompositionMode(CompositionMode mode) { m_compositionMode = mode; }
    void setColorClear(const Color& color) { m_colorClear = color; }

    bool isSmooth() const { return m_smooth; }
    bool isValid() const { return m_texture != nullptr; }
    bool canDraw() const;
    const TexturePtr& getTexture() const { return m_texture; }
    Size getSize() const;
    uint32_t getId() const { return m_fbo; }
    const Color& getColorClear() const { return m_colorClear; }
    const CoordsBuffer& getDrawCoords() const { return m_coordsBuffer; }

    // The framebuffer that draws go to now; 0 is the window's back buffer.
    static uint32_t getBoundFrameBuffer() { return s_boundFbo; }

private:
    void internalBind();
    void internalRelease();

    static uint32_t s_boundFbo;

    Color m_colorClear{ Color::alpha };
    Size m_oldSize;
    Matrix3 m_textureMatrix;
    Matrix3 m_oldTextureMatrix;
    TexturePtr m_texture;
    uint32_t m_fbo{ 0 };
    uint32_t m_prevBoundFbo{ 0 };
    CompositionMode m_compositionMode{ CompositionMode::NORMAL };
    bool m_smooth{ true };
    bool m_alphaWriting{ true };
    bool m_disableBlend{ false };
    bool m_resetPainterOnBind{ false };
    bool m_autoClear{ true };
    Rect m_dest;
    Rect m_src;
    CoordsBuffer m_coordsBuffer;
    CoordsBuffer m_screenCoordsBuffer;
};
