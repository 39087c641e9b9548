#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/matrix.h"
#include "framework/graphics/declarations.h"
#include "framework/lua/luaobject.h"

// A linked OpenGL program with a table of uniform locations by slot. Main thread only,
// except destruction.
class ShaderProgram : public LuaObject
{
public:
    static constexpr int MAX_UNIFORM_LOCATIONS = 30;

    ShaderProgram();
    ~ShaderProgram() override;

    // Attaching clears the linked state: the next bind links again.
    void addShader(const ShaderPtr& shader);
    bool addShaderFromSourceCode(uint32_t shaderType, const std::string& sourceCode);
    virtual bool link();
    // False when the program is already in use or cannot be linked.
    bool bind();
    // Leaves no program in use.
    static void release();
    static uint32_t getCurrentProgram() { return s_currentProgram; }

    std::string log() const;
    void bindAttributeLocation(int location, const char* name);
    // Looks the uniform up in the linked program; -1 when it is not used by the program.
    void bindUniformLocation(int slot, const char* name);
    int getUniformLocation(int slot) const { return m_uniformLocations[slot]; }

    void setUniformValue(int slot, int value);
    void setUniformValue(int slot, float value);
    void setUniformValue(int slot, float x, float y);
    void setUniformValue(int slot, const Color& color);
    void setUniformValue(int slot, const Matrix3& matrix);

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t getHash() const { return m_hash; }
    const std::vector<ShaderPtr>& getShaders() const { return m_shaders; }

private:
    static uint32_t s_currentProgram;

    bool m_linked{ false };
    uint32_t m_programId{ 0 };
    uint64_t m_hash{ 0 };
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MAX_UNIFORM_LOCATIONS> m_uniformLocations;
};
