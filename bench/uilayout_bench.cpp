// Relayout after a resize of the parent: 1,000 widgets anchored to their parent, and a wrapping
// flex container of 1,000 items; beside them the floor, moving the same 1,000 widgets to
// precomputed rectangles with setRect alone. Every run includes the deferred events that the
// moves queue (geometry events, the layout's follow-up run), as the logic loop would run them.
//
// Building a list child by child, at 1k, 10k and 100k children: each child is made, given its
// size and added to a widget laid out by a vertical box, a horizontal box or a grid (as scripts
// add rows), or comes from one child declaration of a ztui document (with a margin, which asks
// the parent's layout to run again); then the dispatcher pass that lays them out. The anchors do
// the same building and end with the same rectangles without a box or grid: the children added
// to a widget whose layout places nothing, each then given the vertical box's rectangle with
// setRect; and the same document with an anchor layout. Items are children: the time per child
// should not grow with their number.
//
// Anchored lists, at 1k, 10k and 100k children: each child is made, sized and added to a widget
// with an anchor layout, then tied top to the bottom of the child before it ("prev", or the
// previous child's id) and left and right to the parent, as scripts build rows; or the same rows
// come from the child declarations of a ztui document ("anchors.top: prev.bottom"); then the
// dispatcher pass. The anchors build the same children with the same rectangles without anchors:
// added to the anchor layout, each then given its rectangle with setRect; and a document whose
// declarations give each row its rectangle.
//
// Emptying a list child by child, at 1k, 10k and 100k children: each child destroyed in turn,
// the first one each time (as scripts destroy the children of a copy of the list) or the last
// one, then the dispatcher pass; the rows tied to the one before as above, and (the anchor) the
// same rows without anchors.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/rect.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uigridlayout.h"
#include "framework/ui/uihorizontallayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiverticallayout.h"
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
        // What ztui documents make their widgets with.
        g_lua.exposeClassFunction<UIWidget>("create", [] { return std::make_shared<UIWidget>(); });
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
        child->setId(fmt::format("a{}", i));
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

// ---- building child by child ----------------------------------------------------------------

enum class Placement
{
    VerticalBox,
    HorizontalBox,
    Grid,
    // The anchor: a layout that places nothing, the vertical box's rectangles set by hand.
    ByHand
};

constexpr int BUILT_WIDTH = 1000;
constexpr int ROW_HEIGHT = 10;

UILayoutPtr placementLayout(Placement placement, const UIWidgetPtr& parent)
{
    switch (placement) {
    case Placement::VerticalBox:
        return std::make_shared<UIVerticalLayout>(parent);
    case Placement::HorizontalBox:
        return std::make_shared<UIHorizontalLayout>(parent);
    case Placement::Grid: {
        auto grid = std::make_shared<UIGridLayout>(parent);
        grid->setCellSize(Size(20, ROW_HEIGHT));
        grid->setNumColumns(50);
        return grid;
    }
    case Placement::ByHand:
        break;
    }
    return std::make_shared<UIAnchorLayout>(parent);
}

// Leaves the list of the last iteration to be destroyed outside the timing.
struct BuiltList
{
    UIWidgetPtr parent;

    void destroy()
    {
        if (parent)
            parent->destroy();
        parent.reset();
        g_dispatcher.poll();
    }

    // Destroys the last list and makes an empty one, laid out by what `makeLayout` makes.
    template<typename MakeLayout>
    void renew(MakeLayout&& makeLayout)
    {
        destroy();
        parent = std::make_shared<UIWidget>();
        parent->setRect(Rect(0, 0, BUILT_WIDTH, BUILT_WIDTH));
        parent->setLayout(makeLayout(parent));
        g_dispatcher.poll();
    }
};

UILayoutPtr anchorLayout(const UIWidgetPtr& parent) { return std::make_shared<UIAnchorLayout>(parent); }

// Loads `text`, a list of `count` children, in every iteration; `loaded` tells whether the list
// came as it should.
template<typename Loaded>
void loadEachIteration(benchmark::State& state, const std::string& text, int count, Loaded&& loaded)
{
    BuiltList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.destroy();
        state.ResumeTiming();
        list.parent = g_ui.loadUIFromString(text, nullptr);
        g_dispatcher.poll();
        if (!list.parent || list.parent->getChildCount() != count || !loaded(*list.parent))
            state.SkipWithError("the document did not load as it should");
    }
    list.destroy();
    state.SetItemsProcessed(state.iterations() * count);
}

template<Placement placement>
void BM_BuildChildByChild(benchmark::State& state)
{
    initOnce();
    const int count = static_cast<int>(state.range(0));
    BuiltList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.renew([](const UIWidgetPtr& parent) { return placementLayout(placement, parent); });
        state.ResumeTiming();

        for (int i = 0; i < count; ++i) {
            auto child = std::make_shared<UIWidget>();
            child->setRect(Rect(0, 0, 20, ROW_HEIGHT));
            list.parent->addChild(child);
            if constexpr (placement == Placement::ByHand)
                child->setRect(Rect(0, i * ROW_HEIGHT, BUILT_WIDTH, ROW_HEIGHT));
        }
        g_dispatcher.poll();
    }
    list.destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildChildByChild<Placement::VerticalBox>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChildByChild<Placement::HorizontalBox>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChildByChild<Placement::Grid>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildChildByChild<Placement::ByHand>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A ztui document of one widget with `count` child declarations under the given layout.
std::string listDocument(const std::string& layout, int count)
{
    std::string text = "UIWidget\n  size: 1000 1000\n  layout: " + layout + "\n";
    text.reserve(text.size() + static_cast<size_t>(count) * 40);
    for (int i = 0; i < count; ++i)
        text += "  UIWidget\n    height: 10\n    margin-top: 1\n";
    return text;
}

void BM_LoadChildByChild(benchmark::State& state, const char* layout)
{
    initOnce();
    const int count = static_cast<int>(state.range(0));
    loadEachIteration(state, listDocument(layout, count), count, [](const UIWidget&) { return true; });
}

BENCHMARK_CAPTURE(BM_LoadChildByChild, verticalBox, "verticalBox")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadChildByChild, horizontalBox, "horizontalBox")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadChildByChild, grid, "grid")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadChildByChild, anchor, "anchor")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- anchored lists -------------------------------------------------------------------------

enum class Hook
{
    Prev,
    Id,
    // The anchor: no anchors, each child given the rectangle its anchors would give it.
    ByHand
};

// A child tied top to the bottom of the one before starts on that one's last row.
Rect anchoredRow(int index) { return Rect(0, index * (ROW_HEIGHT - 1), BUILT_WIDTH, ROW_HEIGHT); }

std::vector<std::string> rowIds(int count)
{
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i)
        ids.push_back(fmt::format("row{}", i));
    return ids;
}

// Adds one row per id as scripts add them: made, sized, added, then tied (or given its rectangle).
void addRows(const UIWidgetPtr& parent, Hook hook, const std::vector<std::string>& ids)
{
    for (size_t i = 0; i < ids.size(); ++i) {
        auto child = std::make_shared<UIWidget>();
        if (hook == Hook::Id)
            child->setId(ids[i]);
        child->setRect(Rect(0, 0, 20, ROW_HEIGHT));
        parent->addChild(child);
        if (hook == Hook::ByHand) {
            child->setRect(anchoredRow(static_cast<int>(i)));
            continue;
        }
        if (i == 0)
            child->addAnchor(Fw::AnchorTop, "parent", Fw::AnchorTop);
        else
            child->addAnchor(Fw::AnchorTop, hook == Hook::Prev ? "prev" : ids[i - 1], Fw::AnchorBottom);
        child->addAnchor(Fw::AnchorLeft, "parent", Fw::AnchorLeft);
        child->addAnchor(Fw::AnchorRight, "parent", Fw::AnchorRight);
    }
}

template<Hook hook>
void BM_BuildAnchoredList(benchmark::State& state)
{
    initOnce();
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> ids = rowIds(count);
    BuiltList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.renew(anchorLayout);
        state.ResumeTiming();

        addRows(list.parent, hook, ids);
        g_dispatcher.poll();
    }
    if (list.parent->getChildren().back()->getRect() != anchoredRow(count - 1))
        state.SkipWithError("the last row is not where its anchors put it");
    list.destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BuildAnchoredList<Hook::Prev>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAnchoredList<Hook::Id>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildAnchoredList<Hook::ByHand>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Rows tied as ztui lists tie them, or (the anchor) given their rectangles. The list is as tall
// as its rows: rows without anchors that stick out are pulled inside when it takes its size.
std::string anchoredListDocument(bool anchored, int count)
{
    std::string text = fmt::format("UIWidget\n  size: {} {}\n", BUILT_WIDTH, anchoredRow(count - 1).bottom() + 1);
    text.reserve(text.size() + static_cast<size_t>(count) * 110);
    for (int i = 0; i < count; ++i) {
        text += "  UIWidget\n";
        if (!anchored) {
            const Rect row = anchoredRow(i);
            text += fmt::format("    rect: {} {} {} {}\n", row.left(), row.top(), row.width(), row.height());
            continue;
        }
        text += "    height: 10\n";
        text += i == 0 ? "    anchors.top: parent.top\n" : "    anchors.top: prev.bottom\n";
        text += "    anchors.left: parent.left\n    anchors.right: parent.right\n";
    }
    return text;
}

void BM_LoadAnchoredList(benchmark::State& state, bool anchored)
{
    initOnce();
    const int count = static_cast<int>(state.range(0));
    loadEachIteration(state, anchoredListDocument(anchored, count), count,
        [count](const UIWidget& list) { return list.getLastChild()->getRect() == anchoredRow(count - 1); });
}
BENCHMARK_CAPTURE(BM_LoadAnchoredList, anchored, true)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadAnchoredList, rects, false)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

enum class Emptying
{
    FromFirst,
    FromLast
};

template<Emptying order, Hook hook>
void BM_EmptyList(benchmark::State& state)
{
    initOnce();
    const int count = static_cast<int>(state.range(0));
    const std::vector<std::string> ids = rowIds(count);
    BuiltList list;
    for (auto _ : state) {
        state.PauseTiming();
        list.renew(anchorLayout);
        addRows(list.parent, hook, ids);
        g_dispatcher.poll();
        state.ResumeTiming();

        for (int i = 0; i < count; ++i)
            list.parent->getChildByIndex(order == Emptying::FromFirst ? 1 : -1)->destroy();
        g_dispatcher.poll();
    }
    if (list.parent->hasChildren())
        state.SkipWithError("the list kept children");
    list.destroy();
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_EmptyList<Emptying::FromFirst, Hook::Prev>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyList<Emptying::FromFirst, Hook::ByHand>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyList<Emptying::FromLast, Hook::Prev>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyList<Emptying::FromLast, Hook::ByHand>)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
