#include "client/data/thingtype.h"

#include <algorithm>

#include "client/data/spriteanimator.h"
#include "framework/core/clock.h"

ThingType::ThingType() :
    m_lastUse(g_clock.millis())
{ }

ThingType::~ThingType() = default;

uint64_t ThingType::flagOfAttr(uint8_t attr)
{
    static constexpr auto table = [] {
        std::array<int8_t, 256> bits{};
        bits.fill(-1);
        // Codes 0 to 36 map to the bit of the same number, except that chargeable (bit 9) sits
        // between writable and writable-once.
        for (int code = 0; code <= 36; ++code)
            bits[code] = static_cast<int8_t>(code < 9 ? code : code + 1);
        bits[ThingAttrChargeable] = ThingFlagChargeable;
        bits[ThingAttrTopEffect] = ThingFlagTopEffect;
        bits[ThingAttrWearOut] = ThingFlagWearOut;
        bits[ThingAttrClockExpire] = ThingFlagClockExpire;
        bits[ThingAttrExpire] = ThingFlagExpire;
        bits[ThingAttrExpireStop] = ThingFlagExpireStop;
        bits[ThingAttrPodium] = ThingFlagPodium;
        bits[ThingAttrDecoKit] = ThingFlagDecoKit;
        bits[ThingAttrDefaultAction] = ThingFlagDefaultAction;
        bits[ThingAttrFloorChange] = ThingFlagFloorChange;
        return bits;
    }();
    const int8_t bit = table[attr];
    return bit < 0 ? 0 : uint64_t{ 1 } << bit;
}

void ThingType::setPathable(bool pathable)
{
    if (pathable)
        clearFlag(ThingFlagNotPathable);
    else
        setFlag(ThingFlagNotPathable);
}

int ThingType::getAnimationPhases() const
{
    return m_movingAnimator ? m_movingAnimator->getPhaseCount() : m_animationPhases;
}

int ThingType::getIdleAnimationPhases() const
{
    if (m_idleAnimator)
        return m_idleAnimator->getPhaseCount();
    if (m_movingAnimator)
        return std::max(m_animationPhases - m_movingAnimator->getPhaseCount(), 0);
    return 0;
}
