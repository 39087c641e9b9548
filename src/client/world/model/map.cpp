/*
 * Keeps the world as floors of tile blocks, next to tables of known creatures, missiles, texts and
 * attached widgets. Things enter through addThing or a beginItemRun and endItemRun pair, and leave
 * through removeThing, the cleaning methods or removeUnawareThings; item changes are passed on to
 * the minimap, and views and item sounds are told as well. While a description is batched, minimap
 * squares wait in m_minimapPending and m_minimapSquares, and emptied tiles in m_emptiedTiles. Raw
 * pointers to a block or tile are kept for speed, so code that frees tiles must first hold the
 * pending tile and forget the block hint. Floors have to be sized before a block is looked up.
 */
#include "client/sound/gamesounds.h"
#include "client/world/model/map.h"

#include <algorithm>
#include <unordered_set>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/missile.h"
#include "client/world/model/statictext.h"
#include "client/world/model/tile.h"
#include "client/world/model/worldsession.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

Map g_map;

namespace {

// The slot handed out for positions outside the map; it stays empty.
const TilePtr s_noTile;

// A tile with no stack can still carry effects, walking creatures, text or timer holders, or
// attached effects. Its slot may be emptied only when all of these are gone, otherwise they would
// vanish with the tile.
bool isCompletelyEmpty(Tile& tile)
{
    return tile.isEmpty() && !tile.hasEffects() && !tile.hasWalkingCreatures() && !tile.getTextHolder()
        && !tile.getTimerHolder() && !tile.hasAttachedEffects();
}

// What the minimap keeps of a square: its colour, whether it can be walked or passed, its speed.
MinimapTile minimapTileOf(Tile* tile)
{
    if (tile)
        return tile->getMinimapTile();
    // A missing tile counts as a wall: no colour, and neither walkable nor pathable. Known-empty
    // squares are therefore recorded as blocked instead of being left as they were.
    return MinimapTile::of(MinimapTileNotPathable | MinimapTileNotWalkable, MinimapTile::NO_COLOR, 10);
}

// A batched minimap square, given as MinimapTile::packed. In line: a description queues one per
// square.
[[gnu::always_inline]] inline void queueMinimapSquare(std::vector<std::pair<Position, MinimapTile>>& squares, const Position& pos, uint32_t square)
{
    squares.emplace_back(pos, MinimapTile::unpacked(square));
}

// The last two values are one larger than the first two: a viewport of 8 by 6 gives 8, 6, 9 and 7.
// They are stored in single bytes, so both viewport sizes have to stay below 255.
AwarenessRange defaultAwareRange()
{
    const auto& viewport = g_gameConfig.getMapViewPort();
    return { static_cast<uint8_t>(viewport.width()), static_cast<uint8_t>(viewport.height()),
        static_cast<uint8_t>(viewport.width() + 1), static_cast<uint8_t>(viewport.height() + 1) };
}

// Loop bounds of a square range, kept inside the map so that huge script ranges cannot overflow.
std::pair<int32_t, int32_t> clampedSpan(int32_t center, int64_t before, int64_t after)
{
    // The sums are made in 64 bits before clamping. Centre 100 with 8 before and 9 after gives 92
    // to 109; centre 3 with 8 before starts at 0 instead of -5. The upper limit leaves out
    // INVALID_XY itself.
    const int64_t first = std::max<int64_t>(int64_t(center) - before, 0);
    const int64_t last = std::min<int64_t>(int64_t(center) + after, Position::INVALID_XY - 1);
    return { static_cast<int32_t>(first), static_cast<int32_t>(last) };
}

}

void Map::init()
{
    // The listener is not removed by terminate, so the flag outlives a second init. Without it
    // each further init would add another listener and every view would get onShiftChange several
    // times per event.
    static bool listening = false;
    if (!listening) {
        listening = true;
        g_window.addInputListener([](const InputEvent& event) {
            const bool shift = (event.keyboardModifiers & Fw::KeyboardShiftModifier) != 0;
            for (const auto& view : g_map.getMapViews())
                view->onShiftChange(shift);
        });
    }

    sizeFloors();
    resetAwareRange();
    removeUnawareThings();
}

void Map::terminate()
{
    clean();
}

// The order matters: views stop following first, then creatures are taken off their tiles while
// the floors still exist, since removeThing finds the tile through the creature's position.
// Widgets are destroyed next, and the blocks go after that. The floors themselves stay, so
// m_floors keeps its size.
void Map::resetAll()
{
    holdPendingMinimapTile();
    g_gameSounds.reset();
    for (const auto& view : m_mapViews)
        view->followCreature(nullptr);

    for (const auto& [id, creature] : m_knownCreatures) {
        creature->setWidgetInformation(nullptr);
        removeThing(creature);
    }
    m_knownCreatures.clear();

    // Destroying a widget may unregister it from the table.
    std::vector<UIWidgetPtr> widgets;
    widgets.reserve(m_attachedWidgets.size());
    for (const auto& [widget, owner] : m_attachedWidgets)
        widgets.push_back(widget);
    for (const auto& widget : widgets)
        widget->destroy();
    // Widgets registered without an owner's destroy hook would stay behind otherwise.
    m_attachedWidgets.clear();

    for (auto& floor : m_floors) {
        floor.missiles.clear();
        floor.tileBlocks.clear();
    }
    // The hint points straight into the blocks just cleared; kept, the next look-up of the same id
    // would return freed memory.
    forgetBlockHint();

    m_animatedTexts.clear();
    m_staticTexts.clear();

    // Runs last, once the map has dropped its own references, so that objects held by nothing but
    // unreachable Lua values can go in the same pass.
    if (g_lua.getLuaState())
        g_lua.collectGarbage();
}

void Map::clean()
{
    resetAll();
    for (auto& floor : m_floors)
        floor.tileBlocks.clear();
    forgetBlockHint();
}

// Also before init, so that things can be placed as soon as the setup is known.
void Map::sizeFloors() { sizeFloors(g_gameConfig.getMapMaxZ()); }

// Shrinking destroys the tiles of the floors cut off, and growing may move the floors in memory.
// The pending minimap tile is therefore held beforehand, and the block hint, a raw pointer into a
// floor, is dropped afterwards.
void Map::resizeFloors(size_t count)
{
    holdPendingMinimapTile();
    m_floors.resize(count);
    forgetBlockHint();
}

// Works as a cache of two blocks. With A as the hint and B before it, asking for B swaps the two
// and returns B without a table search. Asking for C swaps as well, then overwrites B, so A and C
// remain. A failed search is cached too, as a null block. The floor index is not checked here:
// pos.z must be below m_floors.size().
TileBlock* Map::lookUpBlock(const Position& pos)
{
    std::swap(m_blockHint, m_blockHintBefore);
    if (m_blockHint.id == blockHintId(pos))
        return m_blockHint.block;
    auto& blocks = m_floors[pos.z].tileBlocks;
    const auto it = blocks.find(blockKey(pos));
    TileBlock* block = it != blocks.end() ? &it->second : nullptr;
    m_blockHint = { block, blockHintId(pos) };
    return block;
}

// Tells whether the map still holds this very tile at pos, which may have changed after handlers
// ran. Comparing the pointer matters: another tile may have taken the slot meanwhile, and it must
// not be cleared in place of the old one.
TileBlock* Map::blockHolding(const Position& pos, const TilePtr& tile)
{
    TileBlock* block = pos.z < m_floors.size() ? findBlock(pos) : nullptr;
    return block && block->slot(pos) == tile ? block : nullptr;
}

TileBlock& Map::makeBlock(const Position& pos)
{
    // The failed look-up before left the hint on this block's id: it now names the new block.
    TileBlock& block = m_floors[pos.z].tileBlocks[blockKey(pos)];
    m_blockHint.block = &block;
    return block;
}

void Map::cleanTile(const Position& pos)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (!pos.isValid(maxZ))
        return;
    sizeFloors(maxZ);
    TileBlock* block = findBlock(pos);
    cleanSquares(block, pos, 1, block && isBatchingDescription());
}

void Map::cleanTiles(Position first, int count)
{
    // Each pass handles part of one block. If SIZE were 32, y = 30 and count = 5 would give a span
    // of 2 and then one of 3. The unsigned cast keeps the remainder non-negative for a negative y,
    // so the span is at least 1 and the loop moves on.
    while (count > 0) {
        // The squares up to the block's edge lie in one block, or in none; squares off the map
        // go one by one.
        const int span = std::min(count, TileBlock::SIZE - static_cast<int>(uint32_t(first.y) % TileBlock::SIZE));
        const uint8_t maxZ = g_gameConfig.getMapMaxZ();
        if (!first.isValid(maxZ) || !first.translated(0, span - 1).isValid(maxZ)) {
            cleanTile(first);
            --count;
            ++first.y;
            continue;
        }
        sizeFloors(maxZ);
        // Looked up again on every pass, because cleanSquares can return early after a stored
        // tile, whose handlers may have freed the block. The loop then continues from the first
        // square not yet done.
        TileBlock* block = findBlock(first);
        const int done = cleanSquares(block, first, span, block && isBatchingDescription());
        first.y += done;
        count -= done;
    }
}

// In line: a description cleans every square it fills through here, with constant flags.
[[gnu::always_inline]] inline void Map::cleanStoredTile(TilePtr& slot, bool batching, bool refilled)
{
    // Scripts may run while the stack leaves (handlers, attached widgets) and free the square: they
    // get a tile that stays alive. Without them, the slot keeps it alive.
    TilePtr held;
    if (!batching || slot->hasAttachedWidgets())
        held = slot;
    Tile& tile = *slot;
    const Position pos = tile.getPosition();
    // A waiting square is read from its tile only when it is written, so it has to be written
    // before clean empties that tile.
    if (&tile == m_minimapPending)
        flushMinimapSquare(batching);
    tile.clean();
    // With refilled set the caller puts items in at once, so the tile stays in its slot and is not
    // queued for removal. Outside a batch the slot reference may have died during clean, which is
    // why the block is searched again instead of writing through slot.
    if (!refilled && isCompletelyEmpty(tile)) {
        // A description usually fills the square again: the tile waits for its end.
        if (batching)
            m_emptiedTiles.push_back(held ? std::move(held) : slot);
        else if (TileBlock* block = blockHolding(pos, held))
            block->slot(pos) = nullptr;
    }
    for (const auto& view : m_mapViews) {
        if (view->getHighlightedTile() && view->getHighlightedTile()->getPosition() == pos)
            view->clearHighlight();
        view->requestVisibleTilesCacheUpdate();
    }
}

// Cleans squares from first towards higher y and returns how many were done. All of them must lie
// in the given block, or in no block when it is null. The loop stops right after the first stored
// tile, since its handlers may free the block: with count 5 and a tile on the third square it
// returns 3. Without a block it returns count.
int Map::cleanSquares(TileBlock* block, const Position& first, int count, bool batching)
{
    Position pos = first;
    if (!block) {
        // No block, no tile, no script: only the sounds and the texts take note of these squares.
        const bool inDescription = m_descriptionDepth > 0;
        // Inside a description, without item sounds playing, nothing is done square by square.
        const bool eachSquare = !inDescription || g_gameSounds.getItemAmbient().isActive();
        for (int i = 0; eachSquare && i < count; ++i, ++pos.y) {
            g_gameSounds.insertItemAmbient(pos);
            if (!inDescription)
                dropPlainTexts({ SquareRun{ pos.x, pos.y, pos.y + 1, pos.z } });
        }
        if (inDescription)
            recordCleanedSquares(first, count);
        return count;
    }
    int done = 0;
    bool stored = false;
    while (done < count && !stored) {
        g_gameSounds.insertItemAmbient(pos);
        TilePtr& slot = block->slot(pos);
        stored = slot != nullptr;
        if (stored)
            cleanStoredTile(slot, batching);
        else {
            // A known-empty square: the minimap records it as a wall.
            writeMinimapSquare(pos, minimapTileOf(nullptr), batching);
        }
        // Outside a description a square's texts go at once, before the next square's scripts.
        if (m_descriptionDepth == 0)
            dropPlainTexts({ SquareRun{ pos.x, pos.y, pos.y + 1, pos.z } });
        ++done;
        ++pos.y;
    }
    // Inside one the squares are only noted: their texts go by one event at its end.
    if (m_descriptionDepth > 0)
        recordCleanedSquares(first, done);
    return done;
}

// ---- tiles

bool Map::isValidPosition(const Position& pos) const
{
    return pos.isValid(g_gameConfig.getMapMaxZ());
}

// Returns an owning copy, so the caller's tile survives even if its slot is emptied afterwards.
// The floor check also covers calls made before the floors are sized. The search goes to the table
// directly and leaves the block hint as it was.
TilePtr Map::getTile(const Position& pos)
{
    if (!isValidPosition(pos) || pos.z >= m_floors.size())
        return nullptr;
    const auto& blocks = m_floors[pos.z].tileBlocks;
    const auto it = blocks.find(blockKey(pos));
    if (it == blocks.end())
        return nullptr;
    return it->second.getTiles()[TileBlock::slotIndex(pos)];
}

// The result refers to the slot itself and is valid only as long as its block lives. A caller that
// may run handlers has to copy the pointer first, as addThing does. Outside the map the result is
// a reference to a null pointer, so it must be tested before use.
const TilePtr& Map::getOrCreateTile(const Position& pos)
{
    // Every thing of a description comes here: the checks stay in line.
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (!pos.isValid(maxZ))
        return s_noTile;
    sizeFloors(maxZ);
    auto& slot = obtainBlock(pos).slot(pos);
    if (!slot)
        slot = std::make_shared<Tile>(pos);
    return slot;
}

TilePtr Map::createTile(const Position& pos)
{
    if (!isValidPosition(pos)) {
        g_logger.warning("Map::createTile: position {} is outside the map", pos.toString());
        return nullptr;
    }
    sizeFloors();
    auto& slot = obtainBlock(pos).slot(pos);
    // The tile about to be replaced may be the one whose minimap square is still waiting; holding
    // it keeps that pointer valid once the slot lets go.
    if (slot)
        holdPendingMinimapTile();
    slot = std::make_shared<Tile>(pos);
    return slot;
}

// A negative floor collects the tiles of all floors. A floor that is within the configured limit
// but not sized yet gives an empty list: for floor 5 with 3 floors, first is 5 and last is 3, so
// the loop does not run.
std::vector<TilePtr> Map::getTiles(int8_t floor)
{
    std::vector<TilePtr> tiles;
    if (floor > static_cast<int>(g_gameConfig.getMapMaxZ()))
        return tiles;

    const size_t first = floor < 0 ? 0 : static_cast<size_t>(floor);
    const size_t last = floor < 0 ? m_floors.size() : std::min(m_floors.size(), first + 1);
    for (size_t z = first; z < last; ++z) {
        for (const auto& [key, block] : m_floors[z].tileBlocks) {
            for (const auto& tile : block.getTiles()) {
                if (tile)
                    tiles.push_back(tile);
            }
        }
    }
    return tiles;
}

// A square without a tile gives false here, whereas isSightClear lets sight pass over missing
// tiles.
bool Map::isLookPossible(const Position& pos)
{
    const TilePtr tile = getTile(pos);
    return tile && tile->isLookPossible();
}

// Sight runs along the upper of the two floors, the one with the smaller z, to the other
// position's column, and then down that column. The starting square is not tested, but the last
// square on the upper floor is. On the way down, any tile that is not empty blocks, whether or not
// one can look through it.
bool Map::isSightClear(const Position& fromPos, const Position& toPos)
{
    if (fromPos == toPos)
        return true;

    const Position& a = fromPos.z <= toPos.z ? fromPos : toPos;
    const Position& b = fromPos.z <= toPos.z ? toPos : fromPos;

    const int64_t dx = int64_t(b.x) - a.x;
    const int64_t dy = int64_t(b.y) - a.y;
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
    const int sy = dy > 0 ? 1 : (dy < 0 ? -1 : 0);
    // Zero on the straight line from a to b.
    const auto lineError = [&](int64_t x, int64_t y) {
        return std::abs(dy * x - dx * y - (-dx * b.y + dy * b.x));
    };

    int64_t x = a.x;
    int64_t y = a.y;
    // Each step moves along x, y or both, whichever stays closest to the line. From (0,0) to (3,1)
    // the first errors are 1 for x, 3 for y and 2 for the diagonal, so x moves alone to (1,0).
    // There they are 2, 2 and 1, so both move to (2,1), and then x reaches (3,1). Once one
    // coordinate has arrived, only the other moves.
    while (x != b.x || y != b.y) {
        const int64_t errX = lineError(x + sx, y);
        const int64_t errY = lineError(x, y + sy);
        const int64_t errD = lineError(x + sx, y + sy);
        if (y != b.y && (x == b.x || errX > errY || errX > errD))
            y += sy;
        if (x != b.x && (y == b.y || errY > errX || errY > errD))
            x += sx;

        const TilePtr tile = getTile(Position(static_cast<int32_t>(x), static_cast<int32_t>(y), a.z));
        if (tile && !tile->isLookPossible())
            return false;
    }

    for (int z = a.z; z < b.z; ++z) {
        const TilePtr tile = getTile(Position(b.x, b.y, static_cast<uint8_t>(z)));
        if (tile && !tile->isEmpty())
            return false;
    }
    return true;
}

// ---- things

void Map::addThing(ThingPtr thing, const Position& pos, int16_t stackPos)
{
    if (!thing)
        return;
    // The kinds exclude one another: an item is no missile and no effect.
    const bool item = thing->isItem();
    if (item && thing->getId() == 0)
        return;

    // Missiles live in a list per floor and not on a tile, so they need no square below them. The
    // position is set before onAppear so that it already sees the new place.
    if (!item && thing->isMissile()) {
        if (pos.z > g_gameConfig.getMapMaxZ())
            return;
        sizeFloors();
        m_floors[pos.z].missiles.push_back(std::static_pointer_cast<Missile>(thing));
        thing->setPosition(pos);
        thing->onAppear();
        return;
    }

    const TilePtr& slot = getOrCreateTile(pos);
    if (!slot) {
        // A message can place many things outside the map.
        if (firstInputFault(InputFault::ThingOutsideMap))
            g_logger.warning("Map::addThing: position {} is outside the map", pos.toString());
        return;
    }

    // Without ground on the square an effect is dropped, unless m_floatingEffect allows it.
    if (!item && !m_floatingEffect && thing->isEffect() && !slot->hasGround())
        return;

    // Handlers run by the add may drop the square's block, and the slot with it; an item of a
    // batched description runs none, unless widgets are attached to the square.
    TilePtr held;
    if (!item || !isBatchingDescription() || slot->hasAttachedWidgets())
        held = slot;
    const TilePtr& tile = held ? held : slot;
    // The thing is moved into the tile here, so the code below must not read it again and relies
    // on item, worked out beforehand.
    tile->addThing(std::move(thing), stackPos);
    if (item) {
        // A tile the map let go of meanwhile cannot wait for its square: nothing keeps it.
        if (!held)
            recordBatchedMinimapSquare(tile.get());
        else if (!blockHolding(pos, held))
            writeMinimapSquare(pos, minimapTileOf(held.get()));
        else
            recordMinimapSquare(tile);
    }
    g_gameSounds.insertItemAmbient(pos);
}

// Prepares a square for items appended straight to its tile. This needs a batched description and
// no attached widgets, so that no handler can run and free the tile while the caller holds a raw
// pointer. Null means the square was not cleaned, and its items have to be added another way.
// After a non-null result, endItemRun must be called with the same tile.
Tile* Map::beginItemRun(const Position& pos)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (!isBatchingDescription() || !pos.isValid(maxZ) || g_gameConfig.getTileMaxThings() <= 0)
        return nullptr;
    sizeFloors(maxZ);
    TilePtr& slot = obtainBlock(pos).slot(pos);
    if (slot && slot->hasAttachedWidgets())
        return nullptr;
    // What cleanSquares does for the square; a known-empty one is not written as a wall, since
    // the items' square follows.
    g_gameSounds.insertItemAmbient(pos);
    if (slot)
        cleanStoredTile(slot, true, true);
    else
        slot = std::make_shared<Tile>(pos);
    recordCleanedSquares(pos, 1);
    return slot.get();
}

void Map::endItemRun(Tile& tile, const AppendedItems& appended)
{
    // The finished square goes directly into the queue and the tile does not become
    // m_minimapPending, so a whole run costs one minimap record however many items it holds.
    const uint32_t square = tile.finishAppending(appended);
    // Every item is in: the square is written now, after the one that waits.
    flushMinimapSquare(true);
    queueMinimapSquare(m_minimapSquares, tile.getPosition(), square);
    g_gameSounds.insertItemAmbient(tile.getPosition());
}

// Batching needs an open description and the tile callback switched off, since scripts told of
// each thing could otherwise see the map with its updates still waiting. The answer is stored, so
// it must be worked out again whenever the depth or the setting changes.
void Map::onTileThingLuaCallbackChanged()
{
    m_batchingDescription = m_descriptionDepth > 0 && !worldSession().isTileThingLuaCallbackEnabled();
}

void Map::recordMinimapSquare(const TilePtr& tile)
{
    if (!isBatchingDescription()) {
        writeMinimapSquare(tile->getPosition(), minimapTileOf(tile.get()));
        return;
    }
    recordBatchedMinimapSquare(tile.get());
}

// Ground and three items added in a row to one tile give a single record. For tiles A, B and then
// A again, A is queued twice, the second time with its newer content.
void Map::recordBatchedMinimapSquare(Tile* tile)
{
    // One record per tile, not per item: the square is written once the description moves on.
    if (m_minimapPending == tile)
        return;
    flushMinimapSquare(true);
    m_minimapPending = tile;
}

// Needs a waiting tile, as the pointer is used without a check. The square is worked out now, from
// what the tile holds at this moment, not from when it was recorded.
void Map::writePendingMinimapSquare(bool batching)
{
    Tile* tile = m_minimapPending;
    m_minimapPending = nullptr;
    writeMinimapSquare(tile->getPosition(), tile->getMinimapTile(), batching);
    // Released last, because this may be the only owner left of the tile read just above.
    m_minimapPendingHeld = nullptr;
}

// The pending pointer does not own its tile; normally the map's slot keeps it alive. Call this
// before anything that may empty slots or drop blocks, so that the square can still be read later.
// A second call for the same pending tile does nothing.
void Map::holdPendingMinimapTile()
{
    if (m_minimapPending && !m_minimapPendingHeld)
        m_minimapPendingHeld = std::static_pointer_cast<Tile>(m_minimapPending->shared_from_this());
}

void Map::writeMinimapSquare(const Position& pos, MinimapTile square)
{
    writeMinimapSquare(pos, square, isBatchingDescription());
}

// In line: every known-empty square of a description writes its wall through here.
[[gnu::always_inline]] inline void Map::writeMinimapSquare(const Position& pos, MinimapTile square, bool batching)
{
    if (batching)
        queueMinimapSquare(m_minimapSquares, pos, square.packed());
    else
        writeMinimapSquareAtOnce(pos, square);
}

void Map::writeMinimapSquareAtOnce(const Position& pos, MinimapTile square)
{
    // Squares written later must not be overwritten by older ones still waiting.
    flushMinimapSquares();
    g_minimap.updateTile(pos, square);
}

void Map::flushMinimapSquares()
{
    if (m_minimapSquares.empty())
        return;
    // The whole batch is handed over in one call. Clearing afterwards keeps the vector's storage,
    // so the next description can fill it without growing it again.
    g_minimap.updateTiles(m_minimapSquares);
    m_minimapSquares.clear();
}

// Tiles noted during the description are judged again: one that was refilled stays, and one whose
// slot now holds another tile is left out by blockHolding. The list still owns each tile while its
// slot is emptied, so pos stays valid until the list is cleared.
void Map::dropEmptiedTiles()
{
    for (const TilePtr& tile : m_emptiedTiles) {
        if (!isCompletelyEmpty(*tile))
            continue;
        const Position& pos = tile->getPosition();
        if (TileBlock* block = blockHolding(pos, tile))
            block->slot(pos) = nullptr;
    }
    m_emptiedTiles.clear();
}

ThingPtr Map::getThing(const Position& pos, int16_t stackPos)
{
    if (const TilePtr tile = getTile(pos))
        return tile->getThing(stackPos);
    return nullptr;
}

// Finds the thing through its own stored position, so that position must not be changed before
// removal. True means it was really taken out; null, an unknown missile or a thing missing from
// its tile gives false with no further updates.
bool Map::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;

    if (thing->isMissile()) {
        const Position pos = thing->getPosition();
        if (pos.z >= m_floors.size())
            return false;
        auto& missiles = m_floors[pos.z].missiles;
        const auto it = std::find(missiles.begin(), missiles.end(), thing);
        if (it == missiles.end())
            return false;
        missiles.erase(it);
        return true;
    }

    const TilePtr tile = getTile(thing->getPosition());
    if (!tile || !tile->removeThing(thing))
        return false;

    // An opaque thing may have been hiding tiles, so the views have to work out again which ones
    // are covered.
    if (const ThingType* type = thing->getThingType(); type && type->isOpaque()) {
        for (const auto& view : m_mapViews)
            view->requestUpdateCoveredTiles();
    }
    if (thing->isItem())
        writeMinimapSquare(tile->getPosition(), minimapTileOf(tile.get()));
    g_gameSounds.insertItemAmbient(tile->getPosition());
    return true;
}

bool Map::removeThingByPos(const Position& pos, int16_t stackPos)
{
    const TilePtr tile = getTile(pos);
    if (!tile)
        return false;
    if (stackPos < 0 || stackPos >= tile->getThingCount())
        return false;
    return removeThing(tile->getThings()[stackPos]);
}

namespace {

// An item takes the colour itself. For a creature the colour goes to the top thing of its tile,
// and only if that is an item; the creature stays unchanged. Other kinds of thing are ignored.
void applyColor(Map& map, const ThingPtr& thing, const Color& color)
{
    if (!thing)
        return;
    if (thing->isItem()) {
        std::static_pointer_cast<Item>(thing)->setColor(color);
        return;
    }
    if (!thing->isCreature())
        return;
    const TilePtr tile = map.getTile(thing->getPosition());
    if (!tile)
        return;
    const ThingPtr top = tile->getTopThing();
    if (top && top->isItem())
        std::static_pointer_cast<Item>(top)->setColor(color);
}

}

void Map::colorizeThing(const ThingPtr& thing, const Color& color)
{
    applyColor(*this, thing, color);
}

// Undoes a colour by setting Color::alpha. For a creature the top item is looked up anew, so this
// reaches the item coloured before only while the creature's square and its top item are the same.
void Map::removeThingColor(const ThingPtr& thing)
{
    applyColor(*this, thing, Color::alpha);
}

// The result holds one item per square, the first match found there, while max counts matches.
// Three matching items on one square use up three of max but give one entry.
std::unordered_map<Position, ItemPtr, Position::Hasher> Map::findItemsById(uint16_t id, uint32_t max)
{
    std::unordered_map<Position, ItemPtr, Position::Hasher> result;
    uint32_t count = 0;
    for (const auto& floor : m_floors) {
        for (const auto& [key, block] : floor.tileBlocks) {
            for (const auto& tile : block.getTiles()) {
                if (!tile || tile->isEmpty())
                    continue;
                for (const auto& item : tile->getItems()) {
                    if (item->getId() != id)
                        continue;
                    result.emplace(tile->getPosition(), item);
                    if (++count >= max)
                        return result;
                }
            }
        }
    }
    return result;
}

const std::vector<MissilePtr>& Map::getFloorMissiles(uint8_t z) const
{
    // Floors that are not sized yet share this empty list, so the returned reference is valid in
    // that case too.
    static const std::vector<MissilePtr> none;
    return z < m_floors.size() ? m_floors[z].missiles : none;
}

// ---- creatures

void Map::addCreature(const CreaturePtr& creature, KnownCreatureEntry&& spare)
{
    if (!creature)
        return;
    const uint32_t id = creature->getId();
    // A spare is a table node taken out by releaseCreatureById, reused here without a new
    // allocation. Its key may be changed only while it is outside the table. If the id is already
    // known, the existing entry is updated and the spare stays with the caller, because an insert
    // would refuse the duplicate.
    if (spare) {
        if (const auto it = m_knownCreatures.find(id); it != m_knownCreatures.end()) {
            it->second = creature;
            return;
        }
        spare.key() = id;
        spare.mapped() = creature;
        m_knownCreatures.insert(std::move(spare));
        return;
    }
    m_knownCreatures[id] = creature;
}

CreaturePtr Map::getCreatureById(uint32_t id)
{
    const auto it = m_knownCreatures.find(id);
    return it != m_knownCreatures.end() ? it->second : nullptr;
}

// Takes the entry out of the table but keeps its node, which addCreature can reuse for the next
// creature. For id 0 or an unknown id the returned entry is empty, and addCreature then falls back
// to a normal insertion.
Map::KnownCreatureEntry Map::releaseCreatureById(uint32_t id)
{
    if (id == 0)
        return {};
    KnownCreatureEntry entry = m_knownCreatures.extract(id);
    // The creature is let go now, as an erase would.
    if (entry)
        entry.mapped() = nullptr;
    return entry;
}

std::vector<CreaturePtr> Map::getSpectators(const Position& centerPos, bool multiFloor)
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, m_awareRange.left, m_awareRange.right, m_awareRange.top,
        m_awareRange.bottom);
}

std::vector<CreaturePtr> Map::getSpectatorsInRange(const Position& centerPos, bool multiFloor, int xRange, int yRange)
{
    return getSpectatorsInRangeEx(centerPos, multiFloor, xRange, xRange, yRange, yRange);
}

namespace {

// Appends the creatures of a tile that holds any, skipping ids already collected.
void collectCreatures(const TilePtr& tile, std::vector<CreaturePtr>& out, std::unordered_set<uint32_t>& seen)
{
    if (!tile || !tile->hasCreatures())
        return;
    for (const auto& creature : tile->getCreatures()) {
        if (seen.insert(creature->getId()).second)
            out.push_back(creature);
    }
}

}

std::vector<CreaturePtr> Map::getSpectatorsInRangeEx(const Position& centerPos, bool multiFloor, int minXRange,
    int maxXRange, int minYRange, int maxYRange)
{
    std::vector<CreaturePtr> creatures;
    creatures.reserve(m_knownCreatures.size());
    std::unordered_set<uint32_t> seen;

    int firstFloor = centerPos.z;
    int lastFloor = centerPos.z;
    // The floors come from the map's own centre and not from centerPos, and the x and y spans are
    // the same on each of them. Without multiFloor only the floor of centerPos is searched.
    if (multiFloor) {
        firstFloor = getFirstAwareFloor();
        lastFloor = getLastAwareFloor();
    }

    const auto [firstX, lastX] = clampedSpan(centerPos.x, minXRange, maxXRange);
    const auto [firstY, lastY] = clampedSpan(centerPos.y, minYRange, maxYRange);
    for (int z = firstFloor; z <= lastFloor; ++z) {
        if (z < 0 || static_cast<size_t>(z) >= m_floors.size())
            continue;
        for (int32_t y = firstY; y <= lastY; ++y) {
            for (int32_t x = firstX; x <= lastX; ++x)
                collectCreatures(getTile(Position(x, y, static_cast<uint8_t>(z))), creatures, seen);
        }
    }
    return creatures;
}

// The pattern is laid over the floor of centerPos with its middle cell on that position. The rows
// "-1-", "1N1" and "-1-" around (100,100) select its four neighbours, and the centre as well when
// direction is North. Letters count as set only when they match the direction.
std::vector<CreaturePtr> Map::getSpectatorsByPattern(const Position& centerPos, const std::string& pattern,
    Lmc::Direction direction)
{
    std::vector<std::vector<bool>> rows;
    std::vector<bool> row;
    size_t width = 0;

    // False when the row's width differs from the first one's.
    const auto endRow = [&] {
        if (width == 0)
            width = row.size();
        else if (row.size() != width)
            return false;
        rows.push_back(std::move(row));
        row.clear();
        return true;
    };

    for (const char c : pattern) {
        switch (c) {
        case '+':
        case '1':
            row.push_back(true);
            break;
        case '-':
        case '0':
            row.push_back(false);
            break;
        case 'N':
        case 'n':
            row.push_back(direction == Lmc::North);
            break;
        case 'E':
        case 'e':
            row.push_back(direction == Lmc::East);
            break;
        case 'S':
        case 's':
            row.push_back(direction == Lmc::South);
            break;
        case 'W':
        case 'w':
            row.push_back(direction == Lmc::West);
            break;
        default:
            // Any other character ends a row, but only if the row has at least two cells. Line
            // breaks of two characters or blank lines thus add no empty rows, while a single cell
            // is joined to the cells after the separator.
            if (row.size() >= 2 && !endRow()) {
                g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
                return {};
            }
            break;
        }
    }
    if (!row.empty() && !endRow()) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern: {}", pattern);
        return {};
    }

    const size_t height = rows.size();
    // Odd sizes are needed for a middle cell: with height 3, one row lies above the centre and one
    // below. An empty pattern has width 0 and is refused here as well.
    if (width % 2 == 0 || height % 2 == 0) {
        g_logger.error("Invalid pattern for getSpectatorsByPattern, width and height should be odd (height: {} width: {})",
            height, width);
        return {};
    }

    std::vector<CreaturePtr> creatures;
    creatures.reserve(m_knownCreatures.size());
    std::unordered_set<uint32_t> seen;
    const int64_t top = int64_t(centerPos.y) - int64_t(height / 2);
    const int64_t left = int64_t(centerPos.x) - int64_t(width / 2);
    for (size_t r = 0; r < height; ++r) {
        for (size_t c = 0; c < width; ++c) {
            const int64_t x = left + int64_t(c);
            const int64_t y = top + int64_t(r);
            if (!rows[r][c] || x < 0 || y < 0 || x >= Position::INVALID_XY || y >= Position::INVALID_XY)
                continue;
            collectCreatures(getTile(Position(int32_t(x), int32_t(y), centerPos.z)), creatures, seen);
        }
    }
    return creatures;
}

// ---- centre, awareness

void Map::setCentralPosition(const Position& centralPosition)
{
    if (m_centralPosition == centralPosition)
        return;

    m_centralPosition = centralPosition;
    removeUnawareThings();

    // Runs later and reads the centre as it is by then, not the value passed to this call. The
    // player is moved only if neither its reported position nor its stored tile shows it in place
    // and it has not been removed.
    g_dispatcher.addEventEx("Event", [this] {
        const LocalPlayerPtr& player = worldSession().getLocalPlayer();
        if (!player)
            return;
        const Position reported = player->getPosition();
        if (reported == m_centralPosition)
            return;
        // The tile at the stored position, not at the pre-walk one.
        if (const TilePtr tile = getTile(player->Thing::getPosition()); tile && tile->getThingStackPos(player) >= 0)
            return;
        if (player->isRemoved())
            return;
        // The position changes between the two calls, so that onDisappear still sees the old
        // square and onAppear the new one.
        player->onDisappear();
        player->setPosition(m_centralPosition);
        player->onAppear();
        g_logger.debug("Forced player position update");
    });

    for (const auto& view : m_mapViews)
        view->requestVisibleTilesCacheUpdate();
}

void Map::setAwareRange(const AwarenessRange& range)
{
    m_awareRange = range;
    removeUnawareThings();
}

void Map::resetAwareRange()
{
    setAwareRange(defaultAwareRange());
}

// With sea floor 7 and an underground range of 2, centres on floors 0 to 7 start at floor 0 and a
// centre on floor 8 starts at 6. The result is an unsigned byte, so the range must not exceed the
// sea floor plus 1.
uint8_t Map::getFirstAwareFloor() const
{
    if (m_centralPosition.z <= g_gameConfig.getMapSeaFloor())
        return 0;
    return m_centralPosition.z - g_gameConfig.getMapAwareUndergroundFloorRange();
}

uint8_t Map::getLastAwareFloor() const
{
    if (m_centralPosition.z <= g_gameConfig.getMapSeaFloor())
        return g_gameConfig.getMapSeaFloor();
    // The sum is limited to the deepest floor: a centre on floor 14 with range 2 and a maximum of
    // 15 gives 15, not 16.
    return static_cast<uint8_t>(std::min<int>(m_centralPosition.z + g_gameConfig.getMapAwareUndergroundFloorRange(),
        g_gameConfig.getMapMaxZ()));
}

bool Map::isInAwareness(const Position& pos, const AwarenessRange& range) const
{
    // The floor limits apply only when the map's own range is asked about; with a different range
    // the floor itself does not exclude a square.
    if (range == m_awareRange && (pos.z < getFirstAwareFloor() || pos.z > getLastAwareFloor()))
        return false;

    const int maxZ = g_gameConfig.getMapMaxZ();
    int64_t x = pos.x;
    int64_t y = pos.y;
    int z = pos.z;
    // Moves the square diagonally to the centre's floor, one step in x and y per floor, before
    // comparing. With the centre on floor 7, (100,100,9) is compared as (102,102,7) and
    // (100,100,5) as (98,98,7). A square pushed past the edge of the map on the way is not in
    // awareness.
    while (z != m_centralPosition.z) {
        if (z > m_centralPosition.z) {
            if (x == Position::INVALID_XY || y == Position::INVALID_XY)
                return false;
            ++x, ++y, --z;
        } else {
            if (x == 0 || y == 0)
                return false;
            --x, --y, ++z;
        }
        if (x < 0 || y < 0 || x > Position::INVALID_XY || y > Position::INVALID_XY || z < 0 || z > maxZ)
            return false;
    }

    return int64_t(m_centralPosition.x) - range.left <= x && x <= int64_t(m_centralPosition.x) + range.right
        && int64_t(m_centralPosition.y) - range.top <= y && y <= int64_t(m_centralPosition.y) + range.bottom;
}

void Map::removeUnawareThings()
{
    holdPendingMinimapTile();
    g_gameSounds.setPositionalResetPending(true);
    // Creatures leave before the tiles are dropped, because removeThing needs the tile they stand
    // on. This also happens when KeepUnawareTiles makes the rest return early.
    for (const auto& [id, creature] : m_knownCreatures) {
        if (!isAwareOfPosition(creature->getPosition()))
            removeThing(creature);
    }

    g_mapDispatcher.addEventEx("Event", [this] {
        // Only texts with message mode 0 are dropped for being out of awareness; the others stay.
        // The test uses the centre and range in force when the event runs.
        std::erase_if(m_staticTexts, [this](const StaticTextPtr& text) {
            return text->getMessageMode() == 0 && !isAwareOfPosition(text->getPosition());
        });
    });

    if (g_protocolSettings.has(GameFeature::KeepUnawareTiles))
        return;

    AwarenessRange range = m_awareRange;
    // A range of 8 becomes 32; each value must be at most 63 to still fit its byte. The enlarged
    // range no longer equals m_awareRange, so isInAwareness skips its floor limits and tiles of
    // other floors can stay cached too.
    if (g_protocolSettings.has(GameFeature::BiggerMapCaches)) {
        range.left = static_cast<uint8_t>(range.left * 4);
        range.top = static_cast<uint8_t>(range.top * 4);
        range.right = static_cast<uint8_t>(range.right * 4);
        range.bottom = static_cast<uint8_t>(range.bottom * 4);
    }

    for (auto& floor : m_floors) {
        auto& blocks = floor.tileBlocks;
        for (auto it = blocks.begin(); it != blocks.end();) {
            bool needed = false;
            for (auto& slot : it->second.getTiles()) {
                if (!slot)
                    continue;
                const Position pos = slot->getPosition();
                if (isInAwareness(pos, range)) {
                    needed = true;
                    continue;
                }
                // The slot is emptied before clean, so handlers run by it no longer find the tile
                // in the map, while the local pointer keeps it alive until the views are done with
                // it.
                const TilePtr tile = std::move(slot);
                slot = nullptr;
                if (!tile->isEmpty())
                    tile->clean();
                for (const auto& view : m_mapViews) {
                    if (view->getHighlightedTile() == tile)
                        view->clearHighlight();
                    view->requestVisibleTilesCacheUpdate();
                }
            }
            // A block stays as long as one of its tiles is in awareness. Before it is erased the
            // hint is forgotten, as it may point to this block.
            if (needed)
                ++it;
            else {
                forgetBlockHint();
                it = blocks.erase(it);
            }
        }
    }
}

void Map::beginGhostMode(float opacity)
{
    // The painter is the main thread's; it may be drawing now.
    g_mainDispatcher.addEvent([opacity] {
        // Tested when the event runs, since the painter may be gone by then or not exist yet.
        if (g_painter)
            g_painter->setOpacity(opacity);
    });
}

void Map::endGhostMode() { beginGhostMode(1.0f); }

// ---- map views

void Map::addMapView(const MapObserverPtr& view)
{
    // Null and repeated views are ignored; a view listed twice would receive each notification
    // twice.
    if (view && std::find(m_mapViews.begin(), m_mapViews.end(), view) == m_mapViews.end())
        m_mapViews.push_back(view);
}

void Map::removeMapView(const MapObserverPtr& view)
{
    std::erase(m_mapViews, view);
}

void Map::notificateTileUpdate(const Position& pos, const ThingPtr& thing, bool removed)
{
    for (const auto& view : m_mapViews)
        view->onTileUpdate(pos, thing, removed);
}

void Map::requestVisibleTilesCacheUpdate()
{
    for (const auto& view : m_mapViews)
        view->requestVisibleTilesCacheUpdate();
}

void Map::notificateCameraMove()
{
    g_drawPool.repaint(DrawPoolType::CREATURE_INFORMATION);
    g_drawPool.repaint(DrawPoolType::FOREGROUND_MAP);
    for (const auto& view : m_mapViews)
        view->onCameraMove();
}

// ---- widgets attached to objects on the map

bool Map::hasAttachedWidget(const UIWidgetPtr& widget) const
{
    return m_attachedWidgets.contains(widget);
}

void Map::registerAttachedWidget(const UIWidgetPtr& widget, const AttachableObjectPtr& owner)
{
    // A widget that is already registered keeps its first owner, as emplace does not replace an
    // existing entry.
    if (widget)
        m_attachedWidgets.emplace(widget, owner);
}

bool Map::unregisterAttachedWidget(const UIWidgetPtr& widget)
{
    const auto it = m_attachedWidgets.find(widget);
    if (it == m_attachedWidgets.end())
        return false;
    // Erased first: destroying the widget may come back here.
    const UIWidgetPtr held = widget;
    // The parameter may refer to the key stored in this very entry, which the erase destroys; held
    // keeps the widget alive for the lines below. A nested call for the same widget finds no entry
    // and returns false, so the destruction does not repeat.
    m_attachedWidgets.erase(it);
    if (!held->isDestroyed())
        held->destroy();
    return true;
}
