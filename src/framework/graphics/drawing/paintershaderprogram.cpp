/*
 * Keeps a copy of each standard uniform next to the program, so that a draw uploads just what
 * differs. link() fixes the attribute slots, builds the program and calls setupUniforms, which
 * looks up the uniform names and pushes the stored values; from then on the copies and the program
 * agree, which the setters' early returns depend on. Extra textures are added by file and bound
 * around unit 0, which stays with the painter.
 */
#include "framework/graphics/drawing/paintershaderprogram.h"

#include <GL/glew.h>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"

namespace {
// Any identity that outlives the programs serves as the texture matrix of "none".
const Matrix3& identityTextureMatrix()
{
    static const Matrix3 identity;
    return identity;
}
}

PainterShaderProgram::PainterShaderProgram()
{
    m_startTime = g_clock.seconds();
}

bool PainterShaderProgram::link()
{
    // The shader's time counts from linking, not from construction.
    m_startTime = g_clock.seconds();
    // OpenGL applies attribute locations at link time, so they must be set before the base class
    // links.
    bindAttributeLocation(VERTEX_ATTR, "a_Vertex");
    bindAttributeLocation(TEXCOORD_ATTR, "a_TexCoord");
    if (!ShaderProgram::link())
        return false;
    // Uniform values go to the program in use, hence the bind before they are set.
    bind();
    setupUniforms();
    release();
    return true;
}

void PainterShaderProgram::setupUniforms()
{
    bindUniformLocation(TRANSFORM_MATRIX_UNIFORM, "u_TransformMatrix");
    bindUniformLocation(PROJECTION_MATRIX_UNIFORM, "u_ProjectionMatrix");
    bindUniformLocation(TEXTURE_MATRIX_UNIFORM, "u_TextureMatrix");
    bindUniformLocation(COLOR_UNIFORM, "u_Color");
    bindUniformLocation(OPACITY_UNIFORM, "u_Opacity");
    bindUniformLocation(TIME_UNIFORM, "u_Time");
    bindUniformLocation(TEX0_UNIFORM, "u_Tex0");
    bindUniformLocation(TEX1_UNIFORM, "u_Tex1");
    bindUniformLocation(TEX2_UNIFORM, "u_Tex2");
    bindUniformLocation(TEX3_UNIFORM, "u_Tex3");
    bindUniformLocation(RESOLUTION_UNIFORM, "u_Resolution");

    setUniformValue(TRANSFORM_MATRIX_UNIFORM, m_transformMatrix);
    setUniformValue(PROJECTION_MATRIX_UNIFORM, m_projectionMatrix);
    setUniformValue(TEXTURE_MATRIX_UNIFORM, m_textureMatrix ? *m_textureMatrix : identityTextureMatrix());
    setUniformValue(COLOR_UNIFORM, m_color);
    setUniformValue(OPACITY_UNIFORM, m_opacity);
    setUniformValue(TIME_UNIFORM, m_time);
    // Samplers take a texture unit number, not a texture name: unit 0 is the painter's texture,
    // units 1 to 3 are filled by bindMultiTextures.
    setUniformValue(TEX0_UNIFORM, 0);
    setUniformValue(TEX1_UNIFORM, 1);
    setUniformValue(TEX2_UNIFORM, 2);
    setUniformValue(TEX3_UNIFORM, 3);
    setUniformValue(RESOLUTION_UNIFORM, static_cast<float>(m_resolution.width()),
        static_cast<float>(m_resolution.height()));
}

void PainterShaderProgram::setTransformMatrix(const Matrix3& transformMatrix)
{
    // Matrices with equal hashes are taken as equal; the elements are not compared.
    if (transformMatrix.hash() == m_transformMatrix.hash())
        return;
    // The caller may have another program in use, and the upload would go to that one.
    bind();
    setUniformValue(TRANSFORM_MATRIX_UNIFORM, transformMatrix);
    m_transformMatrix = transformMatrix;
}

void PainterShaderProgram::setProjectionMatrix(const Matrix3& projectionMatrix)
{
    if (projectionMatrix.hash() == m_projectionMatrix.hash())
        return;
    bind();
    setUniformValue(PROJECTION_MATRIX_UNIFORM, projectionMatrix);
    m_projectionMatrix = projectionMatrix;
}

void PainterShaderProgram::setTextureMatrix(const Matrix3* textureMatrix)
{
    if (textureMatrix == m_textureMatrix)
        return;
    bind();
    setUniformValue(TEXTURE_MATRIX_UNIFORM, textureMatrix ? *textureMatrix : identityTextureMatrix());
    m_textureMatrix = textureMatrix;
}

void PainterShaderProgram::setColor(const Color& color)
{
    if (color.rgba() == m_color.rgba())
        return;
    bind();
    setUniformValue(COLOR_UNIFORM, color);
    m_color = color;
}

void PainterShaderProgram::setOpacity(float opacity)
{
    if (opacity == m_opacity)
        return;
    bind();
    setUniformValue(OPACITY_UNIFORM, opacity);
    m_opacity = opacity;
}

void PainterShaderProgram::setResolution(const Size& resolution)
{
    if (resolution == m_resolution)
        return;
    bind();
    setUniformValue(RESOLUTION_UNIFORM, static_cast<float>(resolution.width()), static_cast<float>(resolution.height()));
    m_resolution = resolution;
}

void PainterShaderProgram::updateTime()
{
    const float time = g_clock.seconds() - m_startTime;
    // Draws that see the same clock reading share one upload.
    if (time == m_time)
        return;
    bind();
    setUniformValue(TIME_UNIFORM, time);
    m_time = time;
}

void PainterShaderProgram::addMultiTexture(const std::string& file)
{
    if (m_multiTextures.size() >= MAX_MULTI_TEXTURES) {
        g_logger.error("Cannot add more multi textures to shader, the max is {}", MAX_MULTI_TEXTURES);
        return;
    }
    const TexturePtr texture = g_textures.getTexture(file, false);
    if (!texture)
        return;
    texture->setSmooth(true);
    texture->setRepeat(true);
    texture->create();
    // The position decides the unit: the first texture added is read as u_Tex1, the third as
    // u_Tex3. A file that yields no texture takes no place, so the next one moves up.
    m_multiTextures.push_back(texture);
}

void PainterShaderProgram::bindMultiTextures() const
{
    if (m_multiTextures.empty())
        return;
    for (size_t i = 0; i < m_multiTextures.size(); ++i) {
        glActiveTexture(GL_TEXTURE1 + static_cast<GLenum>(i));
        glBindTexture(GL_TEXTURE_2D, m_multiTextures[i]->getId());
    }
    // Painter::bindTexture binds to whichever unit is active, so unit 0 must be selected again or
    // the next texture would land in an extra unit.
    glActiveTexture(GL_TEXTURE0);
}
