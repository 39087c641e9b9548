/*
 * Checks the creature model: what its setters store, which script events they fire, and how
 * outfits, paperdolls, effects, squares and icons change it. Tests register event names with watch
 * and read them back with recorded(), which returns the events so far and empties the record, so a
 * later call sees only what is new. Attach work for paperdolls and transforming effects waits for
 * poll(), while detaching acts at once. Blinking and timed squares depend on the simulated clock
 * moved by advance, so the order and size of these steps matter.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/world/model/attachedeffect.h"
#include "client/world/model/npc.h"
#include "client/world/model/paperdoll.h"
#include "client/world/model/player.h"
#include "client/world/model/statictext.h"
#include "client/world/creaturefixture.h"
#include "client/world/thingtestsupport.h"

namespace {

// Writes the three channels as decimal text, so a failed colour check prints readable numbers.
// Alpha is not part of the comparison.
std::string rgbOf(const Color& c) { return std::to_string(c.r()) + "," + std::to_string(c.g()) + "," + std::to_string(c.b()); }

using CreatureModel = CreatureFixture;

TEST_F(CreatureModel, AFreshCreatureIsUnknownAndOffTheMap)
{
    const auto creature = std::make_shared<Creature>();
    // 101 lies outside the range of a real percentage, so a creature whose health has not been set
    // differs from one at full health, and is not dead either.
    EXPECT_EQ(creature->getHealthPercent(), 101);
    EXPECT_EQ(creature->getManaPercent(), 101);
    EXPECT_EQ(creature->getType(), 255);
    EXPECT_EQ(creature->getDirection(), Lmc::South);
    EXPECT_TRUE(creature->isRemoved());
    EXPECT_FALSE(creature->isInvisible());
    EXPECT_FALSE(creature->isDead());
    EXPECT_EQ(creature->getLight(), (Light{ 0, 215 }));
    EXPECT_EQ(creature->getOutfit().category, ThingInvalidCategory);
}

TEST_F(CreatureModel, HealthPercentColoursTheInformationAndFiresEvents)
{
    // The rows come in pairs on both sides of each threshold: above 92, above 60, above 30, above
    // 8 and above 3, with the lowest colour for the rest. Moving a limit by one makes a row fail.
    const struct
    {
        uint8_t percent;
        const char* colour;
    } cases[] = {
        { 100, "0,188,0" },
        { 93, "0,188,0" },
        { 92, "80,161,80" },
        { 61, "80,161,80" },
        { 60, "161,161,0" },
        { 31, "161,161,0" },
        { 30, "191,10,10" },
        { 9, "191,10,10" },
        { 8, "145,15,15" },
        { 4, "145,15,15" },
        { 3, "133,12,12" },
        { 0, "133,12,12" },
    };
    const auto creature = newCreature(5);
    for (const auto& c : cases) {
        creature->setHealthPercent(c.percent);
        EXPECT_EQ(rgbOf(creature->getInformationColor()), c.colour) << int(c.percent);
    }

    // Watching starts after the loop, which left the health at 0, so the first recorded change
    // goes from 0 to 50.
    watch("c", creature, { "onHealthPercentChange", "onDeath" });
    creature->setHealthPercent(50);
    // Setting the same value again fires nothing. The following drop to 0 reports the change
    // first, with new and old value, and then the death.
    creature->setHealthPercent(50);
    creature->setHealthPercent(0);
    EXPECT_EQ(recorded(), "onHealthPercentChange 50 0; onHealthPercentChange 0 50; onDeath");
    EXPECT_TRUE(creature->isDead());
}

TEST_F(CreatureModel, StateSettersFireOnlyOnChange)
{
    const auto creature = newCreature(5);
    watch("c", creature, { "onChangeName", "onSpeedChange", "onBaseSpeedChange", "onTypeChange", "onSkullChange", "onShieldChange" });
    // The second round repeats every value, so a setter that fires without a change would add a
    // second entry. Name and speeds report the new value and then the old one; type, skull and
    // shield report only the new one.
    for (int i = 0; i < 2; ++i) {
        creature->setName("Rat King");
        creature->setSpeed(220);
        creature->setBaseSpeed(110);
        creature->setType(3);
        creature->setSkull(4);
        creature->setShield(2);
    }
    EXPECT_EQ(recorded(), "onChangeName Rat King ; onSpeedChange 220 0; onBaseSpeedChange 110 0; onTypeChange 3; "
                          "onSkullChange 4; onShieldChange 2");
    EXPECT_EQ(creature->getName(), "Rat King");
}

TEST_F(CreatureModel, OutfitCategoryIsResolvedAndColoursFollowTheIndexes)
{
    // An invalid category is resolved from the ids: a nonzero id makes it a creature, otherwise
    // auxId is taken as an item. An explicit category is kept.
    const struct
    {
        ThingCategory category;
        uint16_t id, auxId;
        ThingCategory stored;
        uint16_t clientId;
    } cases[] = {
        { ThingInvalidCategory, PERSON, 0, ThingCategoryCreature, PERSON },
        { ThingInvalidCategory, 0, 113, ThingCategoryItem, 113 },
        { ThingCategoryEffect, 0, 2, ThingCategoryEffect, 2 },
        { ThingCategoryCreature, RAT, 0, ThingCategoryCreature, RAT },
    };
    for (const auto& c : cases) {
        const auto creature = std::make_shared<Creature>();
        Outfit outfit;
        outfit.category = c.category;
        outfit.id = c.id;
        outfit.auxId = c.auxId;
        outfit.head = 94;
        outfit.feet = 0;
        creature->setOutfit(outfit);
        EXPECT_EQ(creature->getOutfit().category, c.stored) << c.id << "/" << c.auxId;
        // The thing type comes from id for creatures and from auxId for items and effects.
        EXPECT_EQ(creature->getThingType()->getId(), c.clientId);
        // The colours are computed from the indexes when the outfit is set: head index 94 gives
        // pure red and feet index 0 gives white.
        EXPECT_EQ(rgbOf(creature->getOutfit().headColor), "255,0,0");
        EXPECT_EQ(rgbOf(creature->getOutfit().feetColor), "255,255,255");
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(CreatureModel, SameOutfitFiresOnceAndAnUnknownLookKeepsTheOldOne)
{
    const auto creature = newCreature(5, RAT);
    watch("c", creature, { "onOutfitChange" });
    Outfit person;
    person.category = ThingCategoryCreature;
    person.id = PERSON;
    person.head = 5;
    creature->setOutfit(person);
    // An equal outfit is not a change, so only one event appears. It carries the new look and then
    // the old one; type 1 is the person and type 2 the rat the creature started with.
    creature->setOutfit(person);
    EXPECT_EQ(recorded(), "onOutfitChange {auxType=0,body=0,feet=0,head=5,legs=0,type=1} "
                          "{auxType=0,body=0,feet=0,head=0,legs=0,type=2}");

    // Only the id differs from the outfit in force, so the refusal is due to the missing type. The
    // old look stays whole, no event fires, and both the type lookup and setOutfit log an error.
    Outfit unknown = person;
    unknown.id = 999;
    creature->setOutfit(unknown);
    EXPECT_EQ(creature->getOutfit().id, PERSON);
    EXPECT_EQ(recorded(), "");
    EXPECT_EQ(errors(), (std::vector<std::string>{ "Invalid thing type client id 999 in category 1", "Creature::setOutfit - Invalid thing type for creature 5." }));
}

TEST_F(CreatureModel, OutfitFeaturesOfTheNewerLookAreDroppedWhenTheServerHandlesThem)
{
    // The feature has to be on before setOutfit, because that call is where the extra parts are
    // dropped.
    g_game.enableFeature(featureNumber(GameFeature::WingsAurasEffectsShaders));
    const auto creature = newCreature(5, RAT);
    Outfit outfit = creature->getOutfit();
    outfit.id = PERSON;
    outfit.wings = 3;
    outfit.aura = 4;
    outfit.effect = 5;
    outfit.shader = "glow";
    creature->setOutfit(outfit);
    EXPECT_EQ(creature->getOutfit().wings + creature->getOutfit().aura + creature->getOutfit().effect, 0);
    // The shader is not left empty: the requested "glow" is replaced by the default outfit shader.
    EXPECT_EQ(creature->getOutfit().shader, "Outfit - Default");
}

TEST_F(CreatureModel, DirectionFoldsToFourPatterns)
{
    const auto creature = newCreature(5);
    // The first four directions keep their own pattern. The diagonals have no pattern of their
    // own: 4 and 5 use pattern 1, and 6 and 7 use pattern 3. The stored direction itself stays
    // unchanged.
    const int patterns[] = { 0, 1, 2, 3, 1, 1, 3, 3 };
    for (int d = 0; d < 8; ++d) {
        creature->setDirection(static_cast<Lmc::Direction>(d));
        EXPECT_EQ(creature->getDirection(), d);
        EXPECT_EQ(creature->getPatternX(), patterns[d]) << d;
    }
    // An invalid direction is clamped to NorthWest, the last valid one, so the pattern index stays
    // in range and folds to 3.
    creature->setDirection(Lmc::InvalidDirection);
    EXPECT_EQ(creature->getDirection(), Lmc::NorthWest);
    EXPECT_EQ(creature->getPatternX(), 3);
}

TEST_F(CreatureModel, LookDecidesDisplacementLightAndVisibility)
{
    const auto creature = newCreature(5);
    Outfit effect;
    effect.category = ThingCategoryEffect;
    effect.auxId = 1;
    creature->setOutfit(effect);
    // An effect look gives a displacement of 8 by 8, while the item look below gives none.
    EXPECT_EQ(creature->getDisplacement(), Point(8, 8));
    EXPECT_EQ(creature->getDisplacementX(), 8);

    Outfit torch;
    torch.category = ThingCategoryItem;
    torch.auxId = 115;
    creature->setOutfit(torch);
    EXPECT_EQ(creature->getDisplacement(), Point(0, 0));
    const Light typeLight = creature->getThingType()->getLight();
    // Must hold before the subtraction below: with an intensity of 0, minus one would wrap to 255
    // in eight bits and the weaker light would become the strongest.
    ASSERT_GT(typeLight.intensity, 0);
    EXPECT_EQ(creature->getLight(), typeLight);
    // A weaker own light does not replace the type's; an equal or stronger coloured one does.
    creature->setLight({ uint8_t(typeLight.intensity - 1), 100 });
    EXPECT_EQ(creature->getLight(), typeLight);
    creature->setLight({ typeLight.intensity, 100 });
    EXPECT_EQ(creature->getLight(), (Light{ typeLight.intensity, 100 }));

    const auto npc = newCreature<Npc>(6);
    const auto player = newCreature<Player>(7);
    Outfit invisible;
    invisible.category = ThingCategoryEffect;
    invisible.auxId = 13;
    // The type has to exist before the outfit is set, since setOutfit refuses a look without a
    // valid thing type.
    installThingType(ThingCategoryEffect, 13, ThingShape{});
    // Both pointers are cast to the base class because a braced list in a range loop needs a
    // single element type.
    for (const auto& c : { std::static_pointer_cast<Creature>(npc), std::static_pointer_cast<Creature>(player) }) {
        c->setOutfit(invisible);
        EXPECT_TRUE(c->isInvisible());
    }
    // The same invisible look hides an npc but not a player, so canBeSeen depends on the kind of
    // creature and not on isInvisible alone.
    EXPECT_FALSE(npc->canBeSeen());
    EXPECT_TRUE(player->canBeSeen());
    EXPECT_FALSE(newCreature(8)->canShoot(5)); // no tile under it
}

// ---- decorations and attachments

using CreatureDecorations = CreatureFixture;

TEST_F(CreatureDecorations, PaperdollsKeepPriorityOrderAndHearAttachAfterThePass)
{
    const auto creature = newCreature(5);
    creature->setDirection(Lmc::East);
    std::vector<PaperdollPtr> dolls;
    // Lower priorities come first and equal ones keep the order of attaching. Ids 10, 11 and 12
    // with priorities 5, 3 and 5 therefore end up as 11, 10, 12.
    const int priorities[] = { 5, 3, 5 };
    for (int i = 0; i < 3; ++i) {
        auto doll = std::make_shared<Paperdoll>();
        doll->setId(static_cast<uint16_t>(10 + i));
        doll->setPriority(static_cast<uint8_t>(priorities[i]));
        // With no events to watch, this only makes the doll reachable from Lua under its name, so
        // that the chunks below can set its handlers.
        watch("doll" + std::to_string(i), doll, {});
        runLuaChunk("doll" + std::to_string(i) + ".onAttach = function() record('attach " + std::to_string(10 + i) + "') end");
        runLuaChunk("doll" + std::to_string(i) + ".onDetach = function() record('detach " + std::to_string(10 + i) + "') end");
        creature->attachPaperdoll(doll);
        dolls.push_back(doll);
    }
    // A null paperdoll is ignored: the list still holds three entries afterwards.
    creature->attachPaperdoll(nullptr);

    std::vector<uint16_t> order;
    for (const auto& doll : creature->getPaperdolls())
        order.push_back(doll->getId());
    EXPECT_EQ(order, (std::vector<uint16_t>{ 11, 10, 12 }));
    // Attaching hands the creature's current direction to the doll, which is why the creature was
    // turned east first.
    EXPECT_EQ(dolls[0]->getDirection(), Lmc::East);
    EXPECT_EQ(recorded(), "");
    // The handlers run in this pass, in the order of the attach calls and not in priority order.
    poll();
    EXPECT_EQ(recorded(), "attach 10; attach 11; attach 12");

    EXPECT_EQ(creature->getPaperdollById(12), dolls[2]);
    // Detaching runs its handler at once, without a poll. The second attempt finds nothing,
    // returns false and adds no event.
    EXPECT_TRUE(creature->detachPaperdollById(10));
    EXPECT_FALSE(creature->detachPaperdollById(10));
    EXPECT_EQ(creature->getPaperdollById(10), nullptr);
    EXPECT_EQ(recorded(), "detach 10");
    creature->clearPaperdolls();
    EXPECT_TRUE(creature->getPaperdolls().empty());
    // Clearing detaches the remaining dolls in list order and tells each of them.
    EXPECT_EQ(recorded(), "detach 11; detach 12");
}

TEST_F(CreatureDecorations, WalkAnimationCounterNeedsOneDetachPerEffect)
{
    const auto creature = newCreature(5);
    // Releasing when nothing is held must leave the counter at zero. If it went below, later
    // attaches and detaches would no longer balance.
    creature->setDisableWalkAnimation(false);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());

    auto first = std::make_shared<AttachedEffect>();
    auto second = std::make_shared<AttachedEffect>();
    for (const auto& effect : { first, second }) {
        effect->setDisableWalkAnimation(true);
        AttachableObject::attachEffect(creature, effect);
    }
    poll();
    // Two effects hold the walk animation, so one detach lowers the count from 2 to 1 and it stays
    // disabled; only the second brings it back to 0.
    EXPECT_TRUE(creature->detachEffect(first));
    EXPECT_TRUE(creature->isDisabledWalkAnimation());
    EXPECT_TRUE(creature->detachEffect(second));
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
    creature->setDisableWalkAnimation(false);
    EXPECT_FALSE(creature->isDisabledWalkAnimation());
}

TEST_F(CreatureDecorations, TransformingEffectsSaveTheRealOutfitOnce)
{
    const auto creature = newCreature(5, PERSON);
    auto rat = std::make_shared<AttachedEffect>();
    rat->setThing(RAT, ThingCategoryCreature);
    rat->setTransform(true);
    auto burst = std::make_shared<AttachedEffect>();
    burst->setThing(1, ThingCategoryEffect);
    burst->setTransform(true);

    AttachableObject::attachEffect(creature, rat);
    EXPECT_EQ(creature->getOutfit().id, PERSON); // deferred to the next pass
    poll();
    // The flag marks the look as borrowed from an effect. It is what makes later transforming
    // effects stand back.
    EXPECT_TRUE(creature->getOutfit().temporary);
    EXPECT_EQ(creature->getOutfit().id, RAT);

    AttachableObject::attachEffect(creature, burst);
    poll();
    EXPECT_EQ(creature->getOutfit().id, RAT); // the look in force is temporary: the second is ignored
    // Since burst never took effect, it saved no outfit. Detaching it below therefore restores
    // nothing and the rat look stays.
    EXPECT_EQ(burst->getOutfit().category, ThingInvalidCategory);

    creature->detachEffect(burst);
    EXPECT_EQ(creature->getOutfit().id, RAT);
    // The effect that changed the look holds the real outfit and puts it back, which also clears
    // the temporary flag.
    creature->detachEffect(rat);
    EXPECT_FALSE(creature->getOutfit().temporary);
    EXPECT_EQ(creature->getOutfit().id, PERSON);
}

TEST_F(CreatureDecorations, ShieldBlinksInOneCycleAndStopsVisible)
{
    const auto creature = newCreature(5);
    creature->setShield(3);
    creature->setShieldTexture("", true);
    // The second request must not start a second cycle. Two cycles would flip the flag twice every
    // 500 ms, and the alternating pattern below would break.
    creature->setShieldTexture("", true);
    const bool expected[] = { false, true, false, true };
    for (bool shown : expected) {
        advance(500);
        EXPECT_EQ(creature->isShowingShieldTexture(), shown);
    }

    // The loop ended with the shield shown. Once blinking is turned off, further ticks must leave
    // it shown instead of hiding it halfway through a cycle.
    creature->setShieldTexture("", false);
    advance(500);
    EXPECT_TRUE(creature->isShowingShieldTexture());
    advance(500);
    EXPECT_TRUE(creature->isShowingShieldTexture());

    // Losing the shield while blinking ends the cycle; a new blink request starts one again.
    creature->setShieldTexture("", true);
    creature->setShield(0);
    advance(500);
    EXPECT_FALSE(creature->isShowingShieldTexture());
    EXPECT_FALSE(creature->isShieldBlinking());
    creature->setShield(1);
    creature->setShieldTexture("", true);
    // The shield was hidden before this request, so a single flip from there would show it. Being
    // hidden after one tick means that the new cycle began from the visible state.
    advance(500);
    EXPECT_FALSE(creature->isShowingShieldTexture());
}

TEST_F(CreatureDecorations, TimedSquareHidesAtTheFirstScheduledHide)
{
    const auto creature = newCreature(5);
    creature->addTimedSquare(0);
    EXPECT_TRUE(creature->isTimedSquareVisible());
    // Colour index 0 is replaced by 1.
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::from8bit(1).rgba());
    advance(600);
    // The second square changes the colour but does not extend the time. The hide scheduled by the
    // first call is due at 1000 ms, 600 + 400, and also removes this square, which is then only
    // 400 ms old.
    creature->addTimedSquare(180);
    EXPECT_EQ(creature->getTimedSquareColor().rgba(), Color::from8bit(180).rgba());
    advance(400);
    EXPECT_FALSE(creature->isTimedSquareVisible());

    creature->showStaticSquare(Color::red);
    EXPECT_TRUE(creature->isStaticSquareVisible());
    EXPECT_EQ(creature->getStaticSquareColor().rgba(), Color::red.rgba());
    creature->hideStaticSquare();
    EXPECT_FALSE(creature->isStaticSquareVisible());
}

TEST_F(CreatureDecorations, IconsAreReplacedAndAnnouncedInOrder)
{
    const auto creature = newCreature(5);
    EXPECT_TRUE(creature->getIcons().empty());
    watch("c", creature, { "onIconsChange" });
    creature->setIconsTexture("", Rect(0, 0, 11, 11), 3);
    // Each icon fires its own event, in list order. The count of 300 does not fit in eight bits,
    // so a narrower field would alter the recorded value.
    creature->setIcons({ { 1, 2, 300 }, { 4, 5, 6 }, { 7, 8, 9 } });
    EXPECT_EQ(recorded(), "onIconsChange 1 2 300; onIconsChange 4 5 6; onIconsChange 7 8 9");
    EXPECT_EQ(creature->getIcons().size(), 3u);
    EXPECT_TRUE(creature->getIconsData()->iconTextures.empty());

    // An empty list removes the icons without any event, because there is no icon to announce.
    creature->setIcons({});
    EXPECT_EQ(recorded(), "");
    EXPECT_TRUE(creature->getIcons().empty());
}

TEST_F(CreatureDecorations, OverheadTextMountShaderAndTyping)
{
    const auto creature = newCreature(5);
    EXPECT_EQ(creature->getText(), "");
    creature->setText("hello", Color::blue);
    EXPECT_EQ(creature->getText(), "hello");
    EXPECT_EQ(creature->getStaticText()->getColor().rgba(), Color::blue.rgba());
    // Clearing resets the colour to white along with the text but keeps the static text object,
    // which is still read below.
    creature->clearText();
    EXPECT_EQ(creature->getText(), "");
    EXPECT_EQ(creature->getStaticText()->getColor().rgba(), Color::white.rgba());

    // An unknown shader name falls back to id 0 and logs nothing, as the error check at the end
    // confirms.
    creature->setMountShader("no such shader");
    EXPECT_EQ(creature->getMountShaderId(), 0);

    creature->setTyping(true);
    creature->sendTyping(); // offline: nothing to send, nothing breaks
    EXPECT_TRUE(creature->getTyping());
    EXPECT_TRUE(errors().empty());
}

}
