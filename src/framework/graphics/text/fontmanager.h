#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "framework/core/color.h"
#include "framework/graphics/text/fontdeclarations.h"

// The registry of all fonts (g_fonts): ztfont documents and TrueType/OpenType files become named
// bitmap fonts; lookups fall back to the default font. Logic thread only, no lock.
class FontManager
{
public:
    static constexpr int DEFAULT_TTF_SIZE = 12;

    // Never throw: a failure is logged and answered with false.
    bool importFont(const std::string& file) { return importFontWithSize(file, DEFAULT_TTF_SIZE); }
    // Names with ".ttf" or ".otf" (and no ".ztfont") are TrueType/OpenType files at that pixel
    // size; every other name is a ztfont document, whose size is its own.
    bool importFontWithSize(const std::string& file, int size);
    bool fontExists(std::string_view name) const;
    void clearFonts();

    // The font of that name, else (logged) the default font, which is null before any import.
    BitmapFontPtr getFont(std::string_view name) const;
    // Rasterises and registers a TrueType/OpenType font; its name, or empty on failure.
    std::string loadTTF(const std::string& file, int size, int strokeWidth, const Color& strokeColor);

    const BitmapFontPtr& getDefaultFont() const { return m_defaultFont; }
    const BitmapFontPtr& getDefaultWidgetFont() const { return m_defaultWidgetFont; }
    // The game's setup picks the widgets' font among the fonts it names.
    void setDefaultWidgetFont(const BitmapFontPtr& font) { m_defaultWidgetFont = font; }
    const std::vector<BitmapFontPtr>& getFonts() const { return m_fonts; }

private:
    bool importZTFont(const std::string& file);
    // Replaces a font of the same name, keeping the import order of the others.
    void registerFont(const BitmapFontPtr& font);

    std::vector<BitmapFontPtr> m_fonts;
    BitmapFontPtr m_defaultFont;
    BitmapFontPtr m_defaultWidgetFont;
};

extern FontManager g_fonts;
