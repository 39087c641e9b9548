#pragma once

#include <cstdint>
#include <span>

#include "framework/core/color.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/matrix.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"

// The main thread's cache of OpenGL state and its draw executor. Setters of the cached values
// only store them; the update* operations and drawCoords pass them on to OpenGL, each only
// when it changed. Main thread only.
class Painter
{
public:
    static constexpr uint32_t BLEND_EQUATION_ADD = 0x8006;
    static constexpr uint32_t DRAW_TRIANGLES = 4;
    static constexpr uint32_t DRAW_TRIANGLE_STRIP = 5;

    // Builds the four built-in programs and pushes the whole initial state to OpenGL once.
    // An identity projection stands for the orthographic projection of the resolution.
    Painter(const Size& resolution, const Matrix3& projection);
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    void drawCoords(const CoordsBuffer& coordsBuffer, uint32_t drawMode = DRAW_TRIANGLES);
    // Two floats per point; without texture coordinates the drawing is solid.
    void drawCoords(std::span<const float> vertices, std::span<const float> textureCoords, uint32_t drawMode = DRAW_TRIANGLES);
    void drawLine(const float* vertices, int count, int width);
    void resetState();

    // Without a texture the painter only forgets its binding.
    void bindTexture(const TexturePtr& texture);
    // A texture by OpenGL name and shared matrix index; 0 unbinds in the cache only.
    void bindTexture(uint32_t textureId, uint16_t matrixIndex);
    void setResolution(const Size& resolution, const Matrix3& projection = Matrix3());
    void updateBlendFunc();
    void updateClipRect();
    // Makes the colour mask follow the alpha-writing flag when it changed.
    void setAlphaWriting(bool enable);

    const Color& getColor() const { return m_color; }
    void setColor(const Color& color) { m_color = color; }
    float getOpacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    CompositionMode getCompositionMode() const { return m_compositionMode; }
    void setCompositionMode(CompositionMode mode) { m_compositionMode = mode; }
    uint32_t getBlendEquation() const { return m_blendEquation; }
    void setBlendEquation(uint32_t equation) { m_blendEquation = equation; }
    const Rect& getClipRect() const { return m_clipRect; }
    void setClipRect(const Rect& clipRect) { m_clipRect = clipRect; }
    PainterShaderProgram* getShaderProgram() const { return m_shaderProgram; }
    void setShaderProgram(PainterShaderProgram* program) { m_shaderProgram = program; }
    const Matrix3& getTransformMatrix() const { return m_transformMatrix; }
    void setTransformMatrix(const Matrix3& matrix) { m_transformMatrix = matrix; }
    const Matrix3& getProjectionMatrix() const { return m_projectionMatrix; }
    const Matrix3* getTextureMatrix() const { return m_textureMatrix; }
    void setTextureMatrix(const Matrix3* matrix) { m_textureMatrix = matrix; }
    uint32_t getBoundTexture() const { return m_boundTexture; }
    // Only the cache: for code that bound a texture behind the painter's back.
    void setBoundTexture(uint32_t textureId) { m_boundTexture = textureId; }
    bool getAlphaWriting() const { return m_alphaWriting; }
    const Size& getResolution() const { return m_resolution; }

    PainterShaderProgram* getCurrentProgram() const { return m_currentProgram; }
    const PainterShaderProgramPtr& getTexturedProgram() const { return m_drawTexturedProgram; }
    const PainterShaderProgramPtr& getSolidProgram() const { return m_drawSolidColorProgram; }
    const PainterShaderProgramPtr& getReplaceColorProgram() const { return m_drawReplaceColorProgram; }
    const PainterShaderProgramPtr& getLineProgram() const { return m_drawLineProgram; }

private:
    static PainterShaderProgramPtr makeProgram(const char* vertex, const char* fragment);

    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix{ nullptr };
    uint32_t m_blendEquation{ BLEND_EQUATION_ADD };
    bool m_alphaWriting{ false };
    uint32_t m_boundTexture{ 0 };
    float m_opacity{ 1.f };
    PainterShaderProgram* m_shaderProgram{ nullptr };
    CompositionMode m_compositionMode{ CompositionMode::NORMAL };
    Color m_color{ Color::white };
    Size m_resolution{ -1, -1 };
    Rect m_clipRect;
    PainterShaderProgram* m_currentProgram{ nullptr };

    PainterShaderProgramPtr m_drawTexturedProgram;
    PainterShaderProgramPtr m_drawSolidColorProgram;
    PainterShaderProgramPtr m_drawReplaceColorProgram;
    PainterShaderProgramPtr m_drawLineProgram;
};

extern Painter* g_painter;
