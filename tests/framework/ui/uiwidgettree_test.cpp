/*
 * Exercises the child list of a widget: adding, inserting, moving, removing and destroying
 * children, plus the focus, locks, states and input grabs that depend on that list. Most tests
 * build a small parent through the fixture, run one operation and compare the result with a short
 * string of child ids. Building that string also verifies the stored indexes and parent links, so
 * an order comparison covers the bookkeeping too. Refused calls are recognised by the messages
 * they log and by a tree that stays as it was. Child positions count from 1, and -1 is the index
 * of a widget without a parent.
 */
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/ui/uilayout.h"
#include "uiwidgetcorefixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The helpers reduce a parent's state to plain strings, which lets tables of cases state the
// expected outcome as a literal such as "a w b c".
class UIWidgetTreeTest : public UIWidgetCoreFixture
{
protected:
    // A parent with the children "a", "b", "c" (and more when asked).
    UIWidgetPtr parentWith(const std::vector<std::string>& ids = { "a", "b", "c" })
    {
        // Children are appended one at a time, so the first id gets index 1. Adding them leaves
        // nothing focused, and tests that need a focused child must call focusChild themselves.
        auto parent = make("parent");
        for (const auto& id : ids)
            parent->addChild(make(id));
        return parent;
    }

    // The children's ids in order; each child's stored index must match its place.
    static std::string order(const UIWidgetPtr& parent)
    {
        std::string text;
        int position = 0;
        for (const auto& child : parent->getChildren()) {
            // Incremented before the comparison because child indexes start at 1. The checks are
            // EXPECT, not ASSERT: a fatal GoogleTest assertion needs a function returning void,
            // and this one returns a string.
            ++position;
            EXPECT_EQ(parent->getChildIndex(child), position) << child->getId();
            EXPECT_EQ(child->getParent(), parent) << child->getId();
            text += (text.empty() ? "" : " ") + child->getId();
        }
        return text;
    }

    // Gives "none" when no child has the focus, so an expected result can be written as text
    // without a null case.
    static std::string focusedId(const UIWidgetPtr& parent)
    {
        const auto& focused = parent->getFocusedChild();
        return focused ? focused->getId() : "none";
    }

    // Reads the explicit flag of the children themselves and joins the ids without a separator:
    // with b disabled among a, b and c the result is "ac".
    static std::string enabledIds(const UIWidgetPtr& parent)
    {
        std::string text;
        for (const auto& child : parent->getChildren())
            if (child->isExplicitlyEnabled())
                text += child->getId();
        return text;
    }

    std::vector<std::string> loggedStarts(Fw::LogLevel level)
    {
        // Traced messages carry the traceback after their first line.
        std::vector<std::string> lines;
        // A message without a line break is kept whole, since find then returns npos and substr
        // takes everything up to the end.
        for (const auto& text : loggedNow(level))
            lines.push_back(text.substr(0, text.find('\n')));
        return lines;
    }
};

TEST_F(UIWidgetTreeTest, InsertChildCountsFromEitherEnd)
{
    // Positive indexes name the place the new child gets, and 0 appends. Negative ones count back
    // from the last child and insert before it: with three children, -1 lands before c and -3
    // before a. Values out of range are clamped, so 9 appends and -9 goes to the front.
    const struct
    {
        int index;
        const char* expected;
    } cases[] = {
        { 0, "a b c w" },
        { -1, "a b w c" },
        { 9, "a b c w" },
        { 1, "w a b c" },
        { 2, "a w b c" },
        { -3, "w a b c" },
        { -9, "w a b c" },
    };
    for (const auto& c : cases) {
        const auto parent = parentWith();
        parent->insertChild(c.index, make("w"));
        EXPECT_EQ(order(parent), c.expected) << "index " << c.index;
        EXPECT_EQ(parent->getChildById("w")->getId(), "w");
    }
}

TEST_F(UIWidgetTreeTest, RemoveChildByIndexCountsFromEitherEnd)
{
    // Removal does not clamp as insertion does: with three children, 0, 4 and -4 match nobody and
    // leave the list as it was, without an error in the log. -1 is the last child and -3 the
    // first.
    const struct
    {
        int index;
        const char* expected;
    } cases[] = {
        { 0, "a b c" },
        { -1, "a b" },
        { 1, "b c" },
        { 2, "a c" },
        { 4, "a b c" },
        { -3, "b c" },
        { -4, "a b c" },
    };
    for (const auto& c : cases) {
        const auto parent = parentWith();
        // A copy of the list, which keeps the removed child reachable so that its cleared parent
        // and index can still be inspected.
        const auto before = parent->getChildren();
        parent->removeChildByIndex(c.index);
        EXPECT_EQ(order(parent), c.expected) << "index " << c.index;
        for (const auto& child : before) {
            if (parent->hasChild(child))
                continue;
            EXPECT_EQ(child->getParent(), nullptr);
            EXPECT_EQ(child->getChildIndex(), -1);
            EXPECT_EQ(parent->getChildById(child->getId()), nullptr);
        }
    }
    EXPECT_THAT(loggedNow(Fw::LogError), IsEmpty());
}

TEST_F(UIWidgetTreeTest, MisuseIsLoggedAndChangesNothing)
{
    const auto parent = parentWith();
    const auto destroyed = make("gone");
    destroyed->destroy();
    const auto stranger = make("stranger");

    // The calls down to the second insertChild are expected to warn, the later ones to log an
    // error. Their order matters, because ElementsAre below compares the messages one by one in
    // sequence and fails on an extra or missing one.
    parent->addChild(nullptr);
    parent->addChild(destroyed);
    parent->addChild(parent->getChildByIndex(1));
    parent->insertChild(1, nullptr);
    parent->insertChild(1, parent->getChildByIndex(2));
    parent->removeChild(stranger);
    parent->removeChild(nullptr);
    parent->lowerChild(stranger);
    parent->raiseChild(stranger);
    parent->lockChild(stranger);
    parent->unlockChild(stranger);
    parent->focusChild(stranger, Fw::ActiveFocusReason);

    EXPECT_EQ(order(parent), "a b c");
    EXPECT_THAT(loggedStarts(Fw::LogWarning),
        ElementsAre("attempt to add a null child into a UIWidget", "attempt to add a destroyed child into a UIWidget",
            "attempt to add a child again into a UIWidget", "attempt to insert a null child into a UIWidget",
            "attempt to insert a child again into a UIWidget"));
    EXPECT_THAT(loggedStarts(Fw::LogError),
        ElementsAre("attempt to remove an unknown child from a UIWidget", "attempt to remove an unknown child from a UIWidget",
            "cannot find child", "cannot find child", "cannot find child", "cannot find child",
            "Attempt to focus an unknown child in a UIWidget"));
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
}

TEST_F(UIWidgetTreeTest, FirstChildBringsAnAnchorLayout)
{
    // The layout is made on demand: a childless widget has none, and either addChild or
    // insertChild creates it with the first child.
    const auto parent = make("parent");
    EXPECT_EQ(parent->getLayout(), nullptr);
    parent->addChild(make("a"));
    ASSERT_NE(parent->getLayout(), nullptr);
    EXPECT_TRUE(parent->getLayout()->isUIAnchorLayout());
    EXPECT_EQ(parent->getLayout()->getParentWidget(), parent);

    const auto other = make("other");
    other->insertChild(0, make("x"));
    ASSERT_NE(other->getLayout(), nullptr);
    EXPECT_TRUE(other->getLayout()->isUIAnchorLayout());
}

TEST_F(UIWidgetTreeTest, MovingToAnotherParentRenumbersBoth)
{
    const auto first = parentWith({ "a", "b", "c" });
    const auto second = parentWith({ "x", "y" });
    const auto b = first->getChildById("b");

    // Adding a child that already has a parent takes it out of the old one first. No removeChild
    // is needed, and the siblings left behind close the gap: c drops from index 3 to 2.
    second->addChild(b);
    EXPECT_EQ(order(first), "a c");
    EXPECT_EQ(order(second), "x y b");

    first->insertChild(1, b);
    EXPECT_EQ(order(first), "b a c");
    EXPECT_EQ(order(second), "x y");

    b->setParent(second);
    EXPECT_EQ(order(first), "a c");
    EXPECT_EQ(order(second), "x y b");

    // A null parent only detaches the widget; it ends with no parent and index -1.
    b->setParent(nullptr);
    EXPECT_EQ(order(second), "x y");
    EXPECT_EQ(b->getParent(), nullptr);
    EXPECT_EQ(b->getChildIndex(), -1);
    EXPECT_THAT(loggedNow(Fw::LogError), IsEmpty());
}

TEST_F(UIWidgetTreeTest, CyclesAndTooDeepTreesAreRefused)
{
    const auto top = make("top");
    const auto middle = make("middle");
    const auto bottom = make("bottom");
    top->addChild(middle);
    middle->addChild(bottom);

    // Four ways to close a loop: adding the topmost ancestor, adding a widget to itself, inserting
    // the direct parent, and reaching the same state through setParent. Each must log one error,
    // which gives the count of 4 below.
    bottom->addChild(top);
    middle->addChild(middle);
    bottom->insertChild(0, middle);
    top->setParent(bottom);
    EXPECT_EQ(top->getParent(), nullptr);
    EXPECT_EQ(order(top), "middle");
    EXPECT_EQ(order(middle), "bottom");
    EXPECT_EQ(bottom->getChildCount(), 0);
    EXPECT_EQ(loggedNow(Fw::LogError).size(), 4u);

    // A chain exactly as deep as allowed is accepted, one more level is not, whichever end
    // the new level is added at.
    const auto root = make("root");
    // The root is not counted as a level, so the loop hangs MAX_TREE_DEPTH widgets beneath it. The
    // ASSERT stops at the first refused level instead of going on with a child that was never
    // attached.
    UIWidgetPtr deepest = root;
    for (int level = 0; level < UIWidget::MAX_TREE_DEPTH; ++level) {
        const auto child = make();
        deepest->addChild(child);
        ASSERT_EQ(deepest->getChildCount(), 1) << "level " << level;
        deepest = child;
    }
    // Drops the four cycle errors, so the count of 2 further down covers just the two attempts to
    // go too deep.
    poll();
    logs.clear();
    deepest->addChild(make("tooDeep"));
    EXPECT_EQ(deepest->getChildCount(), 0);

    // Here the added widget brings a full-depth subtree with it. Looking only at the depth of the
    // new parent, which is 0, would let this through; the height of the added subtree has to count
    // as well.
    const auto newRoot = make("newRoot");
    newRoot->addChild(root);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(newRoot->getChildCount(), 0);
    ASSERT_EQ(loggedNow(Fw::LogError).size(), 2u);
    EXPECT_THAT(loggedNow(Fw::LogError)[0], StartsWith("attempt to nest widget 'tooDeep' deeper than 200 levels"));

    // Walks over the deepest accepted tree work, and destroying it reaches every level.
    EXPECT_EQ(root->recursiveGetChildren().size(), static_cast<size_t>(UIWidget::MAX_TREE_DEPTH));
    root->destroy();
    EXPECT_TRUE(deepest->isDestroyed());
}

TEST_F(UIWidgetTreeTest, RemovingTheFocusedChildFocusesTheLastQualifyingOneByPolicy)
{
    // The policy decides whether focus moves at all, not in which direction: AutoFocusFirst gives
    // "c" just as AutoFocusLast does. The two extra children stand after c, so picking simply the
    // last child would give a wrong result.
    const struct
    {
        Fw::AutoFocusPolicy policy;
        const char* expected;
    } cases[] = { { Fw::AutoFocusLast, "c" }, { Fw::AutoFocusFirst, "c" }, { Fw::AutoFocusNone, "none" } };
    for (const auto& c : cases) {
        const auto parent = parentWith({ "a", "b", "c", "unfocusable", "disabled" });
        parent->setAutoFocusPolicy(c.policy);
        parent->getChildById("unfocusable")->setFocusable(false);
        parent->getChildById("disabled")->setEnabled(false);
        parent->focusChild(parent->getChildById("b"), Fw::ActiveFocusReason);

        parent->removeChild(parent->getChildById("b"));
        EXPECT_EQ(focusedId(parent), c.expected) << int(c.policy);
    }

    // Removing a child that has no focus moves nothing.
    const auto parent = parentWith();
    parent->focusChild(parent->getChildById("a"), Fw::ActiveFocusReason);
    parent->removeChild(parent->getChildById("c"));
    EXPECT_EQ(focusedId(parent), "a");
}

TEST_F(UIWidgetTreeTest, FocusNextAndPreviousWrapOnlyWhenRotating)
{
    // With b disabled, the walk has only a and c to choose from. Without rotation it stays put at
    // either end. With nothing focused, going forward starts at a and going backward at c,
    // whatever the rotate flag says.
    const struct
    {
        const char* focused;
        bool next;
        bool rotate;
        const char* expected;
    } cases[] = {
        { "c", true, true, "a" },
        { "c", true, false, "c" },
        { "a", true, false, "c" }, // skips the disabled b
        { "a", false, true, "c" },
        { "a", false, false, "a" },
        { "c", false, false, "a" },
        { nullptr, true, false, "a" },
        { nullptr, false, false, "c" },
        { nullptr, true, true, "a" },
        { nullptr, false, true, "c" },
    };
    for (const auto& c : cases) {
        const auto parent = parentWith();
        parent->getChildById("b")->setEnabled(false);
        // A null entry skips this call, which leaves the parent without a focused child, as the
        // last four cases need.
        if (c.focused)
            parent->focusChild(parent->getChildById(c.focused), Fw::ActiveFocusReason);
        if (c.next)
            parent->focusNextChild(Fw::KeyboardFocusReason, c.rotate);
        else
            parent->focusPreviousChild(Fw::KeyboardFocusReason, c.rotate);
        EXPECT_EQ(focusedId(parent), c.expected) << (c.focused ? c.focused : "none") << c.next << c.rotate;
    }
}

TEST_F(UIWidgetTreeTest, FocusChangeRecordsTheReasonOnBothChildren)
{
    const auto parent = parentWith();
    const auto a = parent->getChildById("a");
    const auto b = parent->getChildById("b");
    // The child losing the focus records the reason too: a was focused by the mouse, yet ends with
    // the keyboard reason because that is how b took over.
    parent->focusChild(a, Fw::MouseFocusReason);
    parent->focusChild(b, Fw::KeyboardFocusReason);
    EXPECT_EQ(a->getLastFocusReason(), Fw::KeyboardFocusReason);
    EXPECT_EQ(b->getLastFocusReason(), Fw::KeyboardFocusReason);

    // Pressing a deep widget focuses the path to it, with the mouse as the reason.
    const auto inner = make("inner");
    b->addChild(inner);
    // The parent's focus is on b at this point. Clearing it makes the press cause a real change
    // there, one that can record the mouse reason on b.
    parent->focusChild(nullptr, Fw::ActiveFocusReason);
    inner->setFocusByMouse();
    EXPECT_EQ(b->getFocusedChild(), inner);
    EXPECT_EQ(parent->getFocusedChild(), b);
    EXPECT_EQ(b->getLastFocusReason(), Fw::MouseFocusReason);

    // An unfocusable widget on the path is skipped, the walk goes on above it.
    b->setFocusable(false);
    // Puts the focus on a known sibling, and the next line clears the focus inside b. If the walk
    // wrongly focused b, a would lose the focus; inner must still gain it within b.
    parent->focusChild(a, Fw::ActiveFocusReason);
    b->focusChild(nullptr, Fw::ActiveFocusReason);
    inner->setFocusByMouse();
    EXPECT_EQ(b->getFocusedChild(), inner);
    EXPECT_EQ(parent->getFocusedChild(), a);
}

TEST_F(UIWidgetTreeTest, LocksEnableOnlyTheMostRecentLock)
{
    const auto parent = parentWith();
    const auto a = parent->getChildById("a");
    const auto b = parent->getChildById("b");

    // Locks stack up: the newest one enables and focuses its child and disables the siblings,
    // while the older lock stays recorded. Unlocking b therefore hands control back to a instead
    // of enabling all the children.
    parent->lockChild(a);
    parent->lockChild(b);
    EXPECT_EQ(enabledIds(parent), "b");
    EXPECT_EQ(focusedId(parent), "b");
    EXPECT_TRUE(parent->isChildLocked(a));

    parent->unlockChild(b);
    EXPECT_EQ(enabledIds(parent), "a");
    EXPECT_EQ(focusedId(parent), "a");
    EXPECT_FALSE(parent->isChildLocked(b));

    // Locking again moves a lock to the front.
    parent->lockChild(b);
    parent->lockChild(a);
    parent->unlockChild(a);
    EXPECT_EQ(enabledIds(parent), "b");

    // Removing the lock holder unlocks it.
    parent->removeChild(b);
    EXPECT_EQ(enabledIds(parent), "ac");
    EXPECT_FALSE(parent->isChildLocked(b));

    const auto c = parent->getChildById("c");
    // The child's own lock and unlock act on its parent's locks, with the same effect as lockChild
    // and unlockChild.
    c->lock();
    EXPECT_EQ(enabledIds(parent), "c");
    c->unlock();
    EXPECT_EQ(enabledIds(parent), "ac");
    EXPECT_THAT(loggedNow(Fw::LogError), IsEmpty());
}

TEST_F(UIWidgetTreeTest, ReorderingOperations)
{
    const auto parent = parentWith({ "a", "b", "c", "d" });
    const auto a = parent->getChildById("a");
    const auto d = parent->getChildById("d");

    // Lowering moves a child to the front of the list and raising moves it to the end. Doing so to
    // a child already there, as with a here and d below, changes nothing.
    parent->lowerChild(a);
    EXPECT_EQ(order(parent), "a b c d");
    parent->lowerChild(parent->getChildById("c"));
    EXPECT_EQ(order(parent), "c a b d");
    parent->raiseChild(d);
    EXPECT_EQ(order(parent), "c a b d");
    parent->getChildById("c")->raise();
    EXPECT_EQ(order(parent), "a b d c");
    d->lower();
    EXPECT_EQ(order(parent), "d a b c");

    // The index is the place the child has after the move: d leaves "d a b c" and ends third in "a
    // b d c".
    parent->moveChildToIndex(d, 3);
    EXPECT_EQ(order(parent), "a b d c");
    parent->moveChildToIndex(parent->getChildById("c"), 1);
    EXPECT_EQ(order(parent), "c a b d");

    // Valid places run from 1 to the child count, here 4. Unlike insertChild, this method neither
    // clamps nor reads 0 as the end; it logs an error and keeps the order.
    parent->moveChildToIndex(d, 0);
    parent->moveChildToIndex(d, 5);
    EXPECT_EQ(order(parent), "c a b d");
    EXPECT_THAT(loggedStarts(Fw::LogError), ElementsAre("moving d to index 0 on parent", "moving d to index 5 on parent"));

    // The argument may be an element of the list being changed.
    parent->lowerChild(parent->getChildren()[2]);
    EXPECT_EQ(order(parent), "b c a d");
    parent->raiseChild(parent->getChildren()[1]);
    EXPECT_EQ(order(parent), "b a d c");
    parent->moveChildToIndex(parent->getChildren()[1], 4);
    EXPECT_EQ(order(parent), "b d c a");
    parent->removeChild(parent->getChildren()[1]);
    EXPECT_EQ(order(parent), "b c a");
}

TEST_F(UIWidgetTreeTest, ReorderChildrenTakesOnlyAPermutationOfTheChildren)
{
    const auto parent = parentWith();
    const auto a = parent->getChildById("a");
    const auto b = parent->getChildById("b");
    const auto c = parent->getChildById("c");

    // The rejected lists are too short, hold a twice, hold a foreign widget, and hold the parent
    // itself. Three of them have the right length, so comparing sizes alone would not be enough.
    parent->reorderChildren({ c, a });
    parent->reorderChildren({ c, a, a });
    parent->reorderChildren({ c, a, make("stranger") });
    parent->reorderChildren({ c, a, parent });
    EXPECT_EQ(order(parent), "a b c");
    EXPECT_THAT(loggedNow(Fw::LogError), ElementsAre("Invalid parameter for reorderChildren", "Invalid parameter for reorderChildren", "Invalid parameter for reorderChildren", "Invalid parameter for reorderChildren"));

    parent->reorderChildren({ c, a, b });
    EXPECT_EQ(order(parent), "c a b");
}

TEST_F(UIWidgetTreeTest, DestroyAndRemoveChildren)
{
    const auto parent = parentWith();
    // This copy keeps the widgets alive and in their first order, so both halves of the test can
    // inspect them after the parent has let go of them.
    const auto children = parent->getChildren();
    parent->focusChild(children[0], Fw::ActiveFocusReason);
    parent->lockChild(children[1]);
    expose("parent", parent);

    parent->removeChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    EXPECT_FALSE(parent->isChildLocked(children[1]));
    // Children can be reached from Lua as fields of the parent named by their id. Those fields
    // must go with the children, or scripts would still find widgets that have left.
    run("left = tostring(parent.a) .. tostring(parent.b)");
    EXPECT_EQ(global("left"), "nilnil");
    for (const auto& child : children) {
        EXPECT_FALSE(child->isDestroyed());
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_EQ(child->getChildIndex(), -1);
        // Removed children are not destroyed and can be added again. This also refills the parent
        // for the destroyChildren half.
        parent->addChild(child);
    }

    parent->focusChild(children[2], Fw::ActiveFocusReason);
    parent->destroyChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    EXPECT_EQ(parent->getChildById("a"), nullptr);
    run("left = tostring(parent.a) .. tostring(parent.c)");
    EXPECT_EQ(global("left"), "nilnil");
    for (const auto& child : children) {
        EXPECT_TRUE(child->isDestroyed());
        EXPECT_EQ(child->getParent(), nullptr);
        EXPECT_EQ(child->getChildIndex(), -1);
    }
    EXPECT_FALSE(parent->isDestroyed());
    // The parent outlives its children and keeps its layout, whose updates must not be left
    // disabled when the call returns.
    ASSERT_NE(parent->getLayout(), nullptr);
    EXPECT_FALSE(parent->getLayout()->isUpdateDisabled());
}

// Callbacks run while the children go: one that adds a child to the parent has it destroyed
// too, and the children still go first to last.
TEST_F(UIWidgetTreeTest, DestroyChildrenTakesChildrenAddedByTheirCallbacks)
{
    const auto parent = parentWith({ "a", "b", "c" });
    std::string gone;
    const auto late = make("late");
    late->addNamedCallback("log", [&gone] { gone += "late"; });
    for (const auto& child : parent->getChildren()) {
        // A plain pointer, because a shared one stored in the widget's own callback would make the
        // widget hold itself.
        const UIWidget* self = child.get();
        child->addNamedCallback("log", [&gone, self, parent, late] {
            gone += self->getId();
            if (self->getId() == "b")
                parent->addChild(late);
        });
    }
    parent->destroyChildren();
    EXPECT_EQ(parent->getChildCount(), 0);
    EXPECT_TRUE(late->isDestroyed());
    // b appends late while c is still waiting, so late comes after c: a, b, c, late.
    EXPECT_EQ(gone, "abclate");
}

// A list longer than 16 bits can count: every child still knows its place.
TEST_F(UIWidgetTreeTest, ChildIndexesHoldPastSixteenBits)
{
    constexpr int COUNT = 40000;
    const auto parent = make("parent");
    std::vector<UIWidgetPtr> children;
    for (int i = 0; i < COUNT; ++i) {
        children.push_back(make());
        parent->addChild(children.back());
    }
    // Places around 32767, the largest value of a signed 16-bit integer, plus both ends of the
    // list. The vector counts from 0, so place 32768 is children[32767].
    for (const int place : { 1, 32767, 32768, 32769, 39999, COUNT }) {
        const UIWidgetPtr& child = children[static_cast<size_t>(place) - 1];
        EXPECT_EQ(parent->getChildIndex(child), place);
        EXPECT_EQ(child->getChildIndex(), place);
        EXPECT_EQ(parent->getChildByIndex(place), child);
        EXPECT_TRUE(parent->hasChild(child));
    }
    EXPECT_EQ(children[32767]->getPrevWidget(), children[32766]);
    EXPECT_EQ(children[32767]->getNextWidget(), children[32768]);
    EXPECT_TRUE(children.back()->hasState(Fw::LastState));
    EXPECT_FALSE(children[32767]->hasState(Fw::LastState));
    EXPECT_FALSE(children[32767]->hasState(Fw::FirstState));

    // Moved to the front, the last child renumbers every other one.
    parent->lowerChild(children.back());
    EXPECT_EQ(parent->getChildIndex(children.back()), 1);
    EXPECT_EQ(parent->getChildIndex(children[32767]), 32769);
}

// Children come, go and move at both ends, in the middle and between two parents: every child's
// index is its place, as seen from the child, its parent and its neighbours, and a widget taken
// out has none.
TEST_F(UIWidgetTreeTest, IndexesFollowEveryChangeAtEitherEndAndBetweenParents)
{
    const auto left = make("left");
    const auto right = make("right");
    std::vector<UIWidgetPtr> loose;
    // The fixed seed makes the generator yield the same numbers on each run. std::shuffle may use
    // them differently from one standard library to another, so a failing step number can differ
    // between platforms.
    std::mt19937 random(7);
    // Needs a count above 0, because the remainder by zero is undefined. anyChild passes on the
    // same condition: its parent must have a child.
    const auto pick = [&](size_t count) { return static_cast<size_t>(random() % count); };
    const auto anyChild = [&](const UIWidgetPtr& parent) { return parent->getChildByIndex(static_cast<int32_t>(pick(parent->getChildren().size())) + 1); };
    // The lambda returns void, so ASSERT may be used in it, but a failure leaves only the lambda.
    // The calls below are wrapped in ASSERT_NO_FATAL_FAILURE to end the whole test at the first
    // bad step.
    const auto check = [&](const UIWidgetPtr& parent) {
        const UIWidgetList& children = parent->getChildren();
        for (size_t i = 0; i < children.size(); ++i) {
            const UIWidgetPtr& child = children[i];
            const auto place = static_cast<int32_t>(i + 1);
            ASSERT_EQ(parent->getChildIndex(child), place) << child->getId();
            ASSERT_EQ(child->getChildIndex(), place) << child->getId();
            ASSERT_EQ(parent->getChildByIndex(place), child);
            ASSERT_TRUE(parent->hasChild(child));
            ASSERT_EQ(child->getPrevWidget(), i > 0 ? children[i - 1] : nullptr);
            ASSERT_EQ(parent->getChildAfter(child), i + 1 < children.size() ? children[i + 1] : nullptr);
        }
    };
    int made = 0;
    for (int step = 0; step < 4000; ++step) {
        const UIWidgetPtr& parent = random() % 2 ? left : right;
        const UIWidgetPtr& other = parent == left ? right : left;
        const size_t count = parent->getChildren().size();
        // An empty parent can only get a new child, as the other operations pick from existing
        // ones or use the count as a divisor.
        const unsigned operation = count == 0 ? 0 : random() % 11;
        switch (operation) {
        case 0:
            parent->addChild(make("w" + std::to_string(made++)));
            break;
        case 1:
            parent->insertChild(1, make("w" + std::to_string(made++)));
            break;
        case 2:
            // Mixes negative, zero and positive indexes: with 4 children, pick gives 0 to 5, and
            // subtracting 2 yields -2 to 3.
            parent->insertChild(static_cast<int32_t>(pick(count + 2)) - static_cast<int32_t>(count / 2), make("w" + std::to_string(made++)));
            break;
        case 3:
            // Stored before the removal, so the widget stays alive and can be looked at after the
            // loop.
            loose.push_back(parent->getChildByIndex(1));
            parent->removeChild(loose.back());
            break;
        case 4:
            loose.push_back(parent->getLastChild());
            loose.back()->destroy();
            break;
        case 5:
            loose.push_back(anyChild(parent));
            parent->removeChildByIndex(loose.back()->getChildIndex());
            break;
        case 6:
            parent->moveChildToIndex(anyChild(parent), static_cast<int32_t>(pick(count)) + 1);
            break;
        case 7:
            parent->lowerChild(anyChild(parent));
            break;
        case 8:
            parent->raiseChild(anyChild(parent));
            break;
        case 9: {
            // Shuffles a copy, since the live list may only change through reorderChildren, which
            // takes a vector.
            UIWidgetList order = parent->getChildren();
            std::shuffle(order.begin(), order.end(), random);
            parent->reorderChildren(std::vector<UIWidgetPtr>(order.begin(), order.end()));
            break;
        }
        default:
            // Inserts a child of one parent straight into the other, at the front with 1 or at the
            // end with 0, so both lists must renumber in a single call.
            other->insertChild(random() % 2 ? 1 : 0, anyChild(parent));
            break;
        }
        ASSERT_NO_FATAL_FAILURE(check(left)) << "step " << step;
        ASSERT_NO_FATAL_FAILURE(check(right)) << "step " << step;
    }
    for (const auto& widget : loose) {
        if (widget->getParent())
            continue;
        EXPECT_EQ(widget->getChildIndex(), -1);
        EXPECT_EQ(left->getChildIndex(widget), -1);
        EXPECT_FALSE(left->hasChild(widget));
        EXPECT_FALSE(right->hasChild(widget));
    }
    // The index states follow in the dispatcher pass.
    poll();
    for (const auto& parent : { left, right }) {
        const UIWidgetList& children = parent->getChildren();
        ASSERT_FALSE(children.empty());
        for (size_t i = 0; i < children.size(); ++i) {
            EXPECT_EQ(children[i]->hasState(Fw::FirstState), i == 0);
            EXPECT_EQ(children[i]->hasState(Fw::LastState), i + 1 == children.size());
            // The alternate state belongs to the first, third, fifth child and so on, as i counts
            // from 0 here.
            EXPECT_EQ(children[i]->hasState(Fw::AlternateState), i % 2 == 0);
        }
    }
    left->destroy();
    right->destroy();
}

TEST_F(UIWidgetTreeTest, ExplicitFlagsFireOnlyOnChange)
{
    const auto parent = parentWith();
    const auto a = parent->getChildById("a");
    expose("a", a);
    run("events = ''; a.onEnabled = function(self, enabled) events = events .. tostring(enabled) .. ' ' end");
    // Three calls, two events: the second one repeats the value already set and stays silent.
    a->setEnabled(false);
    a->setEnabled(false);
    a->setEnabled(true);
    EXPECT_EQ(global("events"), "false true ");

    a->setVisible(false);
    EXPECT_FALSE(a->isExplicitlyVisible());
    parent->showChildren();
    EXPECT_TRUE(a->isExplicitlyVisible());
    parent->hideChildren();
    for (const auto& child : parent->getChildren())
        EXPECT_FALSE(child->isExplicitlyVisible());

    // Becoming focusable takes the focus when nothing has it and the policy allows.
    const auto b = parent->getChildById("b");
    b->setFocusable(false);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
    b->setFocusable(true);
    EXPECT_EQ(parent->getFocusedChild(), b);
    // With this policy and the focus cleared, turning a focusable off and on again must leave the
    // parent without a focused child.
    parent->setAutoFocusPolicy(Fw::AutoFocusNone);
    parent->focusChild(nullptr, Fw::ActiveFocusReason);
    a->setFocusable(false);
    a->setFocusable(true);
    EXPECT_EQ(parent->getFocusedChild(), nullptr);
}

TEST_F(UIWidgetTreeTest, HidingOrUnfocusingTheFocusedChildMovesFocusBackwardsWithWrap)
{
    const auto parent = parentWith();
    const auto a = parent->getChildById("a");
    parent->focusChild(a, Fw::ActiveFocusReason);
    ASSERT_EQ(focusedId(parent), "a");
    ASSERT_TRUE(a->isFocused());

    // a is the first child, so stepping backwards wraps round to c. When c then becomes
    // unfocusable, the step back lands on b.
    a->hide();
    EXPECT_EQ(focusedId(parent), "c");
    const auto c = parent->getChildById("c");
    c->setFocusable(false);
    EXPECT_EQ(focusedId(parent), "b");
}

TEST_F(UIWidgetTreeTest, GrabsGoBackToTheRootOnlyFromTheHolder)
{
    const auto widget = make("grabber");
    const auto other = make("other");
    widget->grabMouse();
    widget->grabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), widget);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), widget);

    // Releasing a grab that another widget holds has no effect; only the holder's own call gives
    // the input back to the root widget.
    other->ungrabMouse();
    other->ungrabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), widget);
    EXPECT_EQ(g_ui.getKeyboardReceiver(), widget);

    widget->ungrabMouse();
    widget->ungrabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());

    // A destroyed widget cannot take a grab, so both receivers stay at the root.
    other->destroy();
    other->grabMouse();
    other->grabKeyboard();
    EXPECT_EQ(g_ui.getMouseReceiver(), g_ui.getRootWidget());
    EXPECT_EQ(g_ui.getKeyboardReceiver(), g_ui.getRootWidget());
}

TEST_F(UIWidgetTreeTest, ChildIndexOfOwnForeignAndNoWidget)
{
    const auto parent = parentWith();
    const auto other = parentWith({ "x" });
    EXPECT_EQ(parent->getChildIndex(parent->getChildById("c")), 3);
    // x has index 1 under its own parent, but asking a different parent gives -1. Called without
    // an argument, getChildIndex tells the widget's own place under its parent, hence -1 for the
    // parentless one below.
    EXPECT_EQ(parent->getChildIndex(other->getChildById("x")), -1);
    EXPECT_EQ(parent->getChildById("b")->getChildIndex(), 2);
    EXPECT_EQ(parent->getChildIndex(), -1);
}

} // namespace
