/*
 * Turns the floor lists and the screen mapping of the last frame update into the draw orders of
 * the map, light and foreground pools, and applies the options, ambient light, shader and cursor
 * that go with them. The passes share m_lastCameraPosition and place things through
 * tileDrawPoint(), which screenPointOf() carries on to the widget, so their pictures line up. The
 * floor and light passes walk from the deepest floor up, since later drawing covers earlier
 * drawing. A shader change goes from setShader() to the main thread, is faded by the hooks of
 * registerEvents() and comes back through publishShaderState().
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/protocolsettings.h"
#include "client/world/model/animatedtext.h"
#include "client/world/model/creature.h"
#include "client/world/model/effect.h"
#include "client/world/model/missile.h"
#include "client/world/model/statictext.h"
#include "client/world/model/tile.h"
#include "client/world/views/lightview.h"
#include "client/world/views/mapview.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/window/mouse.h"
#include "framework/graphics/window/win32window.h"

namespace {

// Opacities of the floors above the first visible one in the transparent floor mode: the near
// value applies within the configured range of the tile that hides the camera, the far value
// everywhere else on the floor.
constexpr float TRANSPARENT_NEAR_OPACITY = 0.16f;
constexpr float TRANSPARENT_FAR_OPACITY = 0.7f;

const Color SEA_COLOR(0xFFA54C27u);

// Scales a point of the foreground pool down by a text scale, as the pool scales it up.
int unscale(int value, float scale)
{
    // Works out to value / scale, cut to an integer: 300 at scale 2 gives 300 - 300 * 0.5 = 150,
    // which the pool draws at 300 again.
    return scale == 1.f ? value : static_cast<int>(value - value * (1.f - 1.f / scale));
}

} // namespace

// ---- options

int MapView::getDrawFlags() const
{
    // DrawLights is left out because the light pass sets it by itself. With all four options on
    // the result is 1 + 8 + 4 + 16 + 32 = 61.
    int flags = DrawThings;
    if (m_drawNames)
        flags |= DrawNames;
    if (m_drawHealthBars)
        flags |= DrawBars;
    if (m_drawManaBar)
        flags |= DrawManaBar;
    if (m_drawHarmony)
        flags |= DrawHarmony;
    return flags;
}

void MapView::setDrawLights(bool enable)
{
    m_drawLights = enable;
    if (enable) {
        // The light view takes the current geometry before it is used again, and the refresh mark
        // has the floor lists, which include the shading tiles, rebuilt by the next frame update.
        m_lightView->resize(lightViewSize(), m_tileSize);
        m_refreshVisibleTiles = true;
    }
    // Needed when switching off as well: updateLight() is what disables the light pool.
    updateLight();
}

bool MapView::isDrawingLights() const { return m_drawLights && m_lightView->isEnabled(); }

void MapView::setMinimumAmbientLight(float intensity)
{
    m_minimumAmbientLight = intensity;
    updateLight();
}

void MapView::setShadowFloorIntensity(float intensity)
{
    m_shadowFloorIntensity = intensity;
    updateLight();
}

void MapView::updateLight()
{
    Light light = g_map.getLight();
    // Below the sea floor the world light counts as intensity 0, so the configured minimum alone
    // decides how bright it is.
    if (getCameraPosition().z > g_gameConfig.getMapSeaFloor())
        light = Light{ 0, 215 };

    // The brighter of the minimum and the world light wins: a minimum of 0.25 gives 63, which
    // replaces a world light of 40 but not one of 200. The minimum belongs between 0 and 1, as the
    // result is narrowed to eight bits. From 250 up the scene counts as fully lit and the light
    // view is disabled.
    const auto intensity = static_cast<uint8_t>(std::max<int>(static_cast<int>(m_minimumAmbientLight * 255), light.intensity));
    m_lightView->setEnabled(intensity < 250);
    m_lightView->setGlobalLight(Color::from8bit(light.color, intensity / 255.f));
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::LIGHT))
        pool->setEnable(m_drawLights && m_lightView->isEnabled());
}

void MapView::setCrosshairTexture(const std::string& path)
{
    m_crosshairTexture = path.empty() ? nullptr : g_textures.getTexture(path, false);
}

void MapView::addForegroundTile(const TilePtr& tile)
{
    // Each tile is kept once, so a tile that has both a text and a timer is still drawn a single
    // time by the foreground pass.
    if (tile && std::find(m_foregroundTiles.begin(), m_foregroundTiles.end(), tile) == m_foregroundTiles.end())
        m_foregroundTiles.push_back(tile);
}

void MapView::removeForegroundTile(const TilePtr& tile) { std::erase(m_foregroundTiles, tile); }

// ---- shader

void MapView::setShader(const std::string& name, float fadeIn, float fadeOut)
{
    const PainterShaderProgramPtr shader = g_shaders.getShader(name);
    if (shader == m_shown.shader)
        return;

    // The copy takes what the main thread will do with the change, so that the getters answer
    // for it at once.
    if (fadeOut > 0.f && m_shown.shader) {
        m_shown.next = shader;
        m_shown.switching = true;
    } else {
        m_shown.shader = shader;
        m_shown.next = nullptr;
        m_shown.switching = false;
    }
    // Numbers this change, so that a state coming back from the main thread can be matched with
    // the latest call.
    const uint32_t change = ++m_shaderChanges;

    // The camera is read here, on the logic thread, and travels by value. The shared pointer keeps
    // the view alive until the event has run.
    const Position camera = getCameraPosition();
    auto self = std::static_pointer_cast<MapView>(shared_from_this());
    g_mainDispatcher.addEventEx("Event", [self, shader, fadeIn, fadeOut, camera, change] {
        // The same choice as above, made on the main thread's own state. A fade-out needs a
        // current shader to fade; without one the new shader takes over at once.
        if (fadeOut > 0.f && self->m_shader) {
            self->m_nextShader = shader;
            self->m_shaderSwitchDone = false;
        } else {
            self->m_shader = shader;
            self->m_nextShader = nullptr;
            self->m_shaderSwitchDone = true;
        }
        // Start of whichever fade comes first: the fade-out of the old shader, or the fade-in of
        // the new one when there is nothing to fade out.
        self->m_shaderSwitchTime = g_clock.millis();
        self->m_fadeInTime = fadeIn;
        self->m_fadeOutTime = fadeOut;
        // Removing a shader leaves the origin alone, so the one that is fading out keeps its walk
        // offset.
        if (shader)
            self->m_shaderOrigin = camera;
        // Must be set before publishing, because publishShaderState() captures this number
        // together with the state.
        self->m_shaderChangeTaken = change;
        self->publishShaderState();
    });
}

void MapView::publishShaderState()
{
    auto self = std::static_pointer_cast<MapView>(shared_from_this());
    // The state is copied on the main thread and assigned on the logic thread, so neither reads
    // the other's fields. After two quick setShader() calls the count is 2: the state published
    // for change 1 is dropped and the one for change 2 is taken.
    g_dispatcher.addEvent([self, state = ShaderState{ m_shader, m_nextShader, !m_shaderSwitchDone }, change = m_shaderChangeTaken] {
        // A state taken before a later change would undo what the copy already shows of it.
        if (change == self->m_shaderChanges)
            self->m_shown = state;
    });
}

void MapView::registerEvents()
{
    DrawPool* pool = g_drawPool.get(DrawPoolType::MAP);
    if (!pool)
        return;
    auto self = std::static_pointer_cast<MapView>(shared_from_this());
    // Camera and source rectangle are copied while recording, so the hook works with the values of
    // the recorded frame even if the view has moved on when it runs.
    const Position camera = m_lastCameraPosition;
    const Rect source = m_posInfo.srcRect;
    pool->addAction([self, pool, camera, source] {
        pool->onBeforeDraw([self, pool, camera, source] {
            MapView& view = *self;
            float alpha = 1.f;
            const int64_t now = g_clock.millis();
            if (!view.m_shaderSwitchDone && view.m_fadeOutTime > 0.f) {
                // The clock counts milliseconds and the fade times are seconds: 200 ms into a
                // fade-out of 0.5 s the alpha is 1 - 0.2 / 0.5 = 0.6.
                alpha = 1.f - (now - view.m_shaderSwitchTime) / 1000.f / view.m_fadeOutTime;
                if (alpha < 0.f) {
                    // The fade-out is over: the waiting shader, possibly none, becomes current and
                    // the time restarts, so that the fade-in below begins at 0. Publishing comes
                    // after these assignments because it takes a copy of them.
                    view.m_shader = view.m_nextShader;
                    view.m_nextShader = nullptr;
                    view.m_shaderSwitchDone = true;
                    view.m_shaderSwitchTime = now;
                    view.publishShaderState();
                    alpha = 0.f;
                }
            }
            // Starts only once the switch is done, and needs a shader. After 250 ms of a one
            // second fade-in the alpha is 0.25; later it stays at 1.
            if (view.m_shaderSwitchDone && view.m_shader && view.m_fadeInTime > 0.f)
                alpha = std::min(1.f, (now - view.m_shaderSwitchTime) / 1000.f / view.m_fadeInTime);

            if (const auto& shader = view.m_shader) {
                const Rect& fb = view.m_rectDimension;
                // right() and bottom() name the last pixel inside the rectangle, hence the + 1:
                // edges 0 and 479 make a width of 480.
                const float w = fb.right() - fb.left() + 1;
                const float h = fb.bottom() - fb.top() + 1;
                const float t = view.m_tileSize;
                const Position& origin = view.m_shaderOrigin;
                const Size& draw = view.m_drawDimension;
                const Point& center = view.m_virtualCenterOffset;
                shader->bind();
                // Centre of the shown part as a fraction of the framebuffer, with the vertical
                // axis turned to point upwards.
                shader->setUniformValue(PainterShaderProgram::MAP_CENTER_COORD_UNIFORM, ((source.left() + source.right()) / 2) / w,
                    1.f - ((source.top() + source.bottom()) / 2) / h);
                // Both axes are divided by the height, so that one unit covers the same number of
                // pixels horizontally and vertically.
                shader->setUniformValue(PainterShaderProgram::MAP_GLOBAL_COORD_UNIFORM, static_cast<int>((camera.x - draw.width() / 2) * t) / h,
                    static_cast<int>((draw.height() / 2 - camera.y) * t) / h);
                shader->setUniformValue(PainterShaderProgram::MAP_ZOOM_UNIFORM, pool->getScale());
                // Distance the camera has gone since the shader was set. The floor difference
                // counts as a diagonal step, as in tileDrawPoint(). Going from x 100 to 103 with
                // tiles of 32 pixels in a framebuffer 480 wide adds 96 / 480 = 0.2.
                shader->setUniformValue(PainterShaderProgram::MAP_WALKOFFSET_UNIFORM,
                    t * (center.x - origin.x + camera.x + camera.z - origin.z) / w,
                    -t * (center.y - origin.y + camera.y + camera.z - origin.z) / h);
                g_painter->setShaderProgram(shader.get());
            }
            // Applies without a shader too, which lets the plain map go through the end of a
            // fade-out.
            g_painter->setOpacity(alpha);
        });
        // Shader and opacity are painter state, so they are put back before anything else is drawn
        // with the painter.
        pool->onAfterDraw([] {
            g_painter->setShaderProgram(nullptr);
            g_painter->setOpacity(1.f);
        });
    });
}

Color MapView::getBackgroundColor()
{
    return getCameraPosition().z == g_gameConfig.getMapSeaFloor() ? SEA_COLOR : Color::black;
}

// ---- passes

void MapView::draw(DrawPoolType type, bool tracking)
{
    switch (type) {
    case DrawPoolType::MAP:
        g_drawPool.preDraw(
            DrawPoolType::MAP, [this, tracking] { drawFloors(tracking); }, [this] { registerEvents(); }, m_posInfo.rect,
            m_posInfo.srcRect, getBackgroundColor());
        // Filled by the creatures during the floor pass.
        g_drawPool.preDraw(
            DrawPoolType::CREATURE_INFORMATION, [] {}, nullptr, Rect(), Rect(), Color::alpha);
        break;
    case DrawPoolType::LIGHT:
        g_drawPool.preDraw(DrawPoolType::LIGHT, [this] { drawLights(); });
        break;
    case DrawPoolType::FOREGROUND_MAP:
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_MAP, [this] { drawForeground(); });
        break;
    default:
        break;
    }
}

Point MapView::tileDrawPoint(const Position& pos, const Position& camera) const
{
    // Each floor of height shifts the picture one tile up and left. With the camera on floor 7, a
    // tile of floor 6 with the camera's own x and y has dz = -1 and lands one tile above and to
    // the left of the centre.
    const int dz = int(pos.z) - int(camera.z);
    return Point((dz + m_virtualCenterOffset.x + pos.x - camera.x) * m_tileSize,
        (dz + m_virtualCenterOffset.y + pos.y - camera.y) * m_tileSize);
}

Point MapView::screenPointOf(const Position& pos, const Position& camera) const
{
    // Takes off the origin of the shown part, stretches, then adds the widget's corner: a
    // framebuffer x of 256 with origin 16, factor 1.5 and left edge 10 becomes 240 * 1.5 + 10 =
    // 370.
    const Point p = tileDrawPoint(pos, camera);
    return Point(static_cast<int>((p.x - m_posInfo.drawOffset.x) * m_posInfo.horizontalStretchFactor) + m_posInfo.rect.left(),
        static_cast<int>((p.y - m_posInfo.drawOffset.y) * m_posInfo.verticalStretchFactor) + m_posInfo.rect.top());
}

bool MapView::transparentProjection(uint8_t z, const Position& camera, Position& projection) const
{
    if (m_floorViewMode != Lmc::FloorViewAlwaysWithTransparency || z >= m_topFloor)
        return false;
    // Finds the tile of floor z that is drawn exactly over the camera. For a camera at (100, 100,
    // 7) and floor 5 that is (102, 102, 5), whose shift of -2 cancels the + 2. If it falls off the
    // map the method returns false and the caller treats the floor as opaque.
    const int k = int(camera.z) - int(z);
    const int x = camera.x + k;
    const int y = camera.y + k;
    if (x < 0 || x > 65535 || y < 0 || y > 65535 || z > g_gameConfig.getMapMaxZ())
        return false;
    projection = Position(x, y, z);
    return true;
}

bool MapView::isEdgeTile(const TilePtr& tile, const Position& camera) const
{
    const Position& pos = tile->getPosition();
    const int dz = int(pos.z) - int(camera.z);
    // Column and row as seen on the camera's floor, so tiles of all floors can be held against the
    // same viewport range.
    const int sx = pos.x + dz;
    const int sy = pos.y + dz;
    const AwarenessRange& v = m_viewPort;
    const bool wide1 = tile->hasThingFlag(TileHasWideThings);
    const bool wide2 = tile->hasThingFlag(TileHasWideThings2);
    const bool tall1 = tile->hasThingFlag(TileHasTallThings);
    const bool tall2 = tile->hasThingFlag(TileHasTallThings2);
    const bool displaced = tile->hasThingFlag(TileHasDisplacement);
    const bool elevated = tile->hasElevation() && tile->hasThingFlag(TileHasElevatedStack);
    const bool walking = tile->hasWalkingCreatures();

    // The left and top borders are cut without exception: with the camera at x 100 and a left
    // range of 8, columns up to 92 are edge. On the right and bottom borders large, displaced,
    // lifted or walking things save the tile, since lifted things are drawn up and left, into the
    // view.
    if (sx <= camera.x - v.left || sy <= camera.y - v.top)
        return true;
    if (sx == camera.x + v.right && !wide1 && !displaced && !elevated && !walking)
        return true;
    if (sy == camera.y + v.bottom && !tall1 && !wide2 && !displaced && !elevated && !walking)
        return true;
    // Past the right or bottom border the exceptions are narrower: on the right a tile needs wide,
    // displaced and elevated things together, while TileHasTallThings2 saves it on either side.
    const bool below = sy > camera.y + v.bottom;
    const bool right = sx > camera.x + v.right && !(wide1 && displaced && elevated);
    return (below || right) && !tall2;
}

void MapView::drawFloors(bool tracking)
{
    // Thousands of things share a few dozen types: each type's texture is loaded once.
    const ThingType::DrawFrameScope textures;
    // The camera of the last frame update, not the live one, because the floor lists and the
    // mapping were made for it.
    const Position camera = m_lastCameraPosition;
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();

    // Pointer: the highlight follows it while the widget is hovered or holds the mouse.
    const Point windowMouse = g_window.getMousePosition();
    const float density = g_window.getDisplayDensity();
    // The widget rectangle is in framebuffer pixels, so the pointer is scaled first: 100 at a
    // density of 1.5 is tested as 150.
    const Point mouse(static_cast<int>(windowMouse.x * density), static_cast<int>(windowMouse.y * density));
    const bool inside = m_posInfo.rect.contains(mouse);
    if (!inside) {
        m_mousePosition = Position();
        if (m_highlightedTile || m_highlightedPosition.isValid(maxZ))
            clearHighlight();
        // Makes the next tracked frame inside the widget highlight again, even if the pointer
        // returns to the same position.
        m_highlightActive = false;
    } else {
        const Position p = pointToPosition(windowMouse);
        if (m_crosshairTexture)
            m_mousePosition = p;
        if (tracking) {
            // The highlight is renewed only when it was inactive or the position changed. Clearing
            // goes first, so the previous tile does not stay highlighted.
            if (!m_highlightActive || p != m_highlightedPosition) {
                clearHighlight();
                highlightPosition(p);
            }
        } else if (m_highlightedTile) {
            clearHighlight();
        }
        m_highlightActive = tracking;
    }

    const int flags = getDrawFlags();
    const bool fading = m_floorViewMode == Lmc::FloorViewFade && m_floorFading != 0;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    std::vector<std::pair<Tile*, int>>& pending = m_pendingTiles;
    pending.clear();

    // The counter is a signed int so that it can pass below 0 and end the loop; a uint8_t would
    // wrap from 0 to 255.
    for (int z = m_highestTouchedFloor; z >= m_lowestTouchedFloor && z >= 0; --z) {
        if (size_t(z) >= m_floors.size())
            continue;
        const auto floor = static_cast<uint8_t>(z);
        const float alpha = fading ? floorFadeProgress(floor) : 1.f;
        // Leaves the loop instead of skipping the floor, so the floors above a fully faded one are
        // not drawn either.
        if (alpha == 0.f)
            break;
        if (alpha < 0.99f)
            g_drawPool.setOpacity(alpha);

        Position projection;
        const bool transparent = transparentProjection(floor, camera, projection);

        const auto drawTile = [&](Tile* tile, int tileFlags) {
            // Setting the opacity back to 1 cannot disturb a floor fade: fading and transparency
            // belong to different floor view modes, so they never meet.
            if (transparent) {
                const Position& pos = tile->getPosition();
                const bool near = pos.z == projection.z && std::abs(pos.x - projection.x) <= range
                    && std::abs(pos.y - projection.y) <= range;
                g_drawPool.setOpacity(near ? TRANSPARENT_NEAR_OPACITY : TRANSPARENT_FAR_OPACITY);
            }
            tile->draw(m_posInfo, tileDrawPoint(tile->getPosition(), camera), tileFlags);
            if (transparent)
                g_drawPool.setOpacity(1.f);
        };
        const auto drawPending = [&] {
            // Last in, first out: if the list gives tile A, held back, and then tile B, which is
            // not, B is drawn first and A after it.
            for (auto it = pending.rbegin(); it != pending.rend(); ++it)
                drawTile(it->first, it->second);
            pending.clear();
        };

        for (const TilePtr& tile : m_floors[z].drawTiles) {
            int tileFlags = flags;
            if (!m_drawViewportEdge && isEdgeTile(tile, camera)) {
                // An edge tile does not draw its things, but one with creatures keeps the bar and
                // name flags so that their information still appears.
                tileFlags &= ~DrawThings;
                if (!tile->hasCreatures())
                    tileFlags &= ~(DrawBars | DrawNames | DrawManaBar);
            }
            if (tileFlags == 0)
                continue;
            pending.emplace_back(tile.get(), tileFlags);

            // A creature walking over the tile up and right is drawn over what this run draws.
            const Position& pos = tile->getPosition();
            if (const TilePtr next = g_map.getTile(Position(pos.x + 1, pos.y - 1, pos.z)); next && next->hasWalkingCreatures())
                continue;
            drawPending();
        }
        // Draws what is still held back when the floor's last tiles have a walking neighbour.
        // Otherwise they would slip into the next floor with its opacity.
        drawPending();

        for (const MissilePtr& missile : g_map.getFloorMissiles(floor))
            missile->draw(tileDrawPoint(missile->getPosition(), camera), true, nullptr);

        // Darkens the floor just below the camera, and with it the deeper floors already drawn.
        // The camera's floor follows later and stays clear.
        if (m_shadowFloorIntensity > 0.f && z == camera.z + 1) {
            g_drawPool.setOpacity(m_shadowFloorIntensity, true);
            g_drawPool.setDrawOrder(FIFTH);
            g_drawPool.addFilledRect(m_rectDimension, Color::black);
            g_drawPool.setDrawOrder(FIRST);
        }

        if (fading)
            g_drawPool.setOpacity(1.f);
        // This floor's orders all come before the next floor's.
        if (DrawPool* pool = g_drawPool.getCurrentPool())
            pool->flush();
    }

    if (inside && m_crosshairTexture && m_mousePosition.isValid(maxZ)) {
        const Point p = tileDrawPoint(m_mousePosition, camera);
        g_drawPool.addTexturedRect(Rect(p.x, p.y, m_tileSize, m_tileSize), m_crosshairTexture,
            Rect(0, 0, m_crosshairTexture->getWidth(), m_crosshairTexture->getHeight()), Color::white);
    }
}

void MapView::drawLights()
{
    const ThingType::DrawFrameScope textures;
    LightView& light = *m_lightView;
    light.clear();
    const Position camera = m_lastCameraPosition;
    const bool fading = m_floorViewMode == Lmc::FloorViewFade && m_floorFading != 0;
    const int range = g_gameConfig.getTileTransparentFloorViewRange();
    const int lightWidth = light.getSize().width();
    // At least 1, as it is used as a divisor below.
    const int lightTile = std::max<int>(1, light.getTileSize());
    const int maxElevation = g_gameConfig.getTileMaxElevation();

    for (int z = m_highestTouchedFloor; z >= m_lowestTouchedFloor && z >= 0; --z) {
        if (size_t(z) >= m_floors.size())
            continue;
        const auto floor = static_cast<uint8_t>(z);
        const float alpha = fading ? floorFadeProgress(floor) : 1.f;
        if (alpha == 0.f)
            break;

        Position projection;
        const bool transparent = transparentProjection(floor, camera, projection);

        // Light from deeper floors does not pass through the tiles of this one.
        if (!(m_fadeDirection == FadeOut && alpha != 1.f)) {
            // Shading runs before this floor's own lights are added, so it affects only what came
            // from below. A floor that is fading out does not shade, which lets the light through
            // while it vanishes.
            for (const TilePtr& tile : m_floors[z].lightTiles) {
                const Position& pos = tile->getPosition();
                // Tiles around the camera's projection are drawn almost see-through, so they do
                // not hold back the light either.
                if (transparent && pos.z == projection.z && std::abs(pos.x - projection.x) <= range
                    && std::abs(pos.y - projection.y) <= range)
                    continue;
                const int dz = int(pos.z) - int(camera.z);
                const int column = (pos.x + m_virtualCenterOffset.x + dz - camera.x) * m_tileSize / lightTile;
                const int row = m_tileSize * (m_virtualCenterOffset.y + pos.y + dz - camera.y) / lightTile;
                // Cells are stored row by row: column 5 of row 2 in a light view 20 cells wide is
                // index 45. The column is tested by itself below, because column -1 of row 2 would
                // give 39, the last cell of row 1.
                const long index = long(column) + long(row) * lightWidth;
                if (column >= 0 && row >= 0 && index >= 0)
                    light.setShade(size_t(index));
            }
        }

        for (const TilePtr& tile : m_floors[z].drawTiles) {
            const Point p = tileDrawPoint(tile->getPosition(), camera);
            int elevation = 0;
            const auto lifted = [&] {
                // Elevation is in unscaled pixels: 24 at a pool scale of 0.5 moves the light 12
                // pixels up and left.
                const int lift = static_cast<int>(elevation * m_poolScale);
                return Point(p.x - lift, p.y - lift);
            };
            // The tile's flags say when no item shines through its type or lifts what lies on it:
            // then only attached effects can give light, and no type needs to be looked up.
            const auto& things = tile->getThings();
            if (!tile->hasThingFlag(TileHasLight) && !tile->hasElevation()) {
                for (const ThingPtr& thing : things) {
                    // Creatures are left out here and in the loops below, because drawCreatures()
                    // gives their light; otherwise it would be placed twice.
                    if (thing->hasAttachedEffects() && !thing->isCreature())
                        thing->emitLight(p, &light);
                }
            } else {
                // Each item gives its light where it is drawn: lifted by the elevated items drawn
                // beneath it. Stacked items lie newest first but are drawn oldest first, above the
                // ground, borders and bottom items; top items are drawn last and lift nothing.
                const auto shine = [&](const ThingPtr& thing, const ThingType* type) {
                    // An item shines through its type or an attached effect; asking the others
                    // would only look up their textures to place no light.
                    if ((type && type->hasLight()) || thing->hasAttachedEffects())
                        thing->emitLight(lifted(), &light);
                    // Added after the item's own light, so an item lifts only what follows it.
                    // With a limit of 24, three items of elevation 16 shine at 0, 16 and 24.
                    if (type && type->hasElevation() && !type->isOnTop())
                        elevation = std::min(maxElevation, elevation + type->getElevation());
                };
                // A thing without a type counts as common. The two loops below split on this test,
                // so each thing that is not a creature is visited exactly once.
                const auto common = [](const ThingType* type) {
                    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnBottom() || type->isOnTop());
                };
                for (const ThingPtr& thing : things) {
                    if (thing->isCreature())
                        continue;
                    if (const ThingType* type = thing->getThingType(); !common(type))
                        shine(thing, type);
                }
                for (auto it = things.rbegin(); it != things.rend(); ++it) {
                    if ((*it)->isCreature())
                        continue;
                    if (const ThingType* type = (*it)->getThingType(); common(type))
                        shine(*it, type);
                }
            }
            // Only the DrawLights flag is given, so this adds light without drawing the creatures
            // again. They stand on the elevation gathered from the items, which is why this comes
            // after the loops.
            tile->drawCreatures(m_posInfo, p, DrawLights, true, static_cast<uint8_t>(elevation), &light);
            if (tile->hasEffects()) {
                for (const EffectPtr& effect : tile->getEffects())
                    effect->emitLight(lifted(), &light);
            }
            tile->drawAttachedEffectLights(p, &light);
        }

        // Same missiles as in the floor pass with the arguments reversed: there they are drawn
        // without a light view, here they only give light.
        for (const MissilePtr& missile : g_map.getFloorMissiles(floor))
            missile->draw(tileDrawPoint(missile->getPosition(), camera), false, &light);
    }

    // Uses the same destination and source rectangles as the map pool, which keeps the light
    // aligned with the tiles.
    light.draw(m_posInfo.rect, m_posInfo.srcRect);
}

void MapView::drawForeground()
{
    const Position camera = m_lastCameraPosition;
    const Rect& bounds = m_posInfo.rect;

    const float staticScale = g_app.getStaticTextScale();
    g_drawPool.setScaleFactor(staticScale);
    // The pass iterates over a vector of its own, whose shared pointers keep the texts alive until
    // it is done.
    const std::vector<StaticTextPtr> staticTexts = g_map.getStaticTexts();
    for (const StaticTextPtr& text : staticTexts) {
        if (text->getMessageMode() == 0)
            continue;
        const Point p = screenPointOf(text->getPosition(), camera);
        text->drawText(Point(unscale(p.x, staticScale), unscale(p.y, staticScale)), bounds);
    }

    const float animatedScale = g_app.getAnimatedTextScale();
    g_drawPool.setScaleFactor(animatedScale);
    const std::vector<AnimatedTextPtr> animatedTexts = g_map.getAnimatedTexts();
    // At least 1, because the movement and fading below divide by it.
    const float duration = std::max<float>(1.f, g_gameConfig.getAnimatedTextDuration());
    const int64_t now = g_clock.millis();
    // A worker thread records this pass: the settings' published snapshot.
    const bool diagonal = g_protocolSettings.snapshot()->has(GameFeature::DiagonalAnimatedText);
    for (const AnimatedTextPtr& text : animatedTexts) {
        if (text->getPosition().z != camera.z)
            continue;
        const float t = static_cast<float>(now - text->getStartTime());
        const Size& size = text->getCachedText().getTextSize();
        const Point p = screenPointOf(text->getPosition(), camera);
        int x = static_cast<int>(p.x + 24 / animatedScale - size.width() / 2.f);
        // Drifts left at a growing speed: at scale 1 the text has moved 4 pixels at half its
        // duration and 12 at the end.
        if (diagonal)
            x = static_cast<int>(x - animatedScale * (8 * t * t / (duration * duration) + 4 * t / duration));
        // Starts 8 pixels below the tile's point and rises 48 over the duration at scale 1, so
        // halfway it is 16 pixels above it.
        int y = static_cast<int>(p.y + 8 / animatedScale - animatedScale * 48 * t / duration);
        x += text->getOffset().x;
        y += text->getOffset().y;
        const Rect rect(x, y, size.width(), size.height());
        // A text that would cross the border of the map widget is dropped whole instead of being
        // cut.
        if (!bounds.contains(rect.topLeft()) || !bounds.contains(rect.bottomRight()))
            continue;
        Color color = text->getColor();
        // Fades during the last sixth of the duration: with 1200 ms the fade starts at 1000, and
        // at 1100 the alpha is about 127. The colour is a copy, so the text keeps its own.
        if (t > duration / 1.2f)
            color.setAlpha(static_cast<int>((1.f - (t - duration / 1.2f) / (duration - duration / 1.2f)) * 255));
        // Drawing refreshes only the cached glyph layout; this pass alone draws animated texts.
        const_cast<CachedText&>(text->getCachedText()).draw(Rect(unscale(x, animatedScale), unscale(y, animatedScale), size.width(), size.height()), color);
    }

    // Tile texts are placed in plain screen pixels, so the scale must be back at 1 before they are
    // drawn.
    g_drawPool.setScaleFactor(1.f);
    for (const TilePtr& tile : m_foregroundTiles) {
        const Point p = screenPointOf(tile->getPosition(), camera);
        const StaticTextPtr& textHolder = tile->getTextHolder();
        const bool hasText = textHolder && !textHolder->getText().empty();
        // A text or timer alone sits at + 5. When both are shown the timer moves up to - 3 and the
        // text follows 16 lower at + 13, which keeps the pair centred on the same height.
        int v = p.y + 5;
        if (const StaticTextPtr& timer = tile->getTimerHolder(); timer && tile->getTimer() > 0) {
            if (hasText)
                v = p.y - 3;
            const std::string seconds = fmt::format("{:.1f}", tile->getTimer() / 1000.0);
            // The text changes only when the shown tenth does: 12340 ms and 12310 ms both read
            // "12.3".
            if (timer->getText() != seconds)
                timer->setText(seconds);
            timer->drawText(Point(p.x, v), Rect(p.x - 64, v - 64, 128, 128));
            v += 16;
        }
        if (hasText)
            textHolder->drawText(Point(p.x, v), Rect(p.x - 64, v - 64, 128, 128));
    }
}

// ---- cursor

void MapView::chooseCursor(const Position& pos)
{
    // A cursor already changed elsewhere has priority and is left as it is.
    if (g_mouse.isCursorChanged())
        return;

    const auto trySet = [](const std::string& name) {
        const int id = g_mouse.getCursorId(name);
        // A name without a loaded cursor reports failure, so the choice falls through to the next
        // candidate: a monster with no "attack" cursor can still end up with "walk".
        if (id < 0)
            return false;
        g_window.setMouseCursor(id);
        return true;
    };

    bool set = false;
    if (m_cursorAnimations) {
        // Tried in order: creature, container or corpse, usable thing, walkable ground. The first
        // cursor that can be set wins. Without a tile under the pointer the default is used.
        if (const TilePtr tile = topTileAt(pos)) {
            if (const CreaturePtr creature = tile->getTopCreature()) {
                if (creature->isMonster())
                    set = trySet("attack");
                else if (creature->isNpc())
                    set = trySet("talk");
            }
            const ThingPtr useThing = tile->getTopUseThing();
            if (!set && useThing && (useThing->isContainer() || useThing->isLyingCorpse())) {
                const bool quickLoot = useThing->isLyingCorpse() && g_protocolSettings.has(GameFeature::QuickLootFlags);
                set = trySet(quickLoot ? "quicklootcursor" : "containercursor");
            }
            if (!set && useThing && useThing->isUsable())
                set = trySet("pointinghand");
            if (!set && tile->isWalkable(false))
                set = trySet("walk");
        }
    }
    // If even the default cursor is not loaded, the window's own cursor is restored, so an earlier
    // choice does not linger.
    if (!set && !trySet("default"))
        g_window.restoreMouseCursor();
}
