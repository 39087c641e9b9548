/*
 * Builds an OpenGL program from compiled shaders, links it on demand and writes its uniforms.
 * Attaching a shader clears the linked state, and bind links before it puts the program in use.
 * The id of the program in use is shared by all instances, so bind can skip a switch that would
 * change nothing. Uniform locations exist only once the program is linked, and the setters write
 * to whichever program is in use, so a caller links, looks up its slots, binds and then sets
 * values.
 */
#include "framework/graphics/drawing/shaderprogram.h"

#include <GL/glew.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/shader.h"
#include "framework/graphics/graphics.h"

uint32_t ShaderProgram::s_currentProgram = 0;

ShaderProgram::ShaderProgram()
{
    // OpenGL silently ignores writes to location -1, so setting a slot that was never looked up
    // does nothing.
    m_uniformLocations.fill(-1);
    m_programId = glCreateProgram();
    if (m_programId == 0)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (m_programId == 0 || !g_graphics.isLoaded())
        return;
    // The id is captured by value because the object is gone by the time the event runs.
    g_mainDispatcher.addEvent([id = m_programId] { glDeleteProgram(id); });
}

void ShaderProgram::addShader(const ShaderPtr& shader)
{
    glAttachShader(m_programId, shader->getShaderId());
    m_linked = false;
    m_shaders.push_back(shader);
    // The same mixing as texture hashes, so both kinds of name spread alike in the draw state.
    uint64_t hash = static_cast<uint64_t>(m_programId) * 0xff51afd7ed558ccdULL;
    m_hash = hash ^ (hash >> 33);
}

bool ShaderProgram::addShaderFromSourceCode(uint32_t shaderType, const std::string& sourceCode)
{
    auto shader = std::make_shared<Shader>(shaderType);
    if (!shader->compileSourceCode(sourceCode)) {
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    addShader(shader);
    return true;
}

bool ShaderProgram::link()
{
    if (m_linked)
        return true;
    glLinkProgram(m_programId);
    GLint linked = GL_FALSE;
    glGetProgramiv(m_programId, GL_LINK_STATUS, &linked);
    // After a failed link this stays false, so the next bind tries again and logs again.
    m_linked = linked == GL_TRUE;
    if (!m_linked)
        g_logger.traceWarning(log());
    return m_linked;
}

bool ShaderProgram::bind()
{
    if (s_currentProgram == m_programId)
        return false;
    if (!m_linked && !link())
        return false;
    glUseProgram(m_programId);
    s_currentProgram = m_programId;
    return true;
}

void ShaderProgram::release()
{
    if (s_currentProgram == 0)
        return;
    s_currentProgram = 0;
    glUseProgram(0);
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    // The length counts the terminating zero, so 1 means an empty log.
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    glGetProgramInfoLog(m_programId, length, &written, text.data());
    text.resize(static_cast<size_t>(written));
    return text;
}

void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    // OpenGL applies the binding at the next link; a program already linked keeps its locations.
    glBindAttribLocation(m_programId, static_cast<GLuint>(location), name);
}

void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    // The slot must lie in 0 to 29.
    m_uniformLocations[slot] = glGetUniformLocation(m_programId, name);
}

void ShaderProgram::setUniformValue(int slot, int value)
{
    glUniform1i(m_uniformLocations[slot], value);
}

void ShaderProgram::setUniformValue(int slot, float value)
{
    glUniform1f(m_uniformLocations[slot], value);
}

void ShaderProgram::setUniformValue(int slot, float x, float y)
{
    glUniform2f(m_uniformLocations[slot], x, y);
}

void ShaderProgram::setUniformValue(int slot, const Color& color)
{
    glUniform4f(m_uniformLocations[slot], color.rF(), color.gF(), color.bF(), color.aF());
}

void ShaderProgram::setUniformValue(int slot, const Matrix3& matrix)
{
    glUniformMatrix3fv(m_uniformLocations[slot], 1, GL_FALSE, matrix.data());
}
