// Relayout after a resize of the parent: 1,000 widgets anchored to their parent, and a wrapping
// flex container of 1,000 items; beside them the floor, moving the same 1,000 widgets to
// precomputed rectangles with setRect alone. Every run includes the deferred events that the
// moves queue (geometry events, the layout's follow-up run), as the logic loop would run them.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/rect.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int WIDGETS = 1000;
// The two widths the parent alternates between; the flex lines break differently at each.
constexpr int WIDE = 1000;
constexpr int NARROW = 900;

void initOnce()
{
    static const bool ready = [] {
        g_dispatcher.init(1);
        g_lua.init();
        g_lua.declareClass<UIWidget, LuaObject>();
        g_ui.init();
        return true;
    }();
    (void)ready;
}

// Children of one parent, destroyed (with the references they hold) at the end of a benchmark.
struct Tree
{
    UIWidgetPtr parent{ std::make_shared<UIWidget>() };
    std::vector<UIWidgetPtr> children;

    ~Tree()
    {
        parent->destroy();
        g_dispatcher.poll();
    }

    void resize(int width) { parent->setRect(Rect(0, 0, width, 2000)); }
};

void BM_AnchoredRelayout(benchmark::State& state)
{
    initOnce();
    Tree tree;
    tree.parent->setId("root");
    tree.parent->setLayout(std::make_shared<UIAnchorLayout>(tree.parent));
    tree.resize(WIDE);
    for (int i = 0; i < WIDGETS; ++i) {
        auto child = std::make_shared<UIWidget>();
        child->setId("a" + std::to_string(i));
        child->setRect(Rect(0, 0, 20, 20));
        tree.parent->addChild(child);
        // A column of the parent's width: each one spans from a share of it to the right edge.
        child->setMarginTop((i / 10) * 20);
        child->setMarginLeft((i % 10) * 20);
        child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        child->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
        child->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        tree.children.push_back(child);
    }
    g_dispatcher.poll();

    bool wide = false;
    for (auto _ : state) {
        tree.resize(wide ? WIDE : NARROW);
        wide = !wide;
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_AnchoredRelayout)->Unit(benchmark::kMicrosecond);

// A wrapping row of fixed-size items; its rectangles at both widths, for the floor below.
struct FlexTree : Tree
{
    FlexTree()
    {
        parent->setDisplay(DisplayType::Flex);
        parent->setFlexWrap(FlexWrap::Wrap);
        parent->setGap(2, 2);
        parent->setWidth(std::to_string(WIDE) + "px");
        parent->setHeight("2000px");
        for (int i = 0; i < WIDGETS; ++i) {
            auto child = std::make_shared<UIWidget>();
            child->setFlexBasis({ FlexBasis::Px, 20 });
            child->setHeight("20px");
            parent->addChild(child);
            children.push_back(child);
        }
        g_dispatcher.poll();
    }

    std::vector<Rect> layoutAt(int width)
    {
        resize(width);
        parent->layoutFlex();
        g_dispatcher.poll();
        std::vector<Rect> rects;
        for (const auto& child : children)
            rects.push_back(child->getRect());
        return rects;
    }
};

void BM_FlexRelayout(benchmark::State& state)
{
    initOnce();
    FlexTree tree;
    tree.layoutAt(WIDE);

    bool wide = false;
    for (auto _ : state) {
        tree.resize(wide ? WIDE : NARROW);
        tree.parent->layoutFlex();
        wide = !wide;
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_FlexRelayout)->Unit(benchmark::kMicrosecond);

void BM_SetRectBaseline(benchmark::State& state)
{
    initOnce();
    std::vector<std::vector<Rect>> rects;
    {
        FlexTree source;
        rects.push_back(source.layoutAt(NARROW));
        rects.push_back(source.layoutAt(WIDE));
    }
    Tree tree;
    tree.resize(WIDE);
    for (int i = 0; i < WIDGETS; ++i) {
        auto child = std::make_shared<UIWidget>();
        tree.parent->addChild(child);
        child->setRect(rects[1][i]);
        tree.children.push_back(child);
    }
    g_dispatcher.poll();

    size_t which = 0;
    for (auto _ : state) {
        const std::vector<Rect>& target = rects[which];
        for (int i = 0; i < WIDGETS; ++i)
            tree.children[i]->setRect(target[i]);
        which = 1 - which;
        g_dispatcher.poll();
    }
    state.SetItemsProcessed(state.iterations() * WIDGETS);
}
BENCHMARK(BM_SetRectBaseline)->Unit(benchmark::kMicrosecond);

} // namespace
