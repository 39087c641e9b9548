/*
 * Wraps one OpenGL shader object from creation to deletion. Source text or a file goes through
 * compileSourceCode, which reports success as a bool; log() then gives the driver's message.
 */
#include "framework/graphics/drawing/shader.h"

#include <GL/glew.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/graphics.h"
#include "framework/resources/resourcemanager.h"

namespace {
// Desktop GLSL without a version line knows no precision qualifiers; sources written for
// OpenGL ES use them.
constexpr const char* PRECISION_DEFINES = "#define lowp\n#define mediump\n#define highp\n";
}

Shader::Shader(uint32_t type) :
    m_shaderType(type)
{
    m_shaderId = glCreateShader(type);
    if (m_shaderId == 0)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    if (m_shaderId == 0 || !g_graphics.isLoaded())
        return;
    // The id is copied because this object is gone when the event runs; the deletion itself needs
    // the main thread.
    g_mainDispatcher.addEvent([id = m_shaderId] { glDeleteShader(id); });
}

bool Shader::compileSourceCode(const std::string& sourceCode)
{
    // GLSL wants a #version line ahead of any other code, so the sources must not carry one.
    const std::string code = PRECISION_DEFINES + sourceCode;
    const char* text = code.c_str();
    // A null length array means the text ends at its terminator; OpenGL copies it, so the local
    // string may go.
    glShaderSource(m_shaderId, 1, &text, nullptr);
    glCompileShader(m_shaderId);
    GLint compiled = GL_FALSE;
    glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &compiled);
    return compiled == GL_TRUE;
}

bool Shader::compileSourceFile(const std::string& sourceFile)
{
    std::string source;
    try {
        source = g_resources.readFileContents(sourceFile);
    } catch (const std::exception& e) {
        g_logger.error("Unable to load shader source form file '{}': {}", sourceFile, e.what());
        return false;
    }
    return compileSourceCode(source);
}

std::string Shader::log() const
{
    GLint length = 0;
    glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminator, so 1 means an empty log. For "abc" it is 4 while written
    // is 3, and the resize drops the extra character.
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(m_shaderId, length, &written, text.data());
    text.resize(static_cast<size_t>(written));
    return text;
}
