#pragma once

#include <string>

#include "framework/graphics/text/fontdeclarations.h"

// Builds a bitmap font from a ztfont document: a ZTML "Font" node describing a grid of glyph
// cells in an image. Throws stdext::exception (or the markup's own exceptions) on any fault, so
// that a bad document replaces nothing.
class ZTFontReader
{
public:
    struct Result
    {
        BitmapFontPtr font;
        bool isDefault{ false };
        bool isWidgetDefault{ false };
    };

    // `file` is the document's path with its extension.
    static Result read(const std::string& file);
};
