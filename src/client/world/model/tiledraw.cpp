// Records one tile into the current thread's draw pool, bottom to top: ground and borders, early
// walkers, bottom items, stacked items, creatures, effects and top items, each lifted by the
// elevation of the items beneath.
#include <algorithm>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/world/model/worldsession.h"
#include "client/world/model/creature.h"
#include "client/world/model/effect.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/mapposinfo.h"
#include "client/world/model/tile.h"
#include "framework/app/graphicalapplication.h"
#include "framework/graphics/drawing/drawpoolmanager.h"

namespace {

// Tested for equality, not as a bit: 2 asks for lights alone, while 3 would take the normal path
// with animation on.
constexpr int LIGHTS_ONLY = 2;

bool animateBit(int drawFlags) { return (drawFlags & 1) != 0; }

// The type of a thing of the stack, looked up once for all the questions the drawing asks; null
// for creatures, whose place in the stack does not depend on their outfit.
ThingType* stackType(const ThingPtr& thing) { return thing->isCreature() ? nullptr : thing->getThingType(); }

bool isSingle(const ThingType& type) { return type.getWidth() * type.getHeight() == 1; }

bool isCommonType(const ThingType* type)
{
    return !type || !(type->isGround() || type->isGroundBorder() || type->isOnTop() || type->isOnBottom());
}

} // namespace

// Draws one item at the height reached so far, then raises elevation for whatever the caller draws
// next on the square. type may be null: the item is then drawn with the THIRD order and adds no
// height.
void Tile::drawItem(const ThingPtr& thing, ThingType* type, const Point& dest, int drawFlags, uint8_t& elevation)
{
    // Height moves the picture up and left by the same amount. With elevation 8 and a scale of 2
    // the lift is 16, so dest (100, 100) becomes (84, 84).
    const int lift = static_cast<int>(elevation * g_drawPool.getScaleFactor());
    const Point point(dest.x - lift, dest.y - lift);

    if (drawFlags == LIGHTS_ONLY) {
        thing->emitLight(point, nullptr);
        return;
    }

    DrawOrder order = THIRD;
    if (type && type->isGround() && isSingle(*type))
        order = FIRST;
    else if (type && type->isGroundBorder() && isSingle(*type))
        order = SECOND;

    g_drawPool.setDrawOrder(order);
    thing->draw(point, animateBit(drawFlags), nullptr);

    // The sum is taken as int and capped before it is narrowed to 8 bits. With a cap of 24, a
    // stack at 20 that gains 8 stops at 24.
    if (type && !type->isNull() && type->hasElevation())
        elevation = static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
    g_drawPool.setDrawOrder(FIRST);
}

void Tile::drawThing(const ThingPtr& thing, const Point& dest, int drawFlags, uint8_t& elevation, LightSink* lightView)
{
    const int lift = static_cast<int>(elevation * g_drawPool.getScaleFactor());
    const Point point(dest.x - lift, dest.y - lift);

    if (drawFlags == LIGHTS_ONLY) {
        thing->emitLight(point, lightView);
        return;
    }

    // Effects go to FOURTH only when effects on top are switched on or the frame rate is being
    // optimised; otherwise they share THIRD with stacked items and creatures.
    DrawOrder order = THIRD;
    if (thing->isSingleGround())
        order = FIRST;
    else if (thing->isSingleGroundBorder())
        order = SECOND;
    else if (thing->isEffect() && (g_app.isDrawingEffectsOnTop() || isFrameRateOptimized()))
        order = FOURTH;

    g_drawPool.setDrawOrder(order);
    thing->draw(point, animateBit(drawFlags), lightView);

    ThingType* type = thing->getThingType();
    if (type && !type->isNull() && type->hasElevation())
        elevation = static_cast<uint8_t>(std::min<int>(g_gameConfig.getTileMaxElevation(), elevation + type->getElevation()));
    g_drawPool.setDrawOrder(FIRST);
}

// Places a walker relative to this tile, whichever tile it belongs to. With sprites of 32, a lift
// of 8 and a scale of 2, a creature one square east gives dx = (32 - 8) * 2 = 48 and dy = (0 - 8)
// * 2 = -16.
Point Tile::walkingPoint(const CreaturePtr& creature, const Point& dest) const
{
    const Position pos = creature->getPosition();
    const float scale = g_drawPool.getScaleFactor();
    const int spriteSize = g_gameConfig.getSpriteSize();
    const int lift = creature->getDrawElevation();
    const float dx = static_cast<float>((pos.x - m_position.x) * spriteSize - lift) * scale;
    const float dy = static_cast<float>((pos.y - m_position.y) * spriteSize - lift) * scale;
    return Point(dest.x + static_cast<int>(dx), dest.y + static_cast<int>(dy));
}

bool Tile::isEarlyWalker(const CreaturePtr& creature) const
{
    // A diagonal step to the north-east or south-west crosses tiles drawn after this one, so the
    // walker must go below their bottom items rather than above them.
    const Lmc::Direction direction = creature->getDirection();
    if (direction != Lmc::NorthEast && direction != Lmc::SouthWest)
        return false;
    // The tile being stepped onto answers false, so there the walker is drawn by drawCreatures,
    // above the stacked items.
    return creature->getLastStepToPosition() != m_position;
}

void Tile::drawWalkingCreature(const CreaturePtr& creature, const MapPosInfo& mapRect, const Point& dest, int drawFlags,
    LightSink* lightView)
{
    const Point point = walkingPoint(creature, dest);
    if (drawFlags == LIGHTS_ONLY) {
        creature->emitLight(point, lightView);
        return;
    }
    creature->draw(point, animateBit(drawFlags), nullptr);
    // walkingPoint took the lift off; adding it back puts the overlay at the walker's unraised
    // position.
    const int lift = static_cast<int>(creature->getDrawElevation() * g_drawPool.getScaleFactor());
    creature->drawOverlayInfo(mapRect, Point(point.x + lift, point.y + lift), drawFlags);
}

void Tile::draw(const MapPosInfo& mapRect, const Point& dest, int drawFlags)
{
    // Kept even for a filled tile: a neighbour with a lying corpse later redraws this tile's
    // creatures and top things at this point, so this tile must have been drawn first.
    m_lastDrawDest = dest;

    if (m_fill.rgba() != Color::alpha.rgba()) {
        const int size = g_gameConfig.getSpriteSize();
        g_drawPool.addFilledRect(Rect(dest.x, dest.y, size, size), m_fill);
        return;
    }

    uint8_t elevation = 0;
    size_t index = 0;
    ThingType* type = nullptr;
    // Stops at the first thing that is neither ground nor border, creatures included since their
    // type reads as null, and leaves index and type on it for the bottom items below.
    for (; index < m_things.size(); ++index) {
        type = stackType(m_things[index]);
        if (!type || !(type->isGround() || type->isGroundBorder()))
            break;
        drawItem(m_things[index], type, dest, drawFlags, elevation);
    }

    g_drawPool.setDrawOrder(THIRD);
    for (const CreaturePtr& creature : m_walkingCreatures) {
        if (isEarlyWalker(creature))
            drawWalkingCreature(creature, mapRect, dest, drawFlags, nullptr);
    }
    g_drawPool.setDrawOrder(FIRST);

    // type belongs to m_things[index] here, and after each step of this loop.
    while (index < m_things.size() && type && type->isOnBottom()) {
        drawItem(m_things[index], type, dest, drawFlags, elevation);
        if (++index < m_things.size())
            type = stackType(m_things[index]);
    }

    drawAttachedEffect(dest, dest, nullptr, false);

    // Walks the whole stack backwards instead of going on from index; the type test leaves out
    // what the two loops above have drawn.
    if (hasThingFlag(TileHasCommonItem)) {
        // The newest item lies first in the stack and must end up on top.
        for (auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
            if ((*it)->isCreature())
                continue;
            if (ThingType* common = (*it)->getThingType(); isCommonType(common))
                drawItem(*it, common, dest, drawFlags, elevation);
        }
    }

    // The squares listed by onAddedToDrawList have m_drawn off and skipped these parts in their
    // own draw. Passing force gets past that, and their creatures start at this tile's height, so
    // they end up over the corpse.
    if (m_largeCorpseNeighbours) {
        for (const TilePtr& neighbour : *m_largeCorpseNeighbours) {
            neighbour->drawCreatures(mapRect, neighbour->m_lastDrawDest, drawFlags, true, elevation, nullptr);
            neighbour->drawTop(neighbour->m_lastDrawDest, drawFlags, true, elevation);
        }
    }

    drawCreatures(mapRect, dest, drawFlags, false, elevation, nullptr);
    drawTop(dest, drawFlags, false, elevation);

    drawAttachedEffect(dest, dest, nullptr, true);
    drawAttachedParticlesEffect(dest);
}

// elevation is a copy: heights added by creatures lift the later ones here but do not reach the
// caller.
void Tile::drawCreatures(const MapPosInfo& mapRect, const Point& dest, int drawFlags, bool force, uint8_t elevation,
    LightSink* lightView)
{
    if (!force && !m_drawn)
        return;

    bool localPlayerDrawn = false;
    if (hasThingFlag(TileHasCreature)) {
        for (const ThingPtr& thing : m_things) {
            if (!thing->isCreature())
                continue;
            const auto creature = std::static_pointer_cast<Creature>(thing);
            // A walker is drawn from m_walkingCreatures instead, which may belong to another tile;
            // drawing it here too would show it twice.
            if (creature->isWalking())
                continue;
            if (creature->isLocalPlayer()) {
                // While pre-walking the player is shown where it is going.
                if (creature->getPosition() != m_position)
                    continue;
                localPlayerDrawn = true;
            }
            drawThing(creature, dest, drawFlags, elevation, lightView);
            creature->drawOverlayInfo(mapRect, dest, drawFlags);
        }
    }

    g_drawPool.setDrawOrder(THIRD);
    for (const CreaturePtr& creature : m_walkingCreatures) {
        if (!isEarlyWalker(creature))
            drawWalkingCreature(creature, mapRect, dest, drawFlags, lightView);
    }
    g_drawPool.setDrawOrder(FIRST);

    // Covers the pre-walk, when the player already reports this position but still lies in another
    // tile's stack. The flag keeps a player found in the loop from being drawn a second time.
    const LocalPlayerPtr& player = worldSession().getLocalPlayer();
    if (!localPlayerDrawn && player && !player->isWalking() && player->getPosition() == m_position)
        drawThing(player, dest, drawFlags, elevation, lightView);
}

void Tile::drawTop(const Point& dest, int drawFlags, bool force, uint8_t elevation)
{
    if (!force && !m_drawn)
        return;

    // Effects and top items float above the stack's elevation.
    elevation = 0;
    const int animateOnly = drawFlags & 1;
    for (const EffectPtr& effect : getEffects())
        drawThing(std::static_pointer_cast<Thing>(effect), dest, animateOnly, elevation);

    if (hasThingFlag(TileHasTopItem)) {
        // Stack order is kept, so of two top items the one further up the stack is drawn last.
        for (const ThingPtr& thing : m_things) {
            if (ThingType* type = stackType(thing); type && type->isOnTop())
                drawItem(thing, type, dest, animateOnly, elevation);
        }
    }
}
