/*
 * Keeps the list of loaded fonts, unique by name, together with the two default choices. An import
 * picks a loader by file name, and only a font that loaded completely reaches registerFont; after
 * that it may fill a default. Load failures end in the log and a false or empty result. Fonts are
 * shared pointers, so holders of a replaced or cleared font keep it alive.
 */
#include "framework/graphics/text/fontmanager.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/graphics/text/ztfontreader.h"
#include "framework/resources/resourcemanager.h"

FontManager g_fonts;

bool FontManager::importFontWithSize(const std::string& file, int size)
{
    const bool trueType = (file.find(".ttf") != std::string::npos || file.find(".otf") != std::string::npos) && file.find(".ztfont") == std::string::npos;
    if (trueType)
        return !loadTTF(file, size, 0, Color::black).empty();
    return importZTFont(file);
}

bool FontManager::importZTFont(const std::string& file)
{
    const std::string path = ResourceManager::guessFilePath(file, "ztfont");
    try {
        // The document is read whole before anything is replaced: a bad one keeps the old font.
        const ZTFontReader::Result result = ZTFontReader::read(path);
        registerFont(result.font);
        // An empty default is filled by whichever font comes first; a filled one changes here only
        // for a font that carries the flag.
        if (!m_defaultFont || result.isDefault)
            m_defaultFont = result.font;
        else if (!m_defaultWidgetFont || result.isWidgetDefault)
            m_defaultWidgetFont = result.font;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Unable to load font from file '{}': {}", path, e.what());
    }
    return false;
}

std::string FontManager::loadTTF(const std::string& file, int size, int strokeWidth, const Color& strokeColor)
{
    try {
        const BitmapFontPtr font = TTFLoader::load(file, size, strokeWidth, strokeColor);
        if (!font) {
            g_logger.error("Failed to load TTF font: {}", file);
            return {};
        }
        registerFont(font);
        if (!m_defaultFont)
            m_defaultFont = font;
        return font->getName();
    } catch (const std::exception& e) {
        g_logger.error("Unable to load TTF font from file '{}': {}", file, e.what());
    }
    return {};
}

void FontManager::registerFont(const BitmapFontPtr& font)
{
    // Removing before appending keeps names unique, so the search in getFont has one match at
    // most; the new font goes to the end.
    std::erase_if(m_fonts, [&](const BitmapFontPtr& other) { return other->getName() == font->getName(); });
    m_fonts.push_back(font);
}

// Unlike getFont, a miss here logs nothing and yields no substitute.
bool FontManager::fontExists(std::string_view name) const
{
    return std::any_of(m_fonts.begin(), m_fonts.end(), [&](const BitmapFontPtr& font) { return font->getName() == name; });
}

void FontManager::clearFonts()
{
    m_fonts.clear();
    // The defaults hold references of their own; resetting them releases those fonts and lets the
    // next import choose anew.
    m_defaultFont = nullptr;
    m_defaultWidgetFont = nullptr;
}

BitmapFontPtr FontManager::getFont(std::string_view name) const
{
    for (const BitmapFontPtr& font : m_fonts) {
        if (font->getName() == name)
            return font;
    }
    g_logger.error("Font '{}' not found", name);
    return m_defaultFont;
}
