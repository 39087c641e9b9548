#include "framework/graphics/graphics.h"

#include <GL/glew.h>

#include "framework/core/logger.h"

Graphics g_graphics;

namespace {

std::string glString(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}

void Graphics::init()
{
    // Entry points of a compatibility context are not all advertised as extensions.
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // GLEW reports a missing GLX display when the context was made without one it knows
    // of; the entry points are loaded all the same.
    if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY) {
        g_logger.fatal(fmt::format("Unable to load the OpenGL entry points: {}",
            reinterpret_cast<const char*>(glewGetErrorString(result))));
        return;
    }

    m_vendor = glString(GL_VENDOR);
    m_renderer = glString(GL_RENDERER);
    m_version = glString(GL_VERSION);
    m_extensions = glString(GL_EXTENSIONS);

    glEnable(GL_BLEND);

    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    const int preset = getMaxTextureSize();
    if (preset < 0 || preset > maxTextureSize)
        setMaxTextureSize(maxTextureSize);

    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    m_alphaBits = alphaBits;

    m_alive.store(true, std::memory_order_release);
}

void Graphics::terminate()
{
    m_alive.store(false, std::memory_order_release);
    m_vendor.clear();
    m_renderer.clear();
    m_version.clear();
    m_extensions.clear();
}
