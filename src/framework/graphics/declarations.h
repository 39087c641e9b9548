/*
 * Names the graphics types without defining them, so that a header can hold pointers to them
 * without including their definitions. The shared_ptr aliases accept such incomplete types;
 * creating or using an object needs the full definition.
 */
#pragma once

#include <memory>

class CoordsBuffer;

class Image;
class Texture;
class AnimatedTexture;
class TextureAtlas;
struct AtlasRegion;
class FrameBuffer;
class Painter;
class DrawPool;
class DrawPoolManager;
class Shader;
class ShaderProgram;
class PainterShaderProgram;
class ShaderManager;

using CoordsBufferPtr = std::shared_ptr<CoordsBuffer>;
using ImagePtr = std::shared_ptr<Image>;
using TexturePtr = std::shared_ptr<Texture>;
using AnimatedTexturePtr = std::shared_ptr<AnimatedTexture>;
using TextureAtlasPtr = std::shared_ptr<TextureAtlas>;
using FrameBufferPtr = std::shared_ptr<FrameBuffer>;
using ShaderPtr = std::shared_ptr<Shader>;
using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
using PainterShaderProgramPtr = std::shared_ptr<PainterShaderProgram>;
