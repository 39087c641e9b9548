/*
 * Holds the client's tunable numbers, switches and font names as plain members with built-in
 * values, and hands them out through inline getters. Each section of the setup tree has its own
 * private reader, and the font objects sit in shared pointers beside the names configured for
 * them. The getters take no lock, so whatever changes a member must not run while another thread
 * is reading it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/core/size.h"
#include "framework/ztml/declarations.h"

// A forward declaration is enough here because std::shared_ptr can be held, copied and returned
// for an incomplete type. Code that uses the font itself has to include its full definition.
class BitmapFont;

// The fixed game parameters: built-in defaults, changed by the setup file "/data/setup" at
// start-up. Read (never written) by the world, the views, the loaders and the session.
class GameConfig
{
public:
    void init();
    void terminate();
    void loadFonts();
    // Takes the name by non-const reference, so pass a string that may be changed, not one that is
    // still needed in its old form. Being static, it has no access to the members of g_gameConfig
    // except through that global.
    static void readFontDescriptor(std::string& name);

    uint8_t getSpriteSize() const { return m_spriteSize; }
    uint16_t getLastSupportedVersion() const { return m_lastSupportedVersion; }
    // Changes the value in place after start-up, without a range check and without telling anyone.
    // Code that copied the earlier version keeps the old number until it asks again.
    void setLastSupportedVersion(uint16_t version) { m_lastSupportedVersion = version; }
    bool isDrawingTyping() const { return m_drawTyping; }
    const std::string& getTypingIcon() const { return m_typingIcon; }

    const Size& getMapViewPort() const { return m_viewport; }
    // The floor values are uint8_t but are promoted to int in arithmetic: sea floor 7 minus
    // maximum 15 gives -8. Stored back into a uint8_t that becomes 248, so keep differences in a
    // signed type.
    uint8_t getMapMaxZ() const { return m_maxZ; }
    uint8_t getMapSeaFloor() const { return m_seaFloor; }
    uint8_t getMapUndergroundFloorRange() const { return m_undergroundFloor; }
    uint8_t getMapAwareUndergroundFloorRange() const { return m_awareUndergroundFloorRange; }
    bool isExtendedViewUI() const { return m_extendedViewUI; }

    uint8_t getTileMaxElevation() const { return m_maxElevation; }
    uint8_t getTileMaxThings() const { return m_maxThings; }
    uint8_t getTileTransparentFloorViewRange() const { return m_transparentFloorViewRange; }

    bool isDrawingInformationByWidget() const { return m_drawInformationByWidget; }
    bool isForcingNewWalkingFormula() const { return m_forceNewWalkingFormula; }
    bool isAdjustCreatureInformationBasedCropSize() const { return m_adjustCreatureInformationBasedCropSize; }
    bool isUseCropSizeForUIDraw() const { return m_useCropSizeForUIDraw; }
    uint16_t getShieldBlinkTicks() const { return m_shieldBlinkTicks; }
    uint16_t getVolatileSquareDuration() const { return m_volatileSquareDuration; }
    double getCreatureDiagonalWalkSpeed() const { return m_creatureDiagonalWalkSpeed; }
    double getPlayerDiagonalWalkSpeed() const { return m_playerDiagonalWalkSpeed; }

    uint16_t getInvisibleTicksPerFrame() const { return m_invisibleTicksPerFrame; }
    uint16_t getItemTicksPerFrame() const { return m_itemTicksPerFrame; }
    uint16_t getEffectTicksPerFrame() const { return m_effectTicksPerFrame; }
    uint16_t getMissileTicksPerFrame() const { return m_missileTicksPerFrame; }
    uint16_t getAnimatedTextDuration() const { return m_animatedTextDuration; }
    uint16_t getStaticDurationPerCharacter() const { return m_staticDurationPerCharacter; }
    uint16_t getMinStaticTextDuration() const { return m_minStaticTextDuration; }

    // The five getters of this group return the configured strings, whatever fonts are loaded. The
    // references point into this object, so they show later changes to the setting.
    const std::string& getCreatureTextFontName() const { return m_creatureTextFontName; }
    const std::string& getAnimatedTextFontNameSetting() const { return m_animatedTextFontName; }
    const std::string& getStaticTextFontNameSetting() const { return m_staticTextFontName; }
    const std::string& getWidgetFontNameSetting() const { return m_widgetFontName; }
    const std::string& getItemCountFontNameSetting() const { return m_itemCountFontName; }

    // Names of the loaded fonts; the configured names before loadFonts ran.
    std::string getCreatureNameFontName() const;
    // Returned by value, unlike the configured names, so the caller's string stays valid and
    // unchanged when the font behind it is replaced.
    std::string getAnimatedTextFontName() const;
    std::string getStaticTextFontName() const;
    std::string getWidgetTextFontName() const;

    // The references are to the members themselves and the pointers start out empty, so test them
    // before use. A caller that keeps a font for longer should copy the shared_ptr: the copy keeps
    // the font alive even if this member is reset or replaced.
    const std::shared_ptr<BitmapFont>& getCreatureNameFont() const { return m_creatureNameFont; }
    const std::shared_ptr<BitmapFont>& getAnimatedTextFont() const { return m_animatedTextFont; }
    const std::shared_ptr<BitmapFont>& getStaticTextFont() const { return m_staticTextFont; }
    const std::shared_ptr<BitmapFont>& getWidgetTextFont() const { return m_widgetTextFont; }
    const std::shared_ptr<BitmapFont>& getItemCountTextFont() const { return m_itemCountTextFont; }

private:
    friend class GameConfigTestAccess;

    // One reader per section of the setup file; a value that does not cast throws.
    void readGame(const ZTMLNodePtr& section);
    void readMap(const ZTMLNodePtr& section);
    void readTile(const ZTMLNodePtr& section);
    void readCreature(const ZTMLNodePtr& section);
    void readPlayer(const ZTMLNodePtr& section);
    void readRender(const ZTMLNodePtr& section);
    void readFont(const ZTMLNodePtr& section);

    // The initialisers are the defaults: a member that no reader assigns keeps the value given
    // here. The narrow types also set the limits, 255 for uint8_t and 65535 for uint16_t, so a
    // larger setting needs a wider member and a wider getter.
    uint8_t m_spriteSize{ 32 };
    uint16_t m_lastSupportedVersion{ 740 };
    bool m_drawTyping{ false };
    std::string m_typingIcon{ "/images/game/console/typing" };
    Size m_viewport{ 8, 6 };
    uint8_t m_maxZ{ 15 };
    uint8_t m_seaFloor{ 7 };
    uint8_t m_undergroundFloor{ 2 };
    uint8_t m_awareUndergroundFloorRange{ 2 };
    bool m_extendedViewUI{ false };
    uint8_t m_maxElevation{ 24 };
    uint8_t m_maxThings{ 10 };
    uint8_t m_transparentFloorViewRange{ 2 };
    bool m_drawInformationByWidget{ false };
    bool m_forceNewWalkingFormula{ true };
    bool m_adjustCreatureInformationBasedCropSize{ false };
    bool m_useCropSizeForUIDraw{ true };
    uint16_t m_shieldBlinkTicks{ 500 };
    uint16_t m_volatileSquareDuration{ 1000 };
    double m_creatureDiagonalWalkSpeed{ 3.0 };
    double m_playerDiagonalWalkSpeed{ 3.0 };
    uint16_t m_invisibleTicksPerFrame{ 500 };
    uint16_t m_itemTicksPerFrame{ 500 };
    uint16_t m_effectTicksPerFrame{ 75 };
    uint16_t m_missileTicksPerFrame{ 75 };
    uint16_t m_animatedTextDuration{ 1000 };
    uint16_t m_staticDurationPerCharacter{ 60 };
    // With the defaults, the per-character value of 60 adds up to this minimum at 50 characters
    // (50 * 60 = 3000). Changing either number moves that point.
    uint16_t m_minStaticTextDuration{ 3000 };
    std::string m_creatureTextFontName{ "verdana-11px-rounded" };
    std::string m_animatedTextFontName{ "verdana-11px-rounded" };
    std::string m_staticTextFontName{ "verdana-11px-rounded" };
    std::string m_widgetFontName{ "verdana-11px-antialised" };
    std::string m_itemCountFontName{ "verdana-8px-rounded" };
    std::shared_ptr<BitmapFont> m_creatureNameFont;
    std::shared_ptr<BitmapFont> m_animatedTextFont;
    std::shared_ptr<BitmapFont> m_staticTextFont;
    std::shared_ptr<BitmapFont> m_widgetTextFont;
    std::shared_ptr<BitmapFont> m_itemCountTextFont;
};

// The order in which globals of different source files are constructed is not fixed, so the
// constructor of another global must not read this one.
extern GameConfig g_gameConfig;
