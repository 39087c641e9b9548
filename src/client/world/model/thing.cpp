/*
 * Gives tile and map objects their shared behaviour: position, stacking order, marking, scaling
 * and the questions passed on to the thing type. Each derived class supplies getThingType, and the
 * methods here ask it anew on every call and fall back to a default when it is null. Seldom used
 * state sits in a separate block that only writers create, through writableRareFields, while
 * readers answer defaults without it. Colours are stored as set and get their moving alpha when
 * read.
 */
#include "client/world/model/thing.h"

#include <algorithm>
#include <cstdlib>

#include "client/data/gameconfig.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "client/world/model/map.h"
#include "client/world/model/worldsession.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/core/stats.h"
#include "framework/graphics/drawing/drawpool.h"
#include "framework/graphics/drawing/paintershaderprogram.h"
#include "framework/graphics/drawing/shadermanager.h"

namespace {

// x of a position that encodes a container or inventory place instead of a map square.
constexpr int32_t NON_MAP_X = 0xFFFF;
// Bit of y that marks a container place; the rest of y is the container id.
constexpr int32_t CONTAINER_BIT = 0x40;

// The colour with its alpha swinging between 0.1 and 0.6 once a second. A copy: the stored colour
// is read by every pass that draws the thing.
Color pulse(Color color)
{
    // White stands for no colour set, so it must come back unchanged or unmarked things would
    // pulse too.
    if (color.rgba() == Color::white.rgba())
        return color;
    // Alpha falls from 0.6 at phase 0 through 0.35 at 250 to 0.1 at 500, then climbs back.
    const int64_t phase = g_clock.millis() % 1000;
    const float alpha = static_cast<float>(std::abs(500 - phase)) / 1000.0f + 0.1f;
    color.setAlpha(static_cast<int>(alpha * 255.0f + 0.5f));
    return color;
}

} // namespace

// The scale's start is read only after setScaleFactor sets it.
Thing::Thing(const Thing& other) :
    AttachableObject(other),
    m_id(other.m_id),
    m_stackPos(other.m_stackPos),
    m_patternX(other.m_patternX),
    m_patternY(other.m_patternY),
    m_patternZ(other.m_patternZ),
    m_shaderId(other.m_shaderId),
    m_drawEnabled(other.m_drawEnabled),
    m_animate(other.m_animate),
    m_position(other.m_position),
    m_rare(other.m_rare ? std::make_unique<RareFields>(*other.m_rare) : nullptr)
{
    // The destructor takes one off the count for copies as well, so a copy has to add itself.
    g_stats.addThing();
}

std::shared_ptr<LuaObject> Thing::ownerObject()
{
    // Throws std::bad_weak_ptr when no shared pointer holds the thing.
    return asLuaObject();
}

void Thing::adoptOwner(const LuaObjectPtr& owner)
{
    // A living owner is never replaced; one that has expired may be.
    if (!m_unlinked || (m_rare && !m_rare->adopted.owner.expired()))
        return;
    writableRareFields().adopted.owner = owner;
}

// The pointer leads into the rare fields of this thing, so it must not be kept beyond the thing's
// life. Null covers a linked thing, one that never adopted an owner and one whose owner is gone.
const std::weak_ptr<LuaObject>* Thing::adoptedOwner() const
{
    if (!m_unlinked || !m_rare || m_rare->adopted.owner.expired())
        return nullptr;
    return &m_rare->adopted.owner;
}

void Thing::setPosition(const Position& position, uint8_t /*stackPos*/)
{
    if (m_position == position)
        return;
    const Position oldPosition = m_position;
    // Stored before the hook runs, so onPositionChange already sees the new place through
    // getPosition and gets the old one only as an argument. Setting an equal position calls no
    // hook.
    m_position = position;
    onPositionChange(position, oldPosition);
}

Point Thing::getDisplacement()
{
    const auto* type = getThingType();
    return type ? type->getDisplacement() : Point();
}

int Thing::getDisplacementX()
{
    const auto* type = getThingType();
    return type ? type->getDisplacementX() : 0;
}

int Thing::getDisplacementY()
{
    const auto* type = getThingType();
    return type ? type->getDisplacementY() : 0;
}

int Thing::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    auto* type = getThingType();
    return type ? type->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase) : 0;
}

Light Thing::getLight()
{
    const auto* type = getThingType();
    return type ? type->getLight() : Light{};
}

bool Thing::hasLight()
{
    const auto* type = getThingType();
    return type && type->hasLight();
}

bool Thing::isContainer()
{
    const auto* type = getThingType();
    return type && type->isContainer();
}

TilePtr Thing::getTile()
{
    return g_map.getTile(m_position);
}

int Thing::getStackPos()
{
    // In a container or inventory place z serves as the stack position: an item at x 0xFFFF and z
    // 3 answers 3, whatever m_stackPos holds.
    if (m_position.x == NON_MAP_X && isItem())
        return m_position.z;
    if (m_stackPos >= 0)
        return m_stackPos;
    g_logger.traceError("got a thing with invalid stackpos");
    return -1;
}

int Thing::getStackPriority() { return stackPriorityOf(getThingType(), isCreature()); }

int Thing::stackPriorityOf(const ThingType* type, bool creature)
{
    // Must come before the other tests: for clients up to 800 a splash ranks with the ground,
    // while later ones let it fall through to the flags below.
    if (type && type->isSplash() && g_protocolSettings.clientVersion() <= 800)
        return StackPriorityGround;
    // A creature's outfit type is never a ground, border, bottom or top thing.
    if (type && !creature) {
        // The first matching flag decides, so a type that is both ground and on top ranks as
        // ground. A null type ends as creature or common.
        if (type->isGround())
            return StackPriorityGround;
        if (type->isGroundBorder())
            return StackPriorityGroundBorder;
        if (type->isOnBottom())
            return StackPriorityOnBottom;
        if (type->isOnTop())
            return StackPriorityOnTop;
    }
    return creature ? StackPriorityCreature : StackPriorityCommon;
}

ContainerPtr Thing::getParentContainer()
{
    // With y 0x43 the container bit is set and the rest names container 3. Without the bit the
    // place belongs to the inventory and has no parent container.
    if (m_position.x == NON_MAP_X && (m_position.y & CONTAINER_BIT))
        return worldSession().getContainer(m_position.y & ~CONTAINER_BIT);
    return nullptr;
}

// For writers only. A getter that called this would allocate a block for every plain thing it was
// asked about.
Thing::RareFields& Thing::writableRareFields()
{
    if (!m_rare)
        m_rare = std::make_unique<RareFields>();
    return *m_rare;
}

void Thing::setMarked(std::string_view color) { setMarkedColor(Color(color)); }

bool Thing::isMarked() const
{
    // Tests the stored colour, not the pulsing one, so the answer does not change with the clock.
    return m_rare && m_rare->markedColor.rgba() != Color::white.rgba();
}

Color Thing::getMarkedColor() const
{
    return m_rare ? pulse(m_rare->markedColor) : Color::white;
}

void Thing::setHighlight(std::string_view color)
{
    const Color newColor(color);
    // An absent block counts as white, so clearing the highlight of a plain thing allocates
    // nothing.
    const Color& current = m_rare ? m_rare->highlightColor : Color::white;
    if (newColor.rgba() != current.rgba())
        writableRareFields().highlightColor = newColor;
}

bool Thing::isHighlighted() const
{
    return m_rare && m_rare->highlightColor.rgba() != Color::white.rgba();
}

Color Thing::getHighlightColor() const
{
    return m_rare ? pulse(m_rare->highlightColor) : Color::white;
}

float Thing::getScaleFactor()
{
    // A target of 100 percent answers 1 at once, without growing, even when a duration was given.
    if (!m_rare || m_rare->scalePercent == 100)
        return 1.0f;
    const float percent = m_rare->scalePercent;
    // Grows linearly from 0 to the target: with 150 percent over 1000 ms it gives 0.75 after 500
    // ms and stays at 1.5 from 1000 ms on. A duration of 0 counts as finished, which also avoids a
    // division by zero.
    const float progress = m_rare->scaleDuration > 0 ? static_cast<float>(g_clock.millis() - m_rare->scaleStart) / m_rare->scaleDuration : 1.0f;
    return std::min(percent, progress * percent) / 100.0f;
}

void Thing::setScaleFactor(float factor, uint16_t durationMillis)
{
    RareFields& rare = writableRareFields();
    // Stored as whole percent with the fraction cut off: 1.5 becomes 150. The field has 16 bits,
    // so factors up to 655 fit.
    rare.scalePercent = static_cast<uint16_t>(static_cast<int64_t>(factor * 100.0f));
    rare.scaleDuration = durationMillis;
    rare.scaleStart = g_clock.millis();
}

void Thing::setShader(std::string_view name)
{
    // Reset first, so an empty or unknown name leaves the thing without a shader instead of with
    // its previous one.
    m_shaderId = 0;
    if (name.empty())
        return;
    if (const auto shader = g_shaders.getShader(name))
        m_shaderId = shader->getManagerIndex();
}

bool Thing::canDraw(const Color& color) const { return canDrawAs(getThingType(), color); }

// ---- questions about the thing type

#define THING_TYPE_FLAG(method, typeMethod) \
    bool Thing::method()                    \
    {                                       \
        const auto* type = getThingType();  \
        return type && type->typeMethod();  \
    }

// The type's flag first: the virtual kind question is asked only of the few things it could exclude.
bool Thing::isGround()
{
    const auto* type = getThingType();
    return type && type->isGround() && !isCreature();
}

bool Thing::isGroundBorder()
{
    const auto* type = getThingType();
    return type && type->isGroundBorder() && !isCreature();
}

bool Thing::isOnBottom()
{
    const auto* type = getThingType();
    return type && type->isOnBottom() && !isCreature();
}

bool Thing::isOnTop()
{
    const auto* type = getThingType();
    return type && type->isOnTop() && !isCreature();
}

// One look-up of the type for the four flags that isGround and its kin would each look up.
bool Thing::isCommon()
{
    // Creatures are excluded before the type is asked. A thing without a type that is no creature
    // does count as common.
    if (isCreature())
        return false;
    return isCommonType(getThingType());
}

bool Thing::isSingleGround()
{
    const auto* type = getThingType();
    // Single means that the type covers one square: a ground of 2 by 1 gives 2 and fails.
    return type && type->isGround() && type->getWidth() * type->getHeight() == 1 && !isCreature();
}

bool Thing::isSingleGroundBorder()
{
    const auto* type = getThingType();
    return type && type->isGroundBorder() && type->getWidth() * type->getHeight() == 1 && !isCreature();
}

// Unlike the stacking questions above, these do not exclude creatures: a creature answers with the
// flags of its own type.
THING_TYPE_FLAG(isSplash, isSplash)
THING_TYPE_FLAG(isForceUse, isForceUse)
THING_TYPE_FLAG(isMultiUse, isMultiUse)
THING_TYPE_FLAG(isRotateable, isRotateable)
THING_TYPE_FLAG(isNotMoveable, isNotMoveable)
THING_TYPE_FLAG(isPickupable, isPickupable)
THING_TYPE_FLAG(isIgnoreLook, isIgnoreLook)
THING_TYPE_FLAG(isStackable, isStackable)
THING_TYPE_FLAG(isHookSouth, isHookSouth)
THING_TYPE_FLAG(isTranslucent, isTranslucent)
THING_TYPE_FLAG(isFullGround, isFullGround)
THING_TYPE_FLAG(isMarketable, isMarketable)
THING_TYPE_FLAG(isUsable, isUsable)
THING_TYPE_FLAG(isWrapable, isWrapable)
THING_TYPE_FLAG(isUnwrapable, isUnwrapable)
THING_TYPE_FLAG(isTopEffect, isTopEffect)
THING_TYPE_FLAG(isLyingCorpse, isLyingCorpse)
THING_TYPE_FLAG(isAmmo, isAmmo)
THING_TYPE_FLAG(hasExpireStop, hasExpireStop)
THING_TYPE_FLAG(hasWearout, hasWearOut)

#undef THING_TYPE_FLAG

PlayerAction Thing::getDefaultAction()
{
    const auto* type = getThingType();
    return type ? static_cast<PlayerAction>(type->getDefaultAction()) : PLAYER_ACTION_NONE;
}

uint16_t Thing::getClassification()
{
    const auto* type = getThingType();
    return type ? type->getClassification() : 0;
}

uint32_t Thing::getCyclopediaType()
{
    const auto* type = getThingType();
    return type ? type->getCyclopediaType() : 0;
}

uint32_t Thing::getProficiencyId()
{
    const auto* type = getThingType();
    return type ? type->getProficiencyId() : 0;
}

MarketData Thing::getMarketData()
{
    const auto* type = getThingType();
    return type ? type->getMarketData() : MarketData{};
}

std::vector<NPCData> Thing::getNpcSaleData()
{
    // Returned by value, so each call builds a list of its own; keep the result when looping over
    // it.
    const auto* type = getThingType();
    return type ? type->getNpcSaleData() : std::vector<NPCData>{};
}

int Thing::getMeanPrice()
{
    const auto* type = getThingType();
    return type ? type->getMeanPrice() : 0;
}

int Thing::getAnimationPhases()
{
    const auto* type = getThingType();
    return type ? type->getAnimationPhases() : 0;
}

uint16_t Thing::unknownTypeId(uint32_t id, ThingCategory category)
{
    if (id == 0)
        return 0;
    static constexpr const char* CATEGORY_NAMES[] = { "item", "creature", "effect", "missile", "thing" };
    // The names are indexed by category and must follow the order of the enum. Larger values are
    // clamped to ThingInvalidCategory, which reads as "thing".
    const size_t kind = category < ThingInvalidCategory ? category : ThingInvalidCategory;
    // A message that lists items makes one per entry; effects and missiles of messages are
    // checked before they are made.
    if (category != ThingCategoryItem || firstInputFault(InputFault::UnknownItemId))
        g_logger.warning("unknown {} id {}", CATEGORY_NAMES[kind], id);
    // The answer is 0 whether or not a line was logged, so knownTypeId can pass it on as the id of
    // a thing without a known type.
    return 0;
}

void Thing::drawThroughFrameBuffer(DrawPool& pool, int exactSize, const Rect& dest, uint8_t flip)
{
    const int spriteSize = g_gameConfig.getSpriteSize();
    // With squares of 32 pixels and an exact size of 64 the buffer is 64 by 64 and drawing starts
    // at 32, 32 plus the displacement, which leaves room for the parts that reach up and left. An
    // exact size of 0 still gives one full square.
    const int size = std::max(spriteSize, exactSize);
    pool.bindFrameBuffer(Size(size, size));
    // Must stay between binding and releasing, since the release is what puts the drawn buffer
    // into dest. No light sink is passed, so the thing adds no light here.
    draw(Point(size - spriteSize + getDisplacementX(), size - spriteSize + getDisplacementY()), true, nullptr);
    pool.releaseFrameBuffer(dest, flip);
}

ThingType* knownThingType(const ThingPtr& thing)
{
    // The thing itself must not be null; only its type is checked.
    ThingType* type = thing->getThingType();
    return type && !type->isNull() ? type : nullptr;
}
