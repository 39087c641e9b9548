/*
 * Holds the model side of a thing type: the mapping from attribute codes to bits of the flag word,
 * the limits checked on sprite and phase counts, and a few values derived from stored fields.
 * hasAttribute goes through flagOfAttr, while setPathable changes the flag word directly. The
 * phase getters combine the stored count with whichever animators exist.
 */
#include "client/data/thingtype.h"

#include <algorithm>
#include <limits>

#include "client/data/spriteanimator.h"
#include "framework/core/clock.h"
#include "framework/core/exception.h"

// Scripts and saved data address flags by bit number: the enum must not drift from it.
static_assert(ThingFlagChargeable == 9 && ThingFlagWritableOnce == 10);
// The enum numbers itself in sequence, so a flag inserted in the middle shifts those after it: one
// added before ThingFlagFullGround would make it 32 and stop the build here.
static_assert(ThingFlagNotPathable == 16 && ThingFlagFullGround == 31 && ThingFlagUnwrapable == 37);
static_assert(ThingFlagWearOut == 38 && ThingFlagPodium == 42 && ThingFlagTopEffect == 43);
static_assert(ThingFlagDefaultAction == 44 && ThingFlagDecoKit == 45 && ThingFlagNpcSaleData == 46);
static_assert(ThingFlagAmmo == 47 && ThingFlagFloorChange == 48 && ThingFlagDualWield == 49);
static_assert(ThingFlagSkillWheelGem == 50 && ThingFlagProficiency == 51 && ThingFlagImbueable == 52);

// Idle time counts from construction rather than from clock zero.
ThingType::ThingType() :
    m_lastUse(g_clock.millis())
{ }

// Defined where spriteanimator.h is included, because destroying a unique_ptr needs the complete
// SpriteAnimator.
ThingType::~ThingType() = default;

// Returns a mask, not a bit number: code 8 gives bit 8, code 9 gives bit 10. An unmapped code
// gives 0, so hasAttribute is false for it. The 256 entries cover any uint8_t without a range
// check.
uint64_t ThingType::flagOfAttr(uint8_t attr)
{
    static constexpr auto table = [] {
        std::array<int8_t, 256> bits{};
        bits.fill(-1);
        // Codes 0 to 36 map to the bit of the same number, except that chargeable (bit 9) sits
        // between writable and writable-once.
        for (int code = 0; code <= 36; ++code)
            bits[code] = static_cast<int8_t>(code < 9 ? code : code + 1);
        // Written after the loop, so these entries win over what it filled in.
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
    // The 64-bit one is needed because flags go past bit 31.
    return bit < 0 ? 0 : uint64_t{ 1 } << bit;
}

void ThingType::checkSpriteCount(size_t count)
{
    if (count > MAX_SPRITES)
        throw stdext::exception("a thing type has more than {} sprites", MAX_SPRITES);
}

// 255 phases pass and 256 throw.
void ThingType::checkPhaseCount(int phases)
{
    // The phase count and the phase textures are counted in 8 bits.
    if (phases > std::numeric_limits<uint8_t>::max())
        throw stdext::exception("a thing type has more than {} animation phases", std::numeric_limits<uint8_t>::max());
}

// The flag stores the opposite, so pathable means a cleared bit.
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
    // Without an idle animator, the phases left over by the moving one count as idle: 11 in total
    // and 8 moving give 3. The floor of 0 covers a moving count above the total.
    if (m_movingAnimator)
        return std::max(m_animationPhases - m_movingAnimator->getPhaseCount(), 0);
    return 0;
}

int ThingType::getMeanPrice() const
{
    // Gold coins and their larger change are worth their face value, whatever the NPCs offer.
    switch (m_id) {
    case 3043:
        return 10000;
    case 3031:
        return 1;
    case 3035:
        return 100;
    default:
        break;
    }
    // Also keeps the division below from dividing by zero.
    if (m_npcData.empty())
        return 0;
    int32_t sum = 0;
    // Adding as unsigned makes a large total wrap instead of overflowing a signed integer, which
    // is undefined.
    for (const NPCData& npc : m_npcData)
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + npc.buyPrice);
    // The division drops the fraction: 10, 20 and 25 give 55 / 3 = 18. The size is cast because
    // dividing by a size_t would turn a negative sum into a huge unsigned one.
    return sum / static_cast<int32_t>(m_npcData.size());
}
