/*
 * Holds the client's setup values and turns the configured font names into loaded fonts. init
 * reads the setup file section by section into the fields and then lets the public configuration
 * replace font names. loadFonts must come after init, since it works on those names: it first
 * resolves TTF descriptors into names of loaded fonts, then looks up each font and keeps a shared
 * pointer to it. terminate drops the pointers but leaves the names, so the name getters go on
 * answering.
 */
#include "client/data/gameconfig.h"

#include <utility>
#include <vector>

#include "framework/core/cast.h"
#include "framework/core/color.h"
#include "framework/core/logger.h"
#include "framework/services/configmanager.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"
#include "framework/graphics/text/ttfloader.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"

GameConfig g_gameConfig;

namespace {

// Written without an extension, because guessFilePath is given "ztml" separately.
constexpr const char* SETUP_FILE = "/data/setup";

// Integers of the file keep their low bits, as the fields are narrower than the casts.
template<typename T>
T narrowed(const ZTMLNodePtr& node)
{
    // A value too large for the field wraps without a message: 300 read as uint8_t becomes 44, and
    // 70000 read as uint16_t becomes 4464.
    return static_cast<T>(node->value<int>());
}

// Empty pieces are kept, so positions stay fixed: "a||3" gives "a", "" and "3". The result has at
// least one element, as an empty text gives one empty piece.
std::vector<std::string> splitAtBars(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        parts.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            return parts;
        // Skips the bar itself. If the bar was the last character, start equals the length of the
        // text, which substr accepts, and the final piece is empty.
        start = bar + 1;
    }
}

void overrideIfSet(std::string& name, const std::string& configured)
{
    if (!configured.empty())
        name = configured;
}

} // namespace

void GameConfig::init()
{
    // An exception ends the reading at that point. Fields read before it keep their new values,
    // the others keep what they had, and the overrides below still run.
    try {
        const auto doc = ZTMLDocument::parse(ResourceManager::guessFilePath(SETUP_FILE, "ztml"));
        for (const auto& node : doc->children()) {
            if (node->tag() == "game")
                readGame(node);
            else if (node->tag() == "font")
                readFont(node);
        }
    } catch (const std::exception& e) {
        g_logger.error("Failed to read config ztml '{}': {}'", SETUP_FILE, e.what());
    }

    // Applied after the file so that a font set in the public configuration wins over the one in
    // the setup file; an empty setting leaves the name alone.
    const PublicConfig& config = g_configs.getPublicConfig();
    overrideIfSet(m_widgetFontName, config.widgetFont);
    overrideIfSet(m_staticTextFontName, config.staticTextFont);
    overrideIfSet(m_animatedTextFontName, config.animatedTextFont);
    overrideIfSet(m_creatureTextFontName, config.creatureTextFont);
    overrideIfSet(m_itemCountFontName, config.itemCountFont);
}

// Tags that match no branch are skipped, and a tag that appears twice takes its last value. The
// section readers called from here work the same way.
void GameConfig::readGame(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "sprite-size")
            m_spriteSize = narrowed<uint8_t>(node);
        else if (tag == "draw-typing")
            m_drawTyping = node->value<bool>();
        else if (tag == "typing-icon")
            m_typingIcon = node->value();
        else if (tag == "map")
            readMap(node);
        else if (tag == "tile")
            readTile(node);
        else if (tag == "creature")
            readCreature(node);
        else if (tag == "player")
            readPlayer(node);
        else if (tag == "render")
            readRender(node);
    }
}

void GameConfig::readMap(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "viewport")
            m_viewport = node->value<Size>();
        else if (tag == "max-z")
            m_maxZ = narrowed<uint8_t>(node);
        else if (tag == "sea-floor")
            m_seaFloor = narrowed<uint8_t>(node);
        else if (tag == "underground-floor")
            m_undergroundFloor = narrowed<uint8_t>(node);
        else if (tag == "aware-underground-floor-range")
            m_awareUndergroundFloorRange = narrowed<uint8_t>(node);
        else if (tag == "extended-view-ui")
            m_extendedViewUI = node->value<bool>();
    }
}

void GameConfig::readTile(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "max-elevation")
            m_maxElevation = narrowed<uint8_t>(node);
        else if (tag == "max-things")
            m_maxThings = narrowed<uint8_t>(node);
        else if (tag == "transparent-floor-view-range")
            m_transparentFloorViewRange = narrowed<uint8_t>(node);
    }
}

void GameConfig::readCreature(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "draw-information-by-widget-beta")
            m_drawInformationByWidget = node->value<bool>();
        else if (tag == "force-new-walking-formula")
            m_forceNewWalkingFormula = node->value<bool>();
        else if (tag == "adjust-creature-information-based-crop-size")
            m_adjustCreatureInformationBasedCropSize = node->value<bool>();
        else if (tag == "use-crop-size-for-ui-draw")
            m_useCropSizeForUIDraw = node->value<bool>();
        else if (tag == "shield-blink-ticks")
            m_shieldBlinkTicks = narrowed<uint16_t>(node);
        else if (tag == "volatile-square-duration")
            m_volatileSquareDuration = narrowed<uint16_t>(node);
        else if (tag == "diagonal-walk-speed")
            m_creatureDiagonalWalkSpeed = node->value<double>();
    }
}

// The same tag also appears in the creature section but fills a different field there, so the two
// speeds are set independently.
void GameConfig::readPlayer(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        if (node->tag() == "diagonal-walk-speed")
            m_playerDiagonalWalkSpeed = node->value<double>();
    }
}

void GameConfig::readRender(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "invisible-ticks-per-frame")
            m_invisibleTicksPerFrame = narrowed<uint16_t>(node);
        else if (tag == "item-ticks-per-frame")
            m_itemTicksPerFrame = narrowed<uint16_t>(node);
        else if (tag == "effect-ticks-per-frame")
            m_effectTicksPerFrame = narrowed<uint16_t>(node);
        else if (tag == "missile-ticks-per-frame")
            m_missileTicksPerFrame = narrowed<uint16_t>(node);
        else if (tag == "animated-text-duration")
            m_animatedTextDuration = narrowed<uint16_t>(node);
        else if (tag == "static-duration-per-character")
            m_staticDurationPerCharacter = narrowed<uint16_t>(node);
        else if (tag == "min-static-text-duration")
            m_minStaticTextDuration = narrowed<uint16_t>(node);
    }
}

// Stores names only. A name may be a plain font name or a descriptor with bars, which loadFonts
// resolves later.
void GameConfig::readFont(const ZTMLNodePtr& section)
{
    for (const auto& node : section->children()) {
        const std::string& tag = node->tag();
        if (tag == "creature-text")
            m_creatureTextFontName = node->value();
        else if (tag == "animated-text")
            m_animatedTextFontName = node->value();
        else if (tag == "static-text")
            m_staticTextFontName = node->value();
        else if (tag == "widget")
            m_widgetFontName = node->value();
        else if (tag == "item-count")
            m_itemCountFontName = node->value();
    }
}

void GameConfig::terminate()
{
    m_creatureNameFont.reset();
    m_animatedTextFont.reset();
    m_staticTextFont.reset();
    m_widgetTextFont.reset();
    m_itemCountTextFont.reset();
}

void GameConfig::loadFonts()
{
    // Ties the setup key of a font to the fields for its name and its pointer. The raw pointers
    // refer to members of this object and are used only during the call.
    struct Role
    {
        const char* key;
        std::string* name;
        std::shared_ptr<BitmapFont>* font;
    };
    const Role roles[] = {
        { "creature-text", &m_creatureTextFontName, &m_creatureNameFont },
        { "animated-text", &m_animatedTextFontName, &m_animatedTextFont },
        { "static-text", &m_staticTextFontName, &m_staticTextFont },
        { "widget", &m_widgetFontName, &m_widgetTextFont },
        { "item-count", &m_itemCountFontName, &m_itemCountTextFont },
    };
    // Names are settled first, because readFontDescriptor may replace a descriptor with the name
    // of the loaded font, and the lookup below needs that final name.
    for (const Role& role : roles)
        readFontDescriptor(*role.name);
    for (const Role& role : roles) {
        // The lookup's own line names the font only: this one says which texts lose it.
        if (!g_fonts.fontExists(*role.name)) {
            g_logger.error("The {} font '{}' of the setup file is missing: {}", role.key, *role.name,
                g_fonts.getDefaultFont() ? "the default font stands in" : "those texts are not drawn");
        }
        *role.font = g_fonts.getFont(*role.name);
    }

    // Without a widget font the font manager keeps the default it already has.
    if (m_widgetTextFont)
        g_fonts.setDefaultWidgetFont(m_widgetTextFont);
}

// Resolves a descriptor of the form file|size|stroke width|stroke colour, the last two being
// optional. For "body.ttf|14|2" it loads size 14 with a stroke of 2 in black and replaces name
// with the loaded font's name. A bad size or a failed load leaves name unchanged.
void GameConfig::readFontDescriptor(std::string& name)
{
    if (name.find('|') == std::string::npos)
        return;

    const std::vector<std::string> parts = splitAtBars(name);
    if (parts.size() < 2)
        return;

    int size = 0;
    if (!stdext::cast(parts[1], size)) {
        g_logger.debug("Invalid TTF size in font descriptor: {}", name);
        return;
    }
    if (size <= 0) {
        g_logger.debug("TTF size must be > 0 in font descriptor: {}", name);
        return;
    }

    int strokeWidth = 0;
    // An unreadable or negative stroke width counts as 0 and does not reject the font, unlike a
    // bad size.
    if (parts.size() > 2 && (!stdext::cast(parts[2], strokeWidth) || strokeWidth < 0))
        strokeWidth = 0;

    Color strokeColor = Color::black;
    if (parts.size() > 3) {
        // Parsed into a separate variable so that a failed cast cannot disturb the black default.
        Color color;
        if (stdext::cast(parts[3], color))
            strokeColor = color;
        else
            g_logger.debug("Invalid stroke color in font descriptor: {}", name);
    }

    // Texts of several kinds often share one descriptor: it is rasterised once.
    if (std::string loaded = TTFLoader::fontName(parts[0], size, strokeWidth, strokeColor); g_fonts.fontExists(loaded)) {
        name = std::move(loaded);
        return;
    }
    const std::string loaded = g_fonts.loadTTF(parts[0], size, strokeWidth, strokeColor);
    // An empty result means nothing was loaded. The descriptor then stays in name, and loadFonts
    // reports it if no font goes by that name.
    if (!loaded.empty())
        name = loaded;
}

namespace {

std::string loadedOrConfigured(const std::shared_ptr<BitmapFont>& font, const std::string& configured)
{
    return font ? font->getName() : configured;
}

} // namespace

std::string GameConfig::getCreatureNameFontName() const { return loadedOrConfigured(m_creatureNameFont, m_creatureTextFontName); }

std::string GameConfig::getAnimatedTextFontName() const { return loadedOrConfigured(m_animatedTextFont, m_animatedTextFontName); }

std::string GameConfig::getStaticTextFontName() const { return loadedOrConfigured(m_staticTextFont, m_staticTextFontName); }

std::string GameConfig::getWidgetTextFontName() const { return loadedOrConfigured(m_widgetTextFont, m_widgetFontName); }
