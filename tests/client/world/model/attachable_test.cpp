/*
 * Checks what happens when effects, widgets and particle effects are attached to an owner and
 * taken off again, from native code and from Lua. The owner's journal records the native hooks as
 * they run, while events() gives what the Lua handlers noted. Attaching an effect leaves one hook
 * and the Lua event to g_dispatcher, so a test must call poll() before it can see them, and timed
 * detaches need advance() before that. Drawing is judged by the lights that reach a LightView.
 * Widgets are recorded both with their owner and in g_map, and the two have to agree.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/world/attachablefixture.h"
#include "client/world/views/lightview.h"
#include "client/world/model/item.h"
#include "client/world/model/map.h"
#include "client/world/worldtestvalues.h"
#include "framework/graphics/particles/particlemanager.h"
#include "framework/ui/uiwidget.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using AttachableTest = AttachableFixture;

TEST_F(AttachableTest, AttachRunsItsHookAtOnceAndTheDeferredHookAndLuaEventOnTheNextPass)
{
    auto o = owner();
    auto a = burst("a");
    AttachableObject::attachEffect(o, a);
    AttachableObject::attachEffect(o, nullptr);

    EXPECT_THAT(o->journal, ElementsAre("attached a"));
    EXPECT_EQ(o->getAttachedEffects(), std::vector<AttachedEffectPtr>{ a });
    EXPECT_EQ(events(), "");

    g_dispatcher.poll();
    EXPECT_THAT(o->journal, ElementsAre("attached a", "deferred a"));
    EXPECT_EQ(events(), "attach a");
}

TEST_F(AttachableTest, AnEffectDetachedBeforeTheDeferredPassStillHearsOfItsAttachFirst)
{
    auto o = owner();
    auto a = burst("a");
    AttachableObject::attachEffect(o, a);
    EXPECT_TRUE(o->detachEffect(a));
    EXPECT_FALSE(o->detachEffect(a));
    g_dispatcher.poll();
    // Detaching reaches the scripts at once, while the attach event was still waiting for the
    // dispatcher, and detaching does not cancel it. So Lua hears of the detach first and of the
    // attach afterwards, and the deferred hook runs for an effect already gone.
    EXPECT_EQ(events(), "detach a, attach a");
    EXPECT_THAT(o->journal, ElementsAre("attached a", "detached a", "deferred a"));
}

TEST_F(AttachableTest, DurationDetachesAtItsTimeEvenWhileLoopingEndlessly)
{
    auto o = owner();
    auto a = burst("a");
    a->setDuration(1000);
    AttachableObject::attachEffect(o, a);

    advance(999);
    g_dispatcher.poll();
    EXPECT_TRUE(o->hasAttachedEffects());

    advance(1);
    g_dispatcher.poll();
    EXPECT_FALSE(o->hasAttachedEffects());
    EXPECT_EQ(events(), "attach a, detach a");
}

TEST_F(AttachableTest, LoopCountDetachesAfterThatManyCyclesWhicheverPassesDrawIt)
{
    // Three phases of 75 ms, a frame every 25 ms: the first cycle ends at the frame at 175 ms,
    // the second at 325 ms. A frame updates the effects once, then draws them in as many passes as
    // show the owner (the map, its lights, a widget), none of which may count a cycle again.
    const struct
    {
        int8_t loop;
        // Frame n runs at (n - 1) * 25 ms, so 175 ms is frame 8 and 325 ms is frame 14. A loop of
        // 0 has no cycle left and goes in the first frame.
        int framesUntilDetached;
    } cases[] = { { 0, 1 }, { 1, 8 }, { 2, 14 } };

    // With 0 passes the effect is not drawn at all and must still end on time, which shows that
    // the update does the counting.
    for (const int passes : { 0, 1, 3 }) {
        for (const auto& [loop, framesUntilDetached] : cases) {
            SCOPED_TRACE(::testing::Message() << "loop " << int(loop) << ", passes " << passes);
            auto o = owner();
            auto a = burst("a");
            a->setLoop(loop);
            a->setLight({ 1, 10 });
            AttachableObject::attachEffect(o, a);
            // The other owner shares the effect: one object, one count.
            auto other = owner();
            AttachableObject::attachEffect(other, a);
            LightView lights;
            lights.setEnabled(true);
            int frames = 0;
            // The cap of 40 frames, well above the 14 expected at most, turns an effect that does
            // not end into a failed count instead of a hang.
            while (o->hasAttachedEffects() && frames < 40) {
                AttachableObject::updateAttachedEffects();
                for (int pass = 0; pass < passes; ++pass) {
                    o->drawAttachedEffect(Point(0, 0), Point(0, 0), nullptr, false);
                    other->drawAttachedEffectLights(Point(0, 0), &lights);
                }
                ++frames;
                // Polled within the frame and before the clock moves, so that a detach left to the
                // dispatcher counts for the frame that caused it.
                g_dispatcher.poll();
                advance(25);
            }
            EXPECT_EQ(frames, framesUntilDetached);
            // The count runs down in the effect itself, so both owners lose it together.
            EXPECT_EQ(a->getLoop(), 0);
            EXPECT_FALSE(other->hasAttachedEffects());
        }
    }
}

// Items of map descriptions are made without the link to their shared owner and adopt it when
// they reach a script. One that native code attaches to first must find its owner all the same:
// for the attach event, the timed detach, the frame update and the widget's events.
TEST_F(AttachableTest, AnItemMadeWithoutTheLinkToItsOwnerTakesItWhenAttachedTo)
{
    const ItemPtr item = Item::createUnlinked(SWORD);
    auto a = burst("a");
    a->setDuration(100);
    // The duration is what ends this effect: the single update below comes at 0 ms, too soon to
    // finish the one cycle, so the detach at 100 ms is the timed one.
    a->setLoop(1);
    AttachableObject::attachEffect(item, a);
    const auto widget = std::make_shared<UIWidget>();
    AttachableObject::attachWidget(item, widget);
    EXPECT_EQ(g_map.getAttachedWidgets().size(), 1u);

    g_dispatcher.poll();
    AttachableObject::updateAttachedEffects();
    EXPECT_EQ(events(), "attach a");
    advance(100);
    g_dispatcher.poll();
    EXPECT_EQ(events(), "attach a, detach a");
    EXPECT_FALSE(item->hasAttachedEffects());
    EXPECT_TRUE(item->detachWidget(widget));
}

TEST_F(AttachableTest, HideOwnerCountsEveryCopyAttached)
{
    auto o = owner();
    auto a = burst("a");
    a->setHideOwner(true);
    AttachableObject::attachEffect(o, a);
    // The same effect twice makes two entries, and each adds to a count of reasons to hide. One
    // detach takes one entry, so a plain flag would show the owner too early.
    AttachableObject::attachEffect(o, a);
    EXPECT_TRUE(o->isOwnerHidden());
    EXPECT_TRUE(o->detachEffect(a));
    EXPECT_TRUE(o->isOwnerHidden());
    EXPECT_TRUE(o->detachEffect(a));
    EXPECT_FALSE(o->isOwnerHidden());
}

TEST_F(AttachableTest, DetachByIdTakesTheFirstOfThatIdOnly)
{
    auto o = owner();
    auto first = burst("first");
    auto second = burst("second");
    auto other = burst("other");
    first->setId(7);
    second->setId(7);
    other->setId(8);
    for (const auto& e : { first, other, second })
        AttachableObject::attachEffect(o, e);

    EXPECT_EQ(o->getAttachedEffectById(7), first);
    EXPECT_TRUE(o->detachEffectById(7));
    // The ids stood as 7, 8, 7. Only the first 7 goes and the others keep their order, so the next
    // lookup of 7 finds second.
    EXPECT_EQ(o->getAttachedEffects(), (std::vector<AttachedEffectPtr>{ other, second }));
    EXPECT_EQ(o->getAttachedEffectById(7), second);
    EXPECT_FALSE(o->detachEffectById(9));
    EXPECT_EQ(o->getAttachedEffectById(9), nullptr);
}

TEST_F(AttachableTest, ClearingTemporaryEffectsKeepsThePermanentOnesInOrder)
{
    auto o = owner();
    auto a = burst("a");
    auto p1 = burst("p1");
    auto b = burst("b");
    auto p2 = burst("p2");
    p1->setPermanent(true);
    p2->setPermanent(true);
    for (const auto& e : { a, p1, b, p2 })
        AttachableObject::attachEffect(o, e);
    g_dispatcher.poll();
    run("events = {}");
    o->journal.clear();

    o->clearTemporaryAttachedEffects();
    EXPECT_EQ(o->getAttachedEffects(), (std::vector<AttachedEffectPtr>{ p1, p2 }));
    EXPECT_THAT(o->journal, ElementsAre("detached a", "detached b"));
    EXPECT_EQ(events(), "detach a, detach b");
}

TEST_F(AttachableTest, ClearingAllEffectsFiresLuaEventsUnlessToldNotTo)
{
    for (const bool ignoreLuaEvent : { false, true }) {
        auto o = owner();
        auto a = burst("a");
        auto b = burst("b");
        AttachableObject::attachEffect(o, a);
        AttachableObject::attachEffect(o, b);
        g_dispatcher.poll();
        run("events = {}");

        // The flag silences Lua only. The native detached hook runs either way, which is why the
        // journal expected below is the same in both rounds; it was not emptied, so it still
        // begins with the attach entries.
        o->clearAttachedEffects(ignoreLuaEvent);
        EXPECT_FALSE(o->hasAttachedEffects());
        EXPECT_THAT(o->journal, ElementsAre("attached a", "attached b", "deferred a", "deferred b", "detached a", "detached b"));
        EXPECT_EQ(events(), ignoreLuaEvent ? "" : "detach a, detach b");
    }
}

TEST_F(AttachableTest, DestroyedOwnerRaisesNoEvents)
{
    auto a = burst("a");
    {
        auto o = owner();
        AttachableObject::attachEffect(o, a);
        // Settles the queued attach while the owner lives, so that one more event after the block
        // could only come from its destruction.
        g_dispatcher.poll();
    }
    EXPECT_EQ(events(), "attach a");
}

// Each drawn effect emits its light where it is drawn, which tells what was drawn and where.
std::vector<std::string> lights(const LightView& view)
{
    std::vector<std::string> result;
    // An effect with light intensity 4 drawn at (5, 5) gives 4@5,5. The entries keep the order of
    // the view, so they tell the drawing order too.
    for (const auto& source : view.getSources())
        result.push_back(std::to_string(source.light.intensity) + "@" + std::to_string(source.center.x) + ","
            + std::to_string(source.center.y));
    return result;
}

TEST_F(AttachableTest, EachEffectDrawsInTheLayerOfItsDirectionAndItsChildrenOnlyWithIt)
{
    auto o = owner();
    // Distinct colours: the light view merges sources in a row at one point with one colour.
    auto parent = burst("parent");
    parent->setLight({ 1, 10 });
    parent->setDirection(Lmc::East);
    parent->setOnTopByDir(Lmc::East, true);
    auto childOnTop = burst("childOnTop");
    childOnTop->setLight({ 2, 11 });
    childOnTop->setOnTop(true);
    auto childBelow = burst("childBelow");
    childBelow->setLight({ 3, 12 });
    parent->attachEffect(childOnTop);
    parent->attachEffect(childBelow);
    auto follower = burst("follower");
    follower->setLight({ 4, 13 });
    // Following the owner makes the effect use the second point given to drawAttachedEffect, (5,
    // 5), where the others use the first.
    follower->setFollowOwner(true);
    AttachableObject::attachEffect(o, parent);
    AttachableObject::attachEffect(o, follower);

    LightView under;
    under.setEnabled(true);
    o->drawAttachedEffect(Point(10, 10), Point(5, 5), &under, false);
    // childBelow belongs to this layer too, but its parent is drawn on top, so only the follower
    // appears.
    EXPECT_THAT(lights(under), ElementsAre("4@5,5"));

    LightView over;
    over.setEnabled(true);
    o->drawAttachedEffect(Point(10, 10), Point(5, 5), &over, true);
    EXPECT_THAT(lights(over), ElementsAre("1@10,10", "2@10,10"));

    // Lights alone: each effect in its own layer, children as well.
    LightView onlyLights;
    onlyLights.setEnabled(true);
    o->drawAttachedEffectLights(Point(0, 0), &onlyLights);
    // Now childBelow shows up as well, as one call covers both layers, and the parent comes before
    // its children.
    EXPECT_THAT(lights(onlyLights), ElementsAre("1@0,0", "2@0,0", "3@0,0", "4@0,0"));
}

TEST_F(AttachableTest, TransformEffectsDrawNothing)
{
    auto o = owner();
    auto a = burst("a");
    a->setLight({ 1, 10 });
    a->setTransform(true);
    AttachableObject::attachEffect(o, a);
    LightView view;
    view.setEnabled(true);
    o->drawAttachedEffect(Point(0, 0), Point(0, 0), &view, false);
    o->drawAttachedEffectLights(Point(0, 0), &view);
    EXPECT_THAT(view.getSources(), IsEmpty());
}

TEST_F(AttachableTest, WidgetsFollowOneOwnerAtATime)
{
    auto first = owner();
    auto second = owner();
    EXPECT_THAT(first->getAttachedWidgets(), IsEmpty());

    auto widget = std::make_shared<UIWidget>();
    widget->setId("label");
    widget->setDraggable(true);
    expose("w", widget);
    run("w.onAttached = function(self, owner) events[#events + 1] = 'attached' end\n"
        "w.onDetached = function(self, owner) events[#events + 1] = 'detached' end");

    AttachableObject::attachWidget(first, widget);
    // Attaching again to the same owner changes nothing and logs nothing: the error list below has
    // just the entry for second, and onAttached runs once.
    AttachableObject::attachWidget(first, widget);
    EXPECT_FALSE(widget->isDraggable());
    EXPECT_TRUE(g_map.hasAttachedWidget(widget));
    EXPECT_EQ(first->getAttachedWidgetById("label"), widget);

    // A widget has to be detached from its owner before another can take it. The other owner
    // cannot do that: its detachWidget returns false and leaves the widget where it is.
    AttachableObject::attachWidget(second, widget);
    EXPECT_THAT(errors(), ElementsAre("Failed to attach widget label, this widget is already attached to map."));
    EXPECT_THAT(second->getAttachedWidgets(), IsEmpty());
    EXPECT_THAT(first->getAttachedWidgets(), ElementsAre(widget));

    EXPECT_FALSE(second->detachWidget(widget));
    EXPECT_TRUE(first->detachWidgetById("label"));
    EXPECT_FALSE(first->detachWidgetById("label"));
    EXPECT_FALSE(g_map.hasAttachedWidget(widget));
    EXPECT_EQ(events(), "attached, detached");
}

TEST_F(AttachableTest, DestroyingAnAttachedWidgetDetachesIt)
{
    auto o = owner();
    auto widget = std::make_shared<UIWidget>();
    expose("w", widget);
    run("w.onDetached = function(self, owner) events[#events + 1] = 'detached' end");
    AttachableObject::attachWidget(o, widget);

    // Destroying leads back to the owner and the map: both drop the widget and onDetached runs,
    // with no poll needed.
    widget->destroy();
    EXPECT_THAT(o->getAttachedWidgets(), IsEmpty());
    EXPECT_FALSE(g_map.hasAttachedWidget(widget));
    EXPECT_EQ(events(), "detached");
}

TEST_F(AttachableTest, ClearingWidgetsTakesThemOffTheMap)
{
    for (const bool callLuaEvent : { true, false }) {
        auto o = owner();
        auto a = std::make_shared<UIWidget>();
        auto b = std::make_shared<UIWidget>();
        expose("a", a);
        expose("b", b);
        run("events = {}\n"
            "a.onDetached = function() events[#events + 1] = 'a' end\n"
            "b.onDetached = function() events[#events + 1] = 'b' end");
        AttachableObject::attachWidget(o, a);
        AttachableObject::attachWidget(o, b);

        // Here true means that the Lua event is fired, the reverse of the flag of
        // clearAttachedEffects. Owner and map drop the widgets either way.
        o->clearAttachedWidgets(callLuaEvent);
        EXPECT_THAT(o->getAttachedWidgets(), IsEmpty());
        EXPECT_FALSE(g_map.hasAttachedWidget(a));
        EXPECT_FALSE(g_map.hasAttachedWidget(b));
        EXPECT_EQ(events(), callLuaEvent ? "a, b" : "");
    }
}

TEST_F(AttachableTest, ParticleEffectsAreKeptByNameAndUnknownOnesAreNotAttached)
{
    const std::string particle = "Particle\n  name: dot\n  velocity: 0\n  duration: 10\n  size: 2 2\n  colors: red\n";
    const std::string system = "  System\n    Emitter\n      particle-type: dot\n      burst-count: 1\n";
    writeFile("fx.ztps", "Effect\n  name: red\n" + system + "Effect\n  name: blue\n" + system + particle);
    ASSERT_TRUE(g_particles.importParticle("fx"));

    auto o = owner();
    o->attachParticleEffect("red");
    o->attachParticleEffect("no-such-effect");
    o->attachParticleEffect("blue");
    o->attachParticleEffect("red");
    EXPECT_THAT(errors(), ElementsAre(::testing::HasSubstr("no-such-effect")));

    // Each detach takes one of that name; the other kind stays until the list is cleared.
    EXPECT_TRUE(o->detachParticleEffectByName("red"));
    EXPECT_TRUE(o->detachParticleEffectByName("red"));
    EXPECT_FALSE(o->detachParticleEffectByName("red"));
    o->clearAttachedParticlesEffect();
    EXPECT_FALSE(o->detachParticleEffectByName("blue"));
    // g_particles is global and would carry the types loaded here into later tests. The owner's
    // list was emptied first, so it holds no effect when the manager goes.
    g_particles.terminate();
}

TEST_F(AttachableTest, ScriptsSeeTheListsOfAnyAttachable)
{
    auto o = owner();
    expose("o", o);
    EXPECT_EQ(run("return show(#o:getAttachedEffects(), #o:getAttachedWidgets())"), "0 0");
    // The script relies on its arguments being evaluated from left to right: size and first entry
    // are read while e is attached, the first detach returns true, and the second finds nothing
    // left.
    EXPECT_EQ(run("local e = AttachedEffect.create(1, 2)\n"
                  "o:attachEffect(e)\n"
                  "return show(#o:getAttachedEffects(), o:getAttachedEffects()[1] == e, o:detachEffect(e), "
                  "o:detachEffect(e))"),
        "1 true true false");
    EXPECT_EQ(run("return show(o:getAttachedEffectById(3), o:detachEffectById(3))"), "nil false");
}

} // namespace
