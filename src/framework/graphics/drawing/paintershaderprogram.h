#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/matrix.h"
#include "framework/core/size.h"
#include "framework/graphics/drawing/shaderprogram.h"

// The program every draw of the Painter runs: fixed attribute locations, the standard
// uniforms with the value last uploaded for each, and up to three extra textures bound to
// units 1 to 3 while it draws. Main thread only, except destruction.
class PainterShaderProgram : public ShaderProgram
{
public:
    enum Location : int
    {
        VERTEX_ATTR = 0,
        TEXCOORD_ATTR = 1,

        PROJECTION_MATRIX_UNIFORM = 0,
        TEXTURE_MATRIX_UNIFORM = 1,
        COLOR_UNIFORM = 2,
        OPACITY_UNIFORM = 3,
        TIME_UNIFORM = 4,
        TEX0_UNIFORM = 5,
        TEX1_UNIFORM = 6,
        TEX2_UNIFORM = 7,
        TEX3_UNIFORM = 8,
        RESOLUTION_UNIFORM = 9,
        TRANSFORM_MATRIX_UNIFORM = 10,
        OUTFIT_ID_UNIFORM = 11,
        MOUNT_ID_UNIFORM = 12,
        ITEM_ID_UNIFORM = 13,
        MAP_ZOOM_UNIFORM = 14,
        MAP_WALKOFFSET_UNIFORM = 15,
        MAP_CENTER_COORD_UNIFORM = 16,
        MAP_GLOBAL_COORD_UNIFORM = 17,
        TEXT_OFFSET_UNIFORM = 18,
        TEXT_CENTER_UNIFORM = 19,
    };

    static constexpr size_t MAX_MULTI_TEXTURES = 3;

    PainterShaderProgram();

    bool link() override;
    virtual void setupUniforms();

    // Each uploads only when the value differs from the one last uploaded.
    void setTransformMatrix(const Matrix3& transformMatrix);
    void setProjectionMatrix(const Matrix3& projectionMatrix);
    // Texture matrices are shared and never change, so the address identifies the matrix;
    // none uploads the identity.
    void setTextureMatrix(const Matrix3* textureMatrix);
    void setColor(const Color& color);
    void setOpacity(float opacity);
    void setResolution(const Size& resolution);
    void updateTime();

    void addMultiTexture(const std::string& file);
    void bindMultiTextures() const;
    const std::vector<TexturePtr>& getMultiTextures() const { return m_multiTextures; }

    void setUseFrameBuffer(bool use) { m_useFrameBuffer = use; }
    bool useFrameBuffer() const { return m_useFrameBuffer; }
    uint8_t getManagerIndex() const { return m_managerIndex; }
    void setManagerIndex(uint8_t index) { m_managerIndex = index; }

private:
    uint8_t m_managerIndex{ 0 };
    bool m_useFrameBuffer{ false };
    float m_startTime{ 0.f };
    float m_opacity{ 1.f };
    float m_time{ 0.f };
    Color m_color{ Color::white };
    Matrix3 m_transformMatrix;
    Matrix3 m_projectionMatrix;
    const Matrix3* m_textureMatrix{ nullptr };
    Size m_resolution{ -1, -1 };
    std::vector<TexturePtr> m_multiTextures;
};
