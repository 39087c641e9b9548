// Lists built child by child under a box or a grid, and anchored lists built or changed child by
// child, every way scripts and ztui files do it: the layout's work grows with the number of
// children, not with its square, and the children end where one run over the finished list puts
// them.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uifixture.h"
#include "framework/ui/uilayout.h"

namespace {

class UILayoutBuildTest : public UIFixture
{
protected:
    void SetUp() override
    {
        UIFixture::SetUp();
        g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
        // Each run of a layout walks all its widget's children.
        g_lua.exposeGlobalFunction("countRun", [this](const UIWidgetPtr& widget) { childrenWalked += widget->getChildCount(); });
        run("function UIWidget:onLayoutUpdate() countRun(self) end");
        ASSERT_EQ(g_ui.loadUIFromString("Row < UIWidget\n  size: 20 10\n  margin-top: 1\n  margin-bottom: 2\n", nullptr), nullptr);
    }

    void TearDown() override
    {
        for (const auto& list : lists)
            list->destroy();
        lists.clear();
        UIFixture::TearDown();
    }

    // A widget laid out by `layout` (the lines of a ztui "layout" block), holding `children`
    // declared rows.
    UIWidgetPtr loadList(const std::string& layout, int children)
    {
        std::string text = "UIWidget\n  size: 300 300\n  padding: 3\n  layout:\n" + layout;
        for (int i = 0; i < children; ++i)
            text += "  Row\n";
        const UIWidgetPtr list = g_ui.loadUIFromString(text, nullptr);
        EXPECT_NE(list, nullptr);
        if (list)
            lists.push_back(list);
        return list;
    }

    std::vector<Rect> rectsOf(const UIWidgetPtr& list) const
    {
        std::vector<Rect> rects;
        for (const auto& child : list->getChildren())
            rects.push_back(child->getRect());
        return rects;
    }

    size_t childrenWalked = 0;
    std::vector<UIWidgetPtr> lists;
};

TEST_F(UILayoutBuildTest, BuildingChildByChildCostsLinearWorkAndEndsAsOneRun)
{
    const std::vector<std::pair<std::string, std::string>> layouts{
        { "vertical box", "    type: verticalBox\n    spacing: 2\n" },
        { "vertical box from the bottom", "    type: verticalBox\n    align-bottom: true\n" },
        { "horizontal box with fit children", "    type: horizontalBox\n    fit-children: true\n" },
        { "horizontal box from the right", "    type: horizontalBox\n    align-right: true\n    spacing: 1\n" },
        { "grid", "    type: grid\n    cell-size: 12 8\n    num-columns: 7\n" },
        { "flowing grid with fit children", "    type: grid\n    cell-size: 12 8\n    flow: true\n    fit-children: true\n" },
    };
    // Each adds `count` children to the list, one at a time.
    const std::vector<std::pair<std::string, std::function<void(const UIWidgetPtr& list, int count)>>> builds{
        { "addChild",
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto child = make();
                    child->setRect(Rect(0, 0, 20, 10));
                    list->addChild(child);
                }
            } },
        // What the child changes after it joined asks its parent's layout again.
        { "addChild, then margins, visibility and size rule",
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto child = make();
                    list->addChild(child);
                    child->resize(20, 10);
                    child->setMarginTop(1);
                    child->setMarginLeft(2);
                    child->setFixedSize(i % 2 == 0);
                    if (i % 5 == 0)
                        child->hide();
                }
            } },
        { "insertChild at the end",
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto child = make();
                    child->setRect(Rect(0, 0, 20, 10));
                    list->insertChild(0, child);
                }
            } },
        { "createWidget",
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i)
                    g_ui.createWidget("Row", list);
            } },
        { "declarations of a ztui document", nullptr },
    };

    for (const auto& [layoutName, layout] : layouts) {
        for (const auto& [buildName, build] : builds) {
            SCOPED_TRACE(buildName + " under a " + layoutName);
            // The work of building `count` children and laying them out, and where they end.
            const auto buildList = [&](int count) {
                childrenWalked = 0;
                UIWidgetPtr list;
                if (build) {
                    list = loadList(layout, 0);
                    poll();
                    childrenWalked = 0;
                    build(list, count);
                } else
                    list = loadList(layout, count);
                poll();
                return std::make_pair(childrenWalked, list);
            };
            const auto [small, smallList] = buildList(100);
            const auto [large, largeList] = buildList(1000);
            ASSERT_NE(largeList, nullptr);
            EXPECT_EQ(largeList->getChildCount(), 1000);
            EXPECT_GT(small, 0u);
            // Ten times the children, about ten times the work: quadratic work would be 100 times.
            EXPECT_LE(large, 15 * small) << "children walked: " << small << " for 100, " << large << " for 1000";

            // The children stand where a run over the whole list puts them.
            const std::vector<Rect> built = rectsOf(largeList);
            largeList->getLayout()->update();
            poll();
            EXPECT_EQ(rectsOf(largeList), built);
            EXPECT_NE(built.front(), built.back());
        }
    }
}

// Rows of a list tied top to the bottom of the row before and left and right to the list.
enum class Tie
{
    Prev,
    Id
};

std::string rowId(int index) { return "row" + std::to_string(index); }

void tieRow(const UIWidgetPtr& row, int index, Tie tie)
{
    if (index == 0)
        row->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
    else
        row->addAnchor(Fw::AnchorTop, tie == Tie::Prev ? "prev" : rowId(index - 1), Fw::AnchorBottom);
    row->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
    row->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
}

// A row as scripts add one: made, sized, added, tied.
UIWidgetPtr addRow(const UIWidgetPtr& list, int index, Tie tie)
{
    const auto row = std::make_shared<UIWidget>();
    row->setId(rowId(index));
    row->setRect(Rect(0, 0, 20, 10));
    list->addChild(row);
    tieRow(row, index, tie);
    return row;
}

void addRows(const UIWidgetPtr& list, int count, Tie tie)
{
    for (int i = 0; i < count; ++i)
        addRow(list, i, tie);
}

// Each way of building or changing an anchored list child by child costs work in proportion to
// the children (the anchor layout's count of groups its passes walk and widgets it places, and
// the tree's count of children numbered anew or searched), and
// leaves every child where one run over a list built at once puts it: the same steps taken with
// the layout's updates held, then one run.
TEST_F(UILayoutBuildTest, AnchoredListsBuiltOrChangedChildByChildCostLinearWorkAndEndAsOneRun)
{
    ASSERT_EQ(g_ui.loadUIFromString("AnchoredRow < Row\n  anchors.top: prev.bottom\n  anchors.left: parent.left\n"
                                    "  anchors.right: parent.right\n",
                  nullptr),
        nullptr);
    using Steps = std::function<void(const UIWidgetPtr& list, int count)>;
    const auto none = [](const UIWidgetPtr&, int) {};
    const auto rows = [](const UIWidgetPtr& list) { return list->getChildren(); };
    struct Case
    {
        std::string name;
        // Builds the list the change starts from; not counted.
        Steps prepare;
        // Builds or changes the list child by child; counted.
        Steps change;
    };
    const auto prepared = [](const UIWidgetPtr& list, int count) { addRows(list, count, Tie::Prev); };
    const std::vector<Case> cases{
        { "addChild, then anchors to prev", none, [](const UIWidgetPtr& list, int count) { addRows(list, count, Tie::Prev); } },
        { "addChild, then anchors to the row before by id", none,
            [](const UIWidgetPtr& list, int count) { addRows(list, count, Tie::Id); } },
        { "insertChild at the end, then anchors to prev", none,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto row = make(rowId(i));
                    row->setRect(Rect(0, 0, 20, 10));
                    list->insertChild(0, row);
                    tieRow(row, i, Tie::Prev);
                }
            } },
        // The row before is named before it comes: the anchor waits for it.
        { "anchors to a row added after them", none,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto row = make(i + 1 < count ? rowId(i + 1) : "last");
                    row->setRect(Rect(0, 0, 20, 10));
                    list->addChild(row);
                    if (i + 1 < count)
                        row->addAnchor(Fw::AnchorTop, i + 2 < count ? rowId(i + 2) : "last", Fw::AnchorBottom);
                    else
                        row->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
                    row->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
                }
            } },
        { "fill and centerIn on the row before, then margins", none,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto row = make(rowId(i));
                    row->setRect(Rect(0, 0, 20, 10));
                    list->addChild(row);
                    if (i % 2 == 0)
                        row->centerIn(i == 0 ? "parent" : "prev");
                    else
                        row->fill("prev");
                    row->setMarginTop(2);
                    row->setMarginLeft(i % 3);
                }
            } },
        { "createWidget of a style tied to prev", none,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i)
                    g_ui.createWidget("AnchoredRow", list);
            } },
        { "margins, visibility and size of each row changed", prepared,
            [rows](const UIWidgetPtr& list, int) {
                int i = 0;
                for (const auto& row : rows(list)) {
                    row->setMarginTop(i % 4);
                    row->setMarginBottom(1);
                    row->setMarginLeft(i % 7);
                    row->setFixedSize(i % 2 == 0);
                    if (i % 3 == 0)
                        row->hide();
                    row->resize(30, 8 + i % 5);
                    ++i;
                }
            } },
        { "each row tied anew: removeAnchor, addAnchor by id, breakAnchors", prepared,
            [rows](const UIWidgetPtr& list, int) {
                int i = 0;
                for (const auto& row : rows(list)) {
                    if (i > 0) {
                        row->removeAnchor(Fw::AnchorTop);
                        row->addAnchor(Fw::AnchorTop, rowId(i - 1), Fw::AnchorBottom);
                    }
                    if (i % 5 == 4) {
                        row->breakAnchors();
                        row->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorTop);
                        row->addAnchor(Fw::AnchorLeft, "prev", Fw::AnchorRight);
                    }
                    ++i;
                }
            } },
        // Each new row comes first; the row it pushes down is tied below it.
        { "insertChild at the front, the former first row tied anew", none,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count; ++i) {
                    const auto row = make(rowId(i));
                    row->setRect(Rect(0, 0, 20, 10 + i % 3));
                    list->insertChild(1, row);
                    tieRow(row, 0, Tie::Prev);
                    if (const UIWidgetPtr former = list->getChildByIndex(2))
                        former->addAnchor(Fw::AnchorTop, "prev", Fw::AnchorBottom);
                }
            } },
        // As scripts empty a list: each child of a copy of the list, in order.
        { "rows destroyed in the order of the list", prepared,
            [rows](const UIWidgetPtr& list, int count) {
                const UIWidgetList order = rows(list);
                for (int i = 0; i < count / 2; ++i)
                    order[static_cast<size_t>(i)]->destroy();
            } },
        { "rows removed one by one from the front", prepared,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count / 2; ++i)
                    list->removeChild(list->getChildByIndex(1));
            } },
        { "rows removed one by one from the end", prepared,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count / 2; ++i)
                    list->removeChild(list->getLastChild());
            } },
        { "rows destroyed one by one from the last", prepared,
            [](const UIWidgetPtr& list, int count) {
                for (int i = 0; i < count / 2; ++i)
                    list->getLastChild()->destroy();
            } },
        // As a script moves one marker about: each change places it at once.
        { "one row's anchors changed again and again", prepared,
            [](const UIWidgetPtr& list, int count) {
                const UIWidgetPtr row = list->getChildByIndex(count / 2);
                for (int i = 0; i < count; ++i) {
                    row->addAnchor(Fw::AnchorTop, i % 2 == 0 ? "parent" : "prev", i % 3 == 0 ? Fw::AnchorTop : Fw::AnchorBottom);
                    row->addAnchor(Fw::AnchorLeft, i % 2 == 0 ? "prev" : "parent", Fw::AnchorLeft);
                    row->setMarginLeft(i % 5);
                }
            } },
        { "each row moved one place up", prepared,
            [rows](const UIWidgetPtr& list, int) {
                const UIWidgetList order = rows(list);
                for (size_t i = 1; i < order.size(); i += 2)
                    list->moveChildToIndex(order[i], static_cast<int32_t>(i));
            } },
        { "declarations of a ztui document", nullptr, nullptr },
    };

    const auto work = [] { return UIAnchorLayout::placementSteps() + UIWidget::childListSteps(); };
    const std::string rowDeclarations = "  Row\n    anchors.top: parent.top\n    anchors.left: parent.left\n";
    const std::string followerDeclaration = "  Row\n    anchors.top: prev.bottom\n    anchors.left: parent.left\n    margin-left: 2\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The work of the counted steps on `count` rows, and the list they leave.
        const auto buildList = [&](int count, bool held) {
            UIWidgetPtr list;
            uint64_t before = 0;
            if (c.change) {
                list = loadList("    type: anchor\n", 0);
                c.prepare(list, count);
                poll();
                const UILayoutPtr layout = list->getLayout();
                if (held && layout)
                    layout->disableUpdates();
                before = work();
                c.change(list, count);
                if (held && layout) {
                    layout->enableUpdates();
                    layout->update();
                }
            } else {
                std::string text = "UIWidget\n  size: 300 300\n  padding: 3\n" + rowDeclarations;
                for (int i = 1; i < count; ++i)
                    text += followerDeclaration;
                before = work();
                list = g_ui.loadUIFromString(text, nullptr);
                EXPECT_NE(list, nullptr);
                if (!list)
                    return std::make_pair(uint64_t{ 0 }, list);
                lists.push_back(list);
            }
            poll();
            return std::make_pair(work() - before, list);
        };
        const auto [small, smallList] = buildList(100, false);
        const auto [large, largeList] = buildList(1000, false);
        ASSERT_NE(largeList, nullptr);
        EXPECT_GT(small, 0u);
        // Ten times the children, about ten times the work: quadratic work would be 100 times.
        EXPECT_LE(large, 15 * small) << "steps: " << small << " for 100, " << large << " for 1000";

        const std::vector<Rect> built = rectsOf(largeList);
        ASSERT_GT(built.size(), 1u);
        EXPECT_NE(built.front(), built.back());
        if (c.change) {
            const auto [work, heldList] = buildList(1000, true);
            EXPECT_EQ(rectsOf(heldList), built);
        }
        largeList->getLayout()->update();
        poll();
        EXPECT_EQ(rectsOf(largeList), built);
    }
}

} // namespace
