/*
 * Tracks how many counted items lie within hearing distance of each stream and turns those counts
 * into looping sources. updateAmbient reads a tile into a record, applyTileRecord compares it with
 * the stored one, and updateStreamCount carries the differences into m_streamPositions and
 * m_totals. refreshSources then works from the totals, so it has to run after a rebuild, rescan or
 * step before the change is heard. The records hold for m_playerPosition alone, which rebuild and
 * moveIncrementally therefore set before they scan.
 */
#include "client/sound/itemambient.h"

#include <algorithm>
#include <cmath>

#include "client/sound/gamesounds.h"
#include "client/sound/soundcatalogue.h"
#include "client/sound/soundgamehooks.h"
#include "framework/core/hash.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"

size_t ItemAmbient::StreamIdHasher::operator()(uint32_t id) const noexcept { return stdext::hash_bytes(&id, sizeof(id)); }

// Ignores the floor, so callers compare z themselves. The cast to double comes before the
// subtraction; offsets of 3 and 4 give 5.0.
double ItemAmbient::distance(const Position& a, const Position& b)
{
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool ItemAmbient::isValid(const Position& position, uint8_t maxFloor)
{
    // maxFloor is inclusive. The scans rely on this check at the map's edge: a square of radius 8
    // around x = 3 starts at -5.
    return position.x >= 0 && position.x <= 0xfffe && position.y >= 0 && position.y <= 0xfffe && position.z <= maxFloor;
}

int32_t ItemAmbient::scanRadius() const
{
    // The cast cannot overflow, because loadBank refuses streams beyond 64; the result lies
    // between 8 and 64.
    return static_cast<int32_t>(std::max(m_catalogue.getMaxAmbientDistance(), MIN_SCAN_RADIUS));
}

bool ItemAmbient::isPositionAudible(const Position& from, const Position& to) const
{
    const uint8_t maxFloor = SoundGameHooks::getMaxFloor();
    // The audible area is a circle on one floor. With radius 8 an offset of (8, 0) passes, while
    // (6, 6) is about 8.49 away and fails, which trims the corners of the squares that the scans
    // walk.
    return isValid(from, maxFloor) && isValid(to, maxFloor) && from.z == to.z && distance(from, to) <= scanRadius();
}

void ItemAmbient::stopSources()
{
    // Stopping comes first: after the clear this class has no handle left to reach a playing loop.
    for (auto& [streamId, entry] : m_sources) {
        if (entry.source)
            entry.source->stop();
    }
    m_sources.clear();
}

// Leaves m_sources and m_pendingTiles alone. rebuild depends on that: loops keep playing across
// it, and refreshSources can go on with those whose sound has not changed.
void ItemAmbient::clearState()
{
    m_tiles.clear();
    m_streamPositions.clear();
    m_totals.clear();
    m_active = false;
    m_playerPosition = Position();
}

void ItemAmbient::reset()
{
    stopSources();
    clearState();
    m_pendingTiles.clear();
}

bool ItemAmbient::rebuild(bool audioEnabled, const std::optional<Position>& player)
{
    clearState();
    // Marked tiles need no rescan of their own, since the loop below reads each audible tile
    // afresh.
    m_pendingTiles.clear();
    if (!audioEnabled || !m_catalogue.hasAmbienceStreams() || !m_catalogue.hasAppearanceIndex() || !player
        || !isValid(*player, SoundGameHooks::getMaxFloor())) {
        stopSources();
        return false;
    }

    // Position and active flag must be set before the loop; updateAmbient checks both and would
    // otherwise record nothing.
    m_playerPosition = *player;
    m_active = true;
    // The cost grows with the square of the radius: 8 means 17 x 17 = 289 candidate tiles, 64
    // means 129 x 129 = 16641.
    const int32_t r = scanRadius();
    for (int32_t x = player->x - r; x <= player->x + r; ++x) {
        for (int32_t y = player->y - r; y <= player->y + r; ++y) {
            const Position position(x, y, player->z);
            if (isPositionAudible(m_playerPosition, position))
                updateAmbient(position);
        }
    }
    return true;
}

void ItemAmbient::rescanPendingTiles()
{
    // A scan may not add to the set it walks; take it first.
    const auto pending = std::move(m_pendingTiles);
    // A moved-from set has an unspecified content, so it is emptied explicitly before new tiles
    // are marked.
    m_pendingTiles.clear();
    for (const auto& position : pending)
        updateAmbient(position);
}

bool ItemAmbient::moveIncrementally(const Position& oldPosition, const Position& newPosition)
{
    // Decided before any state changes. A diagonal step measures about 1.41 and passes, two tiles
    // in a line measure 2 and fail; an unchanged position also returns false. The records must
    // have been built for oldPosition, as the distances before the step are measured from it.
    if (newPosition == oldPosition || newPosition.z != oldPosition.z || distance(oldPosition, newPosition) > 1.5)
        return false;

    m_playerPosition = newPosition;

    // The keys are copied because the loop below erases and replaces entries of m_tiles.
    std::vector<Position> tiles;
    tiles.reserve(m_tiles.size());
    for (const auto& [position, record] : m_tiles)
        tiles.push_back(position);
    for (const auto& position : tiles) {
        if (!isPositionAudible(newPosition, position)) {
            // An empty record takes the tile's counts out of the totals and drops the tile.
            applyTileRecord(position, TileRecord());
            continue;
        }
        const auto& record = m_tiles.at(position);
        const double before = distance(oldPosition, position);
        const double after = distance(newPosition, position);
        // Items are read again only if the step may have crossed a stream's distance. With
        // distances 5 and 8 on a tile, moving from 4 to 5 stays inside both and from 9 to 10
        // outside both, but from 5 to 6 loses the nearer stream. Changed items on skipped tiles
        // have to arrive through markTile.
        const bool bothInside = before <= record.smallestDistance && after <= record.smallestDistance;
        const bool bothOutside = before > record.largestDistance && after > record.largestDistance;
        if (!bothInside && !bothOutside)
            updateAmbient(position);
    }

    // Picks up tiles that just came into the circle. A tile audible from both positions but
    // without a record held no counted item when last read, so the step alone cannot change it.
    const int32_t r = scanRadius();
    for (int32_t x = newPosition.x - r; x <= newPosition.x + r; ++x) {
        for (int32_t y = newPosition.y - r; y <= newPosition.y + r; ++y) {
            const Position position(x, y, newPosition.z);
            if (isPositionAudible(newPosition, position) && !isPositionAudible(oldPosition, position))
                updateAmbient(position);
        }
    }

    // The step changes distances even for streams whose counts stayed the same. recomputeNearest
    // edits totals without adding or erasing any, so this walk stays valid.
    for (const auto& [streamId, total] : m_totals)
        recomputeNearest(streamId);
    return true;
}

void ItemAmbient::updateAmbient(const Position& position)
{
    TileRecord record;
    // When a condition fails the record stays empty, and applying it removes whatever the tile
    // contributed before.
    if (m_active && isPositionAudible(m_playerPosition, position) && SoundGameHooks::getTileItems(position, m_itemScratch)) {
        const double d = distance(m_playerPosition, position);
        for (const uint32_t appearanceId : m_itemScratch) {
            const auto* streams = m_catalogue.streamsCounting(appearanceId);
            if (!streams)
                continue;
            // Set before the distance test, so a tile whose streams are still out of range keeps a
            // record. An item 6 away with a stream of distance 5 counts nothing yet, but
            // moveIncrementally needs the stored 5 to notice the step that brings it in.
            record.hasAny = true;
            for (const uint32_t streamId : *streams) {
                const auto* stream = m_catalogue.findStream(streamId);
                if (!stream)
                    continue;
                const uint32_t v = stream->effectiveDistance();
                record.smallestDistance = std::min(record.smallestDistance, v);
                record.largestDistance = std::max(record.largestDistance, v);
                if (d <= v)
                    ++record.counts[streamId];
            }
        }
    }
    applyTileRecord(position, record);
}

// Passes on differences, not whole records. If the old counts are {7: 2, 9: 1} and the new ones
// {7: 3}, stream 7 goes from 2 to 3 and stream 9 from 1 to 0.
void ItemAmbient::applyTileRecord(const Position& position, const TileRecord& record)
{
    const auto stored = m_tiles.find(position);
    if (stored != m_tiles.end()) {
        // Copied: the stream updates below must not walk a record that the caller replaces.
        const auto oldCounts = stored->second.counts;
        for (const auto& [streamId, oldCount] : oldCounts) {
            const auto it = record.counts.find(streamId);
            updateStreamCount(streamId, position, oldCount, it != record.counts.end() ? it->second : 0);
        }
        for (const auto& [streamId, newCount] : record.counts) {
            if (!oldCounts.contains(streamId))
                updateStreamCount(streamId, position, 0, newCount);
        }
    } else {
        for (const auto& [streamId, newCount] : record.counts)
            updateStreamCount(streamId, position, 0, newCount);
    }

    // hasAny decides, not counts: a record with empty counts may still have to be kept for its
    // distances.
    if (record.hasAny)
        m_tiles[position] = record;
    else
        m_tiles.erase(position);
}

void ItemAmbient::updateStreamCount(uint32_t streamId, const Position& position, int32_t oldCount, int32_t newCount)
{
    if (oldCount == newCount)
        return;

    auto total = m_totals.find(streamId);
    if (total == m_totals.end() && newCount != 0)
        total = m_totals.emplace(streamId, StreamTotal()).first;

    // The positions are updated before the totals, because recomputeNearest below walks them and
    // must no longer find a tile that fell silent.
    if (newCount == 0) {
        const auto positions = m_streamPositions.find(streamId);
        if (positions != m_streamPositions.end()) {
            positions->second.erase(position);
            if (positions->second.empty())
                m_streamPositions.erase(positions);
        }
    } else {
        m_streamPositions[streamId][position] = newCount;
    }

    if (total == m_totals.end())
        return;
    // A total of 5 with this tile going from 3 to 1 becomes 3. Stored tile counts are positive, so
    // a total of 0 means that no tile is left.
    total->second.count += newCount - oldCount;
    if (total->second.count == 0) {
        m_totals.erase(total);
        return;
    }
    auto& entry = total->second;
    if (newCount != 0) {
        const double d = distance(m_playerPosition, position);
        // The tile that is already nearest is stamped again even when not closer, since its stored
        // distance may date from before the player's step.
        if (entry.nearestPosition.isInvalidMarker() || d < entry.nearestDistance || entry.nearestPosition == position) {
            entry.nearestPosition = position;
            entry.nearestDistance = d;
        }
    } else if (entry.nearestPosition == position) {
        recomputeNearest(streamId);
    }
}

// Walks the tiles of one stream from scratch. Among equally near tiles the first one visited wins,
// and the order of an unordered map is not fixed.
void ItemAmbient::recomputeNearest(uint32_t streamId)
{
    const auto total = m_totals.find(streamId);
    if (total == m_totals.end())
        return;
    auto& entry = total->second;
    entry.nearestDistance = std::numeric_limits<double>::max();
    entry.nearestPosition = Position();
    const auto positions = m_streamPositions.find(streamId);
    if (positions == m_streamPositions.end())
        return;
    for (const auto& [position, count] : positions->second) {
        if (count <= 0)
            continue;
        const double d = distance(m_playerPosition, position);
        if (d < entry.nearestDistance) {
            entry.nearestDistance = d;
            entry.nearestPosition = position;
        }
    }
}

uint32_t ItemAmbient::selectedSoundId(uint32_t streamId, int32_t count) const
{
    const auto* stream = m_catalogue.findStream(streamId);
    if (!stream)
        return 0;
    const uint32_t soundId = stream->loopingSoundFor(count);
    return soundId != 0 && !m_catalogue.getAudioFileNameById(soundId).empty() ? soundId : 0;
}

void ItemAmbient::refreshSources(GameSounds& sounds, bool audioEnabled)
{
    if (!audioEnabled || !m_active) {
        stopSources();
        return;
    }
    // Without a local player the running sources are left as they are, unlike in the other early
    // exits.
    if (!SoundGameHooks::getLocalPlayerPosition())
        return;
    if (!isValid(m_playerPosition, SoundGameHooks::getMaxFloor())) {
        stopSources();
        return;
    }
    const SoundChannelPtr channel = g_sounds.getChannel(AMBIENT_CHANNEL);
    if (!channel->isEnabled()) {
        stopSources();
        return;
    }
    const float channelGain = channel->getGain();

    // Mark and sweep: a stream that ends up with a playing source is marked seen, and the last
    // step removes the sources of the others.
    for (auto& [streamId, total] : m_totals)
        total.seen = false;

    // Stops but keeps the entry; the caller replaces or erases it, or the sweep does.
    const auto stopStream = [this](uint32_t streamId) {
        const auto it = m_sources.find(streamId);
        if (it != m_sources.end() && it->second.source)
            it->second.source->stop();
    };

    for (auto& [streamId, total] : m_totals) {
        const auto* stream = m_catalogue.findStream(streamId);
        const uint32_t soundId = stream && !stream->soundEffects.empty() ? selectedSoundId(streamId, total.count) : 0;
        if (soundId == 0) {
            stopStream(streamId);
            continue;
        }

        // Never 0, because effectiveDistance replaces 0 with 8, so the divisions below are sound.
        const double range = stream->effectiveDistance();
        const double pan = std::clamp((total.nearestPosition.x - m_playerPosition.x) / range, -1.0, 1.0);
        // Falls off linearly: at range 8 a distance of 4 gives 0.5, and a distance of 8 gives 0,
        // raised to MIN_GAIN. The floor applies before the channel gain, so a channel gain of 0
        // still silences the loop.
        const float gain = static_cast<float>(std::max(1.0 - total.nearestDistance / range, static_cast<double>(MIN_GAIN))) * channelGain;
        const Point position(static_cast<int>(pan), 0);

        // A source that still plays the wanted sound is only adjusted, so the loop does not
        // restart on each refresh. A changed count that selects another sound falls through to a
        // new source.
        const auto existing = m_sources.find(streamId);
        if (existing != m_sources.end() && existing->second.source && existing->second.soundId == soundId
            && existing->second.source->isPlaying()) {
            auto& source = existing->second.source;
            source->setChannel(AMBIENT_CHANNEL);
            source->setGain(gain);
            source->setPosition(position);
            total.seen = true;
            continue;
        }

        stopStream(streamId);
        // Exact: a muted channel gives a gain of 0, which play() would take for full volume.
        const auto source = g_sounds.playExact(sounds.soundFilePath(m_catalogue.getAudioFileNameById(soundId)), 0.0f, gain, 1.0f);
        if (!source) {
            // The total stays unseen and the stream has no entry, so the next refresh tries to
            // start it again.
            m_sources.erase(streamId);
            continue;
        }
        source->setLooping(true);
        source->setRelative(true);
        source->setChannel(AMBIENT_CHANNEL);
        source->setPosition(position);
        m_sources[streamId] = AmbientSource{ soundId, source };
        total.seen = true;
    }

    // Also catches streams whose total has vanished since the last refresh, which the loop above
    // no longer visits.
    std::erase_if(m_sources, [this](auto& entry) {
        const auto total = m_totals.find(entry.first);
        if (total != m_totals.end() && total->second.seen)
            return false;
        if (entry.second.source)
            entry.second.source->stop();
        return true;
    });
}

bool ItemAmbient::isAmbientSource(const SoundSourcePtr& source) const
{
    return std::any_of(m_sources.begin(), m_sources.end(), [&source](const auto& entry) { return entry.second.source == source; });
}
