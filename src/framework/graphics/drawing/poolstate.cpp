/*
 * Replays one recorded state on the global painter just before its drawing. Values are compared
 * with the painter's cache, stored there and, where a setter only stores, pushed to OpenGL by a
 * second call.
 */
#include "framework/graphics/drawing/poolstate.h"

#include <GL/glew.h>

#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"

void PoolState::execute(DrawPool* pool) const
{
    Painter& painter = *g_painter;
    if (painter.getColor().rgba() != color.rgba())
        painter.setColor(color);
    painter.setOpacity(opacity);
    if (painter.getCompositionMode() != compositionMode) {
        painter.setCompositionMode(compositionMode);
        painter.updateBlendFunc();
    }
    if (painter.getBlendEquation() != blendEquation) {
        painter.setBlendEquation(blendEquation);
        glBlendEquation(blendEquation);
    }
    if (painter.getClipRect() != clipRect) {
        painter.setClipRect(clipRect);
        painter.updateClipRect();
    }
    painter.setShaderProgram(shaderProgram.get());
    if (painter.getTransformMatrix().hash() != transformMatrix.hash())
        painter.setTransformMatrix(transformMatrix);
    // Runs once the painter holds this state's colour, clip and program, but before the texture is
    // bound.
    if (action)
        action();

    if (texture) {
        // Must precede the binding, which reads the texture's id.
        texture->create();
        painter.bindTexture(texture);
        const auto& atlas = pool->getAtlas();
        // A texture already placed in an atlas of this type is not added again.
        if (texture->canCacheInAtlas() && atlas && !texture->getAtlas(static_cast<uint8_t>(atlas->getType())))
            atlas->addTexture(texture);
    } else if (painter.getBoundTexture() != textureId)
        painter.bindTexture(textureId, textureMatrixId);
}
