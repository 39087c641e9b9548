/*
 * Tests the look-ups that walk a widget tree: by index, neighbour, position, state, style name, id
 * and distance, and the HTML helpers on a plain widget. A test builds a small tree, with
 * PlacedWidget where rectangles or states matter, and compares the ids found. Results that are
 * lists become one text, so an expectation fixes the order of the widgets as well as the set. That
 * order differs between look-ups: the searches by position and state start from the last sibling,
 * the plain recursive list from the first.
 */
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "framework/ztml/ztmlnode.h"
#include "uiwidgetcorefixture.h"

// A test widget class at global scope, so that its Lua class name is plain.
// Places widgets and sets their states directly, so that the look-ups are tested on their own.
class PlacedWidget : public UIWidget
{
public:
    // Writes the member itself, so no setter, layout or event can alter the rectangle before a
    // look-up reads it.
    void place(int x, int y, int width, int height) { m_rect = Rect(x, y, width, height); }
    void pad(int all) { m_padding = { all, all, all, all }; }
    void setMargins(int all) { m_margin = { all, all, all, all }; }
    // Replaces the whole mask instead of adding to it, so a widget ends up with exactly the given
    // bits.
    void forceStates(int32_t states) { m_states = states; }
};

namespace {

using PlacedWidgetPtr = std::shared_ptr<PlacedWidget>;

class UIWidgetQueriesTest : public UIWidgetCoreFixture
{
protected:
    void SetUp() override
    {
        // The override hides the base version, so the base set-up has to be called explicitly, and
        // it runs before the class is declared to Lua.
        UIWidgetCoreFixture::SetUp();
        g_lua.declareClass<PlacedWidget, UIWidget>();
    }

    // Coordinates are absolute and not relative to the parent: a child at (20, 20) in a parent at
    // (10, 10) is hit at (25, 25). The id and the rectangle are set before the widget joins its
    // parent.
    static PlacedWidgetPtr placed(const std::string& id, int x, int y, int width, int height, const UIWidgetPtr& parent = nullptr)
    {
        auto widget = std::make_shared<PlacedWidget>();
        widget->setId(id);
        widget->place(x, y, width, height);
        if (parent)
            parent->addChild(widget);
        return widget;
    }

    // Joins the ids with single blanks in list order; an empty list gives an empty text.
    static std::string ids(const UIWidgetList& list)
    {
        std::string text;
        for (const auto& widget : list)
            text += (text.empty() ? "" : " ") + widget->getId();
        return text;
    }

    // Turning null into the text "null" lets the tables expect a miss like any other result and
    // keeps failure messages readable.
    static std::string idOf(const UIWidgetPtr& widget) { return widget ? widget->getId() : "null"; }
};

TEST_F(UIWidgetQueriesTest, ChildByIndexAndNeighbours)
{
    const auto parent = make("parent");
    for (const char* id : { "a", "b", "c" })
        parent->addChild(make(id));

    // Indices count from 1, and negative ones from the end: with three children -1 is c and -3 is
    // a. Zero and anything beyond either end give null instead of wrapping round.
    const struct
    {
        int index;
        const char* expected;
    } cases[] = { { 1, "a" }, { 3, "c" }, { 4, "null" }, { 0, "null" }, { -1, "c" }, { -3, "a" }, { -4, "null" } };
    for (const auto& c : cases)
        EXPECT_EQ(idOf(parent->getChildByIndex(c.index)), c.expected) << c.index;

    const auto a = parent->getChildById("a");
    const auto b = parent->getChildById("b");
    const auto c = parent->getChildById("c");
    EXPECT_EQ(parent->getChildAfter(a), b);
    EXPECT_EQ(parent->getChildAfter(c), nullptr);
    EXPECT_EQ(parent->getChildBefore(b), a);
    EXPECT_EQ(parent->getChildBefore(a), nullptr);
    // The same neighbours asked from the widget itself, which depends on its parent: at the ends
    // of the list, and for a widget with no parent, the answer is null.
    EXPECT_EQ(b->getNextWidget(), c);
    EXPECT_EQ(b->getPrevWidget(), a);
    EXPECT_EQ(c->getNextWidget(), nullptr);
    EXPECT_EQ(a->getPrevWidget(), nullptr);
    EXPECT_EQ(parent->getNextWidget(), nullptr);

    // Widgets that are not children never lead outside the list.
    const auto detached = make("detached");
    EXPECT_EQ(parent->getChildAfter(detached), nullptr);
    EXPECT_EQ(parent->getChildBefore(detached), nullptr);
    EXPECT_EQ(parent->getChildAfter(nullptr), nullptr);
    // The sixth child of another parent has a position that does not exist among these three. A
    // look-up that used that position without checking the parent would read past the end of the
    // list.
    const auto bigger = make("bigger");
    for (int i = 0; i < 6; ++i)
        bigger->addChild(make());
    const auto sixth = bigger->getChildByIndex(6);
    EXPECT_EQ(parent->getChildAfter(sixth), nullptr);
    EXPECT_EQ(parent->getChildBefore(sixth), nullptr);
}

// Low and high overlap at (30, 30), where the later child wins as the one on top. The point (5, 5)
// lies in low but also in the parent's padding of 10, so nothing is found there.
TEST_F(UIWidgetQueriesTest, ChildByPosRespectsPaddingVisibilityAndOrder)
{
    const auto parent = placed("parent", 0, 0, 100, 100);
    parent->pad(10);
    const auto low = placed("low", 0, 0, 50, 50, parent);
    const auto high = placed("high", 20, 20, 50, 50, parent);

    EXPECT_EQ(parent->getChildByPos({ 5, 5 }), nullptr) << "inside the padding";
    EXPECT_EQ(parent->getChildByPos({ 30, 30 }), high);
    EXPECT_EQ(parent->getChildByPos({ 15, 15 }), low);
    EXPECT_EQ(parent->getChildByPos({ 90, 90 }), nullptr);
    // With high hidden the search goes on to the sibling below it instead of ending without a
    // result.
    high->setVisible(false);
    EXPECT_EQ(parent->getChildByPos({ 30, 30 }), low);
    low->setPhantom(true);
    EXPECT_EQ(parent->getChildByPos({ 30, 30 }), low) << "phantom children count here";
}

// A phantom parent does not hide its children: (25, 25) finds inner through ghost. Ghost itself,
// hit alone at (15, 15), is returned just when phantoms are wanted.
TEST_F(UIWidgetQueriesTest, RecursiveChildByPosDescendsIntoPhantomsAndStopsAtClipping)
{
    const auto root = placed("root", 0, 0, 200, 200);
    const auto ghost = placed("ghost", 10, 10, 50, 50, root);
    ghost->setPhantom(true);
    const auto inner = placed("inner", 20, 20, 10, 10, ghost);
    const auto box = placed("box", 100, 100, 30, 30, root);
    const auto outside = placed("outside", 150, 150, 10, 10, box);
    // This one covers the whole root and comes last, so it would win at any point if hidden
    // widgets were considered.
    const auto hidden = placed("hidden", 0, 0, 200, 200, root);
    hidden->setVisible(false);

    const struct
    {
        Point point;
        bool wantsPhantom;
        bool clipping;
        const char* expected;
    } cases[] = {
        { { 25, 25 }, false, false, "inner" },
        { { 15, 15 }, false, false, "null" },
        { { 15, 15 }, true, false, "ghost" },
        { { 155, 155 }, false, false, "outside" },
        { { 155, 155 }, false, true, "null" },
        { { 110, 110 }, false, true, "box" },
        { { 190, 190 }, false, false, "null" },
    };
    for (const auto& c : cases) {
        // Set for each row, since the rows share the tree. Outside lies beyond box's rectangle, so
        // (155, 155) reaches it only while box does not clip; box itself at (110, 110) is found
        // either way.
        box->setClipping(c.clipping);
        EXPECT_EQ(idOf(root->recursiveGetChildByPos(c.point, c.wantsPhantom)), c.expected)
            << c.point.x << "," << c.point.y << " phantom " << c.wantsPhantom << " clipping " << c.clipping;
    }
    (void)inner;
    (void)outside;
}

// Later siblings come first and descendants before their parent, so the topmost widget leads the
// list: b1 and b before a1 and a.
TEST_F(UIWidgetQueriesTest, RecursiveListsByPosition)
{
    const auto root = placed("root", 0, 0, 200, 200);
    const auto a = placed("a", 0, 0, 100, 100, root);
    placed("a1", 10, 10, 20, 20, a);
    placed("a2", 150, 150, 20, 20, a); // outside its parent: still found unless a clips
    const auto b = placed("b", 0, 0, 50, 50, root);
    placed("b1", 10, 10, 5, 5, b);
    // The margin of 5 extends b from edge 49 to 54, so (52, 52) hits b in the margin search
    // although it lies outside b's rectangle.
    b->setMargins(5);

    EXPECT_EQ(ids(root->recursiveGetChildrenByPos({ 12, 12 })), "b1 b a1 a");
    EXPECT_EQ(ids(root->recursiveGetChildrenByPos({ 160, 160 })), "a2");
    EXPECT_EQ(ids(root->recursiveGetChildrenByMarginPos({ 52, 52 })), "b a");
    a->setClipping(true);
    EXPECT_EQ(ids(root->recursiveGetChildrenByPos({ 160, 160 })), "");
    // Hiding b also takes its visible child b1 out of the result.
    b->setVisible(false);
    EXPECT_EQ(ids(root->recursiveGetChildrenByPos({ 12, 12 })), "a1 a");
}

// This list also puts children before their parent, but keeps siblings in their own order: target,
// a, b.
TEST_F(UIWidgetQueriesTest, RecursiveOrderAndIdSearch)
{
    const auto root = make("root");
    const auto a = make("a");
    const auto a1 = make("target");
    const auto b = make("b");
    root->addChild(a);
    a->addChild(a1);
    root->addChild(b);

    EXPECT_EQ(ids(root->recursiveGetChildren()), "target a b");
    EXPECT_EQ(root->recursiveGetChildById("target"), a1);
    EXPECT_EQ(root->recursiveGetChildById("missing"), nullptr);

    // A direct child with the id wins over a deeper one met first.
    const auto direct = make("target");
    root->addChild(direct);
    EXPECT_EQ(root->recursiveGetChildById("target"), direct);

    // The search upwards looks among the children of each ancestor in turn. From a1 it meets a's
    // children first and finds a1 itself, while b starts at root's children and finds the direct
    // one. A top-level widget counts as its own root.
    EXPECT_EQ(a1->getRootParent(), root);
    EXPECT_EQ(root->getRootParent(), root);
    EXPECT_EQ(a1->backwardsGetWidgetById("b"), b);
    EXPECT_EQ(a1->backwardsGetWidgetById("target"), a1) << "its parent's child is met first";
    EXPECT_EQ(b->backwardsGetWidgetById("target"), direct);
    EXPECT_EQ(a->backwardsGetWidgetById("nothing"), nullptr);
}

// Checked, On and a phantom are spread over two branches so that order, depth and the phantom flag
// show separately. InvalidState matches no widget.
TEST_F(UIWidgetQueriesTest, StateAndStyleNameQueries)
{
    const auto root = make("root");
    const auto a = placed("a", 0, 0, 1, 1, root);
    const auto a1 = placed("a1", 0, 0, 1, 1, a);
    const auto a2 = placed("a2", 0, 0, 1, 1, a);
    const auto b = placed("b", 0, 0, 1, 1, root);
    const auto b1 = placed("b1", 0, 0, 1, 1, b);
    a->forceStates(Fw::CheckedState);
    a1->forceStates(Fw::CheckedState);
    a2->forceStates(Fw::OnState);
    b->forceStates(Fw::CheckedState | Fw::OnState);
    b1->forceStates(Fw::CheckedState);
    b1->setPhantom(true);

    // Both a and b are checked, and the later sibling is returned. The recursive form prefers the
    // deeper b1, but as a phantom it is skipped unless phantoms are wanted.
    EXPECT_EQ(idOf(root->getChildByState(Fw::CheckedState)), "b");
    EXPECT_EQ(idOf(root->getChildByState(Fw::FocusState)), "null");
    EXPECT_EQ(idOf(root->getChildByState(Fw::InvalidState)), "null");
    EXPECT_EQ(idOf(root->recursiveGetChildByState(Fw::CheckedState, false)), "b");
    EXPECT_EQ(idOf(root->recursiveGetChildByState(Fw::CheckedState, true)), "b1");
    EXPECT_EQ(idOf(root->recursiveGetChildByState(Fw::OnState, false)), "b");
    EXPECT_EQ(ids(root->recursiveGetChildrenByState(Fw::CheckedState)), "b1 b a1 a");
    // a2 is On as well but is not listed, because its parent a is not: this search goes below a
    // widget only if the widget itself has the state.
    EXPECT_EQ(ids(root->recursiveGetChildrenByState(Fw::OnState)), "b");
    EXPECT_EQ(ids(root->recursiveGetChildrenByState(Fw::InvalidState)), "");

    // Here a has a different style from its child a2, which is still found: unlike the state list,
    // this one also searches below widgets that do not match, and puts a parent before its child.
    // a1 gets no style, so its name stays empty.
    const std::vector<std::pair<PlacedWidgetPtr, const char*>> styles{ { a, "Panel" }, { a2, "Button" }, { b, "Button" }, { b1, "Button" } };
    for (const auto& [widget, style] : styles)
        widget->setStyleFromNode(ZTMLNode::create(style));
    EXPECT_EQ(idOf(root->getChildByStyleName("Button")), "b");
    EXPECT_EQ(idOf(root->getChildByStyleName("Label")), "null");
    EXPECT_EQ(ids(root->recursiveGetChildrenByStyleName("Button")), "a2 b b1");
    EXPECT_EQ(a1->getStyleName(), "");
}

// Distance is measured to the centres. The point (10, 5) is 5 away from both left and right, and
// the earlier child wins; at (11, 5) it is 6 against 4, so right is nearer.
TEST_F(UIWidgetQueriesTest, NearestVisibleChildWithTiesToTheEarlier)
{
    const auto parent = make("parent");
    EXPECT_EQ(parent->getNearestChild({ 0, 0 }), nullptr);
    // Centres: left (5, 5), right (15, 5), far (100, 100).
    placed("left", 0, 0, 11, 11, parent);
    placed("right", 10, 0, 11, 11, parent);
    const auto far = placed("far", 95, 95, 11, 11, parent);
    // Its centre is exactly (10, 5), so it would win the first query at distance 0 if hidden
    // children counted.
    const auto hiddenNear = placed("hiddenNear", 5, 0, 11, 11, parent);
    hiddenNear->setVisible(false);

    EXPECT_EQ(idOf(parent->getNearestChild({ 10, 5 })), "left");
    EXPECT_EQ(idOf(parent->getNearestChild({ 11, 5 })), "right");
    EXPECT_EQ(idOf(parent->getNearestChild({ 90, 90 })), "far");
    for (const auto& child : parent->getChildren())
        child->setVisible(false);
    EXPECT_EQ(parent->getNearestChild({ 10, 5 }), nullptr);
    (void)far;
}

TEST_F(UIWidgetQueriesTest, HtmlHelpersOnAWidgetNotBuiltFromHtml)
{
    const auto parent = make("parent");
    parent->addChild(make("a"));
    parent->addChild(make("b"));
    // An assertion that stops the test, since the results below hold just for a widget that was
    // not built from HTML.
    ASSERT_FALSE(parent->isOnHtml());

    // Children with these ids exist, yet the selectors find nothing, because they do not work on a
    // plain widget. The calls that would build content return null and leave the children alone.
    EXPECT_EQ(parent->querySelector("#a"), nullptr);
    EXPECT_TRUE(parent->querySelectorAll("#a, #b").empty());
    EXPECT_EQ(parent->append("<div/>"), nullptr);
    EXPECT_EQ(parent->prepend("<div/>"), nullptr);
    EXPECT_EQ(parent->insert(2, "<div/>"), nullptr);
    EXPECT_EQ(parent->remove("#a"), 0u);
    EXPECT_EQ(parent->getChildCount(), 2) << "nothing was added or removed";

    // `html` replaces the content: the children go even when nothing can be built.
    EXPECT_EQ(parent->html("<div/>"), nullptr);
    EXPECT_EQ(parent->getChildCount(), 0);
}

} // namespace
