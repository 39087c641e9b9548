/*
 * Turns cached drawing state and plain float arrays into OpenGL draw calls. A caller stores values
 * through the setters, follows a new composition mode or clip rectangle with its update method,
 * binds a texture and calls drawCoords, which picks a program, brings its uniforms up to date and
 * draws. Later calls skip work by comparing with the cached values, so code that changes OpenGL
 * state directly has to keep the cache in step.
 */
#include "framework/graphics/drawing/painter.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <GL/glew.h>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/paintershadersources.h"
#include "framework/graphics/drawing/transforms.h"
#include "framework/graphics/images/texture.h"

Painter* g_painter = nullptr;

namespace {
// The same slots that PainterShaderProgram::link gives to a_Vertex and a_TexCoord, so one pair of
// arrays feeds whichever program is bound.
constexpr GLuint VERTEX_ARRAY = PainterShaderProgram::VERTEX_ATTR;
constexpr GLuint TEXCOORD_ARRAY = PainterShaderProgram::TEXCOORD_ATTR;

// A shader source from two parts, sized once: GCC 12 misreads string + const char* here as a copy
// out of bounds (-Warray-bounds).
std::string joined(std::string_view first, std::string_view second)
{
    std::string text;
    text.reserve(first.size() + second.size());
    text.append(first);
    text.append(second);
    return text;
}
}

Painter::Painter(const Size& resolution, const Matrix3& projection)
{
    using namespace shadersources;
    // Each program text is a main part that declares a calculate function plus the part that
    // defines it. The textured vertex text serves the replace-colour program too, as both sample a
    // texture.
    const std::string texturedVertex = joined(TEXTURED_VERTEX_MAIN, POSITION_VERTEX);
    m_drawTexturedProgram = makeProgram(texturedVertex.c_str(), joined(FRAGMENT_MAIN, TEXTURED_PIXEL).c_str());
    m_drawSolidColorProgram = makeProgram(joined(SOLID_VERTEX_MAIN, POSITION_VERTEX).c_str(), joined(FRAGMENT_MAIN, SOLID_PIXEL).c_str());
    m_drawReplaceColorProgram = makeProgram(texturedVertex.c_str(), joined(FRAGMENT_MAIN, REPLACE_COLOR_PIXEL).c_str());
    m_drawLineProgram = makeProgram(LINE_VERTEX, LINE_FRAGMENT);

    m_resolution = resolution;
    m_projectionMatrix = projection.hash() == transforms::identityHash() ? makeOrthoProjection(resolution) : projection;

    // OpenGL starts from whatever an earlier painter left; push every cached value once.
    ShaderProgram::release();
    // OpenGL rejects a negative viewport size with an error.
    if (m_resolution.width() >= 0 && m_resolution.height() >= 0)
        glViewport(0, 0, m_resolution.width(), m_resolution.height());
    updateBlendFunc();
    glBlendEquation(m_blendEquation);
    updateClipRect();
    if (m_boundTexture != 0)
        glBindTexture(GL_TEXTURE_2D, m_boundTexture);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, m_alphaWriting ? GL_TRUE : GL_FALSE);
    // Both arrays stay enabled between draws; a draw without texture coordinates turns its array
    // off and on again.
    glEnableVertexAttribArray(VERTEX_ARRAY);
    glEnableVertexAttribArray(TEXCOORD_ARRAY);
}

Painter::~Painter() = default;

PainterShaderProgramPtr Painter::makeProgram(const char* vertex, const char* fragment)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->addShaderFromSourceCode(GL_VERTEX_SHADER, vertex);
    program->addShaderFromSourceCode(GL_FRAGMENT_SHADER, fragment);
    program->link();
    return program;
}

void Painter::drawCoords(const CoordsBuffer& coordsBuffer, uint32_t drawMode)
{
    drawCoords(coordsBuffer.getVertexArray(), coordsBuffer.getTextureCoordArray(), drawMode);
}

void Painter::drawCoords(std::span<const float> vertices, std::span<const float> textureCoords, uint32_t drawMode)
{
    // Two floats make a point: 12 floats are 6 vertices, or two triangles in the default mode.
    int vertexCount = static_cast<int>(vertices.size() / 2);
    if (vertexCount == 0)
        return;

    const bool textured = !textureCoords.empty();
    // Unbinding clears only the cached name, so OpenGL may still hold an old texture; without this
    // check the drawing would show that one.
    if (textured && m_boundTexture == 0)
        return;
    // OpenGL would read past the texture coordinates of a buffer that holds fewer of them.
    if (textured)
        vertexCount = std::min(vertexCount, static_cast<int>(textureCoords.size() / 2));

    PainterShaderProgram* program = m_shaderProgram;
    if (!program)
        program = textured ? m_drawTexturedProgram.get() : m_drawSolidColorProgram.get();
    m_currentProgram = program;
    // The setters below bind only when they upload something. If every value is unchanged, this
    // call alone makes the draw use the chosen program.
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setOpacity(m_opacity);
    program->setColor(m_color);
    program->setResolution(m_resolution);
    program->updateTime();

    if (textured) {
        program->setTextureMatrix(m_textureMatrix);
        program->bindMultiTextures();
        // The pointer addresses the caller's memory, which OpenGL reads during glDrawArrays, so
        // the spans must stay valid until this method returns.
        glVertexAttribPointer(TEXCOORD_ARRAY, 2, GL_FLOAT, GL_FALSE, 0, textureCoords.data());
    } else
        glDisableVertexAttribArray(TEXCOORD_ARRAY);

    glVertexAttribPointer(VERTEX_ARRAY, 2, GL_FLOAT, GL_FALSE, 0, vertices.data());
    glDrawArrays(drawMode, 0, vertexCount);

    // The textured path sets only the pointer and counts on the array being enabled.
    if (!textured)
        glEnableVertexAttribArray(TEXCOORD_ARRAY);
}

// Takes count in points, so vertices must hold twice as many floats; as a strip, 3 points give 2
// joined segments. The line program runs whatever shader program is set, and the painter's opacity
// has no effect, only the alpha of the colour.
void Painter::drawLine(const float* vertices, int count, int width)
{
    PainterShaderProgram* program = m_drawLineProgram.get();
    program->bind();
    program->setTransformMatrix(m_transformMatrix);
    program->setProjectionMatrix(m_projectionMatrix);
    program->setTextureMatrix(m_textureMatrix);
    program->setColor(m_color);

    glEnable(GL_LINE_SMOOTH);
    glLineWidth(static_cast<GLfloat>(width));
    glDisableVertexAttribArray(TEXCOORD_ARRAY);
    glVertexAttribPointer(VERTEX_ARRAY, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(GL_LINE_STRIP, 0, count);
    glEnableVertexAttribArray(TEXCOORD_ARRAY);
    glDisable(GL_LINE_SMOOTH);
}

// Returns to the default state but keeps the resolution, the projection and the bound texture. The
// transform comes from the draw pool instead of being reset to identity.
void Painter::resetState()
{
    if (m_color.rgba() != Color::white.rgba())
        m_color = Color::white;
    m_opacity = 1.f;
    if (m_compositionMode != CompositionMode::NORMAL) {
        m_compositionMode = CompositionMode::NORMAL;
        updateBlendFunc();
    }
    if (m_blendEquation != BLEND_EQUATION_ADD) {
        m_blendEquation = BLEND_EQUATION_ADD;
        glBlendEquation(m_blendEquation);
    }
    if (m_clipRect != Rect()) {
        m_clipRect = Rect();
        updateClipRect();
    }
    m_shaderProgram = nullptr;
    setAlphaWriting(false);
    const Matrix3& transform = g_drawPool.getTransformMatrix();
    if (m_transformMatrix.hash() != transform.hash())
        m_transformMatrix = transform;
}

void Painter::bindTexture(const TexturePtr& texture)
{
    if (!texture) {
        m_boundTexture = 0;
        return;
    }
    bindTexture(texture->getId(), texture->getMatrixIndex());
}

void Painter::bindTexture(uint32_t textureId, uint16_t matrixIndex)
{
    if (textureId == m_boundTexture)
        return;
    m_boundTexture = textureId;
    if (textureId == 0)
        return;
    m_textureMatrix = Texture::getTextureMatrix(matrixIndex);
    glBindTexture(GL_TEXTURE_2D, textureId);
}

void Painter::setResolution(const Size& resolution, const Matrix3& projection)
{
    // The resolution alone decides: a different projection passed with the current resolution is
    // ignored.
    if (resolution == m_resolution)
        return;
    const Matrix3 used = projection.hash() == transforms::identityHash() ? makeOrthoProjection(resolution) : projection;
    if (used.hash() != m_projectionMatrix.hash())
        m_projectionMatrix = used;
    m_resolution = resolution;
    glViewport(0, 0, resolution.width(), resolution.height());
}

void Painter::updateBlendFunc()
{
    switch (m_compositionMode) {
    case CompositionMode::NORMAL:
        // Colour is mixed by source alpha: 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 = 0.4
        // under the add equation. Alpha has factors of its own and sums up, 0.5 and 0.25 giving
        // 0.75, when the colour mask lets it through.
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE);
        break;
    case CompositionMode::MULTIPLY:
        glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA);
        break;
    case CompositionMode::ADD:
        // Both sides are scaled by one minus the source colour, so this is no plain sum: 0.5 over
        // 0.4 gives 0.25 + 0.2 = 0.45, black changes nothing and white yields black.
        glBlendFunc(GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR);
        break;
    case CompositionMode::REPLACE:
        glBlendFunc(GL_ONE, GL_ZERO);
        break;
    case CompositionMode::DESTINATION_BLENDING:
        glBlendFunc(GL_ONE_MINUS_DST_ALPHA, GL_DST_ALPHA);
        break;
    case CompositionMode::LIGHT:
        // The source only scales what is already there: 0.5 over 0.8 gives 0.4.
        glBlendFunc(GL_ZERO, GL_SRC_COLOR);
        break;
    }
}

void Painter::updateClipRect()
{
    if (!m_clipRect.isValid()) {
        glScissor(0, 0, m_resolution.width(), m_resolution.height());
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    // OpenGL counts rows from the bottom edge, while bottom() is the last row inside, counted from
    // the top. With a height of 600 and a bottom() of 149 the box starts at 600 - 149 - 1 = 450.
    glScissor(m_clipRect.left(), m_resolution.height() - m_clipRect.bottom() - 1, m_clipRect.width(), m_clipRect.height());
}

void Painter::setAlphaWriting(bool enable)
{
    if (m_alphaWriting == enable)
        return;
    m_alphaWriting = enable;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, enable ? GL_TRUE : GL_FALSE);
}
