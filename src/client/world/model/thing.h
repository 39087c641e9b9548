#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/declarations.h"
#include "client/world/model/attachableobject.h"
#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/position.h"
#include "framework/core/rect.h"
#include "framework/core/stats.h"
#include "framework/graphics/declarations.h"

struct MarketData;
struct NPCData;

// Base of everything that lies on a tile or travels across the map: creatures, items, effects and
// missiles. Questions about its kind go to its thing type; a thing without a type answers false,
// 0 or an empty record. Logic thread only.
class Thing : public AttachableObject
{
public:
    // In line: with the bases' own, a made or destroyed item is one call.
    Thing() { g_stats.addThing(); }
    ~Thing() override { g_stats.removeThing(); }

    std::shared_ptr<LuaObject> ownerObject() override;
    bool isThing() override { return true; }
    void adoptOwner(const LuaObjectPtr& owner) override;

    // ---- virtual operations, in this order
    virtual void draw(const Point& /*dest*/, bool /*animate*/ = true, LightSink* /*lightView*/ = nullptr) { }
    virtual void emitLight(const Point& /*dest*/, LightSink* /*lightView*/) { }
    virtual void setId(uint32_t /*id*/) { }
    virtual void setPosition(const Position& position, uint8_t stackPos = 0);
    virtual uint32_t getId() { return m_id; }
    virtual Position getPosition() { return m_position; }
    virtual bool isItem() { return false; }
    virtual bool isEffect() { return false; }
    virtual bool isMissile() { return false; }
    virtual bool isCreature() { return false; }
    virtual bool isNpc() { return false; }
    virtual bool isMonster() { return false; }
    virtual bool isPlayer() { return false; }
    virtual bool isLocalPlayer() { return false; }
    virtual Point getDisplacement();
    virtual int getDisplacementX();
    virtual int getDisplacementY();
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    virtual Light getLight();
    virtual bool hasLight();
    virtual bool isContainer();
    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) { }
    virtual void onAppear() { }
    virtual void onDisappear() { }
    virtual ThingType* getThingType() const = 0;

    // ---- tile and stack
    TilePtr getTile();
    int getStackPos();
    int getStackPriority();
    // getStackPriority for a thing whose type (getThingType) and kind the caller already knows.
    static int stackPriorityOf(const ThingType* type, bool creature);
    ContainerPtr getParentContainer();
    // Kept by the tile that holds the thing; -1 when it lies on no tile.
    void setStackPos(int8_t stackPos) { m_stackPos = stackPos; }
    int8_t getRawStackPos() const { return m_stackPos; }

    // ---- marking, highlight, scale, shader, animation
    void setMarked(std::string_view color);
    // For colours the code names: no text to parse. Every removed thing is unmarked, which
    // needs no rare fields.
    void setMarkedColor(const Color& color)
    {
        if (m_rare || !isDefaultColor(color))
            writableRareFields().markedColor = color;
    }
    bool isMarked() const;
    // With the alpha of the moment.
    Color getMarkedColor() const;
    void setHighlight(std::string_view color);
    bool isHighlighted() const;
    Color getHighlightColor() const;
    float getScaleFactor();
    void setScaleFactor(float factor, uint16_t durationMillis);
    void setShader(std::string_view name);
    uint8_t getShaderId() const { return m_shaderId; }
    void setAnimate(bool animate) { m_animate = animate; }
    bool canAnimate() const { return m_animate; }
    void setCanDraw(bool canDraw) { m_drawEnabled = canDraw; }
    bool canDraw(const Color& color = Color::white) const;
    // canDraw with the thing's type (getThingType) looked up by the caller.
    bool canDrawAs(const ThingType* type, const Color& color) const
    {
        return type && m_drawEnabled && m_id > 0 && color.aF() > 0.003f && type->getOpacity() > 0.003f;
    }
    // How widgets show one thing: drawn into a framebuffer of exactSize pixels (at least one
    // square) with its bottom-right square in the corner, then copied into dest.
    void drawThroughFrameBuffer(DrawPool& pool, int exactSize, const Rect& dest, uint8_t flip = 0);

    // ---- patterns chosen by the derived classes
    uint8_t getPatternX() const { return m_patternX; }
    uint8_t getPatternY() const { return m_patternY; }
    uint8_t getPatternZ() const { return m_patternZ; }

    // ---- questions about the thing type
    bool isGround();
    bool isGroundBorder();
    bool isOnBottom();
    bool isOnTop();
    bool isCommon();
    // isCommon for a thing that is no creature, whose type (getThingType) the caller has.
    static bool isCommonType(const ThingType* type)
    {
        return !type || !(type->isGround() || type->isGroundBorder() || type->isOnTop() || type->isOnBottom());
    }
    bool isSingleGround();
    bool isSingleGroundBorder();
    bool isSplash();
    bool isForceUse();
    bool isMultiUse();
    bool isRotateable();
    bool isNotMoveable();
    bool isPickupable();
    bool isIgnoreLook();
    bool isStackable();
    bool isHookSouth();
    bool isTranslucent();
    bool isFullGround();
    bool isMarketable();
    bool isUsable();
    bool isWrapable();
    bool isUnwrapable();
    bool isTopEffect();
    bool isLyingCorpse();
    bool isAmmo();
    bool hasExpireStop();
    bool hasWearout();
    PlayerAction getDefaultAction();
    uint16_t getClassification();
    uint32_t getCyclopediaType();
    uint32_t getProficiencyId();
    MarketData getMarketData();
    std::vector<NPCData> getNpcSaleData();
    int getMeanPrice();
    int getAnimationPhases();

protected:
    // The id when g_things knows a type of that category, else 0; a non-zero unknown id is logged.
    // In line but for the log: every item made asks it.
    static uint16_t knownTypeId(uint32_t id, ThingCategory category)
    {
        if (id != 0 && g_things.isIdInRange(id, category)) [[likely]]
            return static_cast<uint16_t>(id);
        return unknownTypeId(id, category);
    }
    static uint16_t unknownTypeId(uint32_t id, ThingCategory category);

    // Copies every field and counts one more thing created (Item::clone).
    Thing(const Thing& other);

    const std::weak_ptr<LuaObject>* adoptedOwner() const override;

    // The owner an unlinked thing adopted. A copy of the thing is another object: it starts
    // without one.
    struct AdoptedOwner
    {
        std::weak_ptr<LuaObject> owner;
        AdoptedOwner() = default;
        AdoptedOwner(const AdoptedOwner&) { }
        AdoptedOwner& operator=(const AdoptedOwner&) { return *this; }
    };

    // Fields few things ever set, kept out of line so that the common thing stays small: a
    // description makes and drops hundreds of items. Made on the first write of a value other
    // than the default; while absent every getter answers the defaults below. The item fields
    // are here too, so that an item needs one pointer for both.
    struct RareFields
    {
        Color markedColor{ Color::white };
        Color highlightColor{ Color::white };
        int64_t scaleStart{ 0 };
        uint16_t scaleDuration{ 0 };
        uint16_t scalePercent{ 100 };
        // Item only.
        bool durationRunning{ false };
        uint32_t duration{ 0 };
        uint32_t charges{ 0 };
        int64_t durationEnd{ 0 };
        Color itemColor{ Color::white };
        std::string tooltip;
        AdoptedOwner adopted;
    };
    const RareFields* rareFields() const { return m_rare.get(); }
    // Makes the block on first use.
    RareFields& writableRareFields();
    // White down to the float components: what an absent block answers for each colour.
    static bool isDefaultColor(const Color& color)
    {
        const Color& white = Color::white;
        return color.rgba() == white.rgba() && color.rF() == white.rF() && color.gF() == white.gF() && color.bF() == white.bF() && color.aF() == white.aF();
    }

    // The small fields first: they fill the tail of the base class.
    uint16_t m_id{ 0 };
    int8_t m_stackPos{ -1 };
    uint8_t m_patternX{ 0 }, m_patternY{ 0 }, m_patternZ{ 0 };
    uint8_t m_shaderId{ 0 };
    bool m_drawEnabled{ true };
    bool m_animate{ true };
    // Made without the link to its owner (Item::createUnlinked): the owner is adopted when the
    // thing reaches Lua. Never copied.
    bool m_unlinked{ false };
    Position m_position;

private:
    std::unique_ptr<RareFields> m_rare;
};

// The thing's type, or null for the empty type of an unknown id.
ThingType* knownThingType(const ThingPtr& thing);
