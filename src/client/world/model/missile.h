#pragma once

#include <cstdint>

#include "client/data/spriteanimator.h"
#include "client/world/model/thing.h"

// A projectile flying from one position to another in a time that grows with the distance;
// it removes itself from the map on arrival. Logic thread only.
class Missile : public Thing
{
public:
    static MissilePtr create() { return std::make_shared<Missile>(); }

    ~Missile() override;

    void draw(const Point& dest, bool drawThings = true, LightSink* lightView = nullptr) override;
    // Ids outside 1 .. number of missile types give id 0.
    void setId(uint32_t id) override;
    bool isMissile() override { return true; }
    ThingType* getThingType() const override;

    // Starts the flight and schedules the removal from the map.
    void setPath(const Position& fromPosition, const Position& toPosition);

    // 0 the client's missile alpha, 1 to 4 its effect alphas, 5 and above opaque.
    void setAlphaKind(uint8_t kind) { m_alphaKind = kind; }
    uint8_t getAlphaKind() const { return m_alphaKind; }
    Lmc::Direction getDirection() const { return m_direction; }
    // Turns the missile without a flight: the sprite pattern of that direction.
    void setDirection(Lmc::Direction direction);
    // Whole tiles between source and target.
    uint8_t getDistance() const { return m_distance; }
    // Flight time in ms.
    float getDuration() const { return m_duration; }
    // Target minus source in pixels.
    const Point& getDelta() const { return m_delta; }

private:
    AnimationTimer m_animationTimer;
    Point m_delta;
    float m_duration{ 0.0f };
    Lmc::Direction m_direction{ Lmc::InvalidDirection };
    uint8_t m_distance{ 0 };
    uint8_t m_alphaKind{ 0 };
};
