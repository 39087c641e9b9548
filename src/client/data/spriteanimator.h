#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class FileStream;

namespace lumecast::protobuf::appearances {
class SpriteAnimation;
}

// Start time of a thing's own animation (effects, attached effects, paperdolls).
struct AnimationTimer
{
    int64_t start{ 0 }; // clock milliseconds
    bool stopped{ false };
};

// Animation state of one frame group, shared by every thing of its type. Not locked: the drawing
// code steps it from whichever thread records the frame.
class SpriteAnimator
{
public:
    enum LoopType : int32_t
    {
        PingPong = -1,
        Infinite = 0,
        Counted = 1,
    };

    struct Duration
    {
        uint16_t min{ 0 };
        uint16_t max{ 0 };
    };

    // Throws the stream's error at the end of the data.
    void read(int phaseCount, const std::shared_ptr<FileStream>& stream);
    void readAnimation(const lumecast::protobuf::appearances::SpriteAnimation& animation);

    int getPhase();
    int getPhaseAt(AnimationTimer& timer, float speedFactor = 1.0f) const;
    void reset();

    int getPhaseCount() const { return m_phaseCount; }
    int32_t getLoopType() const { return m_loopType; }
    int getLoopCount() const { return m_loopCount; }
    uint16_t getMinDuration() const { return m_minDuration; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_complete; }
    const std::vector<Duration>& getDurations() const { return m_durations; }

private:
    friend class SpriteAnimatorTestAccess;

    void start();
    int phaseDuration(int phase) const;

    int8_t m_startPhase{ 0 };
    int8_t m_loopCount{ 0 };
    uint8_t m_currentLoop{ 0 };
    uint8_t m_phase{ 0 };
    int32_t m_loopType{ Counted };
    uint16_t m_minDuration{ 0 };
    uint16_t m_remaining{ 0 };
    uint16_t m_phaseCount{ 0 };
    bool m_complete{ false };
    bool m_async{ false };
    std::vector<Duration> m_durations;
    bool m_backwards{ false };
    int64_t m_lastUpdate{ 0 };
};
