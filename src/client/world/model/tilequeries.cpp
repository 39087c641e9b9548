// The questions the map view asks a tile while it builds a frame: covering, floor-view limit,
// the draw-list hook and the mouse selection.
#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"

namespace {

// The cache keeps, per first floor f, an "asked" bit (1 << f) and an "answer" bit
// (1 << (f + max-z)). Floors whose bits do not fit are answered without the cache.
struct CacheBits
{
    uint32_t asked{ 0 };
    uint32_t answer{ 0 };
    bool usable() const { return asked != 0; }
};

// With a getMapMaxZ of 15, first floor 7 gets asked bit 7 and answer bit 22. A negative floor or
// an answer bit past 31 gives two zero masks, so the caches are then neither read nor changed.
CacheBits cacheBits(int firstFloor)
{
    const int answerShift = firstFloor + g_gameConfig.getMapMaxZ();
    if (firstFloor < 0 || answerShift >= 32)
        return {};
    return { 1u << firstFloor, 1u << answerShift };
}

bool coversBelow(const TilePtr& tile) { return tile && tile->isFullyOpaque(); }

} // namespace

// Climbs the floors above along the view's diagonal until one square hides this tile. For (100,
// 100, 7) and first floor 5 it looks at (101, 101, 6) and (102, 102, 5), then stops, as floor 4
// lies above the first floor.
bool Tile::isCovered(int8_t firstFloor)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;

    const CacheBits bits = cacheBits(firstFloor);
    if (bits.usable() && (m_coveredCache & bits.asked))
        return (m_coveredCache & bits.answer) != 0;
    // Marked before the search, so a search that finds no cover leaves asked set and answer clear,
    // which later calls read as false.
    m_coveredCache |= bits.asked;

    const int maxZ = g_gameConfig.getMapMaxZ();
    for (int k = 1; m_position.x + k <= 65535 && m_position.y + k <= 65535; ++k) {
        const int z = m_position.z - k;
        if (z < 0 || z > maxZ || z < firstFloor)
            break;
        const int x = m_position.x + k;
        const int y = m_position.y + k;
        const TilePtr above = g_map.getTile(Position(x, y, static_cast<uint8_t>(z)));
        if (above && above->hasLoadingThing()) {
            // Ask again next frame, once the texture is known.
            m_coveredCache &= ~(bits.asked | bits.answer);
            return false;
        }
        bool covered = coversBelow(above);
        if (!covered) {
            // Large ground reaches up and left from its own square, so the one on the next square
            // of the diagonal can hide this tile as well.
            const TilePtr next = g_map.getTile(Position(x + 1, y + 1, static_cast<uint8_t>(z)));
            covered = next && next->hasLargeGround();
        }
        if (covered) {
            m_coveredCache |= bits.answer;
            return true;
        }
    }
    return bits.usable() && (m_coveredCache & bits.answer) != 0;
}

// Stricter than isCovered: pictures larger than a square must be hidden whole. resetCache forgets
// the answers of both caches for every first floor, which is needed once the floors above have
// changed.
bool Tile::isCompletelyCovered(uint8_t firstFloor, bool resetCache)
{
    if (m_position.z == 0 || m_position.z == firstFloor)
        return false;
    if (resetCache) {
        m_coveredCache = 0;
        m_completelyCoveredCache = 0;
    }
    // Whatever moves or shines here must stay visible.
    if (hasCreatures() || hasWalkingCreatures() || hasThingFlag(TileHasLight))
        return false;

    const CacheBits bits = cacheBits(firstFloor);
    if (bits.usable() && (m_completelyCoveredCache & bits.asked))
        return (m_completelyCoveredCache & bits.answer) != 0;
    m_completelyCoveredCache |= bits.asked;

    const int maxZ = g_gameConfig.getMapMaxZ();
    const bool singleCoverSuffices = !hasThingFlag(TileNotSingleDimension) && !hasWalkingCreatures();
    for (int k = 1; m_position.x + k <= 65535 && m_position.y + k <= 65535; ++k) {
        const int z = m_position.z - k;
        if (z < 0 || z > maxZ || z < firstFloor)
            break;
        const auto floor = static_cast<uint8_t>(z);
        const int a = m_position.x + k;
        const int b = m_position.y + k;

        // First try four squares of large ground: the one on the diagonal and those to its east,
        // south and south-east. For (100, 100, 7) at k = 1 they are x and y 101 to 102 on floor 6.
        bool covered = true;
        for (int i = 0; i <= 1 && covered; ++i) {
            for (int j = 0; j <= 1 && covered; ++j) {
                const TilePtr block = g_map.getTile(Position(a + i, b + j, floor));
                covered = block && block->hasLargeGround();
            }
        }

        if (!covered) {
            // Otherwise opaque squares must hide it: the one on the diagonal alone when
            // singleCoverSuffices, else also those to its west, north and north-west, where larger
            // or raised pictures spread. In the same example these are x and y 100 to 101.
            bool allPass = true;
            bool firstSuffices = false;
            for (int i = 0; i <= 1 && allPass && !firstSuffices; ++i) {
                for (int j = 0; j <= 1 && allPass && !firstSuffices; ++j) {
                    const TilePtr cover = g_map.getTile(Position(a - i, b - j, floor));
                    if (cover && cover->hasLoadingThing()) {
                        m_coveredCache &= ~(bits.asked | bits.answer);
                        m_completelyCoveredCache &= ~bits.answer;
                        return false;
                    }
                    if (!coversBelow(cover))
                        allPass = false;
                    else if (i == 0 && j == 0 && singleCoverSuffices)
                        firstSuffices = true;
                }
            }
            covered = firstSuffices || allPass;
        }

        if (covered) {
            // Wholly covered implies covered, so isCovered gets its answer too and need not
            // search.
            m_coveredCache |= bits.asked | bits.answer;
            m_completelyCoveredCache |= bits.answer;
            return true;
        }
    }
    return bits.usable() && (m_completelyCoveredCache & bits.answer) != 0;
}

bool Tile::hasLargeGround()
{
    if (hasThingFlag(TileHasLargeGroundBorder))
        return true;
    const ItemPtr ground = getGround();
    if (!ground)
        return false;
    ThingType* type = knownThingType(ground);
    return type && type->getWidth() + type->getHeight() == 4;
}

// Goes up the stack until something decides. Ground blocks at once; a bottom item blocks whenever
// look is set, otherwise only when it stops projectiles; types marked as not hiding are passed
// over. An empty stack blocks nothing.
bool Tile::blocksFloorView(bool look)
{
    for (const ThingPtr& thing : m_things) {
        const bool creature = thing->isCreature();
        const bool ground = thing->isGround() && !creature;
        if (!ground && !thing->isGroundBorder() && !thing->isOnTop() && !creature && !thing->isOnBottom())
            return false;
        ThingType* type = knownThingType(thing);
        if (type && type->isDontHide())
            continue;
        if (ground)
            return true;
        if (thing->isOnBottom() && !creature && (look || (type && type->blockProjectile())))
            return true;
    }
    return false;
}

// Must run for the neighbours before it runs for a tile with a lying corpse: each run switches
// m_drawn on again, so a neighbour added later would draw its creatures and top things itself as
// well.
void Tile::onAddedToDrawList()
{
    m_drawn = true;
    if (m_largeCorpseNeighbours)
        m_largeCorpseNeighbours->clear();
    if (!hasThingFlag(TileHasLyingCorpse))
        return;

    if (!m_largeCorpseNeighbours)
        m_largeCorpseNeighbours = std::make_unique<std::vector<TilePtr>>();

    int width = 0;
    int height = 0;
    for (const ThingPtr& thing : m_things) {
        ThingType* type = knownThingType(thing);
        if (!type || !type->isLyingCorpse())
            continue;
        // Counts the squares beyond the corpse's own; the widest and the tallest corpse decide. A
        // 2x2 corpse gives 1 and 1, hence the three squares at (-1, -1), (-1, 0) and (0, -1); a
        // 1x1 corpse gives none.
        width = std::max(width, type->getWidth() - 1);
        height = std::max(height, type->getHeight() - 1);
    }

    for (int dx = -width; dx <= 0; ++dx) {
        for (int dy = -height; dy <= 0; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const TilePtr neighbour = g_map.getTile(m_position.translated(dx, dy));
            if (!neighbour)
                continue;
            // The corpse is drawn over it, so its creatures and top things are redrawn by us.
            neighbour->m_drawn = false;
            m_largeCorpseNeighbours->push_back(neighbour);
        }
    }
}

const std::vector<TilePtr>& Tile::getLargeCorpseNeighbours() const
{
    static const std::vector<TilePtr> none;
    return m_largeCorpseNeighbours ? *m_largeCorpseNeighbours : none;
}

// ---- selection

void Tile::markSelected()
{
    // updateSelection sets the index even while nothing is selected; the type check keeps the
    // yellow mark off until select is called. The range check covers -1.
    if (m_selectType != TileSelectNone && m_selectedIndex >= 0 && m_selectedIndex < getThingCount())
        m_things[m_selectedIndex]->setMarkedColor(Color::yellow);
}

void Tile::resetSelectedMark()
{
    if (m_selectedIndex >= 0 && m_selectedIndex < getThingCount())
        m_things[m_selectedIndex]->setMarkedColor(Color::white);
}

namespace {

// The halves of the three kinds of thing the selection takes that the type (getThingType) of a
// thing that is no creature decides: the thing is taken when it is drawn besides. `topPick`
// takes those that only look past.
bool isCommonKind(const ThingType* raw, bool topPick)
{
    if (!Thing::isCommonType(raw))
        return false;
    // A thing that is no creature has the light of its type.
    const ThingType* type = raw && !raw->isNull() ? raw : nullptr;
    const bool lookless = type && type->isIgnoreLook() && !type->isUsable() && !type->hasLight();
    return topPick || !lookless;
}

bool isBottomKind(const ThingType* raw, bool topPick)
{
    const ThingType* type = raw && !raw->isNull() ? raw : nullptr;
    if (!type || !type->isOnBottom())
        return false;
    return topPick || (!type->isIgnoreLook() && !type->isFluidContainer());
}

// Things on top are looked at from the top down, as long as they are on top.
bool isOnTopType(const ThingType* raw) { return raw && !raw->isNull() && raw->isOnTop(); }

// Of a type on top.
bool isTopKind(const ThingType* raw, bool topPick) { return topPick || (raw->hasLensHelp() && !raw->isIgnoreLook()); }

bool isDrawn(Thing& thing, const ThingType* raw) { return thing.canDrawAs(raw, Color::white); }

bool isCommonPick(Thing& thing, ThingType* raw, bool topPick) { return isCommonKind(raw, topPick) && isDrawn(thing, raw); }

bool isBottomPick(Thing& thing, ThingType* raw, bool topPick) { return isBottomKind(raw, topPick) && isDrawn(thing, raw); }

// isTopKind reads raw without a null check, so raw must have passed isOnTopType first.
bool isTopPick(Thing& thing, ThingType* raw, bool topPick) { return isDrawn(thing, raw) && isTopKind(raw, topPick); }

}

// Answers for the filtered pick only, with topPick off; a TileSelectNoFilter choice cannot be read
// from these bits. The result depends on the type alone.
uint8_t Tile::selectionKindsOf(const ThingType* raw)
{
    uint8_t kinds = 0;
    if (isCommonKind(raw, false))
        kinds |= SelectCommon;
    if (isBottomKind(raw, false))
        kinds |= SelectBottom;
    if (isOnTopType(raw)) {
        kinds |= SelectOnTop;
        if (isTopKind(raw, false))
            kinds |= SelectTop;
    }
    return kinds;
}

// Looks for a creature first, then a common item, a bottom item and a top item, and takes the
// first match. The index becomes -1 when nothing fits; the mark is set only while a selection is
// on.
void Tile::updateSelection(TileSelectType type)
{
    m_selectedIndex = -1;
    // Without creatures on or across the tile getTopCreature(false) finds none.
    if (hasCreatures() || hasWalkingCreatures()) {
        const int top = topCreatureIndex();
        // A walker passing over this tile lies in another tile's stack: nothing here to mark.
        if (top >= 0 || hasWalkingCreatures()) {
            m_selectedIndex = static_cast<int8_t>(top);
            markSelected();
            return;
        }
    }

    const bool topPick = type == TileSelectNoFilter;
    const int count = getThingCount();
    int taken = -1;

    if (hasThingFlag(TileHasCommonItem)) {
        for (int i = 0; i < count && taken < 0; ++i) {
            const ThingPtr& thing = m_things[i];
            // One type look-up for isCommon, canDraw and the look questions.
            if (!thing->isCreature() && isCommonPick(*thing, thing->getThingType(), topPick))
                taken = i;
        }
    }

    if (taken < 0 && hasThingFlag(TileHasBottomItem)) {
        for (int i = count - 1; i >= 0 && taken < 0; --i) {
            const ThingPtr& thing = m_things[i];
            if (!thing->isCreature() && isBottomPick(*thing, thing->getThingType(), topPick))
                taken = i;
        }
    }

    if (taken < 0 && hasThingFlag(TileHasTopItem)) {
        for (int i = count - 1; i >= 0 && taken < 0; --i) {
            const ThingPtr& thing = m_things[i];
            ThingType* raw = thing->isCreature() ? nullptr : thing->getThingType();
            // Only an unbroken run of top things at the end of the stack is considered; a creature
            // reads as null and ends it.
            if (!isOnTopType(raw))
                break;
            if (isTopPick(*thing, raw, topPick))
                taken = i;
        }
    }

    // Without the filter, a tile that holds anything gets a selection: the last thing is taken
    // when no kind matched.
    if (taken < 0 && topPick && count > 0)
        taken = count - 1;

    if (taken >= 0) {
        m_selectedIndex = static_cast<int8_t>(taken);
        markSelected();
    }
}

void Tile::selectAppended(const AppendedItems& appended)
{
    // A walker over the square is looked for as updateSelection does.
    if (hasWalkingCreatures()) {
        updateSelection(TileSelectFiltered);
        return;
    }
    // Same order of preference as updateSelection: picks of -1, 2 and 4 for common, bottom and top
    // select 2. With all three at -1 nothing is marked.
    m_selectedIndex = appended.commonPick >= 0 ? appended.commonPick : appended.bottomPick >= 0 ? appended.bottomPick
                                                                                                : appended.topPick;
    markSelected();
}

void Tile::select(TileSelectType type)
{
    // Set first because markSelected reads it. Only TileSelectNoFilter needs a new search here;
    // other types mark the index already held.
    m_selectType = type;
    if (type == TileSelectNoFilter && !m_things.empty())
        updateSelection(TileSelectNoFilter);
    markSelected();
}

void Tile::unselect()
{
    // The index stays, so resetSelectedMark can still find the thing to turn white and a later
    // select can mark it again.
    m_selectType = TileSelectNone;
    resetSelectedMark();
}
