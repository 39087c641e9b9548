/*
 * Exercises the life of a widget against a live Lua state: generated ids, the recorded creator
 * position, destruction, fields on the parent, focus on the first style, named callbacks and
 * shared style trees. A typical test builds a small tree in C++, puts Lua handlers on it through
 * expose and run, acts on the widgets, and then reads the outcome back as text through global or
 * as log entries through loggedNow. Scripts whose file name matters go through runFile, and style
 * input is built by styleNode. The sharing tests compare node pointers as well as values, because
 * alike widgets are expected to point at one and the same tree.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/core/exception.h"
#include "framework/ui/uisharedstyles.h"
#include "framework/ztml/ztmlnode.h"
#include "uiwidgetcorefixture.h"

// Widget classes of the tests; at global scope so that their Lua class names are plain.
// A widget class of its own: ids are shared with every class derived from UIWidget.
class DerivedWidget : public UIWidget
{ };

// Its style properties fail as a bad value in a ztui file would.
class FailingStyleWidget : public UIWidget
{
public:
    void onStyleApply(const std::string&, const ZTMLNodePtr&) override { throw stdext::exception("bad value"); }
};

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

class UIWidgetTest : public UIWidgetCoreFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the declarations below are added to what it has
        // prepared.
        UIWidgetCoreFixture::SetUp();
        g_lua.declareClass<DerivedWidget, UIWidget>();
        g_lua.declareClass<FailingStyleWidget, UIWidget>();
        // The widget is constructed while the Lua call is still on the stack, which is what lets
        // its source be looked up from the calling script.
        g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    }

    // Runs code as the chunk of a script file, so that stack levels carry that file's name.
    void runFile(const std::string& fileName, std::string_view code)
    {
        // Lua takes a chunk name that starts with "@" as a file name and reports it without that
        // sign; with no sign it would be treated as source text and shown in another form.
        const std::string chunkName = "@" + fileName;
        std::string error;
        // Loading only compiles the chunk, and a failure leaves the message on the stack for
        // popString. The call runs it with no arguments and no results, and a negative return
        // means that it failed and filled error.
        if (luaL_loadbuffer(L(), code.data(), code.size(), chunkName.c_str()) != 0)
            error = g_lua.popString();
        else if (g_lua.tryProtectedCall(0, 0, error) >= 0)
            return;
        // This marks the test as failed but does not leave it, so the stack is emptied to keep
        // leftovers of the failed chunk away from later calls.
        ADD_FAILURE() << "Lua error: " << error;
        lua_settop(L(), 0);
    }

    // Gives the counter part of a generated id, so "widget12" gives 12. The expectation does not
    // stop the function: with another prefix the conversion still runs on what follows the sixth
    // character, and throws if no number stands there.
    static unsigned idNumber(const UIWidgetPtr& widget)
    {
        const std::string& id = widget->getId();
        EXPECT_THAT(id, StartsWith("widget"));
        return static_cast<unsigned>(std::stoul(id.substr(6)));
    }

    // Builds a style node with one child for each pair, in the given order. The children carry a
    // source position but the node itself gets none, which the merge test relies on when it
    // expects an empty source.
    static ZTMLNodePtr styleNode(const std::string& name, const std::vector<std::pair<std::string, std::string>>& properties)
    {
        auto node = ZTMLNode::create(name);
        for (const auto& [tag, value] : properties) {
            auto property = ZTMLNode::create(tag);
            property->setValue(value);
            property->setSource("window.ztui:3");
            node->addChild(property);
        }
        return node;
    }
};

// Compares differences and not fixed numbers, since the first number depends on how many widgets
// were made before this test.
TEST_F(UIWidgetTest, IdsCountUpAcrossAllWidgetClasses)
{
    const auto first = std::make_shared<UIWidget>();
    const auto second = std::make_shared<DerivedWidget>();
    const auto third = std::make_shared<UIWidget>();
    EXPECT_EQ(idNumber(second), idNumber(first) + 1);
    EXPECT_EQ(idNumber(third), idNumber(first) + 2);
    EXPECT_FALSE(first->hasFlag(UIWidget::FlagCustomId));
    // The ids have been read by now, so this also shows that reading a generated id does not mark
    // it as a custom one.
    EXPECT_EQ(first->getFlags(), UIWidget::DEFAULT_FLAGS);
}

TEST_F(UIWidgetTest, CreatorSourceIsTheFirstCallerOutsideLibraryScripts)
{
    // No Lua code on the stack: what the look-up gives for a missing level.
    EXPECT_EQ(std::make_shared<UIWidget>()->getSource(), ":0");

    // The widget goes through a local before it is returned. A plain "return UIWidget.create()"
    // would be a tail call, which gives up the caller's stack frame and would shift the levels
    // counted here.
    runFile("/modules/game_x/helpers.lua", "function plainMake()\n  local w = UIWidget.create()\n  return w\nend");
    runFile("/modules/corelib/ui.lua", "function libMake()\n  local w = UIWidget.create()\n  return w\nend\n"
                                       "function libWrap()\n  local w = libMake()\n  return w\nend");
    // Eight library frames: the search stops at level 7 even though it is still in the library.
    runFile("/modules/corelib/deep.lua", "function d1() local w = UIWidget.create() return w end\n"
                                         "function d2() local w = d1() return w end\n"
                                         "function d3() local w = d2() return w end\n"
                                         "function d4() local w = d3() return w end\n"
                                         "function d5() local w = d4() return w end\n"
                                         "function d6() local w = d5() return w end\n"
                                         "function d7() local w = d6() return w end\n"
                                         "function d8() local w = d7() return w end");

    const struct
    {
        std::string file;
        std::string code;
        std::string expected;
    } cases[] = {
        // Level 1 is the function that called create; level 2 its caller.
        { "/modules/game_x/window.lua", "\nw = plainMake()", "/modules/game_x/window.lua:2" },
        { "/modules/game_x/window.lua", "\n\nw = libWrap()", "/modules/game_x/window.lua:3" },
        { "/modules/gamelib/boot.lua", "w = libWrap()", "/modules/gamelib/boot.lua:1" },
        { "/modules/game_x/window.lua", "w = d8()", "/modules/corelib/deep.lua:7" },
    };
    for (const auto& c : cases) {
        runFile(c.file, c.code);
        g_lua.getGlobal("w");
        // The cast gives null when w holds no widget, and the assertion below then ends the test
        // before the pointer is used.
        const auto widget = std::dynamic_pointer_cast<UIWidget>(g_lua.toObject());
        g_lua.pop();
        ASSERT_TRUE(widget) << c.code;
        EXPECT_EQ(widget->getSource(), c.expected) << c.code;
    }
}

// The tree is root > panel > (a > a1, b). Destroying panel finishes each subtree before its owner
// and takes siblings in the order they were added, hence "a1 a b panel".
TEST_F(UIWidgetTest, DestroyRunsChildrenFirstAndLeavesNoLuaFields)
{
    const auto root = make("root");
    const auto panel = make("panel");
    const auto a = make("a");
    const auto a1 = make("a1");
    const auto b = make("b");
    root->addChild(panel);
    panel->addChild(a);
    a->addChild(a1);
    panel->addChild(b);

    int namedCalls = 0;
    // Counts through a reference to the local, which is fine because the callback runs during
    // destroy, inside this scope.
    panel->addNamedCallback("attached", [&] { ++namedCalls; });
    run("order = ''");
    for (const auto& widget : { panel, a, a1, b }) {
        expose("w", widget);
        // The id is written into the handler's text, so the order string does not depend on what
        // the widget still knows about itself while it is being destroyed.
        run("w.onDestroy = function() order = order .. '" + widget->getId() + " ' end; w.onClick = function() clicked = true end");
    }

    panel->destroy();

    EXPECT_EQ(global("order"), "a1 a b panel ");
    EXPECT_EQ(namedCalls, 1);
    EXPECT_FALSE(root->hasChild(panel));
    EXPECT_EQ(root->getChildById("panel"), nullptr);
    EXPECT_EQ(panel->getParent(), nullptr);
    EXPECT_EQ(panel->getChildCount(), 0);
    EXPECT_EQ(panel->getLayout(), nullptr);
    // The local pointers keep the objects alive after the tree has let go of them, so their state
    // can still be read.
    for (const auto& widget : { panel, a, a1, b }) {
        EXPECT_TRUE(widget->isDestroyed()) << widget->getId();
        EXPECT_FALSE(widget->isExplicitlyVisible() || widget->isExplicitlyEnabled()) << widget->getId();
        EXPECT_FALSE(widget->hasLuaField("onClick")) << widget->getId();
    }
    // The handlers are gone with the fields: nothing runs for a destroyed widget.
    b->callLuaField("onClick");
    // An unset global reads as the text "nil", and clicked is assigned nowhere but in the onClick
    // handlers.
    EXPECT_EQ(global("clicked"), "nil");
    EXPECT_TRUE(loggedNow(Fw::LogWarning).empty());
}

TEST_F(UIWidgetTest, SecondDestroyWarnsAndRunsTheClassHandlerAgain)
{
    const auto widget = make("twice");
    // This handler sits on the class and not on the widget, so clearing the widget's own fields
    // does not remove it. That is why the count reaches 2.
    run("destroyed = 0; function UIWidget.onDestroy(self) destroyed = destroyed + 1 end");
    widget->addNamedCallback("n", [] {});
    widget->destroy();
    widget->destroy();
    EXPECT_EQ(global("destroyed"), "2");
    // The matcher asks for exactly one entry, so the first destroy must have logged no warning.
    EXPECT_THAT(loggedNow(Fw::LogWarning), ElementsAre("Attempt to destroy widget 'twice' (" + widget->getSource() + ") two times"));

    // A destroyed widget is refused by the tree.
    const auto parent = make("parent");
    parent->addChild(widget);
    EXPECT_EQ(parent->getChildCount(), 0);
}

// A child with a custom id can be reached as a Lua field of its parent and through getChildById.
// Both have to follow a rename, and the field has to go when the child is removed.
TEST_F(UIWidgetTest, SetIdMovesTheParentsFieldAndIndex)
{
    const auto parent = make("parent");
    const auto child = make("first");
    parent->addChild(child);
    expose("parent", parent);
    expose("child", child);
    run("changes = 0; child.onIdChange = function(self, id) changes = changes + 1; newId = id end");
    run("before = parent.first == child");
    EXPECT_EQ(global("before"), "true");

    child->setId("second");
    // Setting the same id again must not notify: changes stays at 1 after the two calls.
    child->setId("second");
    run("old = parent.first; moved = parent.second == child");
    EXPECT_EQ(global("changes"), "1");
    EXPECT_EQ(global("newId"), "second");
    EXPECT_EQ(global("old"), "nil");
    EXPECT_EQ(global("moved"), "true");
    EXPECT_EQ(parent->getChildById("first"), nullptr);
    EXPECT_EQ(parent->getChildById("second"), child);

    parent->removeChild(child);
    run("gone = parent.second");
    EXPECT_EQ(global("gone"), "nil");
}

TEST_F(UIWidgetTest, ChildFieldIsPublishedByAddChildOnly)
{
    const auto parent = make("parent");
    expose("parent", parent);
    // The field has to exist before the child named "kept" is added, or there would be nothing to
    // clash with.
    run("parent.kept = 'mine'");
    const auto kept = make("kept");
    const auto inserted = make("inserted");
    const auto anonymous = std::make_shared<UIWidget>();
    parent->addChild(kept);
    parent->insertChild(1, inserted);
    parent->addChild(anonymous);

    // The generated id is known only at run time, so it is looked up with brackets.
    run("keptField = parent.kept; insertedField = parent.inserted; anonymousField = parent['" + anonymous->getId() + "']");
    EXPECT_EQ(global("keptField"), "mine") << "an existing field is not overwritten";
    EXPECT_EQ(global("insertedField"), "nil");
    EXPECT_EQ(global("anonymousField"), "nil") << "only ids set by setId are published";
}

// A "!" property holds a Lua expression. Applying the node replaces it in place with its result,
// so "!text" with nextLabel() becomes "text" with "label1". The second widget gets the same node,
// finds a plain property and evaluates nothing.
TEST_F(UIWidgetTest, BangPropertiesAreEvaluatedOnceAndStayInTheNode)
{
    run("evaluations = 0; function nextLabel() evaluations = evaluations + 1; return 'label' .. evaluations end");
    const auto style = styleNode("Button", { { "!text", "nextLabel()" }, { "color", "red" } });
    const auto first = make("first");
    const auto second = make("second");
    expose("first", first);
    run("first.onStyleApply = function(self, name, node) appliedName = name end");

    first->applyStyle(style);
    second->applyStyle(style);

    EXPECT_EQ(global("evaluations"), "1");
    EXPECT_EQ(global("appliedName"), "Button");
    const auto property = style->children().front();
    EXPECT_EQ(property->tag(), "text");
    EXPECT_EQ(property->value(), "label1");
    EXPECT_FALSE(first->isFirstOnStyle());
    EXPECT_FALSE(first->hasFlag(UIWidget::FlagStyleApplying));
}

// The parent's policy would focus the widget on a successful first style. The missing focus and
// the flag that is still raised show that a failure skips the steps that complete the first
// application, while the applying flag is cleared all the same.
TEST_F(UIWidgetTest, FailedStyleIsLoggedAndKeepsTheFirstApplicationPending)
{
    const auto parent = make("parent");
    parent->setAutoFocusPolicy(Fw::AutoFocusFirst);
    const auto widget = std::make_shared<FailingStyleWidget>();
    widget->setId("bad");
    parent->addChild(widget);

    // The content of the node does not matter here, since the override throws whatever it is
    // given.
    widget->applyStyle(styleNode("Label", { { "width", "x" } }));
    ASSERT_EQ(loggedNow(Fw::LogError).size(), 1u);
    EXPECT_THAT(loggedNow(Fw::LogError)[0], StartsWith("failed to apply style to widget 'bad': bad value"));
    EXPECT_TRUE(widget->isFirstOnStyle());
    EXPECT_FALSE(widget->hasFlag(UIWidget::FlagStyleApplying));
    EXPECT_EQ(parent->getFocusedChild(), nullptr);

    // A failing expression ends the application the same way.
    const auto plain = make("plain");
    // A lone parenthesis does not compile as Lua. The text after the colon comes from Lua, so only
    // the prefix is compared.
    plain->applyStyle(styleNode("Label", { { "!text", "(" } }));
    EXPECT_THAT(loggedNow(Fw::LogError).back(), StartsWith("failed to apply style to widget 'plain': "));
    EXPECT_TRUE(plain->isFirstOnStyle());
}

// Each row sets up a parent with two children and styles the second one. AutoFocusFirst takes the
// focus only when no sibling has it, AutoFocusLast takes it over from a sibling, and a widget that
// is not focusable gets none under AutoFocusLast.
TEST_F(UIWidgetTest, FirstStyleFocusesByTheParentsPolicy)
{
    const struct
    {
        Fw::AutoFocusPolicy policy;
        bool otherFocused;
        bool focusable;
        bool expectFocus;
    } cases[] = {
        { Fw::AutoFocusFirst, false, true, true },
        { Fw::AutoFocusFirst, true, true, false },
        { Fw::AutoFocusLast, false, true, true },
        { Fw::AutoFocusLast, true, true, true },
        { Fw::AutoFocusNone, false, true, false },
        { Fw::AutoFocusLast, false, false, false },
    };
    for (const auto& c : cases) {
        const auto parent = make("parent");
        parent->setAutoFocusPolicy(c.policy);
        // This sibling is never styled, so it has the focus only when focusChild gives it.
        const auto other = make("other");
        const auto widget = make("widget");
        widget->setFocusable(c.focusable);
        parent->addChild(other);
        parent->addChild(widget);
        if (c.otherFocused)
            parent->focusChild(other, Fw::ActiveFocusReason);

        widget->applyStyle(styleNode("Button", { { "color", "red" } }));
        // When the widget should not take the focus, it must stay where it was: on the sibling if
        // that had it, otherwise nowhere.
        const UIWidgetPtr expected = c.expectFocus ? widget : (c.otherFocused ? other : nullptr);
        EXPECT_EQ(parent->getFocusedChild(), expected) << int(c.policy) << c.otherFocused << c.focusable;

        // Only the first application focuses.
        parent->focusChild(nullptr, Fw::ActiveFocusReason);
        // The focus was cleared just before, so even AutoFocusFirst would take it if this still
        // counted as a first application.
        widget->applyStyle(styleNode("Other", { { "color", "blue" } }));
        EXPECT_EQ(parent->getFocusedChild(), nullptr);
    }
}

TEST_F(UIWidgetTest, StyleSettersKeepTheStyleNode)
{
    const auto widget = make("w");
    widget->setStyle("NoSuchStyle");
    ASSERT_EQ(loggedNow(Fw::LogError).size(), 1u);
    EXPECT_THAT(loggedNow(Fw::LogError)[0], StartsWith("unable to retrieve style 'NoSuchStyle': not a defined style"));
    EXPECT_EQ(widget->getStyle(), nullptr);
    EXPECT_EQ(widget->getStyleName(), "");

    const auto own = styleNode("Window", { { "color", "red" } });
    widget->setStyleFromNode(own);
    // The pointers are compared: the widget keeps the very node it was given.
    EXPECT_EQ(widget->getStyle(), own);

    auto extra = styleNode("Other", { { "opacity", "0.5" } });
    extra->setSource("other.ztui:1");
    widget->mergeStyle(extra);
    // A merge brings in properties only. The name stays "Window", and the source stays empty and
    // does not become that of the merged node.
    EXPECT_EQ(widget->getStyleName(), "Window");
    EXPECT_EQ(widget->getStyle()->source(), "");
    EXPECT_EQ(widget->getStyle()->valueAt<std::string>("opacity", ""), "0.5");
    EXPECT_EQ(widget->getStyle()->valueAt<std::string>("color", ""), "red");
}

TEST_F(UIWidgetTest, AlikeWidgetsShareOneStyleTreeAndAMergeChangesOnlyItsWidget)
{
    // The text holds nothing but a style definition, so there is no widget to return.
    ASSERT_EQ(g_ui.loadUIFromString("SharedRow < UIWidget\n  color: red\n  opacity: 0.5\n", nullptr), nullptr);
    const auto parent = make("parent");
    std::vector<UIWidgetPtr> rows;
    for (int i = 0; i < 4; ++i)
        rows.push_back(g_ui.createWidget("SharedRow", parent));
    // Widgets styled by createWidget and by setStyle are checked as two groups, each sharing
    // within itself; no expectation compares one group with the other.
    std::vector<UIWidgetPtr> styled;
    for (int i = 0; i < 2; ++i) {
        styled.push_back(make("styled" + std::to_string(i)));
        styled.back()->setStyle("SharedRow");
    }
    for (const auto& row : rows)
        EXPECT_EQ(row->getStyle(), rows[0]->getStyle());
    EXPECT_EQ(styled[1]->getStyle(), styled[0]->getStyle());
    EXPECT_EQ(styled[0]->getStyleName(), "SharedRow");

    const ZTMLNodePtr shared = rows[0]->getStyle();
    // Builds a new node for each merge, so when two widgets end up with the same tree it is
    // because of equal content and not because they were given the same node.
    const auto merge = [this](const UIWidgetPtr& widget, const std::string& color) { widget->mergeStyle(styleNode("Extra", { { "color", color } })); };
    merge(rows[0], "blue");
    EXPECT_NE(rows[0]->getStyle(), shared);
    EXPECT_EQ(rows[0]->getStyleName(), "SharedRow");
    EXPECT_EQ(rows[0]->getStyle()->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(rows[0]->getStyle()->valueAt<std::string>("opacity", ""), "0.5");
    // Checks the applied colour too, since a merge has to reach the widget and not just its stored
    // tree.
    EXPECT_EQ(rows[0]->getColor().rgba(), Color::blue.rgba());
    // The others keep the tree as it was, and their colour.
    EXPECT_EQ(shared->valueAt<std::string>("color", ""), "red");
    for (size_t i = 1; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->getStyle(), shared);
        EXPECT_EQ(rows[i]->getColor().rgba(), Color::red.rgba());
    }

    // The same merge into an alike widget comes to the same tree; another merge, to its own.
    merge(rows[1], "blue");
    EXPECT_EQ(rows[1]->getStyle(), rows[0]->getStyle());
    merge(rows[2], "green");
    EXPECT_EQ(rows[2]->getStyle()->valueAt<std::string>("color", ""), "green");
    EXPECT_EQ(rows[0]->getStyle()->valueAt<std::string>("color", ""), "blue");
    // Merging into a merged tree builds on it, not on the first one.
    merge(rows[0], "white");
    EXPECT_EQ(rows[0]->getStyle()->valueAt<std::string>("color", ""), "white");
    // rows[1] shared the blue tree with rows[0] until the merge above. Its value must not turn
    // white along with it.
    EXPECT_EQ(rows[1]->getStyle()->valueAt<std::string>("color", ""), "blue");
    EXPECT_EQ(rows[3]->getStyle(), shared);

    // A widget whose style came from a node of its own merges into a copy of it.
    const auto own = styleNode("Own", { { "color", "red" } });
    styled[0]->setStyleFromNode(own);
    styled[0]->mergeStyle(styleNode("Extra", { { "opacity", "0.25" } }));
    // The caller's node still has its single property, so opacity went into the copy.
    EXPECT_EQ(own->size(), 1u);
    EXPECT_EQ(styled[0]->getStyle()->valueAt<std::string>("opacity", ""), "0.25");
    EXPECT_EQ(styled[0]->getStyle()->valueAt<std::string>("color", ""), "red");
}

TEST_F(UIWidgetTest, StylesOfGoneWidgetsAreLetGo)
{
    // Styles may be alive before the test starts, so later counts are measured against this
    // number.
    const size_t liveBefore = UISharedStyles::liveCount();
    const auto parent = make("parent");
    // Each round a style no other widget has; the cache stays within twice what is alive.
    for (int round = 0; round < 5000; ++round) {
        // The local pointer ends with the round. Widgets of odd rounds live on through the parent,
        // and those of even rounds are destroyed, which leaves 2500 of 5000.
        const auto widget = make();
        parent->addChild(widget);
        widget->mergeStyle(styleNode("Extra", { { "text", std::to_string(round) } }));
        if (round % 2 == 0)
            widget->destroy();
    }
    const size_t alive = parent->getChildCount();
    EXPECT_EQ(alive, 2500u);
    EXPECT_GE(UISharedStyles::liveCount(), liveBefore + alive);
    // Entries may outnumber live styles, since those of gone widgets can linger for a while. The
    // constant leaves room when few styles are alive.
    EXPECT_LE(UISharedStyles::entryCount(), 2 * UISharedStyles::liveCount() + 64);
    parent->destroyChildren();
    poll();
    // The parent is still alive here, so the exact match also shows that it holds no shared style
    // of its own.
    EXPECT_EQ(UISharedStyles::liveCount(), liveBefore);
}

// Adding a callback under a name already in use replaces the earlier one, so destroy runs "second
// a" alone; "b" was removed before it could run.
TEST_F(UIWidgetTest, NamedCallbacksAreReplacedAndRemovedByName)
{
    const auto widget = make("w");
    std::vector<std::string> calls;
    widget->addNamedCallback("a", [&] { calls.push_back("first a"); });
    widget->addNamedCallback("a", [&] { calls.push_back("second a"); });
    widget->addNamedCallback("b", [&] { calls.push_back("b"); });
    widget->removeNamedCallback("b");
    widget->destroy();
    EXPECT_THAT(calls, ElementsAre("second a"));
}

} // namespace
