#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/world/model/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"

struct MinimapTile;

struct MapPosInfo;

// Summary of a tile's stack, rebuilt whenever the stack changes.
enum TileThingFlags : uint32_t
{
    TileFullGround = 1 << 0,
    TileNotWalkable = 1 << 1,
    TileNotPathable = 1 << 2,
    // No type, not 1x1, elevated or displaced: such a tile cannot be hidden by a single cover.
    TileNotSingleDimension = 1 << 3,
    TileBlockProjectile = 1 << 4,
    TileHasDisplacement = 1 << 5,
    TileHasLight = 1 << 9,
    TileHasTallThings = 1 << 10,
    TileHasWideThings = 1 << 11,
    TileHasTallThings2 = 1 << 12,
    TileHasWideThings2 = 1 << 13,
    TileHasLargeItems = 1 << 14,
    TileHasHookEast = 1 << 15,
    TileHasHookSouth = 1 << 16,
    TileHasCreature = 1 << 17,
    TileHasCommonItem = 1 << 18,
    TileHasTopItem = 1 << 19,
    TileHasBottomItem = 1 << 20,
    TileHasGroundBorder = 1 << 21,
    TileHasLargeGroundBorder = 1 << 22,
    TileHasElevatedStack = 1 << 23,
    TileHasIgnoreLook = 1 << 24,
    TileHasLyingCorpse = 1 << 25,
};

// What the items appended to a stack so far tell Tile::finishAppending: the selection's
// candidates, and the ground and colour of the minimap square.
struct AppendedItems
{
    const ThingType* ground{ nullptr };
    uint8_t minimapColor{ 0 };
    int8_t commonPick{ -1 };
    int8_t bottomPick{ -1 };
    int8_t topPick{ -1 };
};

// One map position: the stack of things lying there (bottom first, kept in stack-priority order),
// the effects playing there, the creatures passing over it, an optional text, timer and fill
// colour, and the answers the game and the map view ask of it. Logic thread only; the view
// queries may also run on worker tasks of the visible-tile refresh while the stack is frozen.
class Tile : public AttachableObject
{
public:
    // Timers longer than this are refused.
    static constexpr int MAX_TIMER_MILLIS = 300000;

    explicit Tile(const Position& position);
    ~Tile() override;

    std::shared_ptr<LuaObject> ownerObject() override;
    bool isTile() override { return true; }

    // ---- the stack
    // Removes every thing from the bottom up (with events); effects, walkers, texts and fill stay.
    void clean();
    // A negative stack position (or 255) places the thing by its stack priority; -2 puts it after
    // the things of equal priority. Refused with a log line when the tile is full.
    void addThing(ThingPtr thing, int stackPos);
    // addThing of an item on top of the stack, for a description filling an emptied stack from
    // the bottom while no script watches the tile: the stack's own upkeep waits for
    // finishAppending, which the caller runs once the last item is in.
    // The thing is an item, typed as the stack holds it.
    void appendItem(ThingPtr&& item, AppendedItems& appended);
    // Selects as updateSelection(TileSelectFiltered) does; gives the square's minimap record,
    // packed (MinimapTile::packed): the caller keeps it in a register while it writes another.
    uint32_t finishAppending(const AppendedItems& appended);
    bool removeThing(const ThingPtr& thing);
    // Null (with a warning) outside 0 .. count - 1.
    ThingPtr getThing(int stackPos);
    const std::vector<ThingPtr>& getThings() const { return m_things; }
    std::vector<ItemPtr> getItems();
    int getThingStackPos(const ThingPtr& thing) const;
    int getThingCount() const { return static_cast<int>(m_things.size()); }
    bool isEmpty() const { return m_things.empty(); }

    const std::vector<EffectPtr>& getEffects() const;
    bool hasEffects() const { return m_effects && !m_effects->empty(); }

    // Creatures drawn here while they walk across the tile.
    void addWalkingCreature(const CreaturePtr& creature);
    void removeWalkingCreature(const CreaturePtr& creature);
    const std::vector<CreaturePtr>& getWalkingCreatures() const { return m_walkingCreatures; }
    bool hasWalkingCreatures() const { return !m_walkingCreatures.empty(); }

    void recalculateThingFlags();
    // A thing of the stack took another type (Item::setId): the flags and the draw elevation,
    // worked out from the types, follow it.
    void onThingTypeChange();
    uint32_t getFlags() const { return m_flags; }
    bool hasThingFlag(uint32_t flag) const { return (m_flags & flag) != 0; }

    // ---- questions about the stack
    ThingPtr getTopThing();
    ThingPtr getTopLookThing();
    ThingPtr getTopUseThing();
    // With checkAround, a creature that stepped off this tile onto a neighbour is still found here
    // for the first three quarters of its step.
    CreaturePtr getTopCreature(bool checkAround = false);
    // The stack position of the creature getTopCreature finds in the stack; -1 when none stands here.
    int topCreatureIndex() const;
    ThingPtr getTopMoveThing();
    ThingPtr getTopMultiUseThing();

    const Position& getPosition() const { return m_position; }
    std::vector<CreaturePtr> getCreatures();
    // Appends the stack's creatures top first.
    void appendCreatures(std::vector<CreaturePtr>& out);
    ItemPtr getGround();
    // Whether getGround would give an item, without handing one out.
    bool hasGround() const;
    uint16_t getGroundSpeed();
    uint8_t getMinimapColorByte();
    // The minimap's record of this square: colour, flags and speed in one pass.
    MinimapTile getMinimapTile();
    uint8_t getMinimapColorValue() { return getMinimapColorByte(); }

    bool isWalkable(bool ignoreCreatures = false);
    bool hasElevation(int elevation = 1) const { return m_elevationCount >= elevation; }
    uint8_t getElevationCount() const { return m_elevationCount; }
    uint8_t getDrawElevation() const { return m_drawElevation; }
    bool hasFloorChange() const;
    bool isFullGround() const { return hasThingFlag(TileFullGround); }
    bool isFullyOpaque() const;
    bool isLookPossible() const { return !hasThingFlag(TileBlockProjectile); }
    bool isClickable();
    bool isPathable() const { return !hasThingFlag(TileNotPathable); }
    bool hasCreatures() const { return hasThingFlag(TileHasCreature); }
    bool canShoot(int distance);

    // ---- text, timer and fill
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    const StaticTextPtr& getTextHolder() const { return m_text; }
    void setTimer(int millis, const Color& color);
    int getTimer() const;
    const StaticTextPtr& getTimerHolder() const { return m_timer; }
    void setFill(const Color& color) { m_fill = color; }
    const Color& getFill() const { return m_fill; }

    // ---- view queries
    // Whether the floors above, down to firstFloor, hide this tile. Answers are cached per first floor.
    bool isCovered(int8_t firstFloor);
    bool isCompletelyCovered(uint8_t firstFloor, bool resetCache);
    bool hasLargeGround();
    // Whether this tile keeps the view from the floors above.
    bool blocksFloorView(bool look);
    // Run by the map view whenever it puts the tile into a draw list.
    void onAddedToDrawList();
    bool isDrawn() const { return m_drawn; }
    const std::vector<TilePtr>& getLargeCorpseNeighbours() const;

    void select(TileSelectType type);
    void unselect();
    bool isSelected() const { return m_selectType != TileSelectNone; }
    TileSelectType getSelectType() const { return m_selectType; }
    int8_t getSelectedIndex() const { return m_selectedIndex; }
    void updateSelection(TileSelectType type);
    // What the type (getThingType) of a thing that is no creature tells updateSelection's
    // filtered picks: the thing is taken when it is drawn besides.
    enum SelectionKind : uint8_t
    {
        SelectCommon = 1 << 0,
        SelectBottom = 1 << 1,
        SelectOnTop = 1 << 2,
        // Of a type on top.
        SelectTop = 1 << 3,
    };
    static uint8_t selectionKindsOf(const ThingType* raw);

    // ---- drawing into the current thread's draw pool; drawFlags 2 asks for lights only,
    // otherwise bit 0 is the animate flag.
    void draw(const MapPosInfo& mapRect, const Point& dest, int drawFlags);
    void drawCreatures(const MapPosInfo& mapRect, const Point& dest, int drawFlags, bool force, uint8_t elevation,
        LightSink* lightView = nullptr);
    void drawTop(const Point& dest, int drawFlags, bool force, uint8_t elevation);
    // Lifts the point by elevation and adds the thing's own elevation to it.
    void drawThing(const ThingPtr& thing, const Point& dest, int drawFlags, uint8_t& elevation,
        LightSink* lightView = nullptr);
    const Point& getLastDrawDest() const { return m_lastDrawDest; }

private:
    // drawThing for an item of the stack whose type the caller has looked up.
    void drawItem(const ThingPtr& thing, ThingType* type, const Point& dest, int drawFlags, uint8_t& elevation);
    enum class ThingKind : uint8_t
    {
        Item,
        Creature,
        Effect,
        Other
    };
    void setThingFlag(const ThingPtr& thing);
    // For a thing whose type (getThingType, null or not) and kind the caller already knows.
    void setThingFlag(const ThingPtr& thing, const ThingType* raw, ThingKind kind);
    // What an item's type does to its square beside the flags, worked out once per type: a
    // description places hundreds of items of a few types.
    struct ItemTraits
    {
        // Bits of tile.cpp's ItemTrait.
        uint8_t square;
        // Bits of SelectionKind.
        uint8_t selection;
    };
    ItemTraits setItemFlag(const ThingType* raw);
    // The flags that the square and the session decide: lying corpses, an elevated stack. In line
    // in tile.cpp, its only user: every item placed asks it.
    inline void addStackFlags(bool lyingCorpse);
    void addEffect(const EffectPtr& effect);
    // The log line of a thing that found the stack full.
    void refuseThing(Thing& thing);
    void markSelected();
    void resetSelectedMark();
    // `kinds`: selectionKindsOf(raw).
    static void noteSelectionCandidate(Thing& thing, const ThingType* raw, uint8_t kinds, int index, AppendedItems& appended);
    void selectAppended(const AppendedItems& appended);
    // The minimap record of the stack, whose ground (as groundTypeOf finds it) and colour are
    // known, packed (MinimapTile::packed).
    uint32_t packedMinimapTileOf(const ThingType* ground, uint8_t color) const;
    void updateStackPositions();
    void rebuildDrawElevation();
    // The flags and creature places of an empty stack.
    void resetThingFlags()
    {
        m_flags = 0;
        m_firstCreature = m_lastCreature = -1;
        m_elevationCount = 0;
    }
    // clean's last step where creatures stand on the stack: they are told they disappear.
    void clearStackOfCreatures();
    void fireThingEvent(const char* event, const ThingPtr& thing);
    bool hasOpaqueThing() const;
    // A thing whose texture is still being built: covering answers must wait for it.
    bool hasLoadingThing() const;
    static bool isEffectOptimized();
    static bool isFrameRateOptimized();
    void drawWalkingCreature(const CreaturePtr& creature, const MapPosInfo& mapRect, const Point& dest, int drawFlags,
        LightSink* lightView);
    Point walkingPoint(const CreaturePtr& creature, const Point& dest) const;
    bool isEarlyWalker(const CreaturePtr& creature) const;

    std::vector<CreaturePtr> m_walkingCreatures;
    std::vector<ThingPtr> m_things;
    std::unique_ptr<std::vector<EffectPtr>> m_effects;
    std::unique_ptr<std::vector<TilePtr>> m_largeCorpseNeighbours;
    StaticTextPtr m_timer;
    StaticTextPtr m_text;
    Color m_fill{ Color::alpha };
    int64_t m_timerEnd{ 0 };
    // Atomic: the parallel visible-tile refresh lets neighbours' tasks read and clear them.
    std::atomic<uint32_t> m_completelyCoveredCache{ 0 };
    std::atomic<uint32_t> m_coveredCache{ 0 };
    uint32_t m_flags{ 0 };
    Position m_position;
    Point m_lastDrawDest;
    uint8_t m_drawElevation{ 0 };
    uint8_t m_elevationCount{ 0 };
    int16_t m_firstCreature{ -1 };
    int16_t m_lastCreature{ -1 };
    int8_t m_selectedIndex{ -1 };
    TileSelectType m_selectType{ TileSelectNone };
    bool m_drawn{ true };
};
