#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/declarations.h"
#include "client/world/model/map.h"
#include "client/world/model/mapobserver.h"
#include "client/world/model/mapposinfo.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"
#include "framework/graphics/drawing/drawpooltype.h"
#include "framework/lua/luaobject.h"

namespace Lmc {
// Which floors a view shows above the camera and how they appear and vanish.
enum FloorViewMode : int32_t
{
    FloorViewNormal = 0,
    FloorViewFade = 1,
    FloorViewLocked = 2,
    FloorViewAlways = 3,
    FloorViewAlwaysWithTransparency = 4,
};

enum AntialiasingMode : uint8_t
{
    AntialiasingDisabled = 0,
    AntialiasingEnabled = 1,
    // Smooth filtering of a framebuffer drawn at twice the scale.
    AntialiasingSmoothRetro = 2,
};
} // namespace Lmc

// The camera over the world: which rectangle of the map is shown at which size, the per-floor
// lists of visible tiles rebuilt when something asks for it, the conversion between screen points
// and map positions, the mouse highlight, and the recording of the map, light and foreground
// pools from those lists. Setters only raise the refresh marks; the next frame update does the
// work, so several changes in one frame cost one refresh.
//
// Threads: everything runs on the logic thread, except the light and foreground passes, which
// run as worker tasks of the frame while the floor pass runs and only read the lists and the
// geometry, and the shader state, which the main thread owns (see setShader).
class MapView : public LuaObject, public MapObserver
{
public:
    static constexpr uint8_t NO_PINNED_FLOOR = 255;
    // The larger visible side above which a view is large: parallel refresh, grouped pool states.
    static constexpr int LARGE_VIEW_SIDE = 115;

    // Per floor: the tiles that shade the light, the tiles to draw in drawing order, and the
    // clock time at which the floor's current fade began.
    struct FloorData
    {
        std::vector<TilePtr> lightTiles;
        std::vector<TilePtr> drawTiles;
        int64_t fadeStart{ 0 };
    };

    enum FadeDirection : int32_t
    {
        FadeNone = 0,
        FadeIn = 1,
        FadeOut = 2,
    };

    // Bits of the tile drawing flags the floor pass composes.
    enum DrawFlag : int
    {
        DrawThings = 1,
        DrawLights = 2,
        DrawBars = 4,
        DrawNames = 8,
        DrawManaBar = 16,
        DrawHarmony = 32,
    };

    // The visible-tile refresh of a large view runs in `workerSlices` parallel slices; 0 takes
    // the worker pool's thread count. One slice is the single-thread refresh.
    explicit MapView(size_t workerSlices = 0);
    ~MapView() override;

    // ---- frame update (logic thread), run by the client before the pools are recorded
    // Screen mapping for the widget's map rectangle in framebuffer pixels; `hovered` lets the
    // cursor follow what lies under the pointer.
    void updateScreenMapping(const Rect& widgetRect, bool hovered);
    // Rebuilds the floor lists when a refresh is pending and the camera is valid.
    void updateVisibleTiles();

    // ---- drawing (the pools of one frame)
    // Records pool `type` with its pass: 0 the floors (and an empty creature information pool),
    // 2 the lights, 3 the texts; other types nothing. `tracking`: the widget is hovered or the
    // mouse is captured by a widget, so the highlight follows the pointer.
    void draw(DrawPoolType type, bool tracking);
    // The passes themselves, for a caller that prepares the pools on its own.
    void drawFloors(bool tracking);
    void drawLights();
    void drawForeground();
    // Records the hooks that apply the map shader and its fades when the framebuffer is shown.
    void registerEvents();
    // Clear colour of the map pool: sea blue on the sea floor, else black.
    Color getBackgroundColor();

    // ---- marks read and cleared by the next frame
    void requestVisibleTilesCacheUpdate() override { m_refreshVisibleTiles = true; }
    bool isVisibleTilesCacheUpdateRequested() const { return m_refreshVisibleTiles; }
    void requestUpdateCoveredTiles() override { m_resetCoveringCache = true; }
    bool isCoveredTilesUpdateRequested() const { return m_resetCoveringCache; }
    void requestScreenMappingUpdate() { m_refreshScreenMapping = true; }
    bool isScreenMappingUpdateRequested() const { return m_refreshScreenMapping; }
    bool hasCameraMoved() const { return m_refreshScreenMapping; }
    void clearMarks() { m_refreshVisibleTiles = m_resetCoveringCache = m_refreshScreenMapping = false; }

    // A thing was added to or removed from the tile at pos.
    void onTileUpdate(const Position& pos, const ThingPtr& thing, bool removed) override;
    // The camera or the followed creature's walk changed.
    void onCameraMove() override;

    // ---- geometry
    // Odd sizes of at least 3 x 3; see the error texts in the implementation.
    void setVisibleDimension(const Size& visibleDimension);
    const Size& getVisibleDimension() const { return m_visibleDimension; }
    const Size& getDrawDimension() const { return m_drawDimension; }
    // Runs the geometry update again with the current visible dimension.
    void updateGeometry() { updateGeometry(m_visibleDimension); }
    void setAntiAliasingMode(Lmc::AntialiasingMode mode);
    Lmc::AntialiasingMode getAntiAliasingMode() const { return m_antiAliasingMode; }
    uint16_t getTileSize() const { return m_tileSize; }
    const Point& getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    const Rect& getFramebufferRect() const { return m_rectDimension; }
    float getPoolScale() const { return m_poolScale; }
    bool isLargeView() const { return m_largeView; }
    bool isSmallView() const { return m_smallView; }
    void setLimitVisibleDimension(bool limit) { m_limitVisibleDimension = limit; }
    bool isLimitedVisibleDimension() const { return m_limitVisibleDimension; }
    // The setting; storing it resets the visible dimension to 0 x 0 so that the widget applies
    // its own again.
    void setDrawViewportEdge(bool draw);
    bool isDrawingViewportEdge() const { return m_drawViewportEdgeSetting; }
    // The setting, or forced on by a view larger than the aware area.
    bool isDrawingViewportEdgeEffective() const { return m_drawViewportEdge; }
    // {left, top, right, bottom} tiles around the camera for spectator and range queries.
    const AwarenessRange& getSpectatorRange() const { return m_spectatorRange; }

    // ---- screen mapping record of the last update
    const MapPosInfo& getMapPosInfo() const { return m_posInfo; }
    const Rect& getWidgetRect() const { return m_posInfo.rect; }
    const Rect& getSourceRect() const { return m_posInfo.srcRect; }
    const Point& getSourceOrigin() const { return m_posInfo.drawOffset; }
    float getHorizontalScale() const { return m_posInfo.horizontalStretchFactor; }
    float getVerticalScale() const { return m_posInfo.verticalStretchFactor; }
    // The part of the framebuffer shown in a destination of that size.
    Rect calcFramebufferSource(const Size& destSize);

    // ---- camera
    // The same creature: nothing. None stops following and keeps the camera where the creature
    // stood, or at the map's centre.
    void followCreature(const CreaturePtr& creature) override;
    const CreaturePtr& getFollowingCreature() const { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& pos);
    Position getCameraPosition();
    // The camera as seen by the last frame update.
    const Position& getLastCameraPosition() const { return m_lastCameraPosition; }
    const Position& getCustomCameraPosition() const { return m_customCameraPosition; }
    // Moves a free camera by pixels; whole tiles move the camera position.
    void movePixels(int x, int y);
    const Point& getPixelMoveOffset() const { return m_moveOffset; }

    // ---- viewports: one per walking direction 0 to 7, and 8 for standing
    void setViewPort(uint8_t direction, const AwarenessRange& range);
    const AwarenessRange& getViewPort() const { return m_viewPort; }
    const std::array<AwarenessRange, 9>& getViewPorts() const { return m_viewPortDirection; }

    // ---- screen <-> map
    // The position under a window point; invalid outside the widget rectangle or without a camera.
    Position pointToPosition(const Point& point);
    Position getPosition(const Point& point) { return pointToPosition(point); }
    // The tile a click at pos means: the first clickable one looking down from the top floor.
    TilePtr topTileAt(const Position& pos);
    TilePtr getTopTile(const Position& pos) { return topTileAt(pos); }
    bool isInRange(const Position& pos);
    // Window point and rectangle of a tile; (0, 0) and an empty rectangle when out of range.
    Point getTilePoint(const Position& pos);
    Rect getTileRect(const Position& pos);
    std::vector<CreaturePtr> getSpectators(bool multiFloor);
    std::vector<CreaturePtr> getSightSpectators(bool multiFloor);

    // ---- floors
    void lockVisibleFloor(int floor);
    void unlockVisibleFloor();
    uint8_t getLockedFirstVisibleFloor() const { return m_pinnedTopFloor; }
    void setFloorViewMode(Lmc::FloorViewMode mode);
    Lmc::FloorViewMode getFloorViewMode() const { return m_floorViewMode; }
    void setFloorFading(uint16_t millis) { m_floorFading = millis; }
    uint16_t getFloorFading() const { return m_floorFading; }
    uint8_t getTopFloor() const { return m_topFloor; }
    uint8_t getCachedFirstVisibleFloor() const { return m_topFloor; }
    uint8_t getBottomFloor() const { return m_bottomFloor; }
    uint8_t getLowestTouchedFloor() const { return m_lowestTouchedFloor; }
    uint8_t getHighestTouchedFloor() const { return m_highestTouchedFloor; }
    const Position& getFloorsComputedPosition() const { return m_floorsComputedPosition; }
    const std::vector<FloorData>& getFloors() const { return m_floors; }
    // Empty lists for a floor out of range.
    const FloorData& getFloor(uint8_t z) const;
    // The floor's alpha: 1 unless floors fade; fading in from 0 or out from 1 otherwise.
    float floorFadeProgress(uint8_t z) const;
    FadeDirection getFadeDirection() const { return m_fadeDirection; }
    bool isFadeDone() const { return m_fadeDone; }
    // Parallel slices of the refresh; the worker count is read once.
    size_t getWorkerCount() const { return m_workerBuffers.size(); }

    // ---- highlight and pointer
    void highlightPosition(const Position& pos);
    void clearHighlight() override;
    void setHighlightedTile(const TilePtr& tile) { m_highlightedTile = tile; }
    const TilePtr& getHighlightedTile() const override { return m_highlightedTile; }
    const Position& getHighlightedPosition() const { return m_highlightedPosition; }
    void setDrawHighlightTarget(bool enable);
    bool isDrawingHighlightTarget() const { return m_drawHighlightTarget; }
    // A change of the Shift state picks the top tile while held and clears the highlight.
    void onShiftChange(bool shiftPressed) override;
    bool isHighlightingTopTile() const { return m_highlightTopTile; }
    const Position& getMousePosition() const { return m_mousePosition; }
    void setMousePosition(const Position& pos) { m_mousePosition = pos; }
    bool isHighlightActive() const { return m_highlightActive; }
    void setCursorAnimations(bool enable) { m_cursorAnimations = enable; }
    bool isCursorAnimationsEnabled() const { return m_cursorAnimations; }
    void chooseCursor(const Position& pos);
    // An empty path removes the crosshair.
    void setCrosshairTexture(const std::string& path);
    const TexturePtr& getCrosshairTexture() const { return m_crosshairTexture; }

    // ---- drawing options
    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawManaBar(bool enable) { m_drawManaBar = enable; }
    bool isDrawingManaBar() const { return m_drawManaBar; }
    void setDrawHarmony(bool enable) { m_drawHarmony = enable; }
    bool isDrawingHarmony() const { return m_drawHarmony; }
    void setDrawLights(bool enable);
    // Lights are on and the ambient light is below full.
    bool isDrawingLights() const;
    bool isDrawLightsSet() const { return m_drawLights; }
    void setMinimumAmbientLight(float intensity);
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }
    void setShadowFloorIntensity(float intensity);
    float getShadowFloorIntensity() const { return m_shadowFloorIntensity; }
    // The composed flags of the floor pass.
    int getDrawFlags() const;
    // Ambient light from the map's world light (none underground) and the minimum.
    void updateLight() override;
    LightView* getLightView() const { return m_lightView.get(); }

    // ---- map shader. The shader state is the main thread's: setShader posts the change there,
    // and the getters of the shader, the next shader and the switch read the logic thread's
    // copy, which setShader updates at once and the main thread's state replaces once it has
    // taken the latest change (a fade-out that ends included).
    void setShader(const std::string& name, float fadeIn, float fadeOut) override;
    const PainterShaderProgramPtr& getShader() const { return m_shown.shader; }
    const PainterShaderProgramPtr& getNextShader() const { return m_shown.next; }
    bool isSwitchingShader() const { return m_shown.switching; }
    // Main thread.
    float getShaderFadeIn() const { return m_fadeInTime; }
    float getShaderFadeOut() const { return m_fadeOutTime; }
    int64_t getShaderSwitchTime() const { return m_shaderSwitchTime; }
    const Position& getShaderOrigin() const { return m_shaderOrigin; }

    // ---- tiles that show a text or a timer, drawn by the foreground pass
    void addForegroundTile(const TilePtr& tile);
    void removeForegroundTile(const TilePtr& tile);
    void clearForegroundTiles() { m_foregroundTiles.clear(); }
    const std::vector<TilePtr>& getForegroundTiles() const { return m_foregroundTiles; }

private:
    void updateGeometry(const Size& visibleDimension);
    Size lightViewSize() const;
    uint8_t calcTopFloor(bool checkCovering);
    uint8_t calcBottomFloor();
    void collectTiles(int firstDiagonal, int lastDiagonal, std::vector<FloorData>& floors, uint8_t collectBound,
        bool cullCovered, uint8_t& lowest, uint8_t& highest);
    void restartFade(FloorData& floor, int64_t now) const;
    Point tileDrawPoint(const Position& pos, const Position& camera) const;
    Point screenPointOf(const Position& pos, const Position& camera) const;
    bool isEdgeTile(const TilePtr& tile, const Position& camera) const;
    // Main thread: hands the shader state, as of the latest change taken, to the logic thread.
    void publishShaderState();
    // Floor pass steps that the lights pass shares.
    bool transparentProjection(uint8_t z, const Position& camera, Position& projection) const;

    uint8_t m_pinnedTopFloor{ NO_PINNED_FLOOR };
    uint8_t m_topFloor{ 0 };
    uint8_t m_bottomFloor{ 0 };
    uint8_t m_lowestTouchedFloor{ 0 };
    uint8_t m_highestTouchedFloor{ 0 };
    uint16_t m_tileSize{ 0 };
    uint16_t m_floorFading{ 500 };
    float m_minimumAmbientLight{ 0.f };
    float m_fadeInTime{ 0.f };
    float m_fadeOutTime{ 0.f };
    float m_shadowFloorIntensity{ 0.f };
    Rect m_rectDimension;
    Size m_drawDimension{ -1, -1 };
    Size m_visibleDimension{ -1, -1 };
    Point m_virtualCenterOffset;
    Point m_moveOffset;
    Position m_customCameraPosition;
    Position m_floorsComputedPosition;
    Position m_mousePosition;
    Position m_highlightedPosition;
    Position m_shaderOrigin;
    std::array<AwarenessRange, 9> m_viewPortDirection{};
    AwarenessRange m_viewPort{};
    bool m_limitVisibleDimension{ true };
    bool m_refreshVisibleTiles{ true };
    bool m_refreshScreenMapping{ true };
    bool m_resetCoveringCache{ true };
    bool m_shaderSwitchDone{ true };
    bool m_drawHealthBars{ true };
    bool m_drawManaBar{ true };
    bool m_drawNames{ true };
    bool m_follow{ true };
    bool m_drawLights{ true };
    bool m_drawHarmony{ true };
    bool m_highlightActive{ false };
    bool m_fadeDone{ false };
    bool m_drawViewportEdge{ false };
    bool m_drawViewportEdgeSetting{ false };
    bool m_drawHighlightTarget{ false };
    bool m_highlightTopTile{ false };
    bool m_largeView{ false };
    bool m_smallView{ false };
    bool m_cursorAnimations{ true };
    FadeDirection m_fadeDirection{ FadeNone };
    Lmc::AntialiasingMode m_antiAliasingMode{ Lmc::AntialiasingDisabled };
    std::vector<FloorData> m_floors;
    std::vector<std::vector<FloorData>> m_workerBuffers;
    std::vector<TilePtr> m_foregroundTiles;
    // Tiles of the floor pass held back under a walking neighbour, with their draw flags; kept
    // between frames for its room. The tiles are those of m_floors, alive during the pass.
    std::vector<std::pair<Tile*, int>> m_pendingTiles;
    // Main thread: the shader state that the frames are drawn with, and the number of the last
    // setShader call it took.
    PainterShaderProgramPtr m_shader;
    PainterShaderProgramPtr m_nextShader;
    uint32_t m_shaderChangeTaken{ 0 };
    // Logic thread: its copy of the shader state, and the number of setShader calls.
    struct ShaderState
    {
        PainterShaderProgramPtr shader;
        PainterShaderProgramPtr next;
        bool switching{ false };
    };
    ShaderState m_shown;
    uint32_t m_shaderChanges{ 0 };
    std::shared_ptr<LightView> m_lightView;
    CreaturePtr m_followingCreature;
    MapPosInfo m_posInfo;
    Position m_lastCameraPosition;
    float m_poolScale{ 1.f };
    AwarenessRange m_spectatorRange{};
    Lmc::FloorViewMode m_floorViewMode{ Lmc::FloorViewNormal };
    int64_t m_shaderSwitchTime{ 0 };
    TilePtr m_highlightedTile;
    TexturePtr m_crosshairTexture;
};
