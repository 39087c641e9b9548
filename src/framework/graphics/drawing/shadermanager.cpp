/*
 * Keeps shader programs by name and by number, and builds them on the main thread. The create,
 * setup and texture calls only post an event and return, so a result is not available at once and
 * failures show up in the log alone. A set-up takes effect only if its shader is registered by the
 * time its event runs. The mutex guards the name map and the list, which are filled together by
 * registerShader.
 */
#include "framework/graphics/drawing/shadermanager.h"

#include <GL/glew.h>

#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/paintershadersources.h"
#include "framework/graphics/drawing/shader.h"
#include "framework/resources/resourcemanager.h"

ShaderManager g_shaders;

namespace {

// The vertex part of the painter's textured program, which every fragment shader of the
// scripts runs with.
std::string texturedVertexSource()
{
    // One side must be a std::string, since two character pointers cannot be added.
    return std::string(shadersources::TEXTURED_VERTEX_MAIN) + shadersources::POSITION_VERTEX;
}

PainterShaderProgramPtr makeProgram(bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setUseFrameBuffer(useFramebuffer);
    return program;
}

}

// Registers a program with no shaders attached and not linked; sources have to be added to it
// afterwards. The name is captured by value because the caller's string may be gone when the event
// runs.
void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    g_mainDispatcher.addEvent([this, name, useFramebuffer] { registerShader(name, makeProgram(useFramebuffer)); });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    // The path is resolved during the call, while guessing the extension and reading the file wait
    // for the event.
    g_mainDispatcher.addEvent([this, name, resolved = g_resources.resolvePath(file), useFramebuffer] {
        const auto program = makeProgram(useFramebuffer);
        const std::string path = ResourceManager::guessFilePath(resolved, "frag");

        program->addShaderFromSourceCode(GL_VERTEX_SHADER, texturedVertexSource());

        // The shader is made here instead of by the program so that its file can be compiled and
        // its log reported. After a failure nothing is registered, and getShader keeps returning
        // null for the name.
        const auto fragment = std::make_shared<Shader>(GL_FRAGMENT_SHADER);
        if (!fragment->compileSourceFile(path)) {
            g_logger.error("Failed to compile shader: {}", fragment->log());
            g_logger.error("Unable to load fragment shader '{}' from source file '{}'", name, path);
            return;
        }
        program->addShader(fragment);
        // Registration comes last, so lookups by name never see a program from here that failed to
        // link.
        if (program->link())
            registerShader(name, program);
        else
            g_logger.error("Unable to link shader '{}' from file '{}'", name, path);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    g_mainDispatcher.addEvent([this, name, code, useFramebuffer] {
        const auto program = makeProgram(useFramebuffer);
        program->addShaderFromSourceCode(GL_VERTEX_SHADER, texturedVertexSource());
        if (!program->addShaderFromSourceCode(GL_FRAGMENT_SHADER, code)) {
            g_logger.error("Unable to load fragment shader '{}'", name);
            return;
        }
        if (program->link())
            registerShader(name, program);
        else
            g_logger.error("Unable to link shader '{}'", name);
    });
}

// An unknown name is ignored silently. getShader has given up the lock by the time the callback
// runs.
void ShaderManager::setupShader(const std::string& name, const std::function<void(PainterShaderProgram&)>& setup)
{
    if (const auto program = getShader(name))
        setup(*program);
}

// Looks up a uniform beyond the standard set that setupUniforms handles. OpenGL knows uniform
// locations only after linking, so the shader must be linked before this event runs; no value is
// uploaded here.
void ShaderManager::setupItemShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        setupShader(name, [](PainterShaderProgram& program) {
            program.bindUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM, "u_ItemId");
        });
    });
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        setupShader(name, [](PainterShaderProgram& program) {
            program.bindUniformLocation(PainterShaderProgram::OUTFIT_ID_UNIFORM, "u_OutfitId");
        });
    });
}

void ShaderManager::setupMountShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        setupShader(name, [](PainterShaderProgram& program) {
            program.bindUniformLocation(PainterShaderProgram::MOUNT_ID_UNIFORM, "u_MountId");
        });
    });
}

// Works like setupItemShader, for the four uniforms that describe the map view.
void ShaderManager::setupMapShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        setupShader(name, [](PainterShaderProgram& program) {
            program.bindUniformLocation(PainterShaderProgram::MAP_ZOOM_UNIFORM, "u_MapZoom");
            program.bindUniformLocation(PainterShaderProgram::MAP_WALKOFFSET_UNIFORM, "u_WalkOffset");
            program.bindUniformLocation(PainterShaderProgram::MAP_CENTER_COORD_UNIFORM, "u_MapCenterCoord");
            program.bindUniformLocation(PainterShaderProgram::MAP_GLOBAL_COORD_UNIFORM, "u_MapGlobalCoord");
        });
    });
}

void ShaderManager::setupTextShader(const std::string& name)
{
    g_mainDispatcher.addEvent([this, name] {
        setupShader(name, [](PainterShaderProgram& program) {
            program.bindUniformLocation(PainterShaderProgram::TEXT_OFFSET_UNIFORM, "u_Offset");
            program.bindUniformLocation(PainterShaderProgram::TEXT_CENTER_UNIFORM, "u_Center");
        });
    });
}

void ShaderManager::setScreenShader(const std::string& name)
{
    // Both an empty and an unknown name end up as null, which removes the current screen shader.
    g_mainDispatcher.addEvent([this, name] { g_drawPool.setScreenShader(name.empty() ? nullptr : getShader(name)); });
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    // The order of these calls for one shader decides which texture unit each file gets, and names
    // not registered are skipped.
    g_mainDispatcher.addEvent([this, name, resolved = g_resources.resolvePath(file)] {
        if (const auto program = getShader(name))
            program->addMultiTexture(resolved);
    });
}

PainterShaderProgramPtr ShaderManager::getShader(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_shadersByName.find(name);
    // Returns a shared pointer copied under the lock, so the program stays alive for the caller
    // even if clear() runs next.
    return it != m_shadersByName.end() ? it->second : nullptr;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    std::lock_guard lock(m_mutex);
    // Numbers start at 1 and 0 stands for no shader: 3 reads m_shaders[2], and a number above the
    // count gives null.
    return id > 0 && id <= m_shaders.size() ? m_shaders[id - 1] : nullptr;
}

size_t ShaderManager::getShaderCount() const
{
    std::lock_guard lock(m_mutex);
    return m_shaders.size();
}

void ShaderManager::registerShader(const std::string& name, const PainterShaderProgramPtr& program)
{
    std::lock_guard lock(m_mutex);
    // The first program under a name wins; a later one is dropped, and the number already given
    // out stays valid.
    if (m_shadersByName.contains(name))
        return;
    m_shadersByName.emplace(name, program);
    m_shaders.push_back(program);
    // Taken after the push, so the first program gets 1, matching the lookup in getShaderById.
    program->setManagerIndex(static_cast<uint8_t>(m_shaders.size()));
}

// Numbering starts again at 1 afterwards, so numbers kept from before must not be used. Programs
// still held elsewhere, for instance by a recorded PoolState, live on until released.
void ShaderManager::clear()
{
    // Done before locking, so the draw pool is not called with the mutex held.
    g_drawPool.setScreenShader(nullptr);
    std::lock_guard lock(m_mutex);
    m_shadersByName.clear();
    m_shaders.clear();
}
