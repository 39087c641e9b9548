#include "client/world/model/tile.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "client/data/gameconfig.h"
#include "client/data/spriteanimator.h"
#include "client/data/thingtype.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/world/minimap/minimap.h"
#include "client/world/model/creature.h"
#include "client/world/model/effect.h"
#include "client/world/model/item.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/statictext.h"
#include "client/world/model/worldsession.h"
#include "framework/app/graphicalapplication.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"

namespace {

// With this feature the server already draws corpses over their neighbours.
constexpr uint16_t CREATURES_AFTER_EQUALS_VERSION = 854;

uint8_t clampedElevation(int elevation) { return static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation)); }

// The bottom item's type when that item is a ground.
const ThingType* groundTypeOf(const std::vector<ThingPtr>& stack)
{
    if (stack.empty())
        return nullptr;
    const ThingPtr& bottom = stack.front();
    if (!bottom->isItem())
        return nullptr;
    const ThingType* type = bottom->getThingType();
    return type && type->isGround() ? type : nullptr;
}

// The speed of a ground whose type groundTypeOf gave, or of a square without ground.
uint16_t groundSpeedOf(const ThingType* ground)
{
    if (!ground)
        return 100;
    return ground->isNull() ? 0 : ground->getGroundSpeed();
}

// Whether a thing of this type gives its square the type's minimap colour.
bool colorsMinimap(const ThingType* type)
{
    if (!type || type->isNull())
        return false;
    return type->isGround() || type->isGroundBorder() || type->isOnTop() || type->isOnBottom();
}

// The minimap colour a thing of this type gives its square; 0 when it gives none.
uint8_t minimapColorOf(const ThingType* type) { return colorsMinimap(type) ? type->getMinimapColor() : 0; }

// The flags of the size and look of a thing of this type (null for none or the empty type), item
// or creature alike.
uint32_t shapeFlagsOf(const ThingType* type)
{
    uint32_t flags = 0;
    if (type && type->isIgnoreLook())
        flags |= TileHasIgnoreLook;
    if (!type || type->getWidth() * type->getHeight() != 1 || type->hasElevation() || type->hasDisplacement())
        flags |= TileNotSingleDimension;
    if (!type)
        return flags;
    if (type->getHeight() > 1)
        flags |= TileHasTallThings;
    if (type->getHeight() > 2)
        flags |= TileHasTallThings2;
    if (type->getWidth() > 1)
        flags |= TileHasWideThings;
    if (type->getWidth() > 2)
        flags |= TileHasWideThings2;
    return flags;
}

// What an item of a type (null, empty or not) gives its square's flags, but for the two flags
// that depend on the square (the elevated stack) or the session (lying corpses).
uint32_t itemFlagsOf(const ThingType* raw)
{
    const ThingType* type = raw && !raw->isNull() ? raw : nullptr;
    uint32_t flags = 0;
    if (raw && raw->hasLight())
        flags |= TileHasLight;
    if (type && type->hasDisplacement())
        flags |= TileHasDisplacement;
    const bool onBottom = raw && raw->isOnBottom();
    const bool onTop = raw && raw->isOnTop();
    const bool groundBorder = raw && raw->isGroundBorder();
    if (!(raw && raw->isGround()) && !groundBorder && !onTop && !onBottom)
        flags |= TileHasCommonItem;
    if (onTop)
        flags |= TileHasTopItem;
    if (groundBorder && raw->getWidth() * raw->getHeight() == 1)
        flags |= TileHasGroundBorder;
    if (type && type->isGroundBorder() && type->getWidth() + type->getHeight() == 4)
        flags |= TileHasLargeGroundBorder;
    if (onBottom) {
        flags |= TileHasBottomItem;
        if (type && type->isHookSouth())
            flags |= TileHasHookSouth;
        if (type && type->isHookEast())
            flags |= TileHasHookEast;
    }
    flags |= shapeFlagsOf(type);
    if (!type)
        return flags;
    if (type->getWidth() > 1 && type->getHeight() > 1)
        flags |= TileHasLargeItems;
    if (type->isNotWalkable())
        flags |= TileNotWalkable;
    if (type->isNotPathable())
        flags |= TileNotPathable;
    if (type->blockProjectile())
        flags |= TileBlockProjectile;
    if (type->isFullGround())
        flags |= TileFullGround;
    return flags;
}

// What else an item of a type does to its square (Tile::ItemTraits::square).
enum ItemTrait : uint8_t
{
    // A type, not the empty one, with elevation.
    ItemElevated = 1 << 0,
    // A type, not the empty one, of a lying corpse.
    ItemLyingCorpse = 1 << 1,
    ItemGround = 1 << 2,
    ItemColorsMinimap = 1 << 3,
};

// itemFlagsOf and the traits kept per type while the type's flags, size and emptiness, which
// they come from, stay as they are: a map area puts hundreds of items of a few types down.
// Zero-initialised, so that a thread's first use needs no guard.
struct ItemFlagsEntry
{
    const ThingType* type;
    uint64_t typeFlags;
    int width;
    int height;
    bool null;
    uint8_t traits;
    uint8_t selection;
    uint32_t flags;
};
thread_local std::array<ItemFlagsEntry, 256> t_itemFlags;

ItemFlagsEntry itemEntryOf(const ThingType* raw)
{
    const ThingType* type = raw && !raw->isNull() ? raw : nullptr;
    uint8_t traits = 0;
    if (type && type->hasElevation())
        traits |= ItemElevated;
    if (type && type->isLyingCorpse())
        traits |= ItemLyingCorpse;
    if (raw && raw->isGround())
        traits |= ItemGround;
    if (colorsMinimap(raw))
        traits |= ItemColorsMinimap;
    ItemFlagsEntry entry{ raw, 0, 0, 0, false, traits, Tile::selectionKindsOf(raw), itemFlagsOf(raw) };
    if (raw) {
        entry.typeFlags = raw->getFlags();
        entry.width = raw->getWidth();
        entry.height = raw->getHeight();
        entry.null = raw->isNull();
    }
    return entry;
}

const ItemFlagsEntry s_untypedItem = itemEntryOf(nullptr);

[[gnu::noinline]] const ItemFlagsEntry& rememberItemFlags(ItemFlagsEntry& entry, const ThingType* raw)
{
    entry = itemEntryOf(raw);
    return entry;
}

const ItemFlagsEntry& cachedItemEntryOf(const ThingType* raw)
{
    if (!raw)
        return s_untypedItem;
    ItemFlagsEntry& entry = t_itemFlags[(reinterpret_cast<uintptr_t>(raw) >> 4) % t_itemFlags.size()];
    if (entry.type != raw || entry.typeFlags != raw->getFlags() || entry.width != raw->getWidth() || entry.height != raw->getHeight()
        || entry.null != raw->isNull())
        return rememberItemFlags(entry, raw);
    return entry;
}

uint32_t cachedItemFlagsOf(const ThingType* raw) { return cachedItemEntryOf(raw).flags; }

} // namespace

Tile::Tile(const Position& position) :
    m_position(position)
{
}

Tile::~Tile() = default;

std::shared_ptr<LuaObject> Tile::ownerObject() { return shared_from_this(); }

bool Tile::isEffectOptimized()
{
    if (g_app.isForcingEffectOptimization())
        return true;
    return isFrameRateOptimized();
}

bool Tile::isFrameRateOptimized()
{
    const uint16_t fps = g_app.getFps();
    return g_app.isOptimizing() && fps < 58 && fps <= g_app.getMaxFps();
}

// ---- the stack

void Tile::setThingFlag(const ThingPtr& thing)
{
    if (thing->isItem()) {
        setThingFlag(thing, thing->getThingType(), ThingKind::Item);
        return;
    }
    const ThingKind kind = thing->isEffect() ? ThingKind::Effect : thing->isCreature() ? ThingKind::Creature
                                                                                       : ThingKind::Other;
    setThingFlag(thing, thing->getThingType(), kind);
}

void Tile::setThingFlag(const ThingPtr& thing, const ThingType* raw, ThingKind kind)
{
    if (kind == ThingKind::Item) {
        setItemFlag(raw);
        return;
    }
    // One type lookup answers every question; the thing's own questions go to the same type.
    const ThingType* type = raw && !raw->isNull() ? raw : nullptr;
    if (kind == ThingKind::Effect) {
        if (raw && raw->hasLight())
            m_flags |= TileHasLight;
        if (type && type->hasDisplacement())
            m_flags |= TileHasDisplacement;
        return;
    }
    if (kind == ThingKind::Other) {
        // What an item of its type gives, but for what only items do to a square.
        constexpr uint32_t ITEM_ONLY = TileHasLargeItems | TileNotWalkable | TileNotPathable | TileBlockProjectile | TileFullGround;
        m_flags |= cachedItemFlagsOf(raw) & ~ITEM_ONLY;
        addStackFlags(type && type->isLyingCorpse());
        return;
    }

    // A creature answers the light question itself, with its outfit's type at hand; that type is
    // no ground, border, top or bottom.
    if (kind == ThingKind::Creature ? static_cast<Creature&>(*thing).hasLightOf(type) : thing->hasLight())
        m_flags |= TileHasLight;
    if (type && type->hasDisplacement())
        m_flags |= TileHasDisplacement;
    m_flags |= TileHasCreature;
    addStackFlags(type && type->isLyingCorpse());
    m_flags |= shapeFlagsOf(type);
}

// In line: appendItem asks it for every item.
inline Tile::ItemTraits Tile::setItemFlag(const ThingType* raw)
{
    const ItemFlagsEntry& entry = cachedItemEntryOf(raw);
    m_flags |= entry.flags;
    addStackFlags((entry.traits & ItemLyingCorpse) != 0);
    if (entry.traits & ItemElevated)
        ++m_elevationCount;
    return { entry.traits, entry.selection };
}

void Tile::addStackFlags(bool lyingCorpse)
{
    if (lyingCorpse && !g_protocolSettings.has(GameFeature::NoLargeCorpseOverlap))
        m_flags |= TileHasLyingCorpse;
    if (m_elevationCount >= 1)
        m_flags |= TileHasElevatedStack;
}

void Tile::recalculateThingFlags()
{
    resetThingFlags();
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (thing->isCreature()) {
            if (m_firstCreature == -1)
                m_firstCreature = static_cast<int16_t>(i);
            m_lastCreature = static_cast<int16_t>(i);
        }
        setThingFlag(thing);
    }
}

void Tile::onThingTypeChange()
{
    recalculateThingFlags();
    rebuildDrawElevation();
}

void Tile::updateStackPositions()
{
    for (size_t i = 0; i < m_things.size(); ++i)
        m_things[i]->setStackPos(static_cast<int8_t>(i));
}

void Tile::rebuildDrawElevation()
{
    m_drawElevation = 0;
    for (const ThingPtr& thing : m_things) {
        if (ThingType* type = knownThingType(thing); type && type->hasElevation())
            m_drawElevation = clampedElevation(m_drawElevation + type->getElevation());
    }
}

void Tile::fireThingEvent(const char* event, const ThingPtr& thing)
{
    if (worldSession().isTileThingLuaCallbackEnabled())
        callLuaField(event, thing);
}

void Tile::addEffect(const EffectPtr& effect)
{
    if (!m_effects)
        m_effects = std::make_unique<std::vector<EffectPtr>>();

    const bool optimized = isEffectOptimized();
    const int64_t now = g_clock.millis();
    ThingType* newType = knownThingType(effect);
    const int newWidth = newType ? newType->getWidth() : -1;
    const int newHeight = newType ? newType->getHeight() : -1;

    for (const EffectPtr& old : *m_effects) {
        if (!old->canDraw(Color::white))
            continue;
        if (optimized) {
            ThingType* oldType = knownThingType(old);
            const int oldWidth = oldType ? oldType->getWidth() : -1;
            const int oldHeight = oldType ? oldType->getHeight() : -1;
            if (newWidth > oldWidth || newHeight > oldHeight) {
                // The larger newcomer hides what it covers.
                old->setCanDraw(false);
                continue;
            }
        } else if (old->getId() != effect->getId())
            continue;

        const int64_t oldStart = old->getAnimationTimer().start;
        const int64_t elapsed = now - oldStart;
        const int phases = newType ? effect->getAnimationPhases() : 0;
        const SpriteAnimator* animator = newType ? newType->getIdleAnimator() : nullptr;
        const int frameTicks = animator ? animator->getMinDuration() : g_gameConfig.getEffectTicksPerFrame();
        const int phaseThird = std::max<int>(1, static_cast<uint8_t>(phases / 3));
        const auto limit = static_cast<uint16_t>(phaseThird * frameTicks);
        if (elapsed <= limit)
            return; // the same animation is already playing here

        const double divisor = optimized ? 1.5 : 3.0;
        const int64_t delay = std::max<int64_t>(0, static_cast<int64_t>(old->getDuration() / divisor) + oldStart - now);
        effect->setStartDelay(static_cast<uint16_t>(std::min<int64_t>(delay, UINT16_MAX)));
    }

    if (newType && newType->isTopEffect())
        m_effects->push_back(effect);
    else
        m_effects->insert(m_effects->begin(), effect);

    setThingFlag(effect);
    effect->setPosition(m_position, 0);
    effect->onAppear();
}

void Tile::refuseThing(Thing& thing)
{
    // A server that piles things on squares would otherwise log a line per thing.
    if (firstInputFault(InputFault::ThingRefusedByFullTile))
        g_logger.warning("Tile {} already holds {} things, thing {} refused", m_position.toString(), g_gameConfig.getTileMaxThings(), thing.getId());
}

void Tile::addThing(ThingPtr thing, int stackPos)
{
    if (!thing)
        return;
    if (thing->isEffect()) {
        addEffect(std::static_pointer_cast<Effect>(thing));
        return;
    }

    const int count = getThingCount();
    if (count >= g_gameConfig.getTileMaxThings()) {
        refuseThing(*thing);
        return;
    }

    // The type and kind, asked once for the whole add: nothing below runs a script before onAppear.
    const bool item = thing->isItem();
    const bool creature = !item && thing->isCreature();
    ThingType* const raw = thing->getThingType();

    int index = count;
    if (stackPos >= 0 && stackPos != 255)
        index = std::min(stackPos, count);
    else {
        const int priority = Thing::stackPriorityOf(raw, creature);
        const bool afterEquals = stackPos == -2 || priority <= StackPriorityOnTop || (g_protocolSettings.clientVersion() >= CREATURES_AFTER_EQUALS_VERSION && priority == StackPriorityCreature);
        for (int i = 0; i < count; ++i) {
            const int other = m_things[i]->getStackPriority();
            if (afterEquals ? other > priority : other >= priority) {
                index = i;
                break;
            }
        }
    }

    resetSelectedMark();
    // Placing an item runs no script unless the tile's events are on: the stack can take the
    // caller's pointer over. Anything else stays held here while its events may change the stack.
    const bool handOver = item && !worldSession().isTileThingLuaCallbackEnabled();
    if (handOver)
        m_things.insert(m_things.begin() + index, std::move(thing));
    else
        m_things.insert(m_things.begin() + index, thing);
    const ThingPtr& placed = handOver ? m_things[index] : thing;

    if (m_firstCreature != -1 && m_firstCreature >= index)
        ++m_firstCreature;
    if (m_lastCreature != -1 && m_lastCreature >= index)
        ++m_lastCreature;
    if (creature) {
        if (m_firstCreature == -1 || m_firstCreature > index)
            m_firstCreature = static_cast<int16_t>(index);
        if (m_lastCreature < index)
            m_lastCreature = static_cast<int16_t>(index);
    }

    setThingFlag(placed, raw, item ? ThingKind::Item : creature ? ThingKind::Creature
                                                                : ThingKind::Other);
    updateStackPositions();
    placed->setPosition(m_position, static_cast<uint8_t>(index));
    placed->onAppear();

    // An item's onAppear runs no script, so its type still stands; anything else asks again.
    ThingType* type = item ? raw : placed->getThingType();
    if (type && !type->isNull() && type->hasElevation())
        m_drawElevation = clampedElevation(m_drawElevation + type->getElevation());

    updateSelection(TileSelectFiltered);
    // A handed-over item ran no script since the events were found off: they still are.
    if (!handOver)
        fireThingEvent("onAddThing", placed);
}

// In line: appendItem notes every item.
inline void Tile::noteSelectionCandidate(Thing& thing, const ThingType* raw, uint8_t kinds, int index, AppendedItems& appended)
{
    // The candidates of updateSelection(TileSelectFiltered): the lowest common item, the highest
    // bottom item, and the highest of those on top above the last thing that is not.
    const bool drawn = (kinds & (SelectCommon | SelectBottom | SelectTop)) && thing.canDrawAs(raw, Color::white);
    if (drawn && (kinds & SelectCommon) && appended.commonPick < 0)
        appended.commonPick = static_cast<int8_t>(index);
    if (drawn && (kinds & SelectBottom))
        appended.bottomPick = static_cast<int8_t>(index);
    if (!(kinds & SelectOnTop))
        appended.topPick = -1;
    else if (drawn && (kinds & SelectTop))
        appended.topPick = static_cast<int8_t>(index);
}

void Tile::appendItem(ThingPtr&& item, AppendedItems& appended)
{
    if (getThingCount() >= g_gameConfig.getTileMaxThings()) {
        refuseThing(*item);
        // Let go at once, as addThing lets go of a refused thing.
        item.reset();
        return;
    }
    // The mark of the thing selected before the first item goes; finishAppending selects anew.
    if (m_selectedIndex >= 0) {
        resetSelectedMark();
        m_selectedIndex = -1;
    }
    auto& placed = static_cast<Item&>(*item);
    ThingType* const raw = placed.getThingType();
    const auto index = static_cast<uint8_t>(m_things.size());
    m_things.emplace_back(std::move(item));
    const ItemTraits traits = setItemFlag(raw);
    // The things below keep their stack positions: only the new one needs its own.
    placed.setStackPos(static_cast<int8_t>(index));
    if (traits.square & ItemElevated)
        m_drawElevation = clampedElevation(m_drawElevation + raw->getElevation());
    // The minimap square takes the colour of the highest item that gives one.
    if (traits.square & ItemColorsMinimap) {
        if (const uint8_t color = raw->getMinimapColor())
            appended.minimapColor = color;
    }
    if (index == 0 && (traits.square & ItemGround))
        appended.ground = raw;
    noteSelectionCandidate(placed, raw, traits.selection, index, appended);
    // Last: the item's patterns ask nothing of the above but the square's flags.
    placed.placeAt(m_position, raw);
    placed.onAppear();
}

bool Tile::removeThing(const ThingPtr& thing)
{
    if (!thing)
        return false;

    if (thing->isEffect()) {
        if (!m_effects)
            return false;
        const auto it = std::find(m_effects->begin(), m_effects->end(), thing);
        if (it == m_effects->end())
            return false;
        m_effects->erase(it);
        return true;
    }

    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    if (it == m_things.end())
        return false;

    // Hold it: the stack may have been its last owner.
    const ThingPtr removed = thing;
    resetSelectedMark();
    m_things.erase(it);
    m_selectedIndex = -1;
    removed->setStackPos(-1);
    removed->setMarkedColor(Color::white);

    recalculateThingFlags();
    updateStackPositions();
    updateSelection(TileSelectFiltered);

    if (ThingType* type = knownThingType(removed); type && type->hasElevation())
        rebuildDrawElevation();

    removed->onDisappear();
    fireThingEvent("onRemoveThing", removed);
    return true;
}

void Tile::clean()
{
    if (m_data && !m_data->attachedWidgets.empty())
        clearAttachedWidgets();

    m_selectedIndex = -1;
    if (worldSession().isTileThingLuaCallbackEnabled()) {
        // A copy: an "onRemoveThing" handler may change the stack while we walk it.
        const std::vector<ThingPtr> things = m_things;
        for (const ThingPtr& thing : things)
            removeThing(thing);
    } else {
        // No script watches the stack: the whole stack leaves at once, each thing as removeThing leaves it.
        // Only a creature does anything as it disappears.
        // The empty stack's elevation is 0: with 0 already there is nothing to look up.
        bool elevated = false;
        const bool mayLower = m_drawElevation != 0;
        for (const ThingPtr& thing : m_things) {
            thing->setStackPos(-1);
            thing->setMarkedColor(Color::white);
            if (!mayLower || elevated)
                continue;
            if (const ThingType* type = knownThingType(thing); type && type->hasElevation())
                elevated = true;
        }
        if (elevated)
            m_drawElevation = 0;
        // An empty stack selects nothing: the selection of an empty stack is index -1, set above.
        // The stack keeps its room for the things a description puts back.
        if (m_firstCreature < 0)
            m_things.clear();
        else
            clearStackOfCreatures();
    }

    m_largeCorpseNeighbours.reset();
    // Scripts of disappearing creatures may have put things on the stack.
    if (m_things.empty())
        resetThingFlags();
    else
        recalculateThingFlags();
}

void Tile::clearStackOfCreatures()
{
    // They disappear from the emptied stack: their scripts see it as it is left.
    std::vector<ThingPtr> things;
    things.swap(m_things);
    for (const ThingPtr& thing : things)
        thing->onDisappear();
    things.clear();
    if (m_things.empty())
        m_things.swap(things);
}

ThingPtr Tile::getThing(int stackPos)
{
    if (stackPos < 0 || stackPos >= getThingCount()) {
        g_logger.warning("Tile {}: no thing at stack position {} (it holds {})", m_position.toString(), stackPos, getThingCount());
        return nullptr;
    }
    return m_things[stackPos];
}

std::vector<ItemPtr> Tile::getItems()
{
    std::vector<ItemPtr> items;
    for (const ThingPtr& thing : m_things) {
        if (thing->isItem())
            items.push_back(std::static_pointer_cast<Item>(thing));
    }
    return items;
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

const std::vector<EffectPtr>& Tile::getEffects() const
{
    static const std::vector<EffectPtr> none;
    return m_effects ? *m_effects : none;
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    if (!creature)
        return;
    m_walkingCreatures.push_back(creature);
    setThingFlag(creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if (it == m_walkingCreatures.end())
        return;
    m_walkingCreatures.erase(it);
    recalculateThingFlags();
}

// ---- questions about the stack

ThingPtr Tile::getTopThing()
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        const bool creature = thing->isCreature();
        if (!(thing->isGround() && !creature) && !thing->isGroundBorder() && !thing->isOnTop() && !creature && !thing->isOnBottom())
            return thing;
    }
    return m_things.back();
}

ThingPtr Tile::getTopLookThing()
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isIgnoreLook() && !thing->isGround() && !thing->isGroundBorder() && !thing->isOnBottom() && !thing->isOnTop())
            return thing;
    }
    return m_things.front();
}

ThingPtr Tile::getTopUseThing()
{
    if (m_things.empty())
        return nullptr;
    for (const ThingPtr& thing : m_things) {
        if (thing->isForceUse())
            return thing;
        if (!thing->isGround() && !thing->isGroundBorder() && !thing->isOnBottom() && !thing->isOnTop() && !thing->isCreature() && !thing->isSplash())
            return thing;
    }
    for (size_t i = m_things.size() - 1; i > 0; --i) {
        if (!m_things[i]->isSplash() && !m_things[i]->isCreature())
            return m_things[i];
    }
    return m_things.front();
}

int Tile::topCreatureIndex() const
{
    if (!hasCreatures())
        return -1;
    int localPlayer = -1;
    for (int i = 0; i < static_cast<int>(m_things.size()); ++i) {
        Thing& thing = *m_things[i];
        if (!thing.isCreature())
            continue;
        if (!thing.isLocalPlayer())
            return i;
        localPlayer = i;
    }
    return localPlayer;
}

CreaturePtr Tile::getTopCreature(bool checkAround)
{
    if (const int top = topCreatureIndex(); top >= 0)
        return std::static_pointer_cast<Creature>(m_things[top]);
    if (!m_walkingCreatures.empty())
        return m_walkingCreatures.back();
    // Looked for even when nothing stands here: that is the case it exists for.
    if (!checkAround)
        return nullptr;

    // A creature that has just stepped off this tile still counts for most of its step.
    for (int dx = -1; dx <= 1; ++dx) {
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0)
                continue;
            const TilePtr neighbour = g_map.getTile(m_position.translated(dx, dy));
            if (!neighbour)
                continue;
            for (const CreaturePtr& creature : neighbour->getCreatures()) {
                if (creature->isWalking() && creature->getLastStepFromPosition() == m_position && creature->getStepProgress() < 0.75f)
                    return creature;
            }
        }
    }
    return nullptr;
}

ThingPtr Tile::getTopMoveThing()
{
    if (m_things.empty())
        return nullptr;
    for (size_t i = 0; i < m_things.size(); ++i) {
        if (!m_things[i]->isCommon())
            continue;
        if (i > 0 && m_things[i]->isNotMoveable())
            return m_things[i - 1];
        return m_things[i];
    }
    for (const ThingPtr& thing : m_things) {
        if (thing->isCreature())
            return thing;
    }
    return m_things.front();
}

ThingPtr Tile::getTopMultiUseThing()
{
    if (m_things.empty())
        return nullptr;
    if (CreaturePtr creature = getTopCreature(false))
        return creature;
    for (const ThingPtr& thing : m_things) {
        if (thing->isForceUse())
            return thing;
    }
    for (size_t i = 0; i < m_things.size(); ++i) {
        const ThingPtr& thing = m_things[i];
        if (thing->isGround() || thing->isGroundBorder() || thing->isOnBottom() || thing->isOnTop())
            continue;
        if (i > 0 && thing->isSplash())
            return m_things[i - 1];
        return thing;
    }
    for (const ThingPtr& thing : m_things) {
        if (!thing->isGround() && !thing->isOnTop())
            return thing;
    }
    return m_things.front();
}

std::vector<CreaturePtr> Tile::getCreatures()
{
    std::vector<CreaturePtr> creatures;
    if (m_firstCreature < 0)
        return creatures;
    const int last = std::min<int>(m_lastCreature, getThingCount() - 1);
    for (int i = m_firstCreature; i <= last; ++i) {
        if (m_things[i]->isCreature())
            creatures.push_back(std::static_pointer_cast<Creature>(m_things[i]));
    }
    return creatures;
}

void Tile::appendCreatures(std::vector<CreaturePtr>& out)
{
    if (!hasCreatures() || m_firstCreature < 0 || m_lastCreature < 0)
        return;
    const int last = std::min<int>(m_lastCreature, getThingCount() - 1);
    for (int i = last; i >= m_firstCreature; --i) {
        if (m_things[i]->isCreature())
            out.push_back(std::static_pointer_cast<Creature>(m_things[i]));
    }
}

ItemPtr Tile::getGround()
{
    return hasGround() ? std::static_pointer_cast<Item>(m_things.front()) : nullptr;
}

bool Tile::hasGround() const { return groundTypeOf(m_things) != nullptr; }

uint16_t Tile::getGroundSpeed() { return groundSpeedOf(groundTypeOf(m_things)); }

uint8_t Tile::getMinimapColorByte()
{
    for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        if (thing->isCreature())
            continue;
        if (const uint8_t color = minimapColorOf(thing->getThingType()))
            return color;
    }
    return 255;
}

MinimapTile Tile::getMinimapTile()
{
    // The ground's type, looked up once, gives the walk flag, the speed and the bottom's colour.
    const ThingType* ground = groundTypeOf(m_things);
    uint8_t color = 0;
    for (size_t i = m_things.size(); i > 0 && color == 0; --i) {
        const ThingPtr& thing = m_things[i - 1];
        // Creatures stand only between the first and the last creature's places.
        const int at = static_cast<int>(i - 1);
        const bool mayBeCreature = m_firstCreature >= 0 && at >= m_firstCreature && at <= m_lastCreature;
        if (i == 1 && ground)
            color = minimapColorOf(ground);
        else if (!mayBeCreature || !thing->isCreature())
            color = minimapColorOf(thing->getThingType());
    }
    return MinimapTile::unpacked(packedMinimapTileOf(ground, color));
}

uint32_t Tile::finishAppending(const AppendedItems& appended)
{
    selectAppended(appended);
    return packedMinimapTileOf(appended.ground, appended.minimapColor);
}

uint32_t Tile::packedMinimapTileOf(const ThingType* ground, uint8_t color) const
{
    uint32_t flags = MinimapTileWasSeen;
    if (!isPathable())
        flags |= MinimapTileNotPathable;
    if (hasThingFlag(TileNotWalkable) || !ground)
        flags |= MinimapTileNotWalkable;
    const auto speed = static_cast<uint32_t>(std::min<int>(255, (groundSpeedOf(ground) + 9) / 10));
    return MinimapTile::of(flags, color != 0 ? color : MinimapTile::NO_COLOR, speed).packed();
}

bool Tile::isWalkable(bool ignoreCreatures)
{
    if (hasThingFlag(TileNotWalkable) || !hasGround())
        return false;
    if (ignoreCreatures || !hasCreatures())
        return true;
    for (const ThingPtr& thing : m_things) {
        if (!thing->isCreature())
            continue;
        const auto creature = std::static_pointer_cast<Creature>(thing);
        const bool letsThrough = creature->isPassable() || (creature->isInvisible() && !creature->isPlayer());
        if (!letsThrough)
            return false;
    }
    return true;
}

bool Tile::hasFloorChange() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = knownThingType(thing);
        return type && type->hasFloorChange();
    });
}

bool Tile::hasOpaqueThing() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = knownThingType(thing);
        return type && type->isOpaque();
    });
}

bool Tile::hasLoadingThing() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = knownThingType(thing);
        return type && type->isLoading();
    });
}

bool Tile::isFullyOpaque() const { return isFullGround() || hasOpaqueThing(); }

bool Tile::isClickable()
{
    bool hasGround = false;
    bool hasBottom = false;
    bool hasIgnoreLook = false;
    for (const ThingPtr& thing : m_things) {
        if (thing->isGround())
            hasGround = true;
        else if (thing->isOnBottom() && !thing->isCreature())
            hasBottom = true;
        if (thing->isIgnoreLook())
            hasIgnoreLook = true;
        if ((hasGround || hasBottom) && !hasIgnoreLook)
            return true;
    }
    return false;
}

bool Tile::canShoot(int distance)
{
    const LocalPlayerPtr& player = worldSession().getLocalPlayer();
    if (!player)
        return false;
    // While pre-walking this is where the player is going.
    const Position from = player->getPosition();
    const int far = std::max(std::abs(from.x - m_position.x), std::abs(from.y - m_position.y));
    if (distance > 0 && far > distance)
        return false;
    return g_map.isSightClear(from, m_position);
}

// ---- text, timer and fill

void Tile::setText(const std::string& text, const Color& color)
{
    if (!m_text)
        m_text = StaticText::create();
    if (m_text->getText() != text)
        m_text->setText(text);
    m_text->setColor(color);
}

std::string Tile::getText() const { return m_text ? m_text->getText() : std::string(); }

void Tile::setTimer(int millis, const Color& color)
{
    if (millis > MAX_TIMER_MILLIS) {
        g_logger.warning("Max tile timer value is 300000 (300s)!");
        return;
    }
    m_timerEnd = g_clock.millis() + millis;
    if (!m_timer)
        m_timer = StaticText::create();
    m_timer->setColor(color);
}

int Tile::getTimer() const
{
    if (!m_timer)
        return 0;
    return static_cast<int>(std::max<int64_t>(0, m_timerEnd - g_clock.millis()));
}
