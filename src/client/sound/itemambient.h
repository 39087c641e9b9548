#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/position.h"
#include "framework/sound/declarations.h"

class GameSounds;
class SoundCatalogue;

// The looping sounds of items around the local player: for the tiles within hearing range, how
// many items of each ambience object stream lie within that stream's distance, the nearest such
// tile of each stream, and one looping source per audible stream on channel 2. Rebuilt on request,
// rescanned tile by tile and updated incrementally on single steps. Logic thread only.
class ItemAmbient
{
public:
    static constexpr int AMBIENT_CHANNEL = 2;
    static constexpr uint32_t MIN_SCAN_RADIUS = 8;
    static constexpr float MIN_GAIN = 0.1f;

    // FNV-1a over the id's four bytes.
    struct StreamIdHasher
    {
        size_t operator()(uint32_t id) const noexcept;
    };

    struct TileRecord
    {
        std::unordered_map<uint32_t, int32_t, StreamIdHasher> counts;
        bool hasAny{ false };
        uint32_t smallestDistance{ std::numeric_limits<uint32_t>::max() };
        uint32_t largestDistance{ 0 };
    };

    struct StreamTotal
    {
        int32_t count{ 0 };
        double nearestDistance{ std::numeric_limits<double>::max() };
        Position nearestPosition;
        bool seen{ false };
    };

    struct AmbientSource
    {
        uint32_t soundId{ 0 };
        SoundSourcePtr source;
    };

    using PositionCounts = std::unordered_map<Position, int32_t, Position::Hasher>;

    explicit ItemAmbient(const SoundCatalogue& catalogue) :
        m_catalogue(catalogue)
    { }

    static double distance(const Position& a, const Position& b);
    static bool isValid(const Position& position, uint8_t maxFloor);

    // The larger of the catalogue's largest stream distance and 8.
    int32_t scanRadius() const;
    bool isPositionAudible(const Position& from, const Position& to) const;

    // Stops the sources and forgets everything, the pending tiles too.
    void reset();
    // Builds the state anew for the player (none without a local player); false when there is
    // nothing to hear, after stopping the sources.
    bool rebuild(bool audioEnabled, const std::optional<Position>& player);
    void markTile(const Position& position) { m_pendingTiles.insert(position); }
    void rescanPendingTiles();
    // Incremental update for a single step on one floor; false when the step is not one and the
    // caller must request a rebuild.
    bool moveIncrementally(const Position& oldPosition, const Position& newPosition);

    void updateAmbient(const Position& position);
    void applyTileRecord(const Position& position, const TileRecord& record);
    void updateStreamCount(uint32_t streamId, const Position& position, int32_t oldCount, int32_t newCount);
    void recomputeNearest(uint32_t streamId);

    // The looping sound that a stream's count selects, 0 when none or when it has no file.
    uint32_t selectedSoundId(uint32_t streamId, int32_t count) const;
    // Brings the sources in line with the totals (the refresh of the item-ambient sources).
    void refreshSources(GameSounds& sounds, bool audioEnabled);
    void stopSources();

    bool isActive() const { return m_active; }
    const Position& getPlayerPosition() const { return m_playerPosition; }
    const std::unordered_map<Position, TileRecord, Position::Hasher>& getTiles() const { return m_tiles; }
    const std::unordered_map<uint32_t, StreamTotal, StreamIdHasher>& getTotals() const { return m_totals; }
    const std::unordered_map<uint32_t, AmbientSource, StreamIdHasher>& getSources() const { return m_sources; }
    const std::unordered_set<Position, Position::Hasher>& getPendingTiles() const { return m_pendingTiles; }
    bool isAmbientSource(const SoundSourcePtr& source) const;

private:
    void clearState();

    const SoundCatalogue& m_catalogue;
    std::unordered_map<Position, TileRecord, Position::Hasher> m_tiles;
    std::unordered_map<uint32_t, PositionCounts, StreamIdHasher> m_streamPositions;
    std::unordered_map<uint32_t, StreamTotal, StreamIdHasher> m_totals;
    std::unordered_map<uint32_t, AmbientSource, StreamIdHasher> m_sources;
    std::unordered_set<Position, Position::Hasher> m_pendingTiles;
    bool m_active{ false };
    Position m_playerPosition;
    std::vector<uint32_t> m_itemScratch;
};
