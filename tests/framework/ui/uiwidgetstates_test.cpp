/*
 * Tests how a widget's state bits are computed and what follows from them: index states from the
 * place among siblings, disabled and hidden from the ancestors, and the state style from the
 * conditional nodes. Tests of the computation change a flag or the tree and then call updateState
 * or updateStates; tests of the style set the bits themselves and call updateStyle. Some work is
 * put off and marked by a pending flag, so those tests check the widget both before and after
 * poll() runs the queue.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/uilayout.h"
#include "framework/ztml/ztmlnode.h"
#include "uitestwidget.h"

namespace {

using StatesTest = WidgetTest;

// Masks out the other bits, such as Active, so that index states can be compared exactly.
constexpr int32_t INDEX_STATES = Fw::FirstState | Fw::MiddleState | Fw::LastState | Fw::AlternateState;

// Builds a style child with one property. The tag is the condition, such as "$hover", and a tag
// without the $ makes a plain child.
ZTMLNodePtr conditional(const std::string& tag, const std::string& property, const std::string& value)
{
    auto node = ZTMLNode::create(tag);
    node->writeAt(property, value);
    return node;
}

// Keeps two cases apart: no state style was built at all, or one was built that does not name the
// property.
std::string stateValue(const UIWidget& widget, const std::string& property)
{
    const auto& stateStyle = widget.getStateStyle();
    if (!stateStyle)
        return "no state style";
    return stateStyle->valueAt<std::string>(property, "unset");
}

// Starts from wrong bits to show that computed states are dropped as well as set: First, Last,
// Alternate and Focus go, Middle and Active come.
TEST_F(StatesTest, ADetachedWidgetIsMiddleAndActive)
{
    auto widget = node("w");
    widget->setStates(Fw::FirstState | Fw::LastState | Fw::AlternateState | Fw::FocusState | Fw::OnState);
    widget->updateStates();
    EXPECT_EQ(widget->getStates(), Fw::ActiveState | Fw::MiddleState | Fw::OnState) << "On is not computed and stays";

    widget->setFlag(UIWidget::FlagDestroyed, true);
    // Cleared first, because a recomputation would put Active and Middle back; staying at 0 proves
    // that none took place.
    widget->setStates(0);
    widget->updateStates();
    EXPECT_EQ(widget->getStates(), 0) << "a destroyed widget keeps its states";
}

// Alternate marks the odd places counted from 1, so among four children the first and the third
// have it. An only child is first and last at once and never Middle.
TEST_F(StatesTest, IndexStatesFollowThePlaceAmongSiblings)
{
    struct Case
    {
        int children;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        { 1, { Fw::FirstState | Fw::LastState | Fw::AlternateState } },
        { 2, { Fw::FirstState | Fw::AlternateState, Fw::LastState } },
        { 4, { Fw::FirstState | Fw::AlternateState, Fw::MiddleState, Fw::MiddleState | Fw::AlternateState, Fw::LastState } },
    };
    for (const auto& c : cases) {
        auto parent = node("parent");
        std::vector<TestWidget::Ptr> children;
        for (int i = 0; i < c.children; ++i)
            children.push_back(child(parent, "c" + std::to_string(i + 1)));
        // States are computed after the last child has joined, because Last depends on the final
        // number of siblings.
        for (size_t i = 0; i < children.size(); ++i) {
            children[i]->updateStates();
            EXPECT_EQ(children[i]->getStates() & INDEX_STATES, c.expected[i]) << c.children << " children, child " << i + 1;
        }
    }
}

TEST_F(StatesTest, ChildrenIndexStatesAreRecomputedOncePerBatch)
{
    auto parent = node("parent");
    auto a = child(parent, "a");
    auto b = child(parent, "b");
    // With two children b becomes Last, and this is the value that goes stale when c arrives.
    a->updateStates();
    b->updateStates();

    // A third child arrives behind the tree operations' back; only the deferred pass notices.
    auto c = child(parent, "c");
    // The first request sets the pending flag and the second joins it. Nothing is recomputed yet,
    // so b still counts as last.
    parent->updateChildrenIndexStates();
    parent->updateChildrenIndexStates();
    EXPECT_TRUE(parent->hasFlag(UIWidget::FlagChildIndexStatesPending));
    EXPECT_TRUE(b->hasState(Fw::LastState));

    poll();
    EXPECT_FALSE(parent->hasFlag(UIWidget::FlagChildIndexStatesPending));
    // Now b is second of three, hence Middle without Alternate, and c is third, hence both Last
    // and Alternate.
    EXPECT_EQ(b->getStates() & INDEX_STATES, Fw::MiddleState);
    EXPECT_EQ(c->getStates() & INDEX_STATES, Fw::LastState | Fw::AlternateState);
}

TEST_F(StatesTest, DisablingReachesEveryDescendantAndEnablingOnlyWhereNoAncestorIsDisabled)
{
    auto root = node("root");
    auto a = child(root, "a");
    auto b = child(a, "b");
    auto c = child(b, "c");
    // A widget below the root is active only if it is focused at each level above it, so the whole
    // chain down to c is focused before the states are computed.
    root->focusDirectly(a);
    a->focusDirectly(b);
    b->focusDirectly(c);
    for (const auto& widget : { root, a, b, c })
        widget->updateStates();
    // Stops the test here if c is not active, since the checks below that it stopped being active
    // would then prove nothing.
    ASSERT_TRUE(c->isActive());

    // Setting the flag computes nothing by itself, so the two states are refreshed by hand.
    // Disabled goes first because a disabled widget must not count as active.
    const auto setEnabled = [](const TestWidget::Ptr& widget, bool enabled) {
        widget->setFlag(UIWidget::FlagExplicitlyEnabled, enabled);
        widget->updateState(Fw::DisabledState);
        widget->updateState(Fw::ActiveState);
    };

    // Both b and a are disabled by their own flags, while c is disabled just through them.
    // Enabling a again must therefore free a alone and stop at b.
    setEnabled(b, false);
    setEnabled(a, false);
    for (const auto& widget : { a, b, c }) {
        EXPECT_TRUE(widget->hasState(Fw::DisabledState)) << widget->getId();
        EXPECT_FALSE(widget->isActive()) << widget->getId();
    }
    EXPECT_TRUE(root->isEnabled());
    EXPECT_TRUE(root->isActive());

    setEnabled(a, true);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_TRUE(a->isActive());
    EXPECT_FALSE(b->isEnabled()) << "b is disabled itself";
    EXPECT_FALSE(c->isEnabled()) << "c is below the disabled b";
    EXPECT_FALSE(c->isActive());
}

// A subtree reports before its parent and siblings report in order: d, b, c and then a. The widget
// e was hidden by its own flag beforehand, so its state does not change and it is absent from both
// logs.
TEST_F(StatesTest, HidingReportsVisibilityChangesFromTheLeavesUp)
{
    auto root = node("root");
    auto a = child(root, "a");
    auto b = child(a, "b");
    auto c = child(a, "c");
    auto d = child(b, "d");
    auto hiddenAlready = child(a, "e");
    hiddenAlready->setFlag(UIWidget::FlagExplicitlyVisible, false);
    for (const auto& widget : { root, a, b, c, d, hiddenAlready })
        widget->updateState(Fw::HiddenState);
    // Drops what the set-up logged, so that the expected lists hold nothing but the change under
    // test.
    visibilityLog.clear();

    a->setFlag(UIWidget::FlagExplicitlyVisible, false);
    a->updateState(Fw::HiddenState);
    EXPECT_EQ(visibilityLog, (std::vector<std::string>{ "d hidden", "b hidden", "c hidden", "a hidden" }));
    EXPECT_TRUE(root->isVisible());

    visibilityLog.clear();
    a->setFlag(UIWidget::FlagExplicitlyVisible, true);
    a->updateState(Fw::HiddenState);
    EXPECT_EQ(visibilityLog, (std::vector<std::string>{ "d shown", "b shown", "c shown", "a shown" }));
    EXPECT_FALSE(hiddenAlready->isVisible());
}

// A condition is a $ followed by state names separated by blanks, where ! negates a name and the
// whole list must hold. With no names nothing can fail, so a lone $ always matches. If several
// nodes match, the later one overrides the earlier.
TEST_F(StatesTest, StateConditionsSelectTheStyleNodes)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> tags;
        int32_t states;
        // Names the node expected to win, counted from 1 in the order of the tags. "base" means
        // that no condition held, and null that no state style may exist at all.
        const char* color;
    };
    const Case cases[] = {
        { "negation holds on an enabled widget", { "$!disabled" }, 0, "node 1" },
        { "negation fails on a disabled widget", { "$!disabled" }, Fw::DisabledState, "base" },
        { "all conditions must hold", { "$hover !disabled" }, Fw::HoverState | Fw::DisabledState, "base" },
        { "all conditions hold", { "$hover !disabled" }, Fw::HoverState, "node 1" },
        { "capitals", { "$HOVER" }, Fw::HoverState, "node 1" },
        { "several blanks", { "$hover   pressed" }, Fw::HoverState | Fw::PressedState, "node 1" },
        { "unknown names never hold", { "$shiny" }, -1 & ~Fw::LastWidgetState, "base" },
        { "negated unknown names always hold", { "$!shiny" }, 0, "node 1" },
        { "a lone $ always holds", { "$" }, 0, "node 1" },
        { "the later node wins", { "$hover", "$pressed" }, Fw::HoverState | Fw::PressedState, "node 2" },
        { "only the matching node counts", { "$hover", "$pressed" }, Fw::HoverState, "node 1" },
        // Without a conditional node there is no state style to build.
        { "a plain child is no condition", { "hover" }, Fw::HoverState, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto style = ZTMLNode::create("Style");
        // A property no style reader knows: only the state style's content matters here.
        style->writeAt("marker", "base");
        for (size_t i = 0; i < c.tags.size(); ++i)
            style->addChild(conditional(c.tags[i], "marker", "node " + std::to_string(i + 1)));
        auto widget = node("w");
        widget->setStyleNode(style);
        // The bits are set directly and updateStyle then evaluates them, so no state computation
        // can change the combination under test.
        widget->setStates(c.states);
        widget->updateStyle();
        if (!c.color) {
            EXPECT_EQ(widget->getStateStyle(), nullptr);
            continue;
        }
        // When no condition holds, the state style exists but stays without the marker, since
        // nothing had overridden the normal value. Comparing with a std::string compares the text
        // and not the pointers.
        const std::string expected = c.color == std::string("base") ? "unset" : c.color;
        EXPECT_EQ(stateValue(*widget, "marker"), expected);
        EXPECT_EQ(widget->getStateStyle()->tag(), "");
    }
}

// Hover overrides a colour that the normal style also has and an opacity that it lacks. When hover
// ends, the colour is written back as white, but there is no normal opacity to restore, so it is
// unset.
TEST_F(StatesTest, EndingAStateRestoresOnlyWhatTheNormalStyleNames)
{
    auto style = ZTMLNode::create("Style");
    style->writeAt("color", "white");
    auto hover = conditional("$hover", "color", "red");
    hover->writeAt("opacity", "0.5");
    style->addChild(hover);
    auto widget = node("w");
    widget->setStyleNode(style);

    widget->setStates(Fw::HoverState);
    widget->updateStyle();
    EXPECT_EQ(stateValue(*widget, "color"), "red");
    EXPECT_EQ(stateValue(*widget, "opacity"), "0.5");

    widget->setStates(0);
    widget->updateStyle();
    EXPECT_EQ(stateValue(*widget, "color"), "white");
    EXPECT_EQ(stateValue(*widget, "opacity"), "unset");
}

TEST_F(StatesTest, AStateChangeRebuildsTheStyleAndNothingElseDoes)
{
    auto style = ZTMLNode::create("Style");
    style->addChild(conditional("$disabled", "color", "grey"));
    auto widget = node("w");
    widget->setStyleNode(style);

    // The widget is enabled, so the computed Disabled bit stays as it was and no style is built.
    // Once the flag below is cleared, the same call changes the bit and builds one.
    widget->updateState(Fw::DisabledState);
    EXPECT_EQ(widget->getStateStyle(), nullptr) << "an unchanged state rebuilds nothing";
    widget->setFlag(UIWidget::FlagExplicitlyEnabled, false);
    widget->updateState(Fw::DisabledState);
    EXPECT_EQ(stateValue(*widget, "color"), "grey");

    // Checked, On and combined bits are not computed, so they change nothing here.
    const auto built = widget->getStateStyle();
    // The true passed along does not force these bits on: the mask still holds Disabled alone, and
    // the state style is the same node as before.
    widget->updateState(Fw::CheckedState, true);
    widget->updateState(static_cast<Fw::WidgetState>(Fw::HoverState | Fw::PressedState), true);
    widget->updateState(Fw::InvalidState, true);
    EXPECT_EQ(widget->getStateStyle(), built);
    EXPECT_EQ(widget->getStates(), Fw::DisabledState);
}

TEST_F(StatesTest, RebuildsAskedForWhileAStyleIsAppliedAreDeferredOnce)
{
    auto style = ZTMLNode::create("Style");
    style->addChild(conditional("$", "color", "red"));
    auto widget = node("w");
    widget->setStyleNode(style);

    // Stands in for a style that is being applied. The first request then just sets the pending
    // flag and builds nothing.
    widget->setFlag(UIWidget::FlagStyleApplying, true);
    widget->updateStyle();
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagStyleUpdatePending));
    EXPECT_EQ(widget->getStateStyle(), nullptr);

    widget->updateStyle();
    const auto rebuiltAtOnce = widget->getStateStyle();
    EXPECT_NE(rebuiltAtOnce, nullptr) << "while the deferred rebuild is pending, rebuilds run at once";

    // Cleared before the queue runs, as it would be once the style had been applied. The pointer
    // kept above then shows that the deferred task built a new node instead of keeping the old
    // one.
    widget->setFlag(UIWidget::FlagStyleApplying, false);
    poll();
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagStyleUpdatePending));
    EXPECT_NE(widget->getStateStyle(), rebuiltAtOnce) << "the deferred task rebuilds once more";
    EXPECT_EQ(stateValue(*widget, "color"), "red");
}

TEST_F(StatesTest, MovesApplyAtOnceAndReplayThroughSetRectOnce)
{
    auto widget = node("w", Rect(0, 0, 5, 5));
    widget->move(0, 0);
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagMovePending)) << "moving to the current place does nothing";

    // A bound set behind setRect's back shows whether the replay goes through it.
    widget->setMinSizeDirectly({ 10, -1 });
    // Collecting Lua's garbage first frees stale references to the widget, so the owner count is a
    // steady base for the comparisons.
    lua_gc(L(), LUA_GCCOLLECT, 0);
    const long owners = widget.use_count();
    widget->move(20, 30);
    // A second move before the queue runs keeps y at 30 and shares the replay already queued, so
    // the count of owners rises by one and not by two.
    widget->setX(40);
    EXPECT_EQ(widget.use_count(), owners + 1) << "one queued replay holds the widget";
    EXPECT_EQ(widget->getRect(), Rect(40, 30, 5, 5)) << "moved at once, not clamped";
    EXPECT_TRUE(widget->hasFlag(UIWidget::FlagMovePending));
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagGeometryEventsPending));

    poll();
    lua_gc(L(), LUA_GCCOLLECT, 0); // event calls leave Lua copies of the widget
    EXPECT_EQ(widget.use_count(), owners);
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagMovePending));
    EXPECT_EQ(widget->getRect(), Rect(40, 30, 10, 5));
}

TEST_F(StatesTest, ShadersAreLookedUpLater)
{
    auto widget = node("w");
    widget->setShader("no such shader");
    // The lookup is queued, so it has to run before the result means anything. An unknown name
    // leaves the widget without a shader.
    poll();
    EXPECT_FALSE(widget->hasShader());

    // The queued lookup must not keep a released widget alive, nor touch it afterwards.
    auto released = std::make_shared<UIWidget>();
    // A weak pointer watches the widget without owning it, so it expires on reset unless the queue
    // holds a strong reference. The last poll then runs the lookup with its widget gone.
    const std::weak_ptr<UIWidget> watch = released;
    released->setShader("no such shader");
    released.reset();
    EXPECT_TRUE(watch.expired());
    poll();
}

TEST_F(StatesTest, LayoutUpdatesAreHeldBackUntilTheNextPass)
{
    auto widget = node("w");
    widget->disableUpdateTemporarily();
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagUpdateDisabledTemporarily)) << "nothing to hold without a layout";

    auto layout = std::make_shared<UILayout>(nullptr);
    widget->setLayout(layout);
    widget->disableUpdateTemporarily();
    // The second call must not hold the layout again. One enableUpdates is enough to release it,
    // which shows that it was held once.
    widget->disableUpdateTemporarily();
    EXPECT_TRUE(layout->isUpdateDisabled());
    layout->enableUpdates();
    EXPECT_FALSE(layout->isUpdateDisabled()) << "held once, not twice";
    // Puts the hold back so that the release made by the queued pass has something to match.
    layout->disableUpdates();

    poll();
    EXPECT_FALSE(layout->isUpdateDisabled());
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagUpdateDisabledTemporarily));
}

// Names are trimmed and ignore case, as " Hover " shows, but must match in full: "hovered" is not
// taken for hover. Unknown and empty names give InvalidState.
TEST_F(StatesTest, StateNamesTranslate)
{
    const std::pair<const char*, Fw::WidgetState> cases[] = {
        { "active", Fw::ActiveState },
        { " Hover ", Fw::HoverState },
        { "ALTERNATE", Fw::AlternateState },
        { "mobile", Fw::MobileState },
        { "hovered", Fw::InvalidState },
        { "", Fw::InvalidState },
    };
    for (const auto& [name, state] : cases)
        EXPECT_EQ(UIWidget::translateState(name), state) << '"' << name << '"';
}

}
