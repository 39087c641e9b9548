#pragma once

#include <cstdint>
#include <memory>

#include "framework/graphics/declarations.h"
#include <string>

// One compiled vertex or fragment shader. Main thread only, except destruction.
class Shader
{
public:
    // type: GL_VERTEX_SHADER or GL_FRAGMENT_SHADER.
    explicit Shader(uint32_t type);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    bool compileSourceCode(const std::string& sourceCode);
    bool compileSourceFile(const std::string& sourceFile);
    // Empty when the driver has nothing to say.
    std::string log() const;

    uint32_t getShaderId() const { return m_shaderId; }
    uint32_t getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId{ 0 };
    uint32_t m_shaderType{ 0 };
};
