// Style tables, ztui layout files with their device and system variants, and widget creation.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gmock/gmock.h>
#include <physfs.h>

#include "framework/core/exception.h"
#include "framework/core/stats.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ztml/declarations.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlnode.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Reaches the pending insertion index that the widget's insert() sets.
struct InsertIndex : UIWidget
{
    static void set(UIWidget& widget, int32_t index) { widget.*(&InsertIndex::m_insertIndex) = index; }
    static int32_t get(const UIWidget& widget) { return widget.*(&InsertIndex::m_insertIndex); }
};

class ZtuiTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        ASSERT_NE(PHYSFS_init(program_invocation_name), 0);
        std::string pattern = (std::filesystem::temp_directory_path() / "vemrix-ztui-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string()));

        // Widgets are made by their class's "create"; each gets a number in creation order.
        g_lua.exposeClassFunction<UIWidget>("create", [this] {
            auto widget = std::make_shared<UIWidget>();
            std::string styled;
            for (const auto& [number, made] : m_made) {
                if (made->getStyle())
                    styled += " " + std::to_string(number);
            }
            m_made.emplace(static_cast<int>(m_made.size()) + 1, widget);
            journal.push_back("create " + std::to_string(m_made.size()) + " styled:" + styled);
            return widget;
        });
        g_lua.exposeGlobalFunction("note", [this](const UIWidgetPtr& widget, const std::string& what) {
            journal.push_back(what + " " + std::to_string(number(widget)) + " style:" + (widget->getStyle() ? widget->getStyle()->tag() : "none"));
        });
        run("function UIWidget:onCreate() note(self, 'onCreate') end\n"
            "function UIWidget:onSetup() note(self, 'onSetup') end");
    }

    void TearDown() override
    {
        m_made.clear();
        UIFixture::TearDown();
        g_resources.removeSearchPath(m_root.string());
        PHYSFS_deinit();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    void write(const std::string& relative, const std::string& contents)
    {
        std::filesystem::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << contents;
    }

    // Log notifications travel through the dispatcher.
    std::vector<std::string> flushedLogs(Fw::LogLevel level)
    {
        poll();
        return logged(level);
    }
    void clearLogs()
    {
        poll();
        logs.clear();
    }

    void remove(const std::string& relative) { std::filesystem::remove(m_root / relative); }

    // A document loaded under the root and laid out, with the logs of earlier steps cleared.
    UIWidgetPtr loadLaidOut(const std::string& text)
    {
        clearLogs();
        const UIWidgetPtr widget = g_ui.loadUIFromString(text, g_ui.getRootWidget());
        poll();
        return widget;
    }

    int number(const UIWidgetPtr& widget) const
    {
        for (const auto& [n, made] : m_made) {
            if (made == widget)
                return n;
        }
        return 0;
    }

    std::vector<std::string> journal;
    // Every widget made, by number.
    std::map<int, UIWidgetPtr> m_made;

private:
    std::filesystem::path m_root;
};

TEST_F(ZtuiTest, StylesAreFoundByTheirNameAndItsLowerCaseOnly)
{
    EXPECT_EQ(g_ui.loadUIFromString("MyWindow  <  UIWidget \n  size: 3 4\n", nullptr), nullptr);

    const ZTMLNodePtr style = g_ui.getStyle("MyWindow");
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->tag(), "MyWindow");
    EXPECT_EQ(g_ui.getStyle("mywindow"), style);
    EXPECT_EQ(g_ui.getStyle("MYWINDOW"), nullptr);
    EXPECT_EQ(g_ui.getStyleName("mywindow"), "MyWindow");
    EXPECT_EQ(g_ui.getStyleClass("MyWindow"), "UIWidget");
    EXPECT_EQ(style->valueAt<std::string>("size", ""), "3 4");

    // Undeclared class names are styles of their own; other names are nothing.
    const ZTMLNodePtr classStyle = g_ui.getStyle("UIFoo");
    ASSERT_NE(classStyle, nullptr);
    EXPECT_EQ(classStyle->valueAt<std::string>("__class", ""), "UIFoo");
    EXPECT_EQ(g_ui.getStyle("uifoo"), classStyle);
    EXPECT_EQ(g_ui.getStyle("Foo"), nullptr);
    EXPECT_EQ(g_ui.getStyleName("Foo"), "");
    EXPECT_EQ(g_ui.getStyleClass("Foo"), "");

    g_ui.clearStyles();
    EXPECT_EQ(g_ui.getStyle("MyWindow"), nullptr);
}

TEST_F(ZtuiTest, ARedeclaredStyleLeavesTheStylesDerivedBeforeAlone)
{
    write("ui/first.ztui", "Button < UIWidget\n  size: 1 1\nBigButton < Button\n  color: red\n");
    write("ui/second.ztui", "Label < UIWidget\n  size: 5 5\nButton < Label\n  size: 2 2\n");

    ASSERT_TRUE(g_ui.importStyle("ui/first", false));
    ASSERT_TRUE(g_ui.importStyle("ui/second.ztui", false));

    EXPECT_EQ(g_ui.getStyle("Button")->valueAt<std::string>("size", ""), "2 2");
    EXPECT_EQ(g_ui.getStyle("button"), g_ui.getStyle("Button"));
    const ZTMLNodePtr big = g_ui.getStyle("BigButton");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->valueAt<std::string>("size", ""), "1 1");
    EXPECT_EQ(big->valueAt<std::string>("color", ""), "red");
    EXPECT_EQ(big->valueAt<std::string>("__class", ""), "UIWidget");
    EXPECT_EQ(g_ui.getStyleClass("Button"), "UIWidget");
}

TEST_F(ZtuiTest, BadDeclarationsStopTheImportAndKeepWhatCameBefore)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        { "Before < UIWidget\nA < B < C\nAfter < UIWidget\n", "ZTML error in '/ui/bad.ztui:2': not a valid style declaration" },
        // A base must exist before a style can derive from it, so no chain of bases can loop.
        { "Before < UIWidget\nA < B\nB < A\nAfter < UIWidget\n", "base style 'B', is not defined" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_ui.clearStyles();
        clearLogs();
        write("ui/bad.ztui", c.text);
        EXPECT_FALSE(g_ui.importStyle("/ui/bad", false));
        EXPECT_THAT(flushedLogs(Fw::LogError), ElementsAre("Failed to import UI styles from '/ui/bad': " + c.error));
        EXPECT_NE(g_ui.getStyle("Before"), nullptr);
        EXPECT_EQ(g_ui.getStyle("A"), nullptr);
        EXPECT_EQ(g_ui.getStyle("After"), nullptr);
    }

    EXPECT_FALSE(g_ui.importStyle("ui/missing", false));
    ASSERT_EQ(flushedLogs(Fw::LogError).size(), 2u);
    EXPECT_THAT(flushedLogs(Fw::LogError)[1], testing::StartsWith("Failed to import UI styles from 'ui/missing': "));
}

TEST_F(ZtuiTest, StyleVariantsOfTheDeviceAndTheSystemAreImportedAfterTheFile)
{
    write("ui/styles.ztui", "Panel < UIWidget\n  size: 1 1\nOnlyHere < UIWidget\n");
    write("ui/linux.styles.ztui", "Panel < UIWidget\n  size: 9 9\n");

    EXPECT_TRUE(g_ui.importStyle("ui/styles.ztui", true));
    EXPECT_EQ(g_ui.getStyle("Panel")->valueAt<std::string>("size", ""), "9 9");
    EXPECT_NE(g_ui.getStyle("OnlyHere"), nullptr);
    // Our device variant is missing: reported by its own import, the outer one succeeds.
    ASSERT_EQ(flushedLogs(Fw::LogError).size(), 1u);
    EXPECT_THAT(flushedLogs(Fw::LogError)[0], testing::StartsWith("Failed to import UI styles from 'ui/desktop.styles': "));
}

TEST_F(ZtuiTest, LayoutVariantsReplaceTheMainWidgetOnlyWhenTheyHaveOne)
{
    write("ui/win.ztui", "Main < UIWidget\nDeviceMain < UIWidget\nSystemMain < UIWidget\nMain\n");
    write("ui/win.desktop.ztui", "Extra < UIWidget\n  size: 5 5\n");

    UIWidgetPtr widget = g_ui.loadUI("/ui/win.ztui", nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getStyle()->tag(), "Main");
    EXPECT_NE(g_ui.getStyle("Extra"), nullptr);
    EXPECT_THAT(flushedLogs(Fw::LogInfo), ElementsAre("Found device style 'desktop' for '/ui/win.ztui'"));
    EXPECT_THAT(flushedLogs(Fw::LogError), IsEmpty());

    // Both variants with a widget: the system's comes last and wins.
    write("ui/win.desktop.ztui", "DeviceMain\n");
    write("ui/win.linux.ztui", "SystemMain\n");
    widget = g_ui.loadUI("/ui/win", nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getStyle()->tag(), "SystemMain");

    remove("ui/win.linux.ztui");
    widget = g_ui.loadUI("/ui/win", nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->getStyle()->tag(), "DeviceMain");
}

TEST_F(ZtuiTest, LoadFailuresAreLoggedAndGiveNothing)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        { "Before < UIWidget\nUIWidget\nBetween < UIWidget\nUIWidget\nAfter < UIWidget\n",
            "Failed to load UI from string: cannot have multiple main widgets in ztui files" },
        { "Before < UIWidget\nBetween < UIWidget\n", "" }, // no widget: nothing to report above debug level
        { "Before < UIWidget\nBetween < UIWidget\nFoo\n", "Failed to load UI from string: 'Foo' is not a defined style" },
        { "Before < UIWidget\nBetween < UINothing\nBetween\n",
            "Failed to load UI from string: unable to create widget of type 'UINothing'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        g_ui.clearStyles();
        clearLogs();
        EXPECT_EQ(g_ui.loadUIFromString(c.text, nullptr), nullptr);
        if (c.error.empty())
            EXPECT_THAT(flushedLogs(Fw::LogError), IsEmpty());
        else
            EXPECT_THAT(flushedLogs(Fw::LogError), ElementsAre(c.error));
        EXPECT_NE(g_ui.getStyle("Before"), nullptr);
        EXPECT_NE(g_ui.getStyle("Between"), nullptr);
        EXPECT_EQ(g_ui.getStyle("After"), nullptr);
    }

    clearLogs();
    EXPECT_EQ(g_ui.loadUI("ui/nowhere", nullptr), nullptr);
    ASSERT_EQ(flushedLogs(Fw::LogError).size(), 1u);
    EXPECT_THAT(flushedLogs(Fw::LogError)[0], testing::StartsWith("Failed to load UI from 'ui/nowhere': "));

    try {
        g_ui.createWidget("Foo", nullptr);
        ADD_FAILURE() << "created a widget of an undefined style";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "'Foo' is not a defined style");
    }
}

TEST_F(ZtuiTest, AWidgetWithoutChildrenIsAnnouncedAroundItsStyle)
{
    ASSERT_EQ(g_ui.loadUIFromString("Window < UIWidget\n  size: 10 20\n", nullptr), nullptr);
    const auto node = ZTMLNode::create("Window");
    node->writeAt("opacity", "0.5");
    const UIWidgetPtr widget = g_ui.createWidgetFromZTML(node, nullptr);
    ASSERT_NE(widget, nullptr);
    EXPECT_THAT(journal, ElementsAre("create 1 styled:", "onCreate 1 style:none", "onSetup 1 style:Window"));
    // The widget keeps its own merged copy of the style.
    EXPECT_NE(widget->getStyle(), g_ui.getStyle("Window"));
    EXPECT_EQ(widget->getStyle()->valueAt<std::string>("size", ""), "10 20");
    EXPECT_EQ(widget->getStyle()->valueAt<std::string>("opacity", ""), "0.5");
    EXPECT_EQ(g_ui.getStyle("Window")->get("opacity"), nullptr);
}

// Needs the widget tree (addChild) of the tree helper's files.
TEST_F(ZtuiTest, ChildDeclarationsAreCreatedOnceInOrderBetweenTheParentsStyleAndSetup)
{
    const UIWidgetPtr window = g_ui.loadUIFromString("Button < UIWidget\n"
                                                     "Window < UIWidget\n"
                                                     "  size: 10 20\n"
                                                     "  Button\n"
                                                     "    id: first\n"
                                                     "  UIWidget\n"
                                                     "    UIWidget\n"
                                                     "Window\n",
        nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_THAT(journal, ElementsAre("create 1 styled:", "onCreate 1 style:none",                           //
                             "create 2 styled: 1", "onCreate 2 style:none", "onSetup 2 style:Button",       //
                             "create 3 styled: 1 2", "onCreate 3 style:none",                               //
                             "create 4 styled: 1 2 3", "onCreate 4 style:none", "onSetup 4 style:UIWidget", //
                             "onSetup 3 style:UIWidget", "onSetup 1 style:Window"));
    ASSERT_EQ(window->getChildCount(), 2);
    EXPECT_EQ(window->getChildren()[0]->getStyle()->tag(), "Button");
    EXPECT_EQ(window->getChildren()[1]->getChildCount(), 1);
    // The declarations left the widget's style; its properties stayed.
    EXPECT_EQ(window->getStyle()->get("Button"), nullptr);
    EXPECT_EQ(window->getStyle()->get("UIWidget"), nullptr);
    EXPECT_EQ(window->getStyle()->valueAt<std::string>("size", ""), "10 20");
    EXPECT_NE(g_ui.getStyle("Window")->get("Button"), nullptr);
    window->destroy(); // parent and children hold each other until then
}

// Needs the widget tree (addChild, insertChild) of the tree helper's files.
TEST_F(ZtuiTest, APendingInsertionIndexPlacesOneWidgetThenAppendingResumes)
{
    const UIWidgetPtr parent = make("parent");
    for (int i = 0; i < 3; ++i)
        g_ui.createWidget("UIWidget", parent);
    const UIWidgetPtr before = parent->getChildByIndex(2);

    InsertIndex::set(*parent, 2);
    const UIWidgetPtr inserted = g_ui.createWidget("UIWidget", parent);
    EXPECT_EQ(InsertIndex::get(*parent), -1);
    const UIWidgetPtr appended = g_ui.createWidget("UIWidget", parent);

    ASSERT_EQ(parent->getChildCount(), 5);
    EXPECT_EQ(parent->getChildByIndex(2), inserted);
    EXPECT_EQ(parent->getChildByIndex(3), before);
    EXPECT_EQ(parent->getLastChild(), appended);
    parent->destroy();
}

// Needs the widget tree: a destroyed parent refuses children.
TEST_F(ZtuiTest, AParentThatRefusesTheWidgetStopsTheCreation)
{
    const UIWidgetPtr parent = make("gone");
    parent->destroy();
    try {
        g_ui.createWidget("UIWidget", parent);
        ADD_FAILURE() << "created a widget under a destroyed parent";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "unable to add widget of style 'UIWidget' to 'gone'");
    }
    EXPECT_THAT(journal, ElementsAre("create 1 styled:"));
}

TEST_F(ZtuiTest, DisplayUIAttachesToTheRoot)
{
    write("ui/shown.ztui", "UIWidget\n");
    const UIWidgetPtr widget = g_ui.displayUI("ui/shown");
    ASSERT_NE(widget, nullptr);
    // Needs the widget tree for the parent link.
    EXPECT_EQ(widget->getParent(), g_ui.getRootWidget());
}

}

// Margins and paddings past 2^24 are held there as sizes are, with an error naming the value; a
// vertical box of two such children puts the second far below the first, never wrapped around.
TEST_F(ZtuiTest, HugeMarginsAndPaddingsAreHeldAsSizesAre)
{
    constexpr int MAX_LENGTH = 1 << 24;
    const UIWidgetPtr box = loadLaidOut("UIWidget\n"
                                        "  size: 100 100\n"
                                        "  layout: verticalBox\n"
                                        "  UIWidget\n"
                                        "    height: 10\n"
                                        "    margin-top: 2000000000\n"
                                        "  UIWidget\n"
                                        "    height: 10\n"
                                        "    margin-top: 2000000000\n"
                                        "    padding: -3000000000 1 2 3\n");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getChildCount(), 2);
    const UIWidgetPtr first = box->getChildByIndex(1);
    const UIWidgetPtr second = box->getChildByIndex(2);
    EXPECT_EQ(first->getMarginTop(), MAX_LENGTH);
    EXPECT_EQ(second->getPaddingTop(), -MAX_LENGTH);
    EXPECT_EQ(second->getPaddingLeft(), 3);
    EXPECT_EQ(first->getY(), box->getY() + MAX_LENGTH);
    EXPECT_EQ(second->getY(), box->getY() + 2 * MAX_LENGTH + 10);
    EXPECT_THAT(flushedLogs(Fw::LogError), testing::Contains(testing::HasSubstr("invalid CSS length '2000000000'")));
    box->destroy();
}

// Sizes past 2^24 are held there as margins are: two children 2e9 high in a vertical box, and a
// grid of 2e9 cells, are laid out that far apart instead of wrapping around.
TEST_F(ZtuiTest, HugeSizesAndCellSizesAreHeldAsMarginsAre)
{
    constexpr int MAX_LENGTH = 1 << 24;
    const UIWidgetPtr box = loadLaidOut("UIWidget\n"
                                        "  size: 100 100\n"
                                        "  layout:\n"
                                        "    type: verticalBox\n"
                                        "    spacing: 2\n"
                                        "  UIWidget\n"
                                        "    height: 2000000000\n"
                                        "  UIWidget\n"
                                        "    height: 2000000000\n");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getChildCount(), 2);
    const UIWidgetPtr first = box->getChildByIndex(1);
    const UIWidgetPtr second = box->getChildByIndex(2);
    EXPECT_EQ(first->getHeight(), MAX_LENGTH);
    EXPECT_EQ(second->getHeight(), MAX_LENGTH);
    EXPECT_EQ(second->getY(), first->getY() + MAX_LENGTH + 2);
    EXPECT_THAT(flushedLogs(Fw::LogError), testing::Contains(testing::HasSubstr("invalid CSS length '2000000000'")));
    box->destroy();

    const UIWidgetPtr grid = loadLaidOut("UIWidget\n"
                                         "  size: 100 100\n"
                                         "  layout:\n"
                                         "    type: grid\n"
                                         "    cell-size: 2000000000 2000000000\n"
                                         "    cell-spacing: 3\n"
                                         "    num-columns: 2\n"
                                         "  UIWidget\n"
                                         "  UIWidget\n"
                                         "  UIWidget\n");
    ASSERT_NE(grid, nullptr);
    const auto layout = std::dynamic_pointer_cast<UIGridLayout>(grid->getLayout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->getCellSize(), Size(MAX_LENGTH, MAX_LENGTH));
    ASSERT_EQ(grid->getChildCount(), 3);
    const Rect cell = grid->getChildByIndex(1)->getRect();
    EXPECT_EQ(cell.size(), Size(MAX_LENGTH, MAX_LENGTH));
    EXPECT_EQ(grid->getChildByIndex(2)->getRect(), cell.translated(MAX_LENGTH + 3, 0));
    EXPECT_EQ(grid->getChildByIndex(3)->getRect(), cell.translated(0, MAX_LENGTH + 3));
    EXPECT_THAT(flushedLogs(Fw::LogError), testing::Contains(testing::HasSubstr("invalid CSS length '2000000000 2000000000'")));
    grid->destroy();
}

// Every reader of a length holds it as margins are, with the error naming the text; an em size
// within the bound may still resolve past it, and is held there too.
TEST_F(ZtuiTest, EveryLengthOfAStyleIsHeldAtTheBound)
{
    const auto text = [](const auto& value) {
        std::ostringstream out;
        out << value;
        return out.str();
    };
    struct Case
    {
        std::string property;
        std::function<std::string(const UIWidget&)> read;
        std::string held;
        // The text the error names; none when nothing read was out of bounds.
        std::string named;
    };
    const std::vector<Case> cases{
        { "x: 2000000000", [&](const UIWidget& w) { return text(w.getX()); }, "16777216", "2000000000" },
        { "pos: -2000000000 5", [&](const UIWidget& w) { return text(w.getPosition()); }, "-16777216 5", "-2000000000 5" },
        { "size: 2000000000 7", [&](const UIWidget& w) { return text(w.getSize()); }, "16777216 7", "2000000000 7" },
        { "rect: 2000000000 0 10 -2000000000", [&](const UIWidget& w) { return text(w.getRect()); }, "16777216 0 10 -16777216", "2000000000 0 10 -2000000000" },
        { "width: 2000000000px", [&](const UIWidget& w) { return text(w.getWidth()); }, "16777216", "2000000000px" },
        { "height: 3000000em", [&](const UIWidget& w) { return text(w.getHeight()); }, "16777216", "" },
        { "min-width: 2000000000.7", [&](const UIWidget& w) { return text(w.getMinSize()); }, "16777216 -1", "2000000000.7" },
        { "max-size: 2000000000 -2000000000", [&](const UIWidget& w) { return text(w.getMaxSize()); }, "16777216 -16777216", "2000000000 -2000000000" },
        { "border: 2000000000 solid red", [&](const UIWidget& w) { return text(w.getBorderLeftWidth()); }, "16777216", "2000000000" },
        { "border-top-width: -2000000000", [&](const UIWidget& w) { return text(w.getBorderTopWidth()); }, "-16777216", "-2000000000" },
        { "column-gap: 2000000000px", [&](const UIWidget& w) { return text(w.getColumnGap()); }, "16777216", "2000000000px" },
        { "flex-basis: 3e9px", [&](const UIWidget& w) { return text(static_cast<int>(w.getFlexBasis().value)); }, "16777216", "3e9px" },
        { "icon-rect: 0 0 2000000000 1", [&](const UIWidget& w) { return text(w.getIconRect()); }, "0 0 16777216 1", "0 0 2000000000 1" },
        { "image-size: 5 2000000000", [&](const UIWidget& w) { return text(w.getImageSize()); }, "5 16777216", "5 2000000000" },
        { "text-offset: 0 -2000000000", [&](const UIWidget& w) { return text(w.getTextOffset()); }, "0 -16777216", "0 -2000000000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        clearLogs();
        const UIWidgetPtr widget = g_ui.loadUIFromString("UIWidget\n  " + c.property + "\n", nullptr);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(c.read(*widget), c.held);
        const auto errors = flushedLogs(Fw::LogError);
        if (c.named.empty())
            EXPECT_THAT(errors, IsEmpty());
        else
            EXPECT_THAT(errors, testing::Contains(testing::StartsWith("invalid CSS length '" + c.named + "'")));
        widget->destroy();
        m_made.clear();
    }
}

// Every way a declaration can be refused, injected at every depth and loaded through every way
// of making widgets from one: nothing built for it stays alive, in the tree or out of it, however
// often it is loaded; the refusal is reported as the entry point reports failures; and the UI
// goes on working.
TEST_F(ZtuiTest, EveryRefusedDeclarationIsDestroyedWhole)
{
    // Plain widgets, without the creation journal: thousands are made here. Classes whose
    // "create" fails with a Lua error or gives no widget, and a style that lost its class.
    g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
    run("UIBroken = { create = function() error('no widget today') end }\n"
        "UIOdd = { create = function() return 42 end }\n");
    EXPECT_EQ(g_ui.loadUIFromString("Ghost < UINothing\nBroken < UIBroken\nOdd < UIOdd\nClassless < UIWidget\n  __class: ~\n", nullptr), nullptr);

    struct Refusal
    {
        std::string name;
        // The declaration refused, `depth` levels down; every level above it is a plain widget.
        std::string tag;
        std::string error;
        std::vector<int> depths;
    };
    const std::vector<int> depths{ 1, 60, UIWidget::MAX_TREE_DEPTH };
    const std::vector<Refusal> refusals{
        { "undefined style", "Missing", "'Missing' is not a defined style", depths },
        { "unknown class", "Ghost", "unable to create widget of type 'UINothing'", depths },
        { "Lua error in create", "Broken", "unable to create widget of type 'UIBroken'", depths },
        { "create gives no widget", "Odd", "UIWidget", depths },
        { "style without class", "Classless", "child node with tag '__class' not found", depths },
        // Just past the bound with the top widget under the root or without a parent (one level
        // less deep), and as deep as the parser lets a document go.
        { "depth bound", "UIWidget", "unable to add widget of style 'UIWidget' to ", { UIWidget::MAX_TREE_DEPTH + 2, ZTML_MAX_DEPTH - 1 } },
    };

    // The document of a refusal at `depth`, its top node `indent` levels in.
    const auto document = [](const Refusal& refusal, int depth, int indent) {
        std::string text;
        for (int level = 1; level < depth; ++level)
            text += std::string(size_t(indent + level - 1) * 2, ' ') + "UIWidget\n";
        return text + std::string(size_t(indent + depth - 1) * 2, ' ') + refusal.tag + "\n";
    };
    // Each entry point gives its widget, or nil with the error it reported.
    struct Outcome
    {
        UIWidgetPtr widget;
        std::string error;
    };
    const auto thrown = [](const std::function<UIWidgetPtr()>& create) {
        try {
            return Outcome{ create(), {} };
        } catch (const std::exception& e) {
            return Outcome{ nullptr, e.what() };
        }
    };
    const auto logged = [this](const UIWidgetPtr& widget) {
        const auto errors = flushedLogs(Fw::LogError);
        std::string all;
        for (const auto& error : errors)
            all += error + "\n";
        return Outcome{ widget, all };
    };
    struct EntryPoint
    {
        std::string name;
        // The document's text, and the name of a style that declares the same.
        std::function<Outcome(const std::string& text, const std::string& style)> load;
    };
    const UIWidgetPtr& root = g_ui.getRootWidget();
    const std::vector<EntryPoint> entryPoints{
        { "loadUI", [&](const std::string&, const std::string&) { return logged(g_ui.loadUI("ui/refused", root)); } },
        { "loadUI without parent", [&](const std::string&, const std::string&) { return logged(g_ui.loadUI("ui/refused", nullptr)); } },
        { "displayUI", [&](const std::string&, const std::string&) { return logged(g_ui.displayUI("ui/refused")); } },
        { "loadUIFromString", [&](const std::string& text, const std::string&) { return logged(g_ui.loadUIFromString(text, root)); } },
        { "loadUIFromString without parent", [&](const std::string& text, const std::string&) { return logged(g_ui.loadUIFromString(text, nullptr)); } },
        { "createWidget", [&](const std::string&, const std::string& style) { return thrown([&] { return g_ui.createWidget(style, root); }); } },
        { "createWidget without parent", [&](const std::string&, const std::string& style) { return thrown([&] { return g_ui.createWidget(style, nullptr); }); } },
        { "createWidgetFromZTML",
            [&](const std::string& text, const std::string&) {
                std::istringstream in(text);
                const ZTMLNodePtr node = ZTMLDocument::parse(in, "refused", {})->children().front();
                return thrown([&] { return g_ui.createWidgetFromZTML(node, root); });
            } },
    };

    for (const auto& refusal : refusals) {
        for (const int depth : refusal.depths) {
            const std::string text = document(refusal, depth, 0);
            write("ui/refused.ztui", text);
            // The same declaration as a style of its own, for createWidget.
            std::string style = refusal.tag;
            if (depth > 1) {
                style = "Refused";
                EXPECT_EQ(g_ui.loadUIFromString("Refused < UIWidget\n" + document(refusal, depth - 1, 1), nullptr), nullptr);
            }
            for (const auto& entryPoint : entryPoints) {
                SCOPED_TRACE(refusal.name + " at depth " + std::to_string(depth) + " through " + entryPoint.name);
                clearLogs();
                const size_t census = g_stats.getWidgets().size();
                const int rootChildren = root->getChildCount();
                for (int round = 0; round < 2; ++round) {
                    const Outcome outcome = entryPoint.load(text, style);
                    EXPECT_EQ(outcome.widget, nullptr);
                    EXPECT_THAT(outcome.error, testing::HasSubstr(refusal.error));
                    // Scripts saw the widgets too (onCreate): what they held goes with a collection.
                    poll();
                    g_lua.collectGarbage();
                    EXPECT_EQ(g_stats.getWidgets().size(), census);
                    EXPECT_EQ(root->getChildCount(), rootChildren);
                }
            }
        }
    }
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_NE(g_ui.loadUIFromString("UIWidget\n  UIWidget\n", root), nullptr);
    EXPECT_EQ(root->getChildCount(), 1);
}

// Loaded without a parent, a tree refused at the depth bound is reachable from nowhere: neither
// the refused widget nor the part built before it outlives the load (a widget and its layout
// hold each other until the widget is destroyed).
TEST_F(ZtuiTest, ATreeRefusedAtTheDepthBoundWithoutAParentIsLetGo)
{
    std::string text = "UIWidget\n  layout: verticalBox\n";
    for (int level = 1; level <= UIWidget::MAX_TREE_DEPTH + 5; ++level)
        text += std::string(size_t(level) * 2, ' ') + "UIWidget\n" + std::string(size_t(level) * 2 + 2, ' ') + "layout: verticalBox\n";

    EXPECT_EQ(g_ui.loadUIFromString(text, nullptr), nullptr);
    ASSERT_GT(m_made.size(), size_t(UIWidget::MAX_TREE_DEPTH));
    std::vector<std::weak_ptr<UIWidget>> made;
    for (const auto& [number, widget] : m_made)
        made.emplace_back(widget);
    m_made.clear();
    poll();
    // Scripts saw the widgets too (onCreate): what they held goes with a collection.
    g_lua.collectGarbage();
    for (size_t i = 0; i < made.size(); ++i)
        EXPECT_TRUE(made[i].expired()) << "widget " << i + 1;
}
