/*
 * Draws an extra outfit layer with a creature and keeps its look: colours, addons, shader and
 * offsets per direction. The setters store state that draw reads later, picking the foot or
 * mounted offsets by the current direction. The creature calls draw before and after its own
 * outfit, and the on-top flag of the chosen offset decides which call paints. The thing type has
 * to be set first, since without it draw paints nothing and the phase is 0.
 */
#include "client/world/model/paperdoll.h"

#include <algorithm>

#include "client/data/thingtype.h"
#include "client/outfitpalette.h"
#include "client/data/lightsink.h"
#include "client/world/model/luafieldscopy.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/shadermanager.h"

namespace {
// The offset arrays have four entries, so a direction past this one must not be used as an index.
constexpr uint8_t LAST_CARDINAL = Lmc::West;

// A rejected direction is logged under the setter's name and the setter then changes nothing.
bool checkDirection(Lmc::Direction direction, std::string_view function)
{
    if (direction <= LAST_CARDINAL)
        return true;
    g_logger.warning("Paperdoll::{}: invalid direction {}", function, static_cast<int>(direction));
    return false;
}
}

Paperdoll::Paperdoll() { m_animationTimer.start = g_clock.millis(); }

PaperdollPtr Paperdoll::clone()
{
    // The copy takes over the animation start time, so it animates in step with the original, and
    // it shares the shader and thing type.
    auto copy = std::make_shared<Paperdoll>(*this);
    copyLuaFields(*this, *copy);
    return copy;
}

void Paperdoll::reset()
{
    // Colours, shader, speed, opacity and both mount flags survive a reset. The emptied offsets go
    // back to on top, not to below.
    m_onlyAddon = false;
    m_canDrawOnUI = true;
    m_addons = 0;
    m_sizeFactor = 1.0f;
    m_offsets.fill({});
    m_mountOffsets.fill({});
}

void Paperdoll::setColor(uint8_t color)
{
    m_head = m_body = m_legs = m_feet = color;
}

void Paperdoll::setColorByOutfit(const Outfit& outfit)
{
    m_head = outfit.head;
    m_body = outfit.body;
    m_legs = outfit.legs;
    m_feet = outfit.feet;
}

void Paperdoll::setShader(std::string_view name) { m_shader = g_shaders.getShader(name); }

void Paperdoll::setOnTop(bool onTop)
{
    for (auto& control : m_offsets)
        control.onTop = onTop;
    for (auto& control : m_mountOffsets)
        control.onTop = onTop;
}

void Paperdoll::setOffset(int16_t x, int16_t y)
{
    // Leaves the on-top flags alone, whereas setDirOffset replaces the whole entry, flag included.
    for (auto& control : m_offsets) {
        control.x = x;
        control.y = y;
    }
}

void Paperdoll::setOnTopByDir(Lmc::Direction direction, bool onTop)
{
    if (checkDirection(direction, "setOnTopByDir"))
        m_offsets[direction].onTop = onTop;
}

void Paperdoll::setDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (checkDirection(direction, "setDirOffset"))
        m_offsets[direction] = { onTop, x, y };
}

void Paperdoll::setMountOffset(int16_t x, int16_t y)
{
    for (auto& control : m_mountOffsets) {
        control.x = x;
        control.y = y;
    }
}

void Paperdoll::setMountOnTopByDir(Lmc::Direction direction, bool onTop)
{
    if (checkDirection(direction, "setMountOnTopByDir"))
        m_mountOffsets[direction].onTop = onTop;
}

void Paperdoll::setMountDirOffset(Lmc::Direction direction, int8_t x, int8_t y, bool onTop)
{
    if (checkDirection(direction, "setMountDirOffset"))
        m_mountOffsets[direction] = { onTop, x, y };
}

int Paperdoll::getCurrentAnimationPhase()
{
    if (!m_thingType)
        return 0;
    const float speed = m_speed / 100.f;
    // The idle animator comes first; the moving one serves just for types that always animate.
    SpriteAnimator* animator = m_thingType->getIdleAnimator();
    if (!animator && m_thingType->isAnimateAlways())
        animator = m_thingType->getMovingAnimator();
    if (animator)
        return speed > 0 ? animator->getPhaseAt(m_animationTimer, speed) : 0;

    const int phases = m_thingType->getAnimationPhases();
    if (m_thingType->getCategory() == ThingCategoryCreature && m_thingType->isAnimateAlways() && phases > 0 && speed > 0) {
        // One cycle lasts about a second at speed 1: 4 phases get 250 ms each, so 600 ms into the
        // cycle gives phase 2. The minimum of 1 prevents a modulo by zero. This uses the global
        // clock, not the paperdoll's own start time.
        const int d = std::max(static_cast<int>(1000 / phases / speed), 1);
        return static_cast<int>((g_clock.millis() % (phases * d)) / d);
    }
    return 0;
}

void Paperdoll::draw(const Point& dest, uint16_t animationPhase, bool mounted, bool onTop, bool drawThings,
    const Color& color, LightSink* lightView)
{
    if (!m_thingType || (mounted && !m_showOnMount))
        return;

    const auto& control = mounted ? getMountDirControl(m_direction) : getDirControl(m_direction);
    if (control.onTop != onTop)
        return;
    if (!m_canDrawOnUI && g_drawPool.getCurrentType() == DrawPoolType::FOREGROUND)
        return;

    if (m_shader)
        g_drawPool.setShaderProgram(m_shader, true);
    if (m_opacity < 100)
        g_drawPool.setOpacity(m_opacity / 100.f, true);

    const float scale = g_drawPool.getScaleFactor();
    // Offsets are subtracted, so positive values move the sprite left and up: an x of 8 at scale 2
    // shifts it 16 pixels left.
    const Point point(dest.x - static_cast<int>(control.x * scale), dest.y - static_cast<int>(control.y * scale));
    const int phase = animationPhase != 0 ? animationPhase : getCurrentAnimationPhase();
    const int xPattern = m_direction;

    // Replaces the pool's scale, so every way out below must put the saved one back, or later
    // draws would inherit this size.
    g_drawPool.setScaleFactor(m_sizeFactor);

    // The light pass needs one draw of the base pattern, without addons or colour layers.
    if (!drawThings) {
        m_thingType->draw(point, 0, xPattern, 0, 0, phase, color, false, lightView);
        g_drawPool.setScaleFactor(scale);
        return;
    }

    if (!m_onlyAddon)
        m_thingType->draw(point, 0, xPattern, 0, 0, phase, color, true, lightView);

    const int zPattern = m_useMountPattern && mounted ? 1 : 0;
    for (int yPattern = 0; yPattern < m_thingType->getNumPatternY(); ++yPattern) {
        // Pattern 0 is the base and pattern n belongs to addon bit n - 1: a mask of 2 skips
        // pattern 1 and draws pattern 2.
        if (yPattern == 0 ? m_onlyAddon : !(m_addons & (1u << (yPattern - 1))))
            continue;
        if (m_shader)
            g_drawPool.setShaderProgram(m_shader, true);
        m_thingType->draw(point, 0, xPattern, yPattern, zPattern, phase, color, true, nullptr);
        if (m_thingType->getLayers() > 1) {
            // The colour template over it, the way creature outfits colour theirs.
            g_drawPool.setCompositionMode(CompositionMode::MULTIPLY);
            // The second argument ties each colour to its part of the template: 4 head, 1 body, 2
            // legs, 3 feet. The numbers do not follow the drawing order, so keep the pairs
            // together.
            m_thingType->draw(point, 4, xPattern, yPattern, zPattern, phase, getOutfitColor(m_head), true, nullptr);
            m_thingType->draw(point, 1, xPattern, yPattern, zPattern, phase, getOutfitColor(m_body), true, nullptr);
            m_thingType->draw(point, 2, xPattern, yPattern, zPattern, phase, getOutfitColor(m_legs), true, nullptr);
            m_thingType->draw(point, 3, xPattern, yPattern, zPattern, phase, getOutfitColor(m_feet), true, nullptr);
            // Without this, the next addon's base sprite would be multiplied into the picture too.
            g_drawPool.setCompositionMode(CompositionMode::NORMAL);
        }
    }

    g_drawPool.setScaleFactor(scale);
}
