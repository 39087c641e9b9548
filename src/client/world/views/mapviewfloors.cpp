/*
 * Works out which floors can be seen from the camera and gathers, floor by floor, the tiles to
 * draw and the tiles the lighting needs. Setters only raise m_refreshVisibleTiles;
 * updateVisibleTiles() later does the work in one go. It derives the top and bottom floor,
 * restarts the fades of floors that appear or vanish, and lets collectTiles() fill the lists,
 * directly or in slices on workers for a large view. The steps depend on their order, since the
 * fades, the culling and the collection all read m_topFloor.
 */
#include <algorithm>
#include <iterator>

#include "client/data/gameconfig.h"
#include "client/world/views/lightview.h"
#include "client/world/views/mapview.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/core/workerpool.h"

namespace {

const MapView::FloorData s_noFloor{};

} // namespace

// An index past the last floor yields the shared empty floor, so callers can loop over it without
// a range check.
const MapView::FloorData& MapView::getFloor(uint8_t z) const { return z < m_floors.size() ? m_floors[z] : s_noFloor; }

// Gives the opacity of a floor from 0 to 1. With m_floorFading at 500 and 125 ms gone, a floor at
// or below m_topFloor gets 0.25 and one above it, which is vanishing, gets 0.75.
float MapView::floorFadeProgress(uint8_t z) const
{
    if (m_floorViewMode != Lmc::FloorViewFade || m_floorFading == 0 || z >= m_floors.size())
        return 1.0f;
    const float progress = std::clamp(
        static_cast<float>(g_clock.millis() - m_floors[z].fadeStart) / static_cast<float>(m_floorFading), 0.0f, 1.0f);
    return z < m_topFloor ? 1.0f - progress : progress;
}

void MapView::setFloorViewMode(Lmc::FloorViewMode mode)
{
    // Forgetting the position makes the next update treat the camera as moved and compute the
    // floors anew; the refresh flag alone would keep the floors of the old mode.
    m_floorsComputedPosition = Position();
    m_floorViewMode = mode;
    m_refreshVisibleTiles = true;
}

void MapView::lockVisibleFloor(int floor)
{
    m_pinnedTopFloor = static_cast<uint8_t>(floor);
    m_refreshVisibleTiles = true;
}

void MapView::unlockVisibleFloor()
{
    m_pinnedTopFloor = NO_PINNED_FLOOR;
    m_refreshVisibleTiles = true;
}

// Finds the highest floor to draw, where a smaller z is higher. Without checkCovering the result
// is just the range limit; with it, roofs and the like near the camera can push the result down,
// at most to the camera's own floor.
uint8_t MapView::calcTopFloor(bool checkCovering)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (m_pinnedTopFloor != NO_PINNED_FLOOR)
        return std::min(m_pinnedTopFloor, maxZ);

    const Position camera = m_lastCameraPosition;
    const int seaFloor = g_gameConfig.getMapSeaFloor();
    if (!camera.isValid(maxZ))
        return static_cast<uint8_t>(std::min<int>(seaFloor, maxZ));

    // At or above the sea floor everything up to 0 may show. Below it, with an aware range of 2
    // and an underground limit of 8, a camera on 12 sees up to 10, and one on 9 stops at 8 instead
    // of 7.
    const int upperBound = camera.z <= seaFloor
        ? 0
        : std::max<int>(camera.z - g_gameConfig.getMapAwareUndergroundFloorRange(), g_gameConfig.getMapUndergroundFloorRange());
    if (!checkCovering)
        return static_cast<uint8_t>(std::min<int>(upperBound, maxZ));

    int top = upperBound;
    for (int ix = -1; ix <= 1 && top < camera.z; ++ix) {
        for (int iy = -1; iy <= 1 && top < camera.z; ++iy) {
            const Position p(camera.x + ix, camera.y + iy, camera.z);
            const bool isCamera = ix == 0 && iy == 0;
            const TilePtr tile = isCamera || std::abs(ix) != std::abs(iy) ? g_map.getTile(p) : nullptr;
            const bool look = tile && tile->isLookPossible();
            // Diagonal neighbours are left out, and the four direct ones count only if one can
            // look through them. The camera's own tile is tested in any case.
            if (!isCamera && !(std::abs(ix) != std::abs(iy) && look))
                continue;

            // Climbs floor by floor and tests two tiles: the one straight above, and the one
            // shifted by k, which is drawn over p on screen. A blocker on z 5 sets top to 6. As
            // top only rises, a climb ends once it passes the limit found by an earlier one.
            for (int k = 1;; ++k) {
                const int z = camera.z - k;
                if (p.x + k > 65535 || p.y + k > 65535 || z < 0 || z > maxZ || z < top)
                    break;
                const auto floor = static_cast<uint8_t>(z);
                if (const TilePtr upper = g_map.getTile(Position(p.x, p.y, floor)); upper && upper->blocksFloorView(!look)) {
                    top = z + 1;
                    break;
                }
                if (const TilePtr cover = g_map.getTile(Position(p.x + k, p.y + k, floor)); cover && cover->blocksFloorView(look)) {
                    top = z + 1;
                    break;
                }
            }
        }
    }
    return static_cast<uint8_t>(std::min<int>(top, maxZ));
}

// Needs m_topFloor to be up to date: the final clamp keeps the bottom from lying above the top, so
// the loops from bottom to top cover at least one floor.
uint8_t MapView::calcBottomFloor()
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const Position camera = m_lastCameraPosition;
    int bottom = g_gameConfig.getMapSeaFloor();
    if (camera.isValid(maxZ) && camera.z > bottom)
        bottom = camera.z + g_gameConfig.getMapAwareUndergroundFloorRange();
    if (m_pinnedTopFloor != NO_PINNED_FLOOR && m_pinnedTopFloor > bottom)
        bottom = m_pinnedTopFloor;
    bottom = std::min<int>(bottom, maxZ);
    return static_cast<uint8_t>(std::max<int>(bottom, m_topFloor));
}

void MapView::restartFade(FloorData& floor, int64_t now) const
{
    // The alpha stays continuous: what was left of the old fade becomes what is done of the new.
    const int64_t remaining = std::max<int64_t>(0, floor.fadeStart + m_floorFading - now);
    floor.fadeStart = now - remaining;
}

void MapView::updateVisibleTiles()
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    if (m_refreshVisibleTiles && m_lastCameraPosition.isValid(maxZ)) {
        const Position camera = m_lastCameraPosition;
        const int64_t now = g_clock.millis();

        // Only floors within the touched range can hold tiles from the last collection. Setting
        // the lower end one past the upper end then marks the range as empty.
        for (int z = m_lowestTouchedFloor; z <= m_highestTouchedFloor && z < int(m_floors.size()); ++z) {
            m_floors[z].drawTiles.clear();
            m_floors[z].lightTiles.clear();
        }
        m_lowestTouchedFloor = static_cast<uint8_t>(m_highestTouchedFloor + 1);

        // Must precede the floor calculations below, which both read the pin.
        m_pinnedTopFloor = m_floorViewMode == Lmc::FloorViewLocked ? camera.z : NO_PINNED_FLOOR;

        const uint8_t oldTop = m_topFloor;
        if (camera != m_floorsComputedPosition) {
            if (camera.z != m_floorsComputedPosition.z)
                updateLight();
            m_topFloor = calcTopFloor(m_floorViewMode != Lmc::FloorViewAlways);
            m_bottomFloor = calcBottomFloor();
            m_lowestTouchedFloor = m_highestTouchedFloor = camera.z;
        }

        const bool fading = m_floorViewMode == Lmc::FloorViewFade && m_floorFading != 0;
        // Floors above m_topFloor are still gathered when they are drawn transparent or may be
        // fading out; otherwise collection stops at m_topFloor.
        const uint8_t collectBound = m_floorViewMode == Lmc::FloorViewAlwaysWithTransparency || fading ? calcTopFloor(false) : m_topFloor;

        const Position& previous = m_floorsComputedPosition;
        // Fades are for short steps on one floor: two tiles diagonally are about 2.83 and still
        // fade. After a longer jump or a floor change, the start times are set back by a whole
        // fade, so floors show their final state at once. The reference previous reads
        // m_floorsComputedPosition, so that is overwritten only afterwards.
        if (previous.isValid(maxZ) && previous.z == camera.z && previous.euclideanDistance(camera) < 3.0) {
            if (oldTop < m_topFloor) {
                m_fadeDirection = FadeOut;
                for (int z = oldTop; z < m_topFloor; ++z)
                    restartFade(m_floors[z], now);
            } else if (m_topFloor < oldTop) {
                m_fadeDirection = FadeIn;
                m_fadeDone = false;
                for (int z = m_topFloor; z < oldTop; ++z)
                    restartFade(m_floors[z], now);
            }
        } else {
            m_fadeDirection = FadeNone;
            for (int z = collectBound; z <= m_bottomFloor; ++z)
                m_floors[z].fadeStart = now - m_floorFading;
        }

        m_floorsComputedPosition = camera;
        clearHighlight();

        // While the top floor is still translucent, the tiles beneath it show through and must not
        // be culled.
        const bool cullCovered = !m_smallView && floorFadeProgress(m_topFloor) == 1.0f;
        const int diagonals = m_drawDimension.width() + m_drawDimension.height() - 1;
        if (m_largeView) {
            const int workers = static_cast<int>(m_workerBuffers.size());
            // Rounded up so the slices reach the last diagonal: 25 diagonals on 4 workers give
            // chunks of 7, starting at 0, 7, 14 and 21. There must be at least one worker buffer,
            // as their number is the divisor.
            const int chunk = (diagonals + workers - 1) / workers;
            // Each slice widens its own bounds and fills its own buffer, so the workers share no
            // output; the bounds are merged after the run.
            std::vector<uint8_t> lowest(workers, m_lowestTouchedFloor);
            std::vector<uint8_t> highest(workers, m_highestTouchedFloor);
            runSlices(workers, [&](int slice) {
                auto& buffer = m_workerBuffers[slice];
                for (auto& floor : buffer) {
                    floor.drawTiles.clear();
                    floor.lightTiles.clear();
                }
                collectTiles(slice * chunk, (slice + 1) * chunk, buffer, collectBound, cullCovered, lowest[slice],
                    highest[slice]);
            });

            for (int i = 0; i < workers; ++i) {
                m_lowestTouchedFloor = std::min(m_lowestTouchedFloor, lowest[i]);
                m_highestTouchedFloor = std::max(m_highestTouchedFloor, highest[i]);
            }
            // Appending the buffers in slice order keeps the tiles in the same diagonal order as a
            // collection without workers.
            for (size_t z = 0; z < m_floors.size(); ++z) {
                auto& floor = m_floors[z];
                floor.drawTiles.clear();
                floor.lightTiles.clear();
                // Moved, not copied: a copy and the slice's next clear would count every tile twice more.
                for (auto& buffer : m_workerBuffers) {
                    auto& slice = buffer[z];
                    floor.drawTiles.insert(floor.drawTiles.end(), std::make_move_iterator(slice.drawTiles.begin()),
                        std::make_move_iterator(slice.drawTiles.end()));
                    floor.lightTiles.insert(floor.lightTiles.end(), std::make_move_iterator(slice.lightTiles.begin()),
                        std::make_move_iterator(slice.lightTiles.end()));
                    slice.drawTiles.clear();
                    slice.lightTiles.clear();
                }
            }
        } else {
            collectTiles(0, diagonals, m_floors, collectBound, cullCovered, m_lowestTouchedFloor, m_highestTouchedFloor);
        }

        // Marked here, one tile after the other in the order of collection, not by the slices: a
        // large corpse unmarks its neighbours, which lie in other slices and were collected before
        // it, so they must have marked themselves first.
        for (int z = m_bottomFloor; z >= collectBound; --z) {
            for (const TilePtr& tile : m_floors[z].drawTiles)
                tile->onAddedToDrawList();
        }

        m_refreshVisibleTiles = false;
        m_resetCoveringCache = false;
        highlightPosition(m_mousePosition);
    }

    // Once the top floor has faded in, one more refresh lets the covered-tile culling take over.
    if (m_floorViewMode == Lmc::FloorViewFade && m_floorFading != 0 && !m_fadeDone && floorFadeProgress(m_topFloor) == 1.0f) {
        m_refreshVisibleTiles = true;
        m_fadeDone = true;
    }
}

// Visits the diagonals from firstDiagonal up to but not including lastDiagonal on every floor from
// the bottom up to collectBound. It writes only to the lists and bounds passed in, which lets
// several slices run side by side.
void MapView::collectTiles(int firstDiagonal, int lastDiagonal, std::vector<FloorData>& floors, uint8_t collectBound,
    bool cullCovered, uint8_t& lowest, uint8_t& highest)
{
    const uint8_t maxZ = g_gameConfig.getMapMaxZ();
    const Position camera = m_lastCameraPosition;
    const int drawWidth = m_drawDimension.width();
    const int drawHeight = m_drawDimension.height();
    const bool collectLights = m_drawLights && m_lightView->isEnabled();

    for (int z = m_bottomFloor; z >= collectBound; --z) {
        FloorData& floor = floors[z];
        for (int d = firstDiagonal; d < lastDiagonal; ++d) {
            for (int x = std::max(0, d - drawHeight); x < drawWidth && d - x >= 0; ++x) {
                const int y = d - x;
                Position p(camera.x + x - m_virtualCenterOffset.x, camera.y + y - m_virtualCenterOffset.y, camera.z);
                // Each floor up is drawn one tile further up and left, so the tile seen at the
                // same spot lies k further along both axes. With the camera on 7, the spot of
                // (100, 100) shows (102, 102) on floor 5 and (99, 99) on floor 8.
                const int k = int(camera.z) - z;
                if (p.x + k >= 0 && p.x + k <= 65535 && p.y + k >= 0 && p.y + k <= 65535 && z <= maxZ)
                    p = Position(p.x + k, p.y + k, static_cast<uint8_t>(z));

                const TilePtr tile = g_map.getTile(p);
                if (!tile
                    || (tile->isEmpty() && !tile->hasWalkingCreatures() && !tile->hasEffects() && !tile->hasAttachedEffects()))
                    continue;

                // In the transparency mode a covered tile is dropped only if it lies above the
                // camera's floor and m_topFloor covers it too.
                const bool culled = cullCovered && tile->isCompletelyCovered(m_topFloor, m_resetCoveringCache)
                    && (m_floorViewMode != Lmc::FloorViewAlwaysWithTransparency
                        || (p.z < camera.z && tile->isCovered(static_cast<int8_t>(m_topFloor))));
                if (!culled)
                    floor.drawTiles.push_back(tile);
                // Independent of culling: a tile hidden from view can still matter to the light.
                if (collectLights && (tile->isFullyOpaque() || tile->hasLargeGround() || tile->isFullGround()))
                    floor.lightTiles.push_back(tile);

                // The else is enough because lowest is at most highest + 1, so a floor cannot lie
                // beyond both ends at once.
                if (!culled || !floor.lightTiles.empty()) {
                    if (z < lowest)
                        lowest = static_cast<uint8_t>(z);
                    else if (z > highest)
                        highest = static_cast<uint8_t>(z);
                }
            }
        }
    }
}
