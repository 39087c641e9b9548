// Lists built child by child under a box or a grid, every way scripts and ztui files build one:
// the layout's work grows with the number of children, not with its square, and the children end
// where one run over the finished list puts them.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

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

} // namespace
