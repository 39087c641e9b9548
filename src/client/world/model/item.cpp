/*
 * Keeps an item's sprite patterns stored on the item, so that drawing, size queries and light only
 * read them. Changes of id on a tile, of count and of position end in updatePatterns, which
 * handles ordinary types from the position and passes stackable, hangable, fluid and splash types
 * to updateOtherPatterns. Drawing adds the animation phase, the attachments and, for a marked or
 * highlighted item, a second pass over the first. Charges, duration, tint and tooltip sit in a
 * separate block of rare fields, and the getters answer with defaults while an item has none.
 */
#include "client/world/model/item.h"

#include <algorithm>
#include <array>

#include "client/data/gameconfig.h"
#include "client/data/lightsink.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/protocolsettings.h"
#include "client/world/model/itemblockcache.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/drawing/shadermanager.h"

namespace {

// Fluid types of newer servers, translated to the sprite order of the fluid patterns.
constexpr std::array<uint8_t, 21> FLUID_TRANSLATION{ 0, 1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3, 8, 10, 9 };
// Up to and including this version, getSubType answers 1 for items that hold no fluid; above it,
// 0.
constexpr uint16_t LAST_VERSION_WITH_SUBTYPE_ONE = 862;

// The count must not be 0, which would pass the mask test and return the value unchanged;
// positionPattern keeps such counts out. With count 4, -3 gives 1.
int positiveMod(int value, int count)
{
    // Pattern counts are mostly 1, 2 or 4: a mask gives the same non-negative rest without a division.
    if ((count & (count - 1)) == 0)
        return value & (count - 1);
    const int m = value % count;
    // The remainder takes the sign of the value: -4 % 3 is -1, moved up to 2.
    return m < 0 ? m + count : m;
}

// The pattern of a coordinate among `count` patterns of one axis; a count of 0 counts as 1.
uint8_t positionPattern(int value, int count) { return count <= 1 ? 0 : static_cast<uint8_t>(positiveMod(value, count)); }

// The flags of the items whose patterns may come from something other than their position.
constexpr uint64_t UNPOSITIONED_PATTERN_FLAGS
    = ThingType::flagMask({ ThingFlagStackable, ThingFlagHangable, ThingFlagFluidContainer, ThingFlagSplash });

} // namespace

ItemPtr Item::create(int id)
{
    auto item = std::allocate_shared<Item>(ItemBlockAllocator<Item>());
    item->setId(static_cast<uint16_t>(id));
    return item;
}

// A field added to Item must be listed here as well, or clone loses it silently.
Item::Item(const Item& other) :
    Thing(other),
    m_countOrSubType(other.m_countOrSubType),
    m_tier(other.m_tier)
{
}

void Item::setId(uint32_t id)
{
    // Kept to skip the refresh below when the id does not really change.
    const uint16_t previous = m_id;
    m_id = knownTypeId(id, ThingCategoryItem);
    // Lying on a tile, the item's patterns and the tile's summary of its stack come from the type.
    if (m_id == previous || m_stackPos < 0)
        return;
    updatePatterns();
    if (const TilePtr tile = getTile())
        tile->onThingTypeChange();
}

// The arguments go unused because the patterns are read from m_position, which must already hold
// the new position.
void Item::onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/)
{
    updatePatterns();
}

// Also sets the fluid type, as both share one field. Only 0 to 65535 fits; the patterns are chosen
// again because either may pick the sprite.
void Item::setCount(int count)
{
    m_countOrSubType = static_cast<uint16_t>(count);
    updatePatterns();
}

int Item::getCount()
{
    // A stackable item whose count was never set reports 0, not 1.
    return isStackable() ? m_countOrSubType : 1;
}

int Item::getSubType()
{
    // This is the fluid number as it was set; the translation for newer servers is applied only
    // when choosing patterns.
    if (isFluidContainer() || isSplash())
        return m_countOrSubType;
    return g_protocolSettings.clientVersion() <= LAST_VERSION_WITH_SUBTYPE_ONE ? 1 : 0;
}

void Item::setCharges(uint32_t charges)
{
    // A zero needs no block of its own, but must overwrite the charges in an existing one.
    if (rareFields() || charges != 0)
        writableRareFields().charges = charges;
}

void Item::setDurationTime(uint32_t seconds)
{
    // A stopped clock at 0 is the default: most read items carry no duration.
    if (!rareFields() && seconds == 0)
        return;
    RareFields& rare = writableRareFields();
    rare.duration = seconds;
    // Were the flag left set, getDurationTime would keep counting towards durationEnd and ignore
    // the seconds just stored.
    rare.durationRunning = false;
}

void Item::setDurationEndTime(int64_t endMillis)
{
    RareFields& rare = writableRareFields();
    rare.durationEnd = endMillis;
    rare.durationRunning = true;
}

uint32_t Item::getDurationTime() const
{
    const RareFields* rare = rareFields();
    if (!rare)
        return 0;
    if (!rare->durationRunning)
        return rare->duration;
    const int64_t left = rare->durationEnd - g_clock.millis();
    // Rounds down to whole seconds: 1999 ms left gives 1. A time already past gives 0 instead of
    // wrapping to a huge unsigned number.
    return left > 0 ? static_cast<uint32_t>(left / 1000) : 0;
}

void Item::setColor(const Color& color)
{
    // Without a block getColor already answers white; with one, even the default colour must
    // replace the earlier tint.
    if (rareFields() || !isDefaultColor(color))
        writableRareFields().itemColor = color;
}

void Item::setTooltip(const std::string& tooltip)
{
    if (rareFields() || !tooltip.empty())
        writableRareFields().tooltip = tooltip;
}

const std::string& Item::getTooltip() const
{
    // Static, so that the returned reference outlives the call.
    static const std::string none;
    return rareFields() ? rareFields()->tooltip : none;
}

uint8_t Item::hangingPatternX(int numX) const
{
    const TilePtr tile = g_map.getTile(m_position);
    if (!tile)
        return 0;
    const auto& things = tile->getThings();
    const auto hooks = [&](bool south) {
        return std::any_of(things.begin(), things.end(), [south](const ThingPtr& thing) {
            const auto* thingType = thing->getThingType();
            return thingType && (south ? thingType->isHookSouth() : thingType->isHookEast());
        });
    };
    // A south hook settles the matter even if an east hook is present: the result is 1, or 0 when
    // the type has a single x pattern.
    if (hooks(true))
        return numX >= 2 ? 1 : 0;
    // The east sprite is x pattern 2, so the type needs at least three.
    if (hooks(false))
        return numX >= 3 ? 2 : 0;
    return 0;
}

void Item::updatePatterns(const ThingType* type)
{
    // Most items take their patterns from their position alone.
    if (type && !(type->getFlags() & UNPOSITIONED_PATTERN_FLAGS)) [[likely]] {
        m_patternX = positionPattern(m_position.x, type->getNumPatternX());
        m_patternY = positionPattern(m_position.y, type->getNumPatternY());
        m_patternZ = positionPattern(m_position.z, type->getNumPatternZ());
        return;
    }
    // A missing type also comes this way and has its patterns reset to 0.
    updateOtherPatterns(type);
}

void Item::updateOtherPatterns(const ThingType* type)
{
    // Cleared first because some branches below set only one or two of the three.
    m_patternX = m_patternY = m_patternZ = 0;
    if (!type)
        return;

    const int numX = type->getNumPatternX();
    const int numY = type->getNumPatternY();

    // Stackables with any other sheet layout fall through to the branches below.
    if (type->isStackable() && numX == 4 && numY == 2) {
        const int count = m_countOrSubType;
        // An empty stack shows the same sprite as a count of 1.
        if (count <= 0) {
            m_patternX = 0;
            m_patternY = 0;
        } else if (count < 5) {
            m_patternX = static_cast<uint8_t>(count - 1);
            m_patternY = 0;
        } else {
            // The second row covers 5 to 9, 10 to 24, 25 to 49, and 50 upwards: a count of 30
            // gives x 2, y 1.
            m_patternX = count < 10 ? 0 : count < 25 ? 1
                : count < 50                         ? 2
                                                     : 3;
            m_patternY = 1;
        }
        return;
    }

    if (type->isHangable()) {
        m_patternX = hangingPatternX(numX);
        return;
    }

    // Fluid sprites run in rows of four. With NewFluids, a value of 2 becomes 7, which is x 3, y 1
    // on a sheet of four by two.
    if (type->isFluidContainer() || type->isSplash()) {
        int fluid = m_countOrSubType;
        // Values past the end of the table fall back to 0.
        if (g_protocolSettings.has(GameFeature::NewFluids))
            fluid = fluid < static_cast<int>(FLUID_TRANSLATION.size()) ? FLUID_TRANSLATION[static_cast<size_t>(fluid)] : 0;
        // A zero pattern count counts as one.
        m_patternX = static_cast<uint8_t>((fluid % 4) % std::max(numX, 1));
        m_patternY = static_cast<uint8_t>((fluid / 4) % std::max(numY, 1));
        return;
    }

    m_patternX = positionPattern(m_position.x, numX);
    m_patternY = positionPattern(m_position.y, numY);
    m_patternZ = positionPattern(m_position.z, type->getNumPatternZ());
}

int Item::getCurrentAnimationPhase()
{
    auto* type = getThingType();
    if (!type)
        return 0;
    const int phases = type->getAnimationPhases();
    if (phases <= 1 || !m_animate)
        return 0;
    // An animator's own timing takes precedence over the common frame rate.
    if (auto* animator = type->getIdleAnimator())
        return animator->getPhase();
    const int64_t ticks = std::max<int>(g_gameConfig.getItemTicksPerFrame(), 1);
    // The phase depends on the clock alone, so items with equal phase counts stay in step. With 3
    // phases of 500 ms, clock 2600 leaves 1100, which is phase 2.
    return static_cast<int>((g_clock.millis() % (phases * ticks)) / ticks);
}

// Only the layer is taken from the caller; the patterns and phase are the item's current ones.
int Item::getExactSize(int layer, int /*xPattern*/, int /*yPattern*/, int /*zPattern*/, int /*animationPhase*/)
{
    auto* type = getThingType();
    if (!type)
        return 0;
    return type->getExactSize(layer, m_patternX, m_patternY, m_patternZ, getCurrentAnimationPhase());
}

void Item::draw(const Point& dest, bool drawThings, LightSink* lightView)
{
    const Color& color = getColor();
    if (!canDraw(color) || isOwnerHidden())
        return;

    // Read once, so that the item and its highlight show the same frame.
    const int phase = getCurrentAnimationPhase();
    drawAttachedEffect(dest, dest, lightView, false);
    drawPass(dest, phase, color, drawThings, lightView);
    drawAttachedEffect(dest, dest, lightView, true);
    drawAttachedParticlesEffect(dest);

    // The marked colour wins over the highlight.
    const bool marked = isMarked();
    if (marked || isHighlighted()) {
        if (g_painter)
            g_drawPool.setShaderProgram(g_painter->getReplaceColorProgram(), true);
        // Drawn over the finished item with the same patterns. It gets no light sink, since the
        // first pass has already been given it.
        getThingType()->draw(dest, 0, m_patternX, m_patternY, m_patternZ, phase, marked ? getMarkedColor() : getHighlightColor(),
            drawThings, nullptr);
    }
}

void Item::drawPass(const Point& dest, int phase, const Color& color, bool drawThings, LightSink* lightView)
{
    if (m_shaderId)
        g_drawPool.setShaderProgram(g_shaders.getShaderById(m_shaderId), true);
    getThingType()->draw(dest, 0, m_patternX, m_patternY, m_patternZ, phase, color, drawThings, lightView);
    // Keeps the item's shader from carrying over to whatever is drawn next.
    g_drawPool.resetShaderProgram();
}

void Item::emitLight(const Point& dest, LightSink* lightView)
{
    if (!lightView)
        return;
    // Passes false for drawThings to add light without sprites, at phase 0 whatever the animation
    // shows.
    if (auto* type = getThingType())
        type->draw(dest, 0, m_patternX, m_patternY, m_patternZ, 0, Color::white, false, lightView);
    drawAttachedEffectLights(dest, lightView);
}

ItemPtr Item::clone()
{
    auto item = std::make_shared<Item>(*this);
    // The copy has its own attachment lists holding the same attached objects.
    if (m_data) {
        // Replaces the pointer with a new Data object, so that adding or removing attachments on
        // one item leaves the other's lists alone.
        item->m_data = std::make_shared<Data>(*m_data);
        if (item->hasAttachedEffects())
            listEffectOwner(item);
    }
    return item;
}

// Like the questions that follow, this looks the type up by the current id on each call, so the
// answer changes with setId.
bool Item::isFluidContainer()
{
    const auto* type = getThingType();
    return type && type->isFluidContainer();
}

bool Item::isDualWield()
{
    const auto* type = getThingType();
    return type && type->isDualWield();
}

bool Item::isHangable()
{
    const auto* type = getThingType();
    return type && type->isHangable();
}

bool Item::hasWearOut()
{
    const auto* type = getThingType();
    return type && type->hasWearOut();
}

bool Item::hasClockExpire()
{
    const auto* type = getThingType();
    return type && type->hasClockExpire();
}

bool Item::hasExpire()
{
    const auto* type = getThingType();
    return type && type->hasExpire();
}

int Item::getClothSlot()
{
    const auto* type = getThingType();
    return type ? type->getClothSlot() : 0;
}

uint32_t Item::getWeaponType()
{
    const auto* type = getThingType();
    return type ? type->getWeaponType() : 0;
}

uint32_t Item::getMinimumLevel()
{
    const auto* type = getThingType();
    return type ? type->getMinimumLevel() : 0;
}

uint32_t Item::getImbueSlots()
{
    const auto* type = getThingType();
    return type ? type->getImbueSlots() : 0;
}

std::vector<uint32_t> Item::getRestrictVocation()
{
    const auto* type = getThingType();
    // Without a type the list is empty, so callers can loop over it unchecked.
    return type ? type->getRestrictVocation() : std::vector<uint32_t>{};
}
