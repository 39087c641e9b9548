#pragma once

#include <string>

#include "framework/core/color.h"
#include "framework/graphics/text/fontdeclarations.h"

// Rasterises TrueType/OpenType files (through FreeType) into bitmap fonts: the codes 32 to 255
// in one glyph texture, optionally with an outline stroke. Logic thread only: the library
// handle is process-wide state without a lock. A load measures its glyphs on the worker pool
// too, each thread with a face of its own, made and dropped on the calling thread.
class TTFLoader
{
public:
    // Larger requests come from broken scripts: their atlases would not fit a texture.
    static constexpr int MAX_PIXEL_SIZE = 512;
    static constexpr int MAX_STROKE_WIDTH = 64;
    static constexpr int MAX_ATLAS_SIDE = 8192;

    // Start-up, once; logs and stays uninitialised when FreeType cannot start.
    static void init();
    // Shut-down, after the fonts were cleared.
    static void terminate();
    static bool isInitialized();

    // The new font, not registered; null after logging why. A stroke width of 0 or less is none.
    static BitmapFontPtr load(const std::string& file, int size, int strokeWidth, const Color& strokeColor);

    // "Sans_14", or "Sans_14_s1_000000ff" with a stroke of width 1 in opaque black.
    static std::string fontName(const std::string& file, int size, int strokeWidth, const Color& strokeColor);
};
