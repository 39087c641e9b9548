/*
 * Applies the state that the protocol and scripts give a creature, and derives its type,
 * displacement and light from it. The setters that report to scripts share one order: return if
 * the value is unchanged, store the new value, then call the Lua field, so a handler that reads
 * the creature back sees the new state. The outfit is the central input, since getThingType picks
 * the type from it and displacement and light are read from that type.
 */
#include "client/world/model/creature.h"

#include <atomic>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/lua/luagamevalues.h"
#include "client/protocolsettings.h"
#include "client/world/model/attachedeffect.h"
#include "client/world/model/map.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/tile.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/eventdispatcher.h"
#include "framework/graphics/text/alignment.h"
#include "framework/lua/luainterface.h"

namespace {

// The events a creature fires, interned once: the setters run for every creature a map area brings.
const LuaEventName ON_OUTFIT_CHANGE{ "onOutfitChange" };
const LuaEventName ON_CHANGE_NAME{ "onChangeName" };
const LuaEventName ON_HEALTH_PERCENT_CHANGE{ "onHealthPercentChange" };
const LuaEventName ON_DEATH{ "onDeath" };
const LuaEventName ON_BASE_SPEED_CHANGE{ "onBaseSpeedChange" };
const LuaEventName ON_TYPE_CHANGE{ "onTypeChange" };
const LuaEventName ON_SKULL_CHANGE{ "onSkullChange" };
const LuaEventName ON_EMBLEM_CHANGE{ "onEmblemChange" };
const LuaEventName ON_ICON_CHANGE{ "onIconChange" };
const LuaEventName ON_SHIELD_CHANGE{ "onShieldChange" };

// Atomic, so that counting and reading from different threads is no data race.
std::atomic<uint64_t> s_constructed{ 0 };
std::atomic<uint64_t> s_destructed{ 0 };

// The x pattern of a direction: diagonals face east or west.
uint8_t directionPattern(Lmc::Direction direction)
{
    // The four straight directions pass through as their own number. InvalidDirection would too,
    // so setDirection rejects it before calling here.
    switch (direction) {
    case Lmc::NorthEast:
    case Lmc::SouthEast:
        return Lmc::East;
    case Lmc::SouthWest:
    case Lmc::NorthWest:
        return Lmc::West;
    default:
        return static_cast<uint8_t>(direction);
    }
}
}

// The timers start at the current clock reading, so a time difference taken from them counts from
// construction and not from the clock's zero.
Creature::Creature()
{
    ++s_constructed;
    const int64_t now = g_clock.millis();
    m_walkTimer = now;
    m_footStepTimer = now;
    m_bounceTimer = now;
    m_jumpTimer = now;
    m_name.setFont(g_gameConfig.getCreatureNameFont());
    m_name.setAlign(Fw::AlignTopCenter);
}

Creature::~Creature()
{
    // Drops the map's registration of the widget. Null is the one argument that works here: with a
    // widget the call goes on to self(), which throws once no shared pointer owns the creature.
    setWidgetInformation(nullptr);
    ++s_destructed;
}

uint64_t Creature::getConstructedCount() { return s_constructed.load(); }
uint64_t Creature::getDestructedCount() { return s_destructed.load(); }

CreaturePtr Creature::self() { return std::static_pointer_cast<Creature>(shared_from_this()); }

template<typename E>
void Creature::cancelEvent(std::shared_ptr<E>& event)
{
    if (event) {
        event->cancel();
        event = nullptr;
    }
}
// The template's body is visible in this source file alone, so the two event types are
// instantiated here for the others to link against. A further event type needs its own line.
template void Creature::cancelEvent(EventPtr&);
template void Creature::cancelEvent(ScheduledEventPtr&);

// Finds the type that the outfit shows. A creature outfit names it in id, the other categories in
// auxId. A type object marked as null is returned as nullptr, so callers have a single case to
// test. The raw pointer doesn't keep the type alive.
ThingType* Creature::getThingType() const
{
    const uint16_t id = m_outfit.category == ThingCategoryCreature ? m_outfit.id : m_outfit.auxId;
    const ThingCategory category = m_outfit.category >= ThingInvalidCategory ? ThingCategoryCreature : m_outfit.category;
    const auto& type = g_things.getThingType(id, category);
    return type && !type->isNull() ? type.get() : nullptr;
}

// Ignores the mount, unlike mountedDisplacement, which getDisplacementX and getDisplacementY use.
// A mounted creature can therefore give different values here and there.
Point Creature::getDisplacement()
{
    if (m_outfit.category == ThingCategoryEffect)
        return { 8, 8 };
    if (m_outfit.category == ThingCategoryItem)
        return { 0, 0 };
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point();
}

int Creature::getDisplacementX()
{
    return mountedDisplacement().x;
}

int Creature::getDisplacementY()
{
    return mountedDisplacement().y;
}

Point Creature::mountedDisplacement()
{
    if (m_outfit.category == ThingCategoryEffect)
        return { 8, 8 };
    if (m_outfit.category == ThingCategoryItem)
        return { 0, 0 };
    // The mount's displacement replaces the rider's and is not added to it. A mount without a
    // valid type falls through to the outfit's own type.
    if (m_outfit.mount != 0) {
        const auto& mountType = g_things.getThingType(m_outfit.mount, ThingCategoryCreature);
        if (mountType && !mountType->isNull())
            return mountType->getDisplacement();
    }
    const ThingType* type = getThingType();
    return type ? type->getDisplacement() : Point();
}

Light Creature::getLight()
{
    return lightOf(getThingType());
}

bool Creature::hasLight()
{
    return hasLightOf(getThingType());
}

// Picks the stronger of the type's light and the creature's own. Color 0 switches the own light
// off, and a tie goes to the own light: with intensity 5 on both sides, m_light is returned.
Light Creature::lightOf(const ThingType* type) const
{
    Light light = type ? type->getLight() : Light{};
    if (m_light.color != 0 && m_light.intensity >= light.intensity)
        light = m_light;
    return light;
}

bool Creature::hasLightOf(const ThingType* type) const
{
    return (type && type->hasLight()) || lightOf(type).intensity > 0;
}

// A creature that stands on no tile can't shoot at any distance.
bool Creature::canShoot(int distance)
{
    const TilePtr tile = getTile();
    return tile && tile->canShoot(distance);
}

void Creature::setOutfit(const Outfit& outfit, bool fireEvent)
{
    if (m_outfit == outfit)
        return;

    // Needed twice: to undo the change when the new outfit has no type, and as the event's second
    // argument.
    const Outfit oldOutfit = m_outfit;
    m_outfit = outfit;
    if (m_outfit.category == ThingInvalidCategory)
        m_outfit.category = m_outfit.auxId == 0 ? ThingCategoryCreature : ThingCategoryItem;
    // Whatever way the record was filled.
    m_outfit.refreshColors();

    // Both values belong to the previous look and are worked out again below once the type is
    // known.
    m_patternZ = 0;
    m_exactSize = 0;
    if (m_staticWalkDuration == 0)
        m_walkAnimationPhase = 0;

    ThingType* type = getThingType();
    if (!type) {
        // A message can describe many creatures.
        if (firstInputFault(InputFault::CreatureWithoutThingType))
            g_logger.error("Creature::setOutfit - Invalid thing type for creature {}.", m_creatureId);
        // Without a type there is nothing to show, so the old outfit comes back and no event
        // fires.
        m_outfit = oldOutfit;
        return;
    }

    m_id = type->getId();
    // A mounted outfit uses z pattern 1 if its type has one: 4 patterns give 1, while 1 or 0
    // patterns give 0, so the index stays inside the type's range.
    if (m_outfit.mount != 0)
        m_patternZ = type->getNumPatternZ() >= 2 ? 1 : static_cast<uint8_t>(std::max(0, type->getNumPatternZ() - 1));

    if (g_protocolSettings.has(GameFeature::WingsAurasEffectsShaders)) {
        m_outfit.wings = 0;
        m_outfit.aura = 0;
        m_outfit.effect = 0;
        m_outfit.shader = "Outfit - Default";
    }

    // Without the texture the size is worked out at each query rather than building it here.
    if (type->hasTexture(0))
        m_exactSize = static_cast<uint8_t>(std::min(exactSizeOf(0), 255));

    if (const TilePtr tile = getTile())
        tile->updateSelection(TileSelectFiltered);

    // With fireEvent false the outfit still changes in full; just the script call is left out.
    if (fireEvent)
        callLuaField(ON_OUTFIT_CHANGE, m_outfit, oldOutfit);
}

// Keeps the full direction in m_direction and the four-way one in m_patternX: for NorthEast these
// are NorthEast and East. Attached effects and paperdolls get the four-way value. An invalid
// direction leaves the last facing in place.
void Creature::setDirection(Lmc::Direction direction)
{
    if (direction >= Lmc::InvalidDirection)
        return;

    m_direction = direction;
    m_patternX = directionPattern(direction);
    const auto xDirection = static_cast<Lmc::Direction>(m_patternX);

    for (const auto& effect : getAttachedEffects()) {
        // Effects of other categories, or without a type, keep the direction they have.
        const ThingType* type = effect->getThingType();
        if (type && (type->getCategory() == ThingCategoryCreature || type->getCategory() == ThingCategoryMissile))
            effect->setDirection(xDirection);
    }
    for (const auto& paperdoll : m_paperdolls) {
        if (paperdoll->getThingType())
            paperdoll->setDirection(xDirection);
    }
}

void Creature::setName(const std::string& name)
{
    // A copy, because setText replaces the text before the event passes the old name on.
    const std::string oldName = m_name.getText();
    if (name == oldName)
        return;
    m_name.setText(name);
    callLuaField(ON_CHANGE_NAME, name, oldName);
}

void Creature::setHealthPercent(uint8_t healthPercent)
{
    if (m_healthPercent == healthPercent)
        return;

    // The bands are tested from the top, so each needs just its lower bound: 60 fails 93 and 61,
    // passes 31 and gets the third color.
    if (healthPercent >= 93)
        m_informationColor = Color::fromRgb(0x00, 0xbc, 0x00);
    else if (healthPercent >= 61)
        m_informationColor = Color::fromRgb(0x50, 0xa1, 0x50);
    else if (healthPercent >= 31)
        m_informationColor = Color::fromRgb(0xa1, 0xa1, 0x00);
    else if (healthPercent >= 9)
        m_informationColor = Color::fromRgb(0xbf, 0x0a, 0x0a);
    else if (healthPercent >= 4)
        m_informationColor = Color::fromRgb(0x91, 0x0f, 0x0f);
    else
        m_informationColor = Color::fromRgb(0x85, 0x0c, 0x0c);

    const uint8_t oldHealthPercent = m_healthPercent;
    m_healthPercent = healthPercent;
    callLuaField(ON_HEALTH_PERCENT_CHANGE, healthPercent, oldHealthPercent);
    // Fires after the health event and once per death, since a repeated 0 returns at the top.
    if (healthPercent == 0)
        callLuaField(ON_DEATH);
}

void Creature::setBaseSpeed(uint16_t baseSpeed)
{
    if (m_baseSpeed == baseSpeed)
        return;
    const uint16_t oldBaseSpeed = m_baseSpeed;
    m_baseSpeed = baseSpeed;
    callLuaField(ON_BASE_SPEED_CHANGE, baseSpeed, oldBaseSpeed);
}

// Unlike the base speed event, this one and those of the marks below pass the new value alone.
void Creature::setType(uint8_t type)
{
    if (m_type == type)
        return;
    m_type = type;
    callLuaField(ON_TYPE_CHANGE, type);
}

void Creature::setSkull(uint8_t skull)
{
    if (m_skull == skull)
        return;
    m_skull = skull;
    callLuaField(ON_SKULL_CHANGE, skull);
}

void Creature::setEmblem(uint8_t emblem)
{
    if (m_emblem == emblem)
        return;
    m_emblem = emblem;
    callLuaField(ON_EMBLEM_CHANGE, emblem);
}

void Creature::setIcon(uint8_t icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    callLuaField(ON_ICON_CHANGE, icon);
}

void Creature::setShield(uint8_t shield)
{
    if (m_shield == shield)
        return;
    m_shield = shield;
    callLuaField(ON_SHIELD_CHANGE, shield);
}
