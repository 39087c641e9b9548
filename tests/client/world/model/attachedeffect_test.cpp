/*
 * Exercises the attached effect registry g_attachedEffects and the AttachedEffect objects it hands
 * out. A template is registered under an id, for a thing or for an image, and getById turns it
 * into a separate copy with its own clock. Refused registrations and lookups give null and log a
 * message, so the tests compare errors() with the complete expected list. Time is simulated:
 * setTime and advance move the clock that animation phases read, and the attach handler runs only
 * once g_dispatcher.poll() is called. The last tests reach the same objects from Lua through
 * expose and run.
 */
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/world/attachablefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using AttachedEffectTest = AttachableFixture;

TEST_F(AttachedEffectTest, RegistryKeepsTheFirstTemplateOfAnIdAndHandsOutCopies)
{
    auto registered = g_attachedEffects.registerByThing(5, "spark", 2, ThingCategoryEffect);
    ASSERT_NE(registered, nullptr);
    // A taken id is refused with null and an error, and the first template stays in force: the
    // copies below still carry the name "spark" and thing 2.
    EXPECT_EQ(g_attachedEffects.registerByThing(5, "other", 1, ThingCategoryEffect), nullptr);
    EXPECT_THAT(errors(), ElementsAre("AttachedEffectManager::registerByThing(5, other): has already been registered."));

    auto first = g_attachedEffects.getById(5);
    auto second = g_attachedEffects.getById(5);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // These compare pointers: two lookups give two objects, and neither is the template, so
    // changing a copy cannot alter what later lookups start from.
    EXPECT_NE(first, second);
    EXPECT_NE(first, registered);
    EXPECT_EQ(first->getId(), 5);
    EXPECT_EQ(first->getName(), "spark");
    EXPECT_EQ(first->getThingId(), 2);
    EXPECT_EQ(first->getThingCategory(), ThingCategoryEffect);

    // Removing an id that was never registered is silent; the final error list gains only the
    // message of the failed getById.
    g_attachedEffects.remove(99);
    g_attachedEffects.remove(5);
    EXPECT_EQ(g_attachedEffects.getById(5), nullptr);
    EXPECT_THAT(errors(), ElementsAre("AttachedEffectManager::registerByThing(5, other): has already been registered.", "AttachedEffectManager::getById(5): not found."));
}

TEST_F(AttachedEffectTest, TemplatesOfThingsThatDoNotExistGiveNoCopy)
{
    // Registration does not check the thing id, so 500 is accepted here and the error comes from
    // getById. Thing id 0 means no thing at all and passes the lookup.
    g_attachedEffects.registerByThing(1, "far", 500, ThingCategoryEffect);
    g_attachedEffects.registerByThing(2, "nothing", 0, ThingCategoryEffect);
    EXPECT_EQ(g_attachedEffects.getById(1), nullptr);
    EXPECT_NE(g_attachedEffects.getById(2), nullptr);
    EXPECT_THAT(errors(), ElementsAre("AttachedEffectManager::getById(1): invalid thing with id 500."));
}

TEST_F(AttachedEffectTest, ImagesAreFoundWithOrWithoutTheirExtension)
{
    // Registration by image only has to find the file, so its content need not be a real picture.
    writeFile("glow.png", "not checked here");
    auto bare = g_attachedEffects.registerByImage(1, "glow", "/glow", true);
    ASSERT_NE(bare, nullptr);
    // The path is kept as it was passed; the extension is not added to it.
    EXPECT_EQ(bare->getTexturePath(), "/glow");
    EXPECT_TRUE(bare->isSmooth());
    auto full = g_attachedEffects.registerByImage(2, "glow2", "/glow.png", false);
    ASSERT_NE(full, nullptr);
    EXPECT_FALSE(full->isSmooth());
    EXPECT_EQ(full->getThingId(), 0);

    EXPECT_EQ(g_attachedEffects.registerByImage(3, "lost", "/lost", true), nullptr);
    EXPECT_EQ(g_attachedEffects.registerByImage(1, "again", "/glow", true), nullptr);
    EXPECT_THAT(errors(), ElementsAre("AttachedEffectManager::registerByImage(3, lost): Texture(/lost) not found.", "AttachedEffectManager::registerByImage(1, again): has already been registered."));
}

TEST_F(AttachedEffectTest, InstancesNeedAnExistingThing)
{
    // Covers an id of 0, an id past the existing effects, the explicit invalid category and a
    // number outside the enum, next to two valid pairs.
    const struct
    {
        uint16_t id;
        ThingCategory category;
        bool valid;
    } cases[] = {
        { 1, ThingCategoryEffect, true },
        { 1, ThingCategoryCreature, true },
        { 0, ThingCategoryEffect, false },
        { 3, ThingCategoryEffect, false },
        { 1, ThingInvalidCategory, false },
        { 1, static_cast<ThingCategory>(200), false },
    };
    for (const auto& [id, category, valid] : cases) {
        // errors() accumulates across calls, so it is emptied to let each case check exactly its
        // own message.
        errors().clear();
        auto effect = g_attachedEffects.getInstance(id, category);
        EXPECT_EQ(effect != nullptr, valid) << id << " " << int(category);
        if (valid) {
            EXPECT_EQ(effect->getThingId(), id);
            EXPECT_THAT(errors(), IsEmpty());
        } else {
            EXPECT_THAT(errors(), ElementsAre(fmt::format("AttachedEffectManager::getInstance({}, {}): invalid thing with id or category.", id, int(category))));
        }
    }
}

TEST_F(AttachedEffectTest, StoredValuesKeepTheirWidth)
{
    AttachedEffect effect;
    effect.setSpeed(1.5f);
    EXPECT_FLOAT_EQ(effect.getSpeed(), 1.5f);
    // Speed keeps only coarse steps: 1.5 survives, while 0.004 is too small and reads back as 0.
    effect.setSpeed(0.004f);
    EXPECT_FLOAT_EQ(effect.getSpeed(), 0.f);

    // An out of range direction is clamped to the last one, NorthWest, rather than rejected.
    effect.setDirection(static_cast<Lmc::Direction>(9));
    EXPECT_EQ(effect.getDirection(), Lmc::NorthWest);

    effect.setDirOffset(Lmc::South, -3, 4, true);
    // Unlike setDirection, the setters for a single direction ignore an invalid one. If they
    // clamped it, NorthWest would end up on top and the check below would fail.
    effect.setOnTopByDir(Lmc::InvalidDirection, true);
    effect.setDirOffset(static_cast<Lmc::Direction>(200), 1, 1, true);
    EXPECT_TRUE(effect.getDirControl(Lmc::South).onTop);
    EXPECT_EQ(effect.getDirControl(Lmc::South).x, -3);
    EXPECT_EQ(effect.getDirControl(Lmc::South).y, 4);
    EXPECT_FALSE(effect.getDirControl(Lmc::NorthWest).onTop);

    // setOffset overwrites the offsets of all eight directions, including the one set for South
    // above. Neither -200 nor 300 fits in eight bits, so a narrower field would show here.
    effect.setOffset(-200, 300);
    for (int d = Lmc::North; d <= Lmc::NorthWest; ++d) {
        EXPECT_EQ(effect.getDirControl(static_cast<Lmc::Direction>(d)).x, -200);
        EXPECT_EQ(effect.getDirControl(static_cast<Lmc::Direction>(d)).y, 300);
    }
}

TEST_F(AttachedEffectTest, EffectPhasesFollowTheTicksPerFrameScaledBySpeed)
{
    // Effect 1 has three phases; 75 ms each at speed 1, 37 ms at speed 2; the last phase restarts.
    const struct
    {
        float speed;
        int64_t elapsed;
        int phase;
    } cases[] = {
        { 1.f, 0, 0 },
        { 1.f, 74, 0 },
        { 1.f, 75, 1 },
        { 1.f, 149, 1 },
        { 1.f, 400, 2 },
        { 2.f, 36, 0 },
        { 2.f, 37, 1 },
        { 2.f, 74, 2 },
        { 0.f, 500, 0 },
    };
    for (const auto& [speed, elapsed, phase] : cases) {
        // The clock is set before the effect exists, so its animation starts at a known time and
        // elapsed is exact. A new effect per case also keeps one reading from influencing the
        // next.
        setTime(1'000'000);
        AttachedEffect effect;
        effect.setThing(1, ThingCategoryEffect);
        effect.setSpeed(speed);
        advance(elapsed);
        EXPECT_EQ(effect.getCurrentAnimationPhase(), phase) << speed << " " << elapsed;
    }

    setTime(1'000'000);
    AttachedEffect effect;
    effect.setThing(1, ThingCategoryEffect);
    // Reading the phase has a side effect: at 150 ms the last phase is returned and the clock
    // restarts. The next reading, 10 ms later, therefore gives 0, although 160 / 75 would still be
    // phase 2. Without a reading in between, the phase stays at the last one, as in the 400 ms
    // case.
    advance(150);
    EXPECT_EQ(effect.getCurrentAnimationPhase(), 2);
    advance(10);
    EXPECT_EQ(effect.getCurrentAnimationPhase(), 0);
}

TEST_F(AttachedEffectTest, OscillatorsMakeATriangleWave)
{
    // Minimum 2, height 4: from 2 up to 6 and back every 8 ms; the time is divided by speed / 100.
    const struct
    {
        uint16_t speed;
        int64_t elapsed;
        int value;
    } cases[] = {
        { 100, 0, 2 },
        { 100, 2, 4 },
        { 100, 4, 6 },
        { 100, 6, 4 },
        { 100, 8, 2 },
        { 100, 13, 5 },
        { 50, 1, 4 },
        { 50, 2, 6 },
        { 50, 4, 2 },
        { 200, 4, 4 },
    };
    for (const auto& [speed, elapsed, value] : cases) {
        // The wave starts at time 1000, so only the difference counts. For 13 ms at speed 100, 13
        // mod 8 is 5, which lies 3 before the end of the falling side, giving 2 + 3 = 5. At speed
        // 50, 1 ms counts as 2, giving 4.
        const AttachedEffect::Oscillator wave{ 2, 4, speed, 1000 };
        EXPECT_EQ(wave.getValue(1.f, 1000 + elapsed), value) << speed << " " << elapsed;
    }
    const AttachedEffect::Oscillator doubled{ 2, 4, 100, 0 };
    // The scale applies to minimum and height alike: from 4 up to 12, with a period of 16 ms, so 8
    // ms is the peak.
    EXPECT_EQ(doubled.getValue(2.f, 8), 12);
    // A wave without height would never move, and a speed of 0 would divide by zero, so both count
    // as inactive.
    EXPECT_FALSE((AttachedEffect::Oscillator{ 2, 0, 100, 0 }).isActive());
    EXPECT_FALSE((AttachedEffect::Oscillator{ 2, 4, 0, 0 }).isActive());
}

TEST_F(AttachedEffectTest, MoveCoversTheDistanceInSprites)
{
    AttachedEffect effect;
    // The offset is destination minus origin at 32 pixels per tile: 2 * 32 = 64 and -1 * 32 = -32.
    effect.move(Position(100, 100, 7), Position(102, 99, 7));
    EXPECT_EQ(effect.getMoveOffset(), Point(64, -32));
}

TEST_F(AttachedEffectTest, CloneCopiesSettingsAndScriptFieldsAndRestartsItsClock)
{
    auto original = g_attachedEffects.registerByThing(4, "ring", 1, ThingCategoryEffect);
    original->setSpeed(2.f);
    original->setLoop(3);
    original->setDirection(Lmc::West);
    original->setDirOffset(Lmc::West, 5, 6, true);
    original->setLight({ 7, 8 });
    original->setHideOwner(true);
    original->setPermanent(true);
    original->setBounce(1, 2, 3);
    auto child = burst("child");
    original->attachEffect(child);
    expose("t", original);
    run("t.onAttach = function() events[#events + 1] = 'template handler' end\n"
        "t.note = 'kept'");

    // Lets the template's clock run on. Had the copy inherited it, 500 ms at 37 ms per phase would
    // show the last phase, and the bounce timer would lag behind m_now.
    advance(500);
    auto copy = g_attachedEffects.getById(4);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getSpeed(), 2.f);
    EXPECT_EQ(copy->getLoop(), 3);
    EXPECT_EQ(copy->getDirection(), Lmc::West);
    EXPECT_EQ(copy->getDirControl(Lmc::West).x, 5);
    EXPECT_TRUE(copy->getDirControl(Lmc::West).onTop);
    EXPECT_EQ(copy->getLight(), (Light{ 7, 8 }));
    EXPECT_TRUE(copy->isHidingOwner());
    EXPECT_TRUE(copy->isPermanent());
    // The nested effect is shared, not cloned: the copy holds the same child pointer as the
    // template.
    EXPECT_THAT(copy->getAttachedEffects(), ElementsAre(child));
    EXPECT_EQ(copy->getBounce().timer, m_now);
    // A restarted clock shows phase 0 again.
    EXPECT_EQ(copy->getCurrentAnimationPhase(), 0);

    // The handlers set on the template reach the copy, in a table of its own.
    expose("c", copy);
    EXPECT_EQ(run("c.note = 'changed'; return t.note"), "kept");
    auto o = owner();
    AttachableObject::attachEffect(o, copy);
    // The onAttach handler is deferred, so the event appears only after this poll.
    g_dispatcher.poll();
    EXPECT_EQ(events(), "template handler");
}

TEST_F(AttachedEffectTest, ScriptsConvertArgumentsToTheStoredWidths)
{
    auto effect = g_attachedEffects.registerByThing(1, "x", 0, ThingCategoryEffect);
    expose("e", effect);
    run("e:setLight({color = 215, intensity = 3})");
    EXPECT_EQ(effect->getLight(), (Light{ 3, 215 }));
    // Light is intensity first, then colour. 300 wraps to eight bits, 300 - 256 = 44, and the
    // missing colour becomes 0.
    run("e:setLight({intensity = 300})");
    EXPECT_EQ(effect->getLight(), (Light{ 44, 0 }));
    // Numeric strings are converted and fractions cut off, so '12' gives 12 and 2.9 gives 2.
    run("e:setLight({color = '12', intensity = 2.9})");
    EXPECT_EQ(effect->getLight(), (Light{ 2, 12 }));
    // On a script error run returns the message, which must name the expected type.
    EXPECT_THAT(run("e:setLight(5)"), ::testing::HasSubstr("Light"));
    EXPECT_THAT(run("e:setLight()"), ::testing::HasSubstr("Light"));

    run("e:setDrawOrder(4)");
    EXPECT_EQ(effect->getDrawOrder(), DrawOrder::FIFTH);
    // The draw order wraps at eight bits before it becomes an enum value: 258 - 256 = 2, and
    // counting from zero that is THIRD.
    run("e:setDrawOrder(258)");
    EXPECT_EQ(effect->getDrawOrder(), DrawOrder::THIRD);
    // Offsets are signed 16-bit values: 40000 - 65536 = -25536.
    run("e:setOffset(40000, -1)");
    EXPECT_EQ(effect->getDirControl(Lmc::North).x, -25536);
    EXPECT_EQ(effect->getDirControl(Lmc::North).y, -1);
    EXPECT_EQ(run("e:setDirection(7); return e:getDirection()"), "7");
    EXPECT_EQ(run("e:setDirection(8); return e:getDirection()"), "7");
    EXPECT_EQ(run("e:setSpeed(1.5); return e:getSpeed()"), "1.5");
    // The duration is an unsigned 16-bit value: 70000 - 65536 = 4464.
    EXPECT_EQ(run("e:setDuration(70000); return e:getDuration()"), "4464");
    EXPECT_EQ(run("return show(AttachedEffect.create(0, 2))"), "nil");
    EXPECT_EQ(run("return AttachedEffect.create(2, 2):getThingId()"), "2");
    EXPECT_EQ(run("return show(g_attachedEffects.getById(1) ~= g_attachedEffects.getById(1))"), "true");
}

} // namespace
