#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/hash.h"
#include "framework/graphics/declarations.h"

// The named shader programs that scripts make and that widgets and the game draw with.
// Everything that builds or changes a program is posted to the main thread (run at once
// when called there); lookups are direct and may come from any thread.
class ShaderManager
{
public:
    void createShader(const std::string& name, bool useFramebuffer = false);
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer = false);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer = false);

    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void setupMapShader(const std::string& name);
    void setupTextShader(const std::string& name);

    void setScreenShader(const std::string& name);
    void addMultiTexture(const std::string& name, const std::string& file);

    // Any thread; empty when the name is not registered (yet).
    PainterShaderProgramPtr getShader(std::string_view name) const;
    // By manager index (1-based); empty when out of range.
    PainterShaderProgramPtr getShaderById(uint8_t id) const;
    size_t getShaderCount() const;

    // Main thread. A name already registered keeps its program.
    void registerShader(const std::string& name, const PainterShaderProgramPtr& program);
    // Main thread.
    void clear();

private:
    // Main thread: runs the setup on the program of that name, if any.
    void setupShader(const std::string& name, const std::function<void(PainterShaderProgram&)>& setup);

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, PainterShaderProgramPtr, stdext::string_hash, std::equal_to<>> m_shadersByName;
    std::vector<PainterShaderProgramPtr> m_shaders;
};

extern ShaderManager g_shaders;
