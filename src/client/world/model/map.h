#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "client/declarations.h"
#include "client/world/model/mapobserver.h"
#include "framework/core/color.h"
#include "framework/core/position.h"
#include "framework/core/size.h"

struct AppendedItems;
class MapView;
struct MinimapTile;
class UIWidget;
using MapViewPtr = std::shared_ptr<MapView>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

namespace Lmc {
enum PathFindResult : uint8_t
{
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2,
    PathFindResultTooFar = 3,
    PathFindResultNoWay = 4,
};

enum PathFindFlags : uint32_t
{
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
    PathFindIgnoreCreatures = 16,
};
}

// The answer of a background path search, shared between the search and its callback.
struct PathFindResult
{
    Lmc::PathFindResult status{ Lmc::PathFindResultNoWay };
    std::vector<Lmc::Direction> path;
    int32_t complexity{ 0 };
    Position origin;
    Position destination;
};

// The squares around the centre that the client knows, on the centre's floor.
struct AwarenessRange
{
    uint8_t left{ 0 };
    uint8_t top{ 0 };
    uint8_t right{ 0 };
    uint8_t bottom{ 0 };

    bool operator==(const AwarenessRange&) const = default;
};

// 32 x 32 tile slots; a block lives while one of its tiles is aware.
class TileBlock
{
public:
    static constexpr int SIZE = 32;
    // Unsigned: squares on the map have no negative coordinates, and the remainder is a mask.
    static uint32_t slotIndex(const Position& p) { return (uint32_t(p.y) % SIZE) * SIZE + uint32_t(p.x) % SIZE; }

    TilePtr& slot(const Position& p) { return m_tiles[slotIndex(p)]; }
    const std::array<TilePtr, SIZE * SIZE>& getTiles() const { return m_tiles; }
    std::array<TilePtr, SIZE * SIZE>& getTiles() { return m_tiles; }

private:
    std::array<TilePtr, SIZE * SIZE> m_tiles;
};

// The client's model of the part of the world that the player knows: per floor the tiles in
// blocks and the missiles in flight, the creatures known by id, the texts on the map, the views
// that draw it and the widgets attached to objects on it. Logic thread only; the static-text
// pruning and the map texts run as events of g_mapDispatcher.
class Map
{
public:
    struct Floor
    {
        std::vector<MissilePtr> missiles;
        std::unordered_map<uint32_t, TileBlock> tileBlocks;
    };

    // Block key of a position on the map: (y div 32) * 2048 + (x div 32); unsigned, as slotIndex.
    static uint32_t blockKey(const Position& p) { return uint32_t(p.y) / TileBlock::SIZE * 2048 + uint32_t(p.x) / TileBlock::SIZE; }

    void init();
    void terminate();
    void resetAll();
    void clean();
    void cleanTile(const Position& pos);
    // cleanTile on `count` squares down one column from `first` (y, y + 1, ...), in that order.
    void cleanTiles(Position first, int count);
    void cleanTexts();

    // Held while a message describes many squares: the plain texts of the squares it cleans are
    // dropped by one event when the outermost scope ends, not by one event per square.
    class DescriptionScope
    {
    public:
        DescriptionScope();
        ~DescriptionScope();
        DescriptionScope(const DescriptionScope&) = delete;
        DescriptionScope& operator=(const DescriptionScope&) = delete;
    };
    // Whoever changes the session's isTileThingLuaCallbackEnabled calls this: a description keeps
    // the answer it asked for when it began, and scripts may change the setting inside one.
    void onTileThingLuaCallbackChanged();

    // ---- tiles
    bool isValidPosition(const Position& pos) const;
    TilePtr getTile(const Position& pos);
    // Creates the block and a tile when the slot is empty; an invalid position gives an empty slot.
    const TilePtr& getOrCreateTile(const Position& pos);
    TilePtr createTile(const Position& pos);
    std::vector<TilePtr> getTiles(int8_t floor = -1);
    bool isLookPossible(const Position& pos);
    // Nothing that blocks sight on the line from one square to the other, nor above the target.
    bool isSightClear(const Position& fromPos, const Position& toPos);

    // ---- things
    void addThing(ThingPtr thing, const Position& pos, int16_t stackPos = -1);
    // Inside a description that batches, a square whose stack starts with items: cleans it as
    // cleanTile does and gives its tile, on whose stack the items go in a row (Tile::appendItem),
    // ending with endItemRun; things after them go through addThing. The square's own work is
    // done once, not per item. The slot holds the tile: nothing that may run a script comes
    // between. Null, with the square left as it was, where cleanTile and addThing must do it: no
    // batching, widgets on the square, a position outside the map or tiles that take no things.
    Tile* beginItemRun(const Position& pos);
    void endItemRun(Tile& tile, const AppendedItems& appended);
    ThingPtr getThing(const Position& pos, int16_t stackPos);
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& pos, int16_t stackPos);
    void colorizeThing(const ThingPtr& thing, const Color& color);
    void removeThingColor(const ThingPtr& thing);
    std::unordered_map<Position, ItemPtr, Position::Hasher> findItemsById(uint16_t id, uint32_t max);
    const std::vector<MissilePtr>& getFloorMissiles(uint8_t z) const;

    // ---- texts (events of g_mapDispatcher)
    void addStaticText(const StaticTextPtr& text, const Position& pos);
    void addAnimatedText(const AnimatedTextPtr& text, const Position& pos);
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    // Called by a static text whose last message expired.
    void removeStaticText(const StaticTextPtr& text);
    void removeAnimatedText(const AnimatedTextPtr& text);

    // ---- creatures
    // An entry of the known creatures, taken out of the list.
    using KnownCreatureEntry = std::unordered_map<uint32_t, CreaturePtr>::node_type;
    void addCreature(const CreaturePtr& creature) { addCreature(creature, KnownCreatureEntry()); }
    // With the entry of a creature forgotten before: a crowd replacing one known creature by
    // another reuses its room.
    void addCreature(const CreaturePtr& creature, KnownCreatureEntry&& spare);
    CreaturePtr getCreatureById(uint32_t id);
    void removeCreatureById(uint32_t id) { releaseCreatureById(id); }
    // Forgets the creature known by `id`, as removeCreatureById; the entry comes back empty.
    KnownCreatureEntry releaseCreatureById(uint32_t id);
    const std::unordered_map<uint32_t, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures; }
    std::vector<CreaturePtr> getSpectators(const Position& centerPos, bool multiFloor);
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange);
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange, int maxXRange,
        int minYRange, int maxYRange);
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centerPos, const std::string& pattern, Lmc::Direction direction);

    // ---- centre, awareness, light
    void setCentralPosition(const Position& centralPosition);
    const Position& getCentralPosition() const { return m_centralPosition; }
    const AwarenessRange& getAwareRange() const { return m_awareRange; }
    void setAwareRange(const AwarenessRange& range);
    void resetAwareRange();
    bool isInAwareness(const Position& pos, const AwarenessRange& range) const;
    bool isAwareOfPosition(const Position& pos) const { return isInAwareness(pos, m_awareRange); }
    uint8_t getFirstAwareFloor() const;
    uint8_t getLastAwareFloor() const;
    void removeUnawareThings();
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }
    void setFloatingEffect(bool enable) { m_floatingEffect = enable; }
    bool isDrawingFloatingEffects() const { return m_floatingEffect; }
    void setWidth(uint16_t width) { m_width = width; }
    void setHeight(uint16_t height) { m_height = height; }
    Size getSize() const { return Size(m_width, m_height); }
    void beginGhostMode(float opacity);
    void endGhostMode();

    // ---- map views
    // The views that show the map.
    void addMapView(const MapObserverPtr& view);
    void removeMapView(const MapObserverPtr& view);
    const std::vector<MapObserverPtr>& getMapViews() const { return m_mapViews; }
    // Views rebuild their visible-tile lists on the next frame.
    void notificateTileUpdate(const Position& pos, const ThingPtr& thing, bool removed);
    void requestVisibleTilesCacheUpdate();
    // The camera creature's walk offset or jump changed, a creature appeared, or a walk was cancelled.
    void notificateCameraMove();
    void onCameraMove() { notificateCameraMove(); }

    // ---- widgets attached to objects on the map
    bool hasAttachedWidget(const UIWidgetPtr& widget) const;
    void registerAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner);
    bool unregisterAttachedWidget(const UIWidgetPtr& widget);
    const std::unordered_map<UIWidgetPtr, AttachableObjectPtr>& getAttachedWidgets() const { return m_attachedWidgets; }

    // ---- path finding (mappathfinding.cpp)
    // Per square of findEveryPath: (cost, steps, direction from the previous square or -1,
    // previous square's text or empty).
    using EveryPathEntry = std::tuple<int, int, int, std::string>;
    using EveryPathResult = std::map<std::string, EveryPathEntry>;

    // A* on start's floor, bounded by maxComplexity nodes; flags are Lmc::PathFindFlags.
    std::tuple<std::vector<Lmc::Direction>, Lmc::PathFindResult> findPath(const Position& start, const Position& goal,
        int maxComplexity, int flags = 0);
    // Searches on the worker pool from squares prepared here; the callback runs on g_dispatcher.
    void findPathAsync(const Position& start, const Position& goal, std::function<void(const PathFindResultPtr&)> callback);
    // Every square reachable within maxDistance steps, keyed by the square's text.
    EveryPathResult findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& params);
    int getMinimapColor(const Position& pos);

private:
    // Squares x, y .. endY - 1 of floor z.
    struct SquareRun
    {
        int32_t x{ 0 };
        int32_t y{ 0 };
        int32_t endY{ 0 };
        uint8_t z{ 0 };
    };

    void beginDescription();
    void endDescription();
    // Notes squares cleaned inside a description, `count` down the column from `first`; squares
    // that continue the last run extend it. In line: a description notes every square it fills.
    void recordCleanedSquares(const Position& first, int count)
    {
        if (!m_cleanedSquares.empty()) {
            SquareRun& last = m_cleanedSquares.back();
            if (last.endY == first.y && last.x == first.x && last.z == first.z) {
                last.endY += count;
                return;
            }
        }
        m_cleanedSquares.push_back({ first.x, first.y, first.y + count, first.z });
    }
    // Posts the removal of the plain static texts on these squares.
    void dropPlainTexts(std::vector<SquareRun> squares);
    // Inside a description that no script watches tile by tile: true, and the minimap and the
    // dropping of emptied tiles wait for the tile's last thing or the scope's end.
    bool isBatchingDescription() const { return m_batchingDescription; }
    // The steps of cleaning squares down one column from `first`, all in `block` (null: in no
    // block): per square the sound mark, the stored tile cleaned or the known-empty square written
    // as a wall, and the square noted for its texts. `batching` is what isBatchingDescription
    // answers now (any value without a block). Stops after `count` squares or after a stored tile,
    // whose scripts may have changed the block, the floors or the batching; gives the squares done.
    int cleanSquares(TileBlock* block, const Position& first, int count, bool batching);
    // Empties the stack of a square that has a tile; the slot may be left empty. `batching` is
    // what isBatchingDescription answers now; `refilled`: the caller puts things on it at once,
    // so it is neither dropped nor kept waiting to see whether it stays empty.
    void cleanStoredTile(TilePtr& slot, bool batching, bool refilled = false);
    void recordMinimapSquare(const TilePtr& tile);
    // recordMinimapSquare where the caller knows that the description batches.
    void recordBatchedMinimapSquare(Tile* tile);
    void flushMinimapSquare() { flushMinimapSquare(isBatchingDescription()); }
    // In line: every square of a description asks, and mostly none waits.
    void flushMinimapSquare(bool batching)
    {
        if (m_minimapPending)
            writePendingMinimapSquare(batching);
    }
    void writePendingMinimapSquare(bool batching);
    // Called before slots let go of their tiles: the waiting square's tile must outlive them.
    void holdPendingMinimapTile();
    // Inside a description that batches, minimap squares wait for its end and are written under
    // one lock; otherwise they are written at once, after the waiting ones.
    // The square goes by value: three bytes fit a register, a reference needs them in memory.
    void writeMinimapSquare(const Position& pos, MinimapTile square);
    // The same, where the caller asked isBatchingDescription and no script ran since.
    void writeMinimapSquare(const Position& pos, MinimapTile square, bool batching);
    // Out of line: the batched writes, one per square of a description, stay small.
    [[gnu::noinline]] void writeMinimapSquareAtOnce(const Position& pos, MinimapTile square);
    void flushMinimapSquares();
    void dropEmptiedTiles();
    // Floors 0 to max-z; forgets the block hint when their number changes.
    void sizeFloors();
    // The same for a max-z the caller already read: a description sizes them once per thing.
    void sizeFloors(uint8_t maxZ)
    {
        if (m_floors.size() != size_t(maxZ) + 1) [[unlikely]]
            resizeFloors(size_t(maxZ) + 1);
    }
    // Out of line: every square's clean-up checks the floors, and the check stays small.
    [[gnu::noinline]] void resizeFloors(size_t count);
    // The block of a position on the map whose floor exists, or null; and the same, made when
    // missing. In line when the hint names the block: a description asks once per square.
    TileBlock* findBlock(const Position& pos)
    {
        if (m_blockHint.id == blockHintId(pos)) [[likely]]
            return m_blockHint.block;
        return lookUpBlock(pos);
    }
    TileBlock& obtainBlock(const Position& pos)
    {
        if (TileBlock* block = findBlock(pos)) [[likely]]
            return *block;
        return makeBlock(pos);
    }
    // Out of line: the hashing of a block the hint does not name, and a new block.
    [[gnu::noinline]] TileBlock* lookUpBlock(const Position& pos);
    [[gnu::noinline]] TileBlock& makeBlock(const Position& pos);
    // The block whose slot at the position still holds the tile: scripts run meanwhile may have
    // dropped the block or put another tile there.
    TileBlock* blockHolding(const Position& pos, const TilePtr& tile);
    // Every removal of blocks calls this: the hints may name one of them.
    void forgetBlockHint() { m_blockHint = m_blockHintBefore = {}; }

    // The block last looked up, or that it was missing: a description or a walk goes through
    // the squares of one block in a row, so most look-ups need no hashing. The one before it
    // answers the next look-up that misses: a description's columns cross a block's edge.
    struct BlockHint
    {
        TileBlock* block{ nullptr };
        // blockHintId of the block; no position gives the default.
        uint64_t id{ UINT64_MAX };
    };
    static uint64_t blockHintId(const Position& pos) { return uint64_t(pos.z) << 32 | blockKey(pos); }

    std::vector<Floor> m_floors;
    BlockHint m_blockHint;
    BlockHint m_blockHintBefore;
    // Squares cleaned inside the open description scopes.
    std::vector<SquareRun> m_cleanedSquares;
    int m_descriptionDepth{ 0 };
    // What isBatchingDescription answers: asked per thing and square, kept up to date by the
    // scopes and onTileThingLuaCallbackChanged instead of asking the session each time.
    bool m_batchingDescription{ false };
    // The tile whose minimap square waits for its description to move on to another tile. Its
    // slot keeps it alive; whatever lets go of tiles first hands it to m_minimapPendingHeld.
    Tile* m_minimapPending{ nullptr };
    TilePtr m_minimapPendingHeld;
    std::vector<std::pair<Position, MinimapTile>> m_minimapSquares;
    // Tiles a description left completely empty: dropped at its end unless it filled them again.
    std::vector<TilePtr> m_emptiedTiles;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    std::vector<StaticTextPtr> m_staticTexts;
    std::vector<MapObserverPtr> m_mapViews;
    std::unordered_map<uint32_t, CreaturePtr> m_knownCreatures;
    std::unordered_map<UIWidgetPtr, AttachableObjectPtr> m_attachedWidgets;
    uint16_t m_width{ 0 };
    uint16_t m_height{ 0 };
    Light m_light;
    Position m_centralPosition;
    AwarenessRange m_awareRange;
    bool m_floatingEffect{ true };
};

extern Map g_map;
