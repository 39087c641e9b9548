#pragma once

#include <cstdint>
#include <functional>

#include "framework/core/color.h"
#include "framework/core/matrix.h"
#include "framework/core/rect.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/compositionmode.h"

// The draw state of a recorded drawing, copied by value into every draw object.
struct PoolState
{
    static constexpr uint32_t DEFAULT_BLEND_EQUATION = 0x8006;

    // Main thread: passes the state on to the painter, each value only when it changed.
    void execute(DrawPool* pool) const;

    Matrix3 transformMatrix;
    float opacity{ 1.f };
    CompositionMode compositionMode{ CompositionMode::NORMAL };
    uint32_t blendEquation{ DEFAULT_BLEND_EQUATION };
    Rect clipRect;
    // Held, not borrowed: a script may drop its shader while a recorded frame still uses it.
    PainterShaderProgramPtr shaderProgram;
    std::function<void()> action;
    Color color{ Color::white };
    // Set only while the texture must still be uploaded or placed in the atlas on the main thread.
    TexturePtr texture;
    uint32_t textureId{ 0 };
    uint16_t textureMatrixId{ 0 };
    uint64_t hash{ 0 };
};
