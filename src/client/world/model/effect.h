#pragma once

#include <cstdint>

#include "client/data/spriteanimator.h"
#include "client/world/model/thing.h"

struct ProtocolContext;

// A short animation on a tile. It plays once from onAppear and then removes itself from the
// map, unless it is permanent. Logic thread, but for draw, which effect widgets also call on the
// UI pass's worker thread.
class Effect : public Thing
{
public:
    static EffectPtr create() { return std::make_shared<Effect>(); }

    ~Effect() override;

    void draw(const Point& dest, bool drawThings = true, LightSink* lightView = nullptr) override;
    // Ids outside 1 .. number of effect types are ignored.
    void setId(uint32_t id) override;
    void setPosition(const Position& position, uint8_t stackPos = 0) override;
    bool isEffect() override { return true; }
    // Called by the tile that adds the effect: starts the animation and schedules the removal.
    void onAppear() override;
    ThingType* getThingType() const override;

    void setPermanent(bool permanent) { m_permanent = permanent; }
    bool isPermanent() const { return m_permanent; }
    // Milliseconds after the start before the first frame; set by the tile for stacked effects.
    void setStartDelay(uint16_t delay) { m_startDelay = delay; }
    uint16_t getStartDelay() const { return m_startDelay; }
    // Selects the client's effect alpha (0 to 4).
    void setAlphaKind(uint8_t kind) { m_alphaKind = kind; }
    uint8_t getAlphaKind() const { return m_alphaKind; }
    // Total play time in ms, known after onAppear.
    uint16_t getDuration() const { return m_duration; }
    // Milliseconds since onAppear.
    int64_t getElapsedTime() const;
    const AnimationTimer& getAnimationTimer() const { return m_animationTimer; }

private:
    int currentPhase(ThingType& type, const ProtocolContext& settings);

    AnimationTimer m_animationTimer;
    uint16_t m_duration{ 0 };
    uint16_t m_startDelay{ 0 };
    uint8_t m_alphaKind{ 0 };
    bool m_permanent{ false };
    // An impossible pattern is reported once, not every frame.
    bool m_patternWarned{ false };
};
