// The item, effect, missile, sprite and creature widgets: their state from scripts, their style
// properties, and what the item widget draws over its item.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/outfitpalette.h"
#include "client/world/gamewidgetfixture.h"
#include "client/world/model/creature.h"
#include "client/world/model/item.h"
#include "client/world/widgets/uicreature.h"
#include "client/world/widgets/uieffect.h"
#include "client/world/widgets/uiitem.h"
#include "client/world/widgets/uimissile.h"
#include "client/world/widgets/uisprite.h"
#include "client/world/worldtestvalues.h"
#include "framework/graphics/images/image.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/text/fontmanager.h"

namespace {

// The item id that the scripts test above all uses as 116: there a sub-type of 5 reads back as 5
// while the count stays 1.
constexpr int POTION = 116;

using ThingWidgets = GameWidgetFixture;

// Each row below is a name, a Lua chunk and the text its result must show. Where a row counts
// events, the handler is attached after any set-up call, so n holds just what the later calls
// fire. An event does not need a change: clearItem() on an empty widget and setItemCount() without
// an item both fire.
TEST_F(ThingWidgets, ItemWidgetFromScripts)
{
    // In the flags row a flip direction of 300 reads back as 44, which is 300 - 256: just the low
    // eight bits are kept, without clamping or an error.
    expectAll({
        { "no item", "local w = UIItem.create() return show(w:getItem(), w:getItemId(), w:getItemCount(), w:getItemSubType(), w:getItemCountOrSubType())",
            "nil 0 0 0 0" },
        { "an id makes an item",
            "local w = UIItem.create() w:setItemId(113) return show(w:getItem() ~= nil, w:getItemId(), w:getItem():getId())", "true 113 113" },
        { "id 0 drops the item and fires once",
            "local w = UIItem.create() w:setItemId(113) local n = 0 w.onItemChange = function() n = n + 1 end "
            "w:setItemId(0) return show(w:getItem(), w:getItemId(), n)",
            "nil 0 1" },
        { "clearItem fires as well", "local w = UIItem.create() local n = 0 w.onItemChange = function() n = n + 1 end w:clearItem() return show(n)",
            "1" },
        { "an id beyond the item types keeps the object with id 0",
            "local w = UIItem.create() w:setItemId(113) local i = w:getItem() w:setItemId(60000) return show(w:getItem() == i, w:getItemId())",
            "true 0" },
        { "count and sub-type are one value",
            "local a = UIItem.create() a:setItemId(113) a:setItemCount(7) local b = UIItem.create() b:setItemId(113) b:setItemSubType(7) "
            "return show(a:getItemCount(), b:getItemCount(), a:getItemCountOrSubType(), b:getItemCountOrSubType())",
            "7 7 7 7" },
        { "count of a non-stackable item", "local w = UIItem.create() w:setItemId(120) w:setItemCount(30) return show(w:getItemCount(), w:getItemCountOrSubType())",
            "1 30" },
        { "sub-type of a fluid", "local w = UIItem.create() w:setItemId(116) w:setItemSubType(5) return show(w:getItemSubType(), w:getItemCount())", "5 1" },
        { "a count without item still fires",
            "local w = UIItem.create() local n = 0 w.onItemChange = function() n = n + 1 end w:setItemCount(3) return show(n, w:getItem())", "1 nil" },
        { "setItem takes the item's id and fires; nil drops it",
            "local w = UIItem.create() local n = 0 w.onItemChange = function() n = n + 1 end w:setItem(Item.create(113)) local a = w:getItemId() "
            "w:setItem(nil) return show(a, w:getItem(), n)",
            "113 nil 2" },
        { "flags", "local w = UIItem.create() w:setVirtual(true) w:setItemVisible(false) w:setFlipDirection(300) return show(w:isVirtual(), w:isItemVisible(), w:getFlipDirection())",
            "true false 44" },
    });
}

// The display count lives beside the item's own count. Both ways of giving the widget a new item,
// setItem() and setItemId(), must put it back to 0, while setItemCount() leaves it alone.
TEST_F(ThingWidgets, DisplayCountIsResetByNewItemsOnly)
{
    auto widget = std::make_shared<UIItem>();
    widget->setItemId(COINS);
    widget->setDisplayCount(5);
    widget->setItemCount(3);
    EXPECT_EQ(widget->getDisplayCount(), 5) << "a count keeps the display count";
    widget->setItem(Item::create(SWORD));
    EXPECT_EQ(widget->getDisplayCount(), 0);
    // Set to 5 again because setItem() has just cleared it; without this the check after
    // setItemId() would pass on the old 0.
    widget->setDisplayCount(5);
    widget->setItemId(POTION);
    EXPECT_EQ(widget->getDisplayCount(), 0);
}

// An unknown id is handled differently by type. An effect keeps the id it had, or 0 when new; a
// missile comes into being with id 0; a sprite widget stores the id but has no image.
TEST_F(ThingWidgets, EffectMissileSpriteAndCreatureFromScripts)
{
    // Directions are read as numbers: 1 is east, 2 south, 3 west, and 8 is what a widget without a
    // missile or creature returns. Setting a missile id again turns the missile back to 2, whereas
    // a creature widget remembers a direction set before it has a creature and gives it to the
    // next one.
    expectAll({
        { "an effect id beyond the types on a new widget", "local w = UIEffect.create() w:setEffectId(99) return show(w:getEffect() ~= nil, w:getEffectId())",
            "true 0" },
        { "an effect keeps its id for an unknown one", "local w = UIEffect.create() w:setEffectId(2) w:setEffectId(99) return show(w:getEffectId())", "2" },
        { "effect id 0 and clear drop it",
            "local w = UIEffect.create() w:setEffectId(2) w:setEffectId(0) local a = w:getEffect() w:setEffect(Effect.create()) local b = w:getEffect() ~= nil "
            "w:clearEffect() return show(a, b, w:getEffect(), w:getEffectId())",
            "nil true nil 0" },
        { "no missile has no direction", "return show(UIMissile.create():getDirection(), UIMissile.create():getMissileId())", "8 0" },
        { "an unknown missile id makes a missile facing south with id 0",
            "local w = UIMissile.create() w:setMissileId(5) return show(w:getMissile() ~= nil, w:getMissileId(), w:getDirection())", "true 0 2" },
        { "a missile turns",
            "local w = UIMissile.create() w:setMissileId(1) local a = w:getMissileId() w:setDirection(1) local b = w:getDirection() w:setMissileId(1) "
            "return show(a, b, w:getDirection())",
            "1 1 2" },
        { "turning without missile does nothing",
            "local w = UIMissile.create() w:setDirection(1) local a = w:getDirection() w:setMissileId(1) w:clearMissile() return show(a, w:getMissile(), w:getDirection())",
            "8 nil 8" },
        { "a sprite", "local w = UISprite.create() local a = w:hasSprite() w:setSpriteId(1) return show(a, w:hasSprite(), w:getSpriteId())", "false true 1" },
        { "a sprite id without image", "local w = UISprite.create() w:setSpriteId(1) w:setSpriteId(60000) return show(w:hasSprite(), w:getSpriteId())",
            "false 60000" },
        { "sprite id 0 and clear", "local w = UISprite.create() w:setSpriteId(1) w:setSpriteId(0) local a = w:hasSprite() w:setSpriteId(1) w:clearSprite() return show(a, w:hasSprite(), w:getSpriteId())",
            "false false 0" },
        { "a new creature widget",
            "local w = UICreature.create() return show(w:getCreature(), w:getDirection(), w:getCreatureSize(), w:isCentered())", "nil 8 0 true" },
        { "an outfit makes a creature facing south",
            "local w = UICreature.create() w:setOutfit({type = 2}) return show(w:getCreature() ~= nil, w:getDirection(), w:getCreature():getOutfit().type)",
            "true 2 2" },
        { "the direction turns the creature and stays for the next one",
            "local w = UICreature.create() w:setDirection(1) local a = w:getDirection() w:setOutfit({type = 1}) w:setCenter(false) "
            "return show(a, w:getDirection(), w:isCentered())",
            "8 1 false" },
    });
}

// Follows the widget's own copy of the outfit through three stages: it creates a creature from an
// outfit, adopts the outfit of a creature handed in, and falls back to a default Outfit when the
// creature is taken away.
TEST_F(ThingWidgets, CreatureWidgetTakesOverAndResetsTheOutfit)
{
    auto widget = std::make_shared<UICreature>();
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.id = 2;
    widget->setOutfit(outfit);
    // An assertion rather than an expectation, since the next line dereferences the creature.
    ASSERT_TRUE(widget->getCreature());
    EXPECT_EQ(widget->getCreature()->getOutfit().id, 2);

    // Another creature brings its direction and outfit.
    auto other = std::make_shared<Creature>();
    Outfit otherOutfit = outfit;
    otherOutfit.id = 1;
    other->setOutfit(otherOutfit);
    other->setDirection(Lmc::West);
    widget->setCreature(other);
    EXPECT_EQ(widget->getOutfit().id, 1);
    EXPECT_EQ(widget->getDirection(), Lmc::West);

    // A null creature is valid input. The widget's outfit then equals a fresh Outfit, with the
    // invalid category and white as head colour, so nothing of the earlier creature remains.
    widget->setCreature(nullptr);
    EXPECT_TRUE(widget->getOutfit() == Outfit());
    EXPECT_EQ(widget->getOutfit().category, ThingInvalidCategory);
    EXPECT_EQ(widget->getOutfit().headColor.rgba(), Color::white.rgba());

    widget->setRect(Rect(10, 20, 5, 5));
    // The size makes the widget square and keeps its top left corner: 5 x 5 at (10, 20) becomes 64
    // x 64 at (10, 20). This works with no creature set.
    widget->setCreatureSize(64);
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 64, 64));
}

// Checks freshly constructed widgets, before a style or script could change the flag.
TEST_F(ThingWidgets, OnlyItemEffectAndMissileWidgetsAreDraggable)
{
    EXPECT_TRUE(std::make_shared<UIItem>()->isDraggable());
    EXPECT_TRUE(std::make_shared<UIEffect>()->isDraggable());
    EXPECT_TRUE(std::make_shared<UIMissile>()->isDraggable());
    EXPECT_FALSE(std::make_shared<UISprite>()->isDraggable());
    EXPECT_FALSE(std::make_shared<UICreature>()->isDraggable());
}

// With the sprite file unloaded, both setSpriteId() and clearSprite() leave the widget as it was,
// so the id and the image from before the unloading stay. Sprite 1 therefore has to be set while
// the file is still loaded.
TEST_F(ThingWidgets, SpritesNeedALoadedSpriteFile)
{
    auto widget = std::make_shared<UISprite>();
    widget->setSpriteId(1);
    g_sprites.unload();
    widget->setSpriteId(2);
    EXPECT_EQ(widget->getSpriteId(), 1);
    widget->clearSprite();
    EXPECT_EQ(widget->getSpriteId(), 1);
    EXPECT_TRUE(widget->hasSprite());
}

// Applies one style per widget type and reads the result back through the getters. Values arrive
// as text, so this also covers their conversion to numbers, flags and colours.
TEST_F(ThingWidgets, StyleProperties)
{
    auto item = std::make_shared<UIItem>();
    item->applyStyle(style("UIItem",
        { { "item-id", "113" }, { "item-count", "25" }, { "item-visible", "false" }, { "virtual", "true" }, { "always-show-count", "false" },
            { "flip-direction", "2" }, { "width", "40" } }));
    EXPECT_EQ(item->getItemId(), COINS);
    EXPECT_EQ(item->getItemCount(), 25);
    EXPECT_FALSE(item->isItemVisible());
    EXPECT_TRUE(item->isVirtual());
    EXPECT_FALSE(item->isShowingCount());
    EXPECT_EQ(item->getFlipDirection(), 2);
    EXPECT_EQ(item->getWidth(), 40) << "the widget's own properties apply too";

    // A flip direction that is no number is reported and changes nothing.
    item->applyStyle(style("UIItem", { { "flip-direction", "up" } }));
    EXPECT_TRUE(logged("failed to cast node value 'up' to type"));
    // Still the 2 from the first style: a failed conversion neither resets the value nor throws
    // out of applyStyle().
    EXPECT_EQ(item->getFlipDirection(), 2);

    auto effect = std::make_shared<UIEffect>();
    effect->applyStyle(style("UIEffect", { { "effect-id", "2" }, { "effect-visible", "false" }, { "virtual", "true" } }));
    EXPECT_EQ(effect->getEffectId(), 2);
    EXPECT_FALSE(effect->isEffectVisible());
    EXPECT_TRUE(effect->isVirtual());

    auto missile = std::make_shared<UIMissile>();
    missile->applyStyle(style("UIMissile", { { "missile-id", "1" }, { "direction", "3" }, { "missile-visible", "false" }, { "virtual", "true" } }));
    EXPECT_EQ(missile->getMissileId(), 1);
    // West can hold only if the direction is applied after the missile id, because turning without
    // a missile does nothing and setting the id makes the missile face south.
    EXPECT_EQ(missile->getDirection(), Lmc::West);
    EXPECT_FALSE(missile->isMissileVisible());
    EXPECT_TRUE(missile->isVirtual());

    auto sprite = std::make_shared<UISprite>();
    sprite->applyStyle(style("UISprite", { { "sprite-id", "1" }, { "sprite-visible", "false" }, { "sprite-color", "#ff0000" } }));
    EXPECT_EQ(sprite->getSpriteId(), 1);
    EXPECT_TRUE(sprite->hasSprite());
    EXPECT_FALSE(sprite->isSpriteVisible());
    EXPECT_EQ(sprite->getSpriteColor().rgba(), Color::red.rgba());

    auto creature = std::make_shared<UICreature>();
    // The direction is listed before any outfit property, when no creature exists yet. The widget
    // keeps it and passes it on once the outfit creates the creature, so the creature ends up
    // facing east.
    creature->applyStyle(style("UICreature",
        { { "outfit-direction", "1" }, { "outfit-id", "2" }, { "outfit-head", "0" }, { "outfit-feet", "20" }, { "creature-size", "48" },
            { "creature-center", "false" } }));
    ASSERT_TRUE(creature->getCreature());
    const Outfit& outfit = creature->getCreature()->getOutfit();
    // The style names just an outfit id; the widget has to fill in the creature category itself.
    EXPECT_EQ(outfit.category, ThingCategoryCreature);
    EXPECT_EQ(outfit.id, 2);
    EXPECT_EQ(outfit.head, 0);
    // The style gives a palette index, and the matching colour must be set along with it. Index 0
    // is a real entry and must not be treated as "no colour".
    EXPECT_EQ(outfit.headColor.rgba(), getOutfitColor(0).rgba());
    EXPECT_EQ(outfit.feet, 20);
    EXPECT_EQ(outfit.feetColor.rgba(), getOutfitColor(20).rgba());
    EXPECT_EQ(creature->getDirection(), Lmc::East);
    EXPECT_EQ(creature->getCreatureSize(), 48);
    EXPECT_EQ(creature->getSize(), Size(48, 48));
    EXPECT_FALSE(creature->isCentered());
}

TEST_F(ThingWidgets, ItemTexts)
{
    // Below 10000 the number is written in full with a comma, and the part after it is padded to
    // three digits: 1005 gives "1,005", not "1,5". From 10000 on whole thousands are shown and the
    // rest is cut off, so 123456 gives "123K".
    const std::vector<std::pair<int, std::string>> counts{ { 2, "2" }, { 999, "999" }, { 1000, "1,000" }, { 1500, "1,500" }, { 1005, "1,005" },
        { 9999, "9,999" }, { 10000, "10K" }, { 123456, "123K" } };
    for (const auto& [count, text] : counts)
        EXPECT_EQ(UIItem::formatCount(count), text) << count;

    // Two units at most are shown, the second padded to two digits. Minutes with seconds carry no
    // final letter ("1m01"), hours with minutes do. 3725 is 1 * 3600 + 2 * 60 + 5, shown as
    // "1h02m" with the 5 seconds dropped. Hours do not roll over into days: 90061 gives "25h01m".
    const std::vector<std::pair<uint32_t, std::string>> durations{ { 45, "45s" }, { 59, "59s" }, { 60, "1m00" }, { 61, "1m01" },
        { 3599, "59m59" }, { 3600, "1h00m" }, { 3725, "1h02m" }, { 90061, "25h01m" } };
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(UIItem::formatDuration(seconds), text) << seconds;
}

// ---- drawing ------------------------------------------------------------------------------------

constexpr int GLYPH_ADVANCE = 6;
// With an advance of 6 and blocks 5 wide, neighbouring glyphs are one clear column apart, and a
// text of n glyphs spans 6 * n - 1 coloured columns.
constexpr int GLYPH_HEIGHT = 8;
// A font whose every glyph is a solid block (advance - 1) wide and GLYPH_HEIGHT high.
BitmapFontPtr blockFont()
{
    auto font = std::make_shared<BitmapFont>("blocks");
    font->setGlyphHeight(GLYPH_HEIGHT);
    font->setFirstGlyph(32);
    font->setGlyphSpacing(Size(0, 0));
    // Opaque white, so that a text appears in exactly the colour it is drawn with and can be found
    // by that colour.
    const std::vector<uint8_t> white(16 * 16 * 4, 255);
    font->setTexture(std::make_shared<Texture>(std::make_shared<Image>(Size(16, 16), 4, white.data())));
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never
    // end. It starts at the first glyph set above.
    for (int code = 32; code < 256; ++code) {
        const auto c = uint8_t(code);
        font->setGlyphAdvance(c, GLYPH_ADVANCE);
        font->setGlyphSize(c, Size(GLYPH_ADVANCE - 1, GLYPH_HEIGHT));
        // All characters share the same corner of the texture. Tests can thus tell how many glyphs
        // were drawn and where, but not which characters they were.
        font->setGlyphTextureCoords(c, Rect(0, 0, GLYPH_ADVANCE - 1, GLYPH_HEIGHT));
    }
    return font;
}

// The pixels of one colour and the rectangle around them.
struct Found
{
    int count{ 0 };
    // Stays a default Rect when no pixel matched, so check the count before reading it.
    Rect bounds;
};

// Scans the whole picture, not just the widget, so stray pixels of the colour elsewhere raise the
// count and widen the bounds. The match allows a small tolerance of 2.
Found find(const Picture& picture, Rgba colour)
{
    Found found;
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!picture.at(x, y).near(colour, 2, false))
                continue;
            ++found.count;
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
    }
    // The edges are inclusive: right and bottom are the last matching column and row. Without a
    // match they would still hold the start values INT32_MAX and -1, which make no rectangle.
    if (found.count > 0)
        found.bounds = Rect::fromEdges(left, top, right, bottom);
    return found;
}

// Draws item, sprite and creature widgets and judges the picture by counting pixels. The block
// font turns each glyph into a known number of pixels, so a text's length and place can be checked
// without reading it.
class ThingWidgetsDraw : public GameWidgetDrawFixture
{
protected:
    void SetUp() override
    {
        GameWidgetDrawFixture::SetUp();
        // A skip or fatal failure in the base SetUp() only returns from that function, so it has
        // to be checked here before the font's texture is created.
        if (IsSkipped() || HasFatalFailure())
            return;
        // New widgets take it as their font.
        g_fonts.setDefaultWidgetFont(blockFont());
    }

    void TearDown() override
    {
        // The default font is global and would otherwise reach widgets of later tests. This also
        // runs after a skipped SetUp(), where it clears a font that was not set.
        g_fonts.setDefaultWidgetFont(nullptr);
        GameWidgetDrawFixture::TearDown();
    }

    // The widget covers columns and rows 40 to 103; the positions expected in the tests below are
    // derived from that.
    static std::shared_ptr<UIItem> itemWidget(int id)
    {
        auto widget = std::make_shared<UIItem>();
        widget->setRect(Rect(40, 40, 64, 64));
        widget->setItemId(id);
        return widget;
    }
};

// Counts are drawn in this grey, durations and charges in white, which lets a test look for one
// kind of text by colour alone.
const Rgba COUNT_GREY{ 191, 191, 191, 255 };
const Rgba WHITE_PIXEL{ 255, 255, 255, 255 };
// 5 * 8 = 40 pixels for one glyph.
constexpr int GLYPH_PIXELS = (GLYPH_ADVANCE - 1) * GLYPH_HEIGHT;

TEST_F(ThingWidgetsDraw, ItemCountsInTheBottomRightCorner)
{
    auto widget = itemWidget(COINS);
    // Only the texts: the coins are not drawn.
    widget->setItemVisible(false);

    struct Case
    {
        int count;
        int displayCount;
        // The length of the expected text, comma and letter included: 1500 is "1,500" with five
        // glyphs, and a display count of 12000 is "12K" with three.
        int glyphs;
    };
    // A display count of 0 means none is set, and the item's count is used; otherwise it replaces
    // that count, as 12000 does for 30. An item count of 1 is left out, but a display count of 1
    // is drawn.
    for (const Case c : { Case{ 1, 0, 0 }, Case{ 30, 0, 2 }, Case{ 1500, 0, 5 }, Case{ 1, 1, 1 }, Case{ 30, 12000, 3 } }) {
        widget->setItemCount(c.count);
        widget->setDisplayCount(c.displayCount);
        const Found grey = find(draw(widget), COUNT_GREY);
        EXPECT_EQ(grey.count, c.glyphs * GLYPH_PIXELS) << c.count << " / " << c.displayCount;
        if (grey.count > 0) {
            // The last glyph's advance leaves one column free at the right edge.
            EXPECT_EQ(grey.bounds.right(), widget->getRect().right() - 1) << c.count;
            EXPECT_EQ(grey.bounds.bottom(), widget->getRect().bottom()) << c.count;
        }
    }

    // A display count needs no item.
    widget->clearItem();
    widget->setDisplayCount(40);
    EXPECT_EQ(find(draw(widget), COUNT_GREY).count, 2 * GLYPH_PIXELS);

    // Counts of items that are not stackable are not shown; nor is anything without the flag.
    widget->setItemId(SWORD);
    // Choosing the sword has also reset the display count of 40; if it were still set, its two
    // glyphs would be drawn here.
    widget->setItemCount(30);
    EXPECT_EQ(find(draw(widget), COUNT_GREY).count, 0);
    widget->setItemId(COINS);
    widget->setItemCount(30);
    widget->setShowCount(false);
    EXPECT_EQ(find(draw(widget), COUNT_GREY).count, 0);
}

// Both values are set on the item itself, and the widget reads them from there when it draws. The
// flags are switched one at a time because both texts are white and could not be told apart in one
// picture.
TEST_F(ThingWidgetsDraw, DurationAndChargesWhenAsked)
{
    auto widget = itemWidget(SWORD);
    widget->setItemVisible(false);
    widget->getItem()->setDurationTime(61);
    widget->getItem()->setCharges(7);
    EXPECT_EQ(find(draw(widget), WHITE_PIXEL).count, 0) << "neither is shown by default";

    widget->setShowDuration(true);
    Found white = find(draw(widget), WHITE_PIXEL);
    EXPECT_EQ(white.count, 4 * GLYPH_PIXELS) << "1m01";
    // Bottom left corner: 104 is the row just past the widget, so the text starts at row 96. Four
    // glyphs span 4 * 6 - 1 = 23 columns, as the gap after the last one has no pixels.
    EXPECT_EQ(white.bounds, Rect(40, 104 - GLYPH_HEIGHT, 4 * GLYPH_ADVANCE - 1, GLYPH_HEIGHT));

    widget->setShowDuration(false);
    widget->setShowCharges(true);
    white = find(draw(widget), WHITE_PIXEL);
    EXPECT_EQ(white.count, GLYPH_PIXELS) << "7";
    // Charges stand in the top left corner, moved in by two pixels from (40, 40).
    EXPECT_EQ(white.bounds, Rect(42, 42, GLYPH_ADVANCE - 1, GLYPH_HEIGHT));

    widget->getItem()->setCharges(0);
    EXPECT_EQ(find(draw(widget), WHITE_PIXEL).count, 0) << "no charges, no text";
}

TEST_F(ThingWidgetsDraw, ItemDrawnInsideThePaddingWithTheWidgetsId)
{
    auto widget = itemWidget(121);
    // Sixteen on each side leaves 32 x 32 of the 64 x 64 widget for the item.
    widget->setPaddingTop(16);
    widget->setPaddingRight(16);
    widget->setPaddingBottom(16);
    widget->setPaddingLeft(16);
    // Scripts may change the shared item; the widget's id wins when drawing.
    widget->getItem()->setId(SWORD);
    const Picture picture = draw(widget);
    // Drawing writes the widget's id back into the item, so the change made above is gone
    // afterwards.
    EXPECT_EQ(widget->getItem()->getId(), 121u);

    // Anything that is not black counts as drawn, on either side of the padding's edge.
    int inside = 0, outside = 0;
    const Rect padding = widget->getPaddingRect();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.at(x, y).near({ 0, 0, 0, 255 }, 2, false))
                continue;
            (padding.contains(Point(x, y)) ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);

    widget->setItemVisible(false);
    EXPECT_EQ(find(draw(widget), { 0, 0, 0, 255 }).count, GlTestContext::WIDTH * GlTestContext::HEIGHT);
}

TEST_F(ThingWidgetsDraw, SpriteInItsColourOrOnlyTheWidget)
{
    auto widget = std::make_shared<UISprite>();
    widget->setRect(Rect(20, 20, 32, 32));
    // The packed value runs alpha, blue, green, red from the high byte down: 0x40 lands in blue,
    // which is why the picture is searched for { 0, 0, 64 }.
    widget->setBackgroundColor(Color(0xFF400000u));
    // Without a texture: the background only.
    Found background = find(draw(widget), { 0, 0, 64, 255 });
    EXPECT_EQ(background.count, 32 * 32);

    // The ground sprite (green) drawn in red keeps only its red part.
    widget->setBackgroundColor(Color::alpha);
    // From here the background is transparent, so whatever is found comes from the sprite.
    widget->setSpriteId(1);
    widget->setSpriteColor(Color::red);
    const Picture picture = draw(widget);
    int drawn = 0;
    for (int y = 20; y < 52; ++y) {
        for (int x = 20; x < 52; ++x) {
            const Rgba& p = picture.at(x, y);
            // The sprite colour multiplies the image channel by channel, so red removes green and
            // blue; 4 leaves room for rounding.
            EXPECT_LE(p.g + p.b, 4) << x << "," << y;
            drawn += p.r > 20 ? 1 : 0;
        }
    }
    EXPECT_EQ(drawn, 32 * 32);
}

TEST_F(ThingWidgetsDraw, CreatureInItsSquareTintedByTheImageColour)
{
    auto widget = std::make_shared<UICreature>();
    widget->setRect(Rect(10, 20, 100, 100));
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.id = 2;
    widget->setOutfit(outfit);
    // Shrinks the 100 x 100 widget, so the creature is checked against the smaller square below.
    widget->setCreatureSize(64);
    EXPECT_EQ(widget->getRect(), Rect(10, 20, 64, 64));

    const Picture picture = draw(widget);
    int inside = 0, outside = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!picture.at(x, y).near({ 0, 0, 0, 255 }, 2, false))
                (widget->getRect().contains(Point(x, y)) ? inside : outside)++;
        }
    }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
    EXPECT_FALSE(widget->getCreature()->isMarked());

    // Only the foreground UI pool shows it.
    EXPECT_EQ(find(draw(widget, nullptr, DrawPoolType::MAP), { 0, 0, 0, 255 }).count, GlTestContext::WIDTH * GlTestContext::HEIGHT);

    // Any colour but white marks the creature, and white takes the mark off again. The mark sits
    // on the creature, not in the widget's picture.
    widget->setImageColor(Color::red);
    draw(widget);
    ASSERT_TRUE(widget->getCreature()->isMarked());
    EXPECT_EQ(widget->getCreature()->getMarkedColor().r(), 255);
    EXPECT_EQ(widget->getCreature()->getMarkedColor().g(), 0);
    widget->setImageColor(Color::white);
    draw(widget);
    EXPECT_FALSE(widget->getCreature()->isMarked());
}

// The widget draws on the UI pass's worker thread while the map pass may draw the same creature:
// drawing only reads it. The widget's outfit and mark reach the creature through its setters, and
// an outfit the server gives the creature afterwards stays.
TEST_F(ThingWidgetsDraw, ACreatureFromTheMapKeepsItsNewOutfitAndTakesTheMarkFromTheSetters)
{
    Outfit outfit;
    outfit.category = ThingCategoryCreature;
    outfit.id = 2;
    auto creature = std::make_shared<Creature>();
    creature->setOutfit(outfit);
    auto widget = std::make_shared<UICreature>();
    widget->setRect(Rect(10, 20, 64, 64));
    widget->setCreature(creature);

    Outfit changed = outfit;
    changed.id = 1;
    // Changed behind the widget's back: the widget took outfit 2 in setCreature() and is not told
    // of outfit 1. If drawing pushed the widget's copy, the id would return to 2.
    creature->setOutfit(changed);
    draw(widget);
    EXPECT_EQ(creature->getOutfit().id, 1);

    widget->setImageColor(Color::red);
    // Checked without a draw in between, which shows that setImageColor() itself sets the mark.
    ASSERT_TRUE(creature->isMarked());
    EXPECT_EQ(creature->getMarkedColor().r(), 255);
    EXPECT_EQ(creature->getMarkedColor().g(), 0);
    widget->setImageColor(Color::white);
    EXPECT_FALSE(creature->isMarked());

    // A widget of another colour marks the creature it is given.
    auto blue = std::make_shared<UICreature>();
    // The colour is set while the widget has no creature, so it has to be kept and applied in
    // setCreature(). The creature was unmarked just before, so the blue mark can come only from
    // this widget.
    blue->setImageColor(Color::blue);
    blue->setCreature(creature);
    ASSERT_TRUE(creature->isMarked());
    EXPECT_EQ(creature->getMarkedColor().b(), 255);
    EXPECT_EQ(creature->getMarkedColor().r(), 0);
}

} // namespace
