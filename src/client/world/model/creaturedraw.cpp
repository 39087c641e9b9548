/*
 * Puts a creature on the screen in three separate passes: its body, its light, and its name with
 * bars and icons. The body pass works out one scaled point from the tile position and walk offset,
 * then draws mount, outfit rows and paperdolls there in back-to-front order, and repeats this in a
 * flat colour when the creature is marked or highlighted. The information pass runs in its own
 * draw pool and stacks its parts downwards, so the place of the icons depends on which bars were
 * drawn before them. The passes share the global draw pool's scale, shader, composition mode and
 * draw order, so whoever changes one of these must put it back before the next thing is drawn.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include "client/data/gameconfig.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/protocolsettings.h"
#include "client/world/model/creature.h"
#include "client/data/lightsink.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/statictext.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/ui/uiwidget.h"

namespace {
// A creature of this type is still drawn at zero health, but gets no information overlay.
constexpr uint8_t CreatureTypeHidden = 5;

// Gives nullptr both for no mount and for a mount whose type is null, so callers need one test.
// The pointer is borrowed from g_things and must not be stored or freed.
ThingType* mountTypeOf(const Outfit& outfit)
{
    if (outfit.mount == 0)
        return nullptr;
    const auto& type = g_things.getThingType(outfit.mount, ThingCategoryCreature);
    return type && !type->isNull() ? type.get() : nullptr;
}

// The setup's typing icon, loaded once when first drawn rather than by every creature made.
const TexturePtr& defaultTypingIcon()
{
    // The texture is kept together with the path it came from: a changed setting loads anew, while
    // an unchanged one costs a string comparison per call.
    static std::string loadedPath;
    static TexturePtr texture;
    const std::string& path = g_gameConfig.getTypingIcon();
    if (path != loadedPath) {
        loadedPath = path;
        texture = path.empty() ? nullptr : g_textures.getTexture(path);
    }
    return texture;
}

// Shaders are set for the next draw only, so that they never leak into other things.
void setShaderOnce(uint8_t shaderId)
{
    // Id 0 stands for no shader, and an id the manager doesn't know leaves the pool as it was.
    if (shaderId == 0)
        return;
    if (const auto shader = g_shaders.getShaderById(shaderId))
        g_drawPool.setShaderProgram(shader, true);
}
}

// Draws the two squares first and the outfit after them, so the body covers the frames. dest is
// the tile's place on screen; the walk offset is in unscaled pixels and is multiplied by the
// pool's factor here.
void Creature::draw(const Point& dest, bool drawThings, LightSink* /*lightView*/)
{
    // An invisible player is still drawn; other invisible creatures are not.
    if (isInvisible() && !isPlayer())
        return;
    if (!getThingType() || !canDraw(Color::white))
        return;
    // From this client version a creature at zero health is no longer drawn, unless its type is
    // the hidden one.
    if (m_healthPercent == 0 && m_type != CreatureTypeHidden && g_protocolSettings.clientVersion() >= 1273)
        return;
    if (!drawThings)
        return;

    const float f = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();
    const Point displacement = getDisplacement();

    // The frame is 28 pixels wide and starts 2 pixels in, which leaves 2 on the far side of a
    // 32-pixel square. Its line is 2 pixels times the scale but at least 1: a factor of 0.25 would
    // truncate to 0 and show nothing.
    if (m_showTimedSquare) {
        const auto lineWidth = static_cast<uint16_t>(std::max(1, static_cast<int>(2 * f)));
        const int size = static_cast<int>(28 * f);
        g_drawPool.addBoundingRect(Rect(dest.x + static_cast<int>((m_walkOffset.x - displacement.x + 2) * f),
                                       dest.y + static_cast<int>((m_walkOffset.y - displacement.y + 2) * f), size, size),
            m_timedSquareColor, lineWidth);
    }

    // Unlike the timed square, this one spans the whole sprite size without an inset.
    if (m_showStaticSquare) {
        const auto lineWidth = static_cast<uint16_t>(std::max(1, static_cast<int>(2 * f)));
        const int size = static_cast<int>(spriteSize * f);
        g_drawPool.addBoundingRect(Rect(dest.x + static_cast<int>((m_walkOffset.x - displacement.x) * f),
                                       dest.y + static_cast<int>((m_walkOffset.y - displacement.y) * f), size, size),
            m_staticSquareColor, lineWidth);
    }

    Point point(dest.x + static_cast<int>(m_walkOffset.x * f), dest.y + static_cast<int>(m_walkOffset.y * f));

    // The creature grows about its centre.
    const float scale = getScaleFactor() + (f - 1);
    // The shift is half the sprite and displacement times the extra scale. With f = 2 and a
    // creature factor of 1.5, scale is 2.5; a 32-pixel sprite with displacement 8 then moves back
    // by 20 * 0.5 = 10 pixels on that axis.
    if (scale != f) {
        g_drawPool.setScaleFactor(scale);
        point.x -= static_cast<int>(static_cast<int>((spriteSize + displacement.x) * 0.5) * (scale - f));
        point.y -= static_cast<int>(static_cast<int>((spriteSize + displacement.y) * 0.5) * (scale - f));
    }

    // White asks for the normal pass. A mark or highlight then draws the same shape over it in one
    // colour, and a mark takes precedence when both are set.
    drawOutfit(point, Color::white);
    if (isMarked())
        drawOutfit(point, getMarkedColor());
    else if (isHighlighted())
        drawOutfit(point, getHighlightColor());

    // Later draws in this pool read the same factor, so the creature's own must not stay behind.
    if (scale != f)
        g_drawPool.setScaleFactor(f);
}

// Serves two passes, told apart by the colour. White draws the outfit with its shaders, colour
// masks and attached effects; another colour draws just the silhouette, through the replace-colour
// program.
void Creature::drawOutfit(const Point& dest, const Color& color)
{
    ThingType* type = getThingType();
    if (!type)
        return;

    // A marking colour has to differ from white, or the pass would be taken for the normal one.
    const bool marked = color.rgba() != Color::white.rgba();
    const float f = g_drawPool.getScaleFactor();
    const int64_t now = g_clock.millis();

    Point point = dest;
    // A jump takes precedence over a bounce. Both move the point by the same amount left and up,
    // so the creature seems to rise.
    if (m_jumpOffset.x != 0 || m_jumpOffset.y != 0) {
        point.x -= static_cast<int>(std::lround(f * m_jumpOffset.x));
        point.y -= static_cast<int>(std::lround(f * m_jumpOffset.y));
    } else if (m_bounceMaxHeight != 0 && m_bounceSpeed != 0) {
        // The bounce is a triangle wave, up for height steps and down for as many. With a maximum
        // of 8, f = 2 and a speed of 1000, height is 16, the period 32 steps and a step 10 ms: at
        // 160 ms the cycle is 16 and the offset 16, at 320 ms it is back to 0. The minimum height
        // is added throughout.
        const float height = m_bounceMaxHeight * f;
        const int period = static_cast<int>(2 * height);
        // Below one pixel of amplitude there is nothing to animate.
        if (period > 0) {
            const int64_t t = now - m_bounceTimer;
            const auto cycle = static_cast<int64_t>(t / (m_bounceSpeed / 100.f)) % period;
            const int offset = static_cast<int>(height - std::abs(height - cycle) + m_bounceMinHeight * f);
            point.x -= offset;
            point.y -= offset;
        }
    }

    // The replace-colour program stays set for the whole marking pass, which is why the outfit's
    // own shaders are skipped below, and it is reset at the end. The normal pass draws attached
    // effects here and again after the body, once for each side of it.
    if (marked)
        g_drawPool.setShaderProgram(g_painter ? g_painter->getReplaceColorProgram() : nullptr);
    else
        drawAttachedEffect(dest, point, nullptr, false);

    // A hidden owner loses its body and paperdolls, while the effects attached to it are still
    // drawn.
    if (!isOwnerHidden()) {
        const uint16_t phase = currentAnimationPhase(false);
        const bool mounted = m_outfit.mount != 0;
        // These are the paperdolls behind the body. A creature outfit gets a second round in front
        // of it; item and effect looks have this one alone.
        for (const auto& paperdoll : m_paperdolls)
            paperdoll->draw(point, phase, mounted, false, true, color);

        if (m_outfit.category != ThingCategoryCreature) {
            const bool effectLook = m_outfit.category == ThingCategoryEffect;
            const SpriteAnimator* animator = type->getMovingAnimator();
            int phases = animator ? animator->getPhaseCount() : type->getAnimationPhases();
            int frameTime = g_gameConfig.getItemTicksPerFrame();
            // An effect look leaves out the first and last phase. With 8 phases the count becomes
            // 6, the clock picks 0 to 5, and the 1 added further down makes that 1 to 6.
            if (effectLook) {
                frameTime = g_gameConfig.getInvisibleTicksPerFrame();
                phases = std::max(phases - 2, 1);
            }
            // The frame time comes from the settings and is divided by below, so it must not be 0.
            frameTime = std::max(frameTime, 1);
            // The phase follows the shared clock, so equal looks animate in step. With 6 phases of
            // 100 ms, a clock 250 ms into the 600 ms cycle gives phase 2.
            int lookPhase = phases > 1 ? static_cast<int>((now % (int64_t{ phases } * frameTime)) / frameTime) : 0;
            // An item with an idle animator follows that animator instead of the clock.
            if (m_outfit.category == ThingCategoryItem && type->getIdleAnimator())
                lookPhase = type->getIdleAnimator()->getPhase();
            if (effectLook)
                lookPhase = std::min(lookPhase + 1, phases);

            if (!marked)
                setShaderOnce(m_shaderId);
            const Point displacement = getDisplacement();
            type->draw(Point(point.x - static_cast<int>(displacement.x * f), point.y - static_cast<int>(displacement.y * f)), 0, 0, 0, 0,
                lookPhase, color);
        } else {
            // The mount is drawn before its rider. Its displacement stays in point afterwards and
            // the rider's own is added back: at f = 1, a mount displaced by 16 and a rider by 8
            // leave point 8 pixels left and up. The front paperdolls and the particles use this
            // moved point too.
            if (ThingType* mountType = mountTypeOf(m_outfit)) {
                point.x -= static_cast<int>(mountType->getDisplacementX() * f);
                point.y -= static_cast<int>(mountType->getDisplacementY() * f);
                if (!marked)
                    setShaderOnce(m_mountShaderId);
                mountType->draw(point, 0, m_patternX, 0, 0, currentAnimationPhase(true), color);
                const Point displacement = getDisplacement();
                point.x += static_cast<int>(displacement.x * f);
                point.y += static_cast<int>(displacement.y * f);
            }

            // The marking pass takes no outfit shader, since the replace-colour program must stay
            // in force.
            const PainterShaderProgramPtr shader = marked || m_shaderId == 0 ? nullptr : g_shaders.getShaderById(m_shaderId);
            DrawPool* pool = g_drawPool.getCurrentPool();
            if (shader && shader->useFrameBuffer() && pool) {
                // The shader works on the whole outfit, so its layers are drawn alone into a square
                // around it and the square is drawn through the shader.
                const int side = static_cast<int>(std::max(2, type->getWidth() * type->getHeight()) * g_gameConfig.getSpriteSize() * f);
                const int height = type->getSprites().empty() ? 0 : type->getExactSize(0, m_patternX, 0, m_patternZ, phase);
                // The margin is added when drawing into the buffer and taken off when placing it,
                // so the outfit lands on point whatever its size. For a one-tile type of 32 pixels
                // at f = 1, side is 64 and offset 16: drawn at 16 inside a square that starts 16
                // before point.
                const int offset = static_cast<int>((side - height) * 0.5);
                g_drawPool.setShaderProgram(shader);
                pool->bindFrameBuffer(Size(side, side));
                drawOutfitLayers(type, Point(offset, offset), color, phase, marked, true);
                pool->releaseFrameBuffer(Rect(point.x - offset, point.y - offset, side, side));
                // This shader was set to last, not for one draw, so it has to be taken off by
                // hand.
                g_drawPool.resetShaderProgram();
            } else {
                drawOutfitLayers(type, point, color, phase, marked, false);
            }

            for (const auto& paperdoll : m_paperdolls)
                paperdoll->draw(point, phase, mounted, true, true, color);
        }
    }

    if (!marked) {
        drawAttachedEffect(dest, point, nullptr, true);
        drawAttachedParticlesEffect(point);
    } else {
        // Undoes the program set at the start of the marking pass.
        g_drawPool.resetShaderProgram();
    }
}

// Draws the base outfit as row 0 and one further row per addon worn, each followed by its colour
// masks. With toFramebuffer set the rows go out without the shader, because the caller applies it
// to the finished buffer.
void Creature::drawOutfitLayers(ThingType* type, const Point& dest, const Color& color, uint16_t phase, bool marked,
    bool toFramebuffer)
{
    for (int row = 0; row < type->getNumPatternY(); ++row) {
        // Addon row n is worn when bit n - 1 is set: a value of 2 skips row 1 and draws row 2, and
        // 3 draws both.
        if (row > 0 && !(m_outfit.addons & (1 << (row - 1))))
            continue;

        // The shader lasts for a single draw, so it is set anew for each row.
        if (!marked && !toFramebuffer)
            setShaderOnce(m_shaderId);
        type->draw(dest, 0, m_patternX, row, m_patternZ, phase, color);

        // Multiplying a mask in the chosen colour over the base keeps the sprite's shading. The
        // mode must be back to normal before the next row, whose base would otherwise be
        // multiplied into this one.
        if (m_drawOutfitColor && !marked && type->getLayers() > 1) {
            g_drawPool.setCompositionMode(CompositionMode::MULTIPLY);
            type->draw(dest, 4, m_patternX, row, m_patternZ, phase, m_outfit.headColor);
            type->draw(dest, 1, m_patternX, row, m_patternZ, phase, m_outfit.bodyColor);
            type->draw(dest, 2, m_patternX, row, m_patternZ, phase, m_outfit.legsColor);
            type->draw(dest, 3, m_patternX, row, m_patternZ, phase, m_outfit.feetColor);
            g_drawPool.setCompositionMode(CompositionMode::NORMAL);
        }
    }
}

// Picks the frame from the first source that applies: idle animator, walking phase, moving
// animator, then the plain clock. Without a type, or with a mount asked for and none worn, the
// answer is phase 0.
uint16_t Creature::currentAnimationPhase(bool mount)
{
    if (!m_animate)
        return 0;

    ThingType* type = mount ? mountTypeOf(m_outfit) : getThingType();
    if (!type)
        return 0;

    // With 4 idle phases, 0 to 3, walking phase 1 becomes 1 - 1 + 4 = 4, the first frame after
    // them.
    if (SpriteAnimator* idle = type->getIdleAnimator()) {
        // Walking frames follow the idle frames.
        if (m_walkAnimationPhase != 0)
            return static_cast<uint16_t>(m_walkAnimationPhase - 1 + idle->getPhaseCount());
        return static_cast<uint16_t>(idle->getPhase());
    }

    // A type that doesn't animate by itself shows the walking phase, and stands still while walk
    // animation is disabled.
    if (!type->isAnimateAlways())
        return m_disableWalkAnimation == 0 ? m_walkAnimationPhase : 0;

    if (SpriteAnimator* moving = type->getMovingAnimator())
        return static_cast<uint16_t>(moving->getPhase());

    const int phases = type->getAnimationPhases();
    if (phases <= 0)
        return 0;
    // A full cycle lasts about a second whatever the phase count. With 8 phases a frame takes 125
    // ms, so 300 ms into the cycle shows phase 2. The minimum of 1 keeps the division valid for
    // very high counts.
    const int64_t ticks = std::max<int64_t>(1, std::lround(1000.0 / phases));
    return static_cast<uint16_t>((g_clock.millis() % (phases * ticks)) / ticks);
}

// A cached size of 0 means none is stored yet; the size is then worked out without being kept.
// Once stored, the same value answers for every yPattern.
int Creature::getExactSize(int /*layer*/, int /*xPattern*/, int yPattern, int /*zPattern*/, int /*animationPhase*/)
{
    // Drawing threads ask too: the cache is filled by setOutfit only.
    return m_exactSize != 0 ? m_exactSize : exactSizeOf(yPattern);
}

// Takes the largest of the type's layers at its first phase, using the mounted pattern when a
// mount is worn. The result is at least the sprite size, so callers may place things by it even
// without a type.
int Creature::exactSizeOf(int yPattern) const
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    ThingType* type = getThingType();
    if (!type)
        return spriteSize;

    int size = 0;
    if (m_outfit.category == ThingCategoryCreature) {
        const int zPattern = m_outfit.mount != 0 ? 1 : 0;
        for (int layer = 0; layer < type->getLayers(); ++layer)
            size = std::max(size, type->getExactSize(layer, 0, yPattern, zPattern, 0));
    } else {
        size = type->getExactSize(0, 0, 0, 0, 0);
    }
    return std::max(size, spriteSize);
}

// Adds light sources and draws no sprites. dest is the same unshifted tile position that draw()
// takes.
void Creature::emitLight(const Point& dest, LightSink* lightView)
{
    if (!lightView)
        return;

    const float f = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();

    Light light = getLight();
    // This changes a copy, so the creature's stored light is untouched. A player without light
    // gets intensity 2; one with light but a colour of 0 or above 215 gets colour 215.
    if (isLocalPlayer() && (g_map.getLight().intensity <= 63 || m_position.z > g_gameConfig.getMapSeaFloor())) {
        // The player always sees a little around it in the dark.
        if (light.intensity == 0)
            light.intensity = 2;
        else if (light.color == 0 || light.color > 215)
            light.color = 215;
    }

    // Half a sprite is added so that the light spreads from the middle of the square; the attached
    // effects below get its corner instead.
    if (light.intensity != 0)
        lightView->addLightSource(Point(dest.x + static_cast<int>((m_walkOffset.x + spriteSize / 2) * f),
                                      dest.y + static_cast<int>((m_walkOffset.y + spriteSize / 2) * f)),
            light, 1.0f);

    drawAttachedEffectLights(Point(dest.x + static_cast<int>(m_walkOffset.x * f), dest.y + static_cast<int>(m_walkOffset.y * f)),
        lightView);

    const bool mounted = m_outfit.mount != 0;
    for (const auto& paperdoll : m_paperdolls) {
        // The side flag comes from the paperdoll's own setting for this direction, so one call per
        // paperdoll does here what takes drawOutfit two.
        const bool onTop = (mounted ? paperdoll->getMountDirControl(m_direction) : paperdoll->getDirControl(m_direction)).onTop;
        paperdoll->draw(dest, 0, mounted, onTop, false, Color::white, lightView);
    }
}

// Builds a view from the current map state and pool scale, for callers that have just a rectangle.
void Creature::drawOverlayInfo(const Rect& mapRect, const Point& dest, int flags)
{
    MapPosInfo info;
    info.rect = mapRect;
    info.srcRect = mapRect;
    info.scaleFactor = g_drawPool.getScaleFactor();
    info.camera = g_map.getCentralPosition();
    info.awareRange = g_map.getAwareRange();
    drawOverlayInfo(info, dest, flags);
}

// Finds one anchor point above the creature, places name and bar around it, keeps them inside the
// view, then hangs the further bars and icons below. The checks at the top return before the pool
// is switched and need no clean-up.
void Creature::drawOverlayInfo(const MapPosInfo& view, const Point& dest, int flags)
{
    if (m_type == CreatureTypeHidden || m_healthPercent == 0 || (isInvisible() && !isPlayer()))
        return;
    if (!(flags & (DrawBars | DrawNames | DrawManaBar | DrawHarmony)))
        return;
    if (!view.isInRange(m_position))
        return;

    // From here on, every way out has to select the previous pool again.
    const DrawPoolType previousPool = DrawPoolManager::getCurrentType();
    DrawPoolManager::select(DrawPoolType::CREATURE_INFORMATION);

    // In this mode the widget replaces everything below, and a creature without one shows nothing.
    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation)
            m_widgetInformation->draw(view.rect, static_cast<DrawPoolType>(4));
        DrawPoolManager::select(previousPool);
        return;
    }

    // moveDrawTile follows the same rule, so the information and the drawing tile agree on whether
    // displacement counts.
    const bool ignoreDisplacement = g_protocolSettings.has(GameFeature::SignedDisplacement);
    const int dx = ignoreDisplacement ? 0 : getDisplacementX();
    const int dy = ignoreDisplacement ? 0 : getDisplacementY();
    const int elevation = getDrawElevation();
    const int jx = static_cast<int>(std::lround(m_jumpOffset.x));
    const int jy = static_cast<int>(std::lround(m_jumpOffset.y));
    const float v = view.scaleFactor;

    // 16 is the middle of a 32-pixel square. With displacement 8, v = 2, dest 100, no draw offset
    // and a stretch of 1.5, x is (8 * 2 + 100) * 1.5 = 174 from the view's left edge.
    int x = view.rect.left()
        + static_cast<int>((static_cast<int>((16 - dx + m_walkOffset.x - elevation - jx) * v) + dest.x - view.drawOffset.x)
            * view.horizontalStretchFactor);
    int y = view.rect.top()
        + static_cast<int>((static_cast<int>((-2 - dy + m_walkOffset.y - elevation - jy) * v) + dest.y - view.drawOffset.y)
            * view.verticalStretchFactor);

    // Grey for a covered creature goes before the NPC colour, which itself applies just at full
    // health.
    Color fillColor = m_informationColor;
    if (m_covered)
        fillColor = Color::fromRgb(96, 96, 96);
    else if (g_protocolSettings.has(GameFeature::NpcInformationColor) && isNpc() && m_healthPercent == 100)
        fillColor = Color::fromRgb(102, 204, 255);

    const Size nameSize = m_name.getTextSize();
    const int nameWidth = std::max(0, nameSize.width());
    const int nameHeight = std::max(0, nameSize.height());

    // The pool scales what follows by c, so the point is brought back by 1/c first.
    const float informationScale = g_app.getCreatureInformationScale();
    const bool scaled = informationScale != 1.0f;
    const float previousScale = g_drawPool.getScaleFactor();
    if (scaled) {
        // This amounts to x / c: at a scale of 2, an x of 300 becomes 150 and the pool doubles it
        // again.
        x = static_cast<int>(x - x * (1 - 1 / informationScale));
        y = static_cast<int>(y - y * (1 - 1 / informationScale));
        g_drawPool.setScaleFactor(informationScale);
    }

    int nameTop = y - 12;
    int barTop = y;
    // Here the name rises by the creature's real size, so tall sprites don't hide it, and the bar
    // follows one text height below.
    if (g_gameConfig.isAdjustCreatureInformationBasedCropSize()) {
        const int exactSize = getExactSize(0, 0, 0, 0);
        nameTop = y - exactSize;
        barTop = y - (exactSize - nameHeight);
    }

    // The edges are inclusive, so the bar is 31 pixels wide and 4 high, with 29 by 2 left inside
    // its black border.
    const int x1 = static_cast<int>(x - 15.5);
    Rect backgroundRect = Rect::fromEdges(x1, barTop, x1 + 30, barTop + 3);
    const int nameLeft = static_cast<int>(x - nameWidth * 0.5);
    Rect textRect = Rect::fromEdges(nameLeft, nameTop, nameLeft + nameWidth - 1, nameTop + nameHeight - 1);

    // Keeps bar and name apart. A 14-pixel name starting at y - 12 ends at y + 1, so the bar moves
    // from y to y + 3.
    if (backgroundRect.top() - textRect.bottom() < 2)
        backgroundRect.moveTop(textRect.bottom() + 2);

    // The view's rectangle is in unscaled pixels, while scaled positions have been divided by the
    // scale, so the two can't be bound to each other.
    if (!scaled) {
        backgroundRect.bind(view.rect);
        textRect.bind(view.rect);
    }

    // The local player may have more bars under the first and gets a wider gap: at v = 1 it is 24
    // instead of 12.
    int gap = static_cast<uint8_t>(static_cast<int>(v * 12));
    if (isLocalPlayer())
        gap = static_cast<int>(2 * v * gap);
    // Binding may have pushed name and bar onto each other at an edge. At the top the bar gives
    // way downwards, at the bottom the name gives way upwards.
    if (textRect.top() <= view.rect.top())
        backgroundRect.moveTop(textRect.top() + gap);
    if (backgroundRect.bottom() >= view.rect.bottom())
        textRect.moveTop(backgroundRect.top() - gap);

    const int barLeft = backgroundRect.left();
    int lastBarTop = backgroundRect.top();
    Rect lastBar = backgroundRect;

    // The filled length is cut to whole pixels: half health gives 14 of 29.
    const auto drawBar = [&](const Rect& background, double ratio, const Color& color) {
        g_drawPool.addFilledRect(background, Color::black);
        g_drawPool.addFilledRect(Rect(background.left() + 1, background.top() + 1, static_cast<int>(ratio * 29), 2), color);
    };

    // Without this bar lastBar still holds its place, so icons sit at the same height either way.
    if ((flags & DrawBars) && !(g_protocolSettings.clientVersion() >= 1100 && isNpc()))
        drawBar(backgroundRect, m_healthPercent / 100.0, fillColor);

    const auto* player = isLocalPlayer() ? static_cast<LocalPlayer*>(this) : nullptr;
    // Moves lastBar on, so it must be called once per bar drawn. A new bar starts on the last row
    // of the one before, 100 to 103 and then 103 to 106, and the two share a border.
    const auto nextBar = [&] {
        lastBar = Rect::fromEdges(barLeft, lastBar.bottom(), barLeft + 30, lastBar.bottom() + 3);
        lastBarTop = lastBar.top();
        return lastBar;
    };

    if ((flags & DrawManaBar) && player) {
        const uint8_t vocation = getVocation();
        // The test for a maximum above 0 also guards the division below.
        if ((vocation == 3 || vocation == 4 || vocation == 13 || vocation == 14) && player->getMaxManaShield() > 0) {
            const double ratio = static_cast<double>(player->getManaShield()) / player->getMaxManaShield();
            drawBar(nextBar(), ratio, Color::fromRgb(128, 0, 128));
        }
        // A player without maximum mana shows a full bar instead of dividing by zero.
        const double ratio = player->getMaxMana() > 0 ? static_cast<double>(player->getMana()) / player->getMaxMana() : 1.0;
        drawBar(nextBar(), ratio, Color::fromRgb(0, 0, 255));
    }

    if ((flags & DrawHarmony) && player && g_protocolSettings.has(GameFeature::Harmony) && (getVocation() == 5 || getVocation() == 15)) {
        const Rect background = nextBar();
        g_drawPool.addFilledRect(background, Color::black);
        for (int i = 0; i < 5; ++i) {
            // Five segments of 5 pixels with 1 between them: the first covers 1 to 5 and the last
            // 25 to 29, inside the 31-pixel bar.
            const Rect segment = Rect::fromEdges(barLeft + 6 * i + 1, background.top() + 1, barLeft + 6 * i + 5, background.bottom() - 1);
            g_drawPool.addFilledRect(segment, i < player->getHarmony() ? Color::fromRgb(255, 152, 84) : Color::fromRgb(64, 64, 64));
        }
        const int cx = background.center().x;
        const int k = background.height() - 1;
        // The box under the bar has a border of one pixel. For a bar from 100 to 103, k is 3:
        // black covers 100 to 109 and the lit part 101 to 108.
        g_drawPool.addFilledRect(Rect::fromEdges(cx - 6, background.top(), cx + 6, background.bottom() + 2 * k), Color::black);
        g_drawPool.addFilledRect(Rect::fromEdges(cx - 5, background.top() + 1, cx + 5, background.bottom() - 2 + (2 * k | 1)),
            player->isSerene() ? Color::fromRgb(212, 55, 255) : Color::fromRgb(64, 64, 64));
        // Takes the bottom instead of the top, which moves the icons down past the box.
        lastBarTop = background.bottom();
    }

    g_drawPool.setDrawOrder(DrawOrder::SECOND);

    if (flags & DrawNames) {
        PainterShaderProgramPtr nameShader = m_nameShader.empty() ? nullptr : g_shaders.getShader(m_nameShader);
        DrawPool* pool = g_drawPool.getCurrentPool();
        // Setting the program is skipped when the pool already has it, but it is reset after the
        // name in both cases.
        if (nameShader && (!pool || pool->getShaderProgram() != nameShader))
            g_drawPool.setShaderProgram(nameShader);
        m_name.draw(textRect, fillColor);
        if (nameShader)
            g_drawPool.resetShaderProgram();

        if (m_text) {
            const Size textSize = m_text->getCachedText().getTextSize();
            // Hangs from the anchor point and not from the name, so it stays put when the name is
            // moved at an edge.
            const Rect rect(static_cast<int>(x - textSize.width() * 0.5), y + 15, textSize.width(), textSize.height());
            m_text->drawText(rect.center(), rect);
        }

        const int r = lastBarTop;
        if (m_skull != 0 && m_skullTexture)
            g_drawPool.addTexturedPos(m_skullTexture, barLeft + 27, r + 5);
        if (m_shield != 0 && m_shieldTexture && m_showShieldTexture)
            g_drawPool.addTexturedPos(m_shieldTexture, barLeft + 15, r + 5);
        if (m_emblem != 0 && m_emblemTexture)
            g_drawPool.addTexturedPos(m_emblemTexture, barLeft + 27, r + 16);
        if (m_type != 0 && m_type != TYPE_NONE && m_typeTexture)
            g_drawPool.addTexturedPos(m_typeTexture, barLeft + 39, r + 16);
        if (m_icon != 0 && m_iconTexture)
            g_drawPool.addTexturedPos(m_iconTexture, barLeft + 27, r + 5);
    }

    if (g_gameConfig.isDrawingTyping() && m_typing) {
        // The creature's own typing icon takes precedence; the default may be null, and then
        // nothing is drawn.
        if (const TexturePtr& typingIcon = m_typingIconTexture ? m_typingIconTexture : defaultTypingIcon())
            g_drawPool.addTexturedPos(typingIcon, static_cast<int>(nameWidth * 0.5 + x + 2.0), textRect.top() - 4);
    }

    if (g_protocolSettings.clientVersion() >= 1281 && m_icons) {
        int drawn = 0;
        for (const auto& entry : m_icons->iconTextures) {
            if (!entry.texture)
                continue;
            // Just the icons drawn are counted, so a missing texture leaves no hole: the first
            // sits 5 pixels below lastBarTop, the second 19.
            const Rect iconRect(barLeft + 27, lastBarTop + 14 * drawn + 5, entry.clip.width(), entry.clip.height());
            g_drawPool.addTexturedRect(iconRect, entry.texture, entry.clip);
            if (entry.count != 0) {
                const std::string count = std::to_string(entry.count);
                // One text object serves all the icons, so it is rebuilt when the number differs
                // from the last one drawn.
                if (m_icons->countText.getText() != count) {
                    m_icons->countText.setText(count);
                    m_icons->countText.update();
                }
                const Size countSize = m_icons->countText.getTextSize();
                m_icons->countText.draw(Rect(iconRect.right() + 2, iconRect.top() + (entry.clip.height() - countSize.height()) / 2,
                                            countSize.width(), countSize.height()),
                    Color::white);
            }
            ++drawn;
        }
    }

    // Draw order and scale belong to the information pool, so they are restored before the
    // previous pool is selected.
    g_drawPool.setDrawOrder(DrawOrder::FIRST);
    if (scaled)
        g_drawPool.setScaleFactor(previousScale);
    DrawPoolManager::select(previousPool);
}
