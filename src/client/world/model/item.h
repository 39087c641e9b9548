#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/data/thingtypemanager.h"
#include "client/world/model/itemblockcache.h"
#include "client/world/model/thing.h"
#include "framework/core/color.h"

// Every item of the game: grounds, walls, stackable goods, fluid containers, splashes, hangable
// decorations and equipment. The count picks the sprite of stackable goods, the fluid type that
// of fluid containers and splashes, the wall hooks that of hangables, the position the others'.
// Logic thread only.
class Item final : public Thing
{
public:
    // An id outside 1 .. number of item types gives an item with id 0.
    static ItemPtr create(int id);
    // The same without the link from the item to its owner, for readers that make items by the
    // hundred: asLuaObject and ownerObject find the owner only once the item has reached Lua or
    // adoptOwner was called. In line: the readers make one per call.
    static ItemPtr createUnlinked(int id);

    // In line, as Thing's: items are made and destroyed by the hundred.
    Item() = default;
    // Copies every field, the rare ones included (clone).
    Item(const Item& other);
    ~Item() override = default;

    void draw(const Point& dest, bool drawThings = true, LightSink* lightView = nullptr) override;
    void emitLight(const Point& dest, LightSink* lightView) override;
    void setId(uint32_t id) override;
    bool isItem() override { return true; }
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // In line: the map asks an item's type several times while it places the item.
    ThingType* getThingType() const override { return g_things.rawThingType(m_id, ThingCategoryItem); }

    // A new item with a copy of every field; attachments are shared, their lists are not.
    ItemPtr clone();

    // ---- count, sub-type, tier, charges, duration
    void setCount(int count);
    void setCountOrSubType(int value) { setCount(value); }
    // The count of a stackable item, else 1.
    int getCount();
    uint16_t getCountOrSubType() const { return m_countOrSubType; }
    int getSubType();
    void setTier(uint8_t tier) { m_tier = tier; }
    uint8_t getTier() const { return m_tier; }
    void setCharges(uint32_t charges);
    uint32_t getCharges() const { return rareFields() ? rareFields()->charges : 0; }
    // Stops the duration clock at that many seconds.
    void setDurationTime(uint32_t seconds);
    // Starts the duration clock: the duration runs out at that clock time (ms).
    void setDurationEndTime(int64_t endMillis);
    bool isDurationClockRunning() const { return rareFields() && rareFields()->durationRunning; }
    int64_t getDurationEndTime() const { return rareFields() ? rareFields()->durationEnd : 0; }
    // Remaining seconds.
    uint32_t getDurationTime() const;

    // ---- tint and tooltip
    void setColor(const Color& color);
    const Color& getColor() const { return rareFields() ? rareFields()->itemColor : Color::white; }
    void setTooltip(const std::string& tooltip);
    const std::string& getTooltip() const;

    // ---- questions about the thing type; false or 0 without a type
    bool isFluidContainer();
    bool isDualWield();
    bool isHangable();
    bool hasWearOut();
    bool hasClockExpire();
    bool hasExpire();
    int getClothSlot();
    uint32_t getWeaponType();
    uint32_t getMinimumLevel();
    uint32_t getImbueSlots();
    std::vector<uint32_t> getRestrictVocation();

    // Chooses the sprite patterns from the count, fluid, hooks or position.
    void updatePatterns() { updatePatterns(getThingType()); }
    // The same with the item's type (getThingType) at hand.
    void updatePatterns(const ThingType* type);
    // setPosition with the item's type (getThingType) at hand.
    void placeAt(const Position& position, const ThingType* type)
    {
        if (m_position == position)
            return;
        m_position = position;
        updatePatterns(type);
    }
    int getCurrentAnimationPhase();

private:
    struct UnlinkedBlock;

    // updatePatterns for the items whose flags may choose patterns other than the position's.
    [[gnu::noinline]] void updateOtherPatterns(const ThingType* type);
    // The pattern of a hanging item, from the hooks on its square. Out of line: items seldom
    // hang, and the common patterns stay cheap.
    [[gnu::noinline]] uint8_t hangingPatternX(int numX) const;
    void drawPass(const Point& dest, int phase, const Color& color, bool drawThings, LightSink* lightView);

    // Tint, tooltip, charges and duration are in Thing's rare fields.
    uint16_t m_countOrSubType{ 0 };
    uint8_t m_tier{ 0 };
};

// An item and its shared-pointer control block fill two cache lines; the rare fields stay out of
// line so that the hundreds of items of a description stay that small.
static_assert(sizeof(Item) <= 112, "keep rarely set item fields in Thing::RareFields");

// An item as the member of a block that does not derive from the shared-self base: making the
// block's shared pointer links nothing. The constructor is user-provided so that the item is not
// zero-filled before it is constructed.
struct Item::UnlinkedBlock
{
    UnlinkedBlock() { }
    Item item;
};

inline ItemPtr Item::createUnlinked(int id)
{
    auto block = std::allocate_shared<UnlinkedBlock>(ItemBlockAllocator<UnlinkedBlock>());
    Item* item = &block->item;
    item->m_unlinked = true;
    // A new item lies on no tile: of setId, only the id is left to do.
    item->m_id = knownTypeId(static_cast<uint16_t>(id), ThingCategoryItem);
    return { std::move(block), item };
}
