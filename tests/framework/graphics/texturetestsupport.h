/*
 * Reads pixels, parameters and level widths of OpenGL textures back by their id, and overrides the
 * shared maximum texture size for the length of a scope. Each reader binds the texture, queries it
 * and then binds the previous one again, so a check does not disturb the binding that the tested
 * code left.
 */
#pragma once

#include <cstdint>
#include <vector>

#include <GL/glew.h>

#include "framework/graphics/graphics.h"

// Reads textures back from OpenGL for the texture and atlas tests (main thread, context current).
namespace imagetest {

// Width and height must be those of level 0: glGetTexImage writes the whole level, whatever the
// size of the buffer.
inline std::vector<uint8_t> readBack(uint32_t id, int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0);
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return pixels;
}

inline GLint textureParameter(uint32_t id, GLenum name)
{
    GLint value = 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return value;
}

inline GLint levelWidth(uint32_t id, GLint level)
{
    GLint width = -1;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &width);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    return width;
}

// Sets g_graphics' maximum texture size for one test and puts the shared value back.
class MaxTextureSize
{
public:
    // The initializer saves the old limit before the body replaces it.
    explicit MaxTextureSize(int size) :
        m_previous(g_graphics.getMaxTextureSize()) { g_graphics.setMaxTextureSize(size); }
    ~MaxTextureSize() { g_graphics.setMaxTextureSize(m_previous); }
    MaxTextureSize(const MaxTextureSize&) = delete;
    MaxTextureSize& operator=(const MaxTextureSize&) = delete;

private:
    int m_previous;
};

}
