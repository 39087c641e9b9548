// The progress rectangle (timed runs on the test clock, its events and its wipe) and the graph
// widget (values, capacity, labels, hover read-out and its deferred line steps).
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "client/world/widgets/uigraph.h"
#include "client/world/widgets/uiprogressrect.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luabinder.h"
#include "framework/platform/x11/windowmessage.h"
#include "client/world/gamewidgetfixture.h"

namespace {

// ---- progress rectangle ---------------------------------------------------------------------

class ProgressRect : public GameWidgetFixture
{
protected:
    void SetUp() override
    {
        GameWidgetFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Every event of the widget as one text: "percent/remaining/elapsed" or "finish".
        run(R"lua(
            events = {}
            progress = UIProgressRect.create()
            progress.onProgressUpdate = function(self, percent, remaining, elapsed)
                events[#events + 1] = string.format('%g/%d/%g', percent, remaining, elapsed)
            end
            progress.onProgressFinish = function(self) events[#events + 1] = 'finish' end
        )lua");
    }

    void TearDown() override
    {
        // A running widget's pending update would otherwise reach the next test's Lua state.
        run("progress:stop()");
        GameWidgetFixture::TearDown();
    }

    // Moves the clock on and runs what became due.
    void advance(int64_t millis)
    {
        m_now += millis;
        setClock(m_now);
        g_dispatcher.poll();
    }

    static std::string events() { return run("local e = table.concat(events, ' ') events = {} return e"); }

    int64_t m_now{ T0_MILLIS };
};

TEST_F(ProgressRect, ZeroDurationEndsAtOnce)
{
    EXPECT_EQ(run("progress:setText('x') progress:start() return show(progress:getPercent(), progress:getText())"), "100 ");
    EXPECT_EQ(events(), "100/0/0 finish");
}

TEST_F(ProgressRect, TimedRunUpdatesTenTimesASecondUntilItFinishes)
{
    run("progress:setDuration(2000) progress:start()");
    EXPECT_EQ(events(), "0/2000/0");
    EXPECT_EQ(run("return progress:getText()"), "2.0s") << "the first update runs at once";

    std::vector<std::string> texts;
    for (int step = 1; step <= 25; ++step) {
        advance(100);
        texts.push_back(run("return progress:getText()"));
    }
    std::string expected;
    for (int elapsed = 100; elapsed <= 2000; elapsed += 100)
        expected += (expected.empty() ? "" : " ") + fmt::format("{:g}/{}/{}", elapsed / 20.0, 2000 - elapsed, elapsed);
    EXPECT_EQ(events(), expected + " finish");

    EXPECT_EQ(texts[4], "1.5s");
    EXPECT_EQ(texts[18], "0.10s");
    EXPECT_EQ(texts[19], "") << "nothing remains";
    EXPECT_EQ(run("return show(progress:getPercent(), progress:getTimeElapsed())"), "100 2000");
}

TEST_F(ProgressRect, StopFreezesTheElapsedTimeAndStartBeginsAgain)
{
    run("progress:setDuration(1000) progress:start()");
    advance(100);
    advance(100);
    advance(50);
    EXPECT_EQ(run("return progress:getTimeElapsed()"), "250") << "while running: the time since the start";
    run("progress:stop()");
    EXPECT_EQ(events(), "0/1000/0 10/900/100 20/800/200");
    advance(500);
    advance(500);
    EXPECT_EQ(events(), "") << "no update after stop";
    EXPECT_EQ(run("return progress:getTimeElapsed()"), "200") << "the elapsed time of the last update";

    run("progress:start()");
    EXPECT_EQ(run("return progress:getTimeElapsed()"), "0");
    advance(100);
    EXPECT_EQ(events(), "0/1000/0 10/900/100");
}

TEST_F(ProgressRect, RestartFromTheFinishEventRunsOneTimer)
{
    run(R"lua(
        restarts = 0
        progress:setDuration(200)
        progress.onProgressFinish = function(self)
            events[#events + 1] = 'finish'
            if restarts == 0 then restarts = 1 self:start() end
        end
        progress:start()
    )lua");
    for (int step = 0; step < 8; ++step)
        advance(100);
    EXPECT_EQ(events(), "0/200/0 50/100/100 100/0/200 finish 0/200/0 50/100/100 100/0/200 finish");
}

TEST_F(ProgressRect, TimeTextAndFlags)
{
    const std::vector<std::pair<uint32_t, std::string>> texts{ { 0, "" }, { 250, "0.25s" }, { 999, "1.00s" }, { 1500, "1.5s" },
        { 9940, "9.9s" }, { 10000, "10s" }, { 12300, "12s" } };
    for (const auto& [remaining, text] : texts)
        EXPECT_EQ(UIProgressRect::formatRemaining(remaining), text) << remaining;

    expectAll({
        { "percent is clamped", "local p = UIProgressRect.create() p:setPercent(150) local a = p:getPercent() p:setPercent(-3) return show(a, p:getPercent())",
            "100 0" },
        { "not a number counts as 0", "local p = UIProgressRect.create() p:setPercent(50) p:setPercent(0/0) return show(p:getPercent())", "0" },
        { "a long duration stays positive", "local p = UIProgressRect.create() p:setDuration(3000000000) return show(p:getDuration())", "3000000000" },
        { "reverse", "local p = UIProgressRect.create() local a = p:isPercentReverse() p:setPercentReverse(true) return show(a, p:isPercentReverse())",
            "false true" },
    });

    // Turning the time off clears the text; on again while running shows what remains.
    run("progress:setDuration(5000) progress:start()");
    advance(100);
    EXPECT_EQ(run("return progress:getText()"), "4.9s");
    run("progress:showTime(false)");
    EXPECT_EQ(run("return progress:getText()"), "");
    advance(100);
    EXPECT_EQ(run("return progress:getText()"), "") << "updates leave the text alone";
    run("progress:showTime(true)");
    EXPECT_EQ(run("return progress:getText()"), "4.8s");
}

TEST_F(ProgressRect, StyleProperties)
{
    auto widget = std::make_shared<UIProgressRect>();
    widget->applyStyle(style("UIProgressRect",
        { { "percent", "42.5" }, { "duration", "1500" }, { "show-time", "false" }, { "show-progress", "false" }, { "percent-reverse", "true" } }));
    EXPECT_FLOAT_EQ(widget->getPercent(), 42.5f);
    EXPECT_EQ(widget->getDuration(), 1500u);
    EXPECT_FALSE(widget->isShowingTime());
    EXPECT_FALSE(widget->isShowingProgress());
    EXPECT_TRUE(widget->isPercentReverse());
}

// The wipe over a 100 x 100 widget at (20, 20), in its background colour.
class ProgressRectDraw : public GameWidgetDrawFixture
{
protected:
    static constexpr int SIDE = 100;

    void SetUp() override
    {
        GameWidgetDrawFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        widget = std::make_shared<UIProgressRect>();
        widget->setRect(Rect(20, 20, SIDE, SIDE));
        widget->setBackgroundColor(Color::red);
    }

    void TearDown() override
    {
        widget.reset();
        GameWidgetDrawFixture::TearDown();
    }

    Picture draw(float percent, bool reverse)
    {
        widget->setPercent(percent);
        widget->setPercentReverse(reverse);
        return GameWidgetDrawFixture::draw(widget);
    }

    // Quarters of the widget without the two rows and columns on each side of the centre
    // lines, where the triangles meet: 0 top right, 1 bottom right, 2 bottom left, 3 top left.
    static int quarterOf(int x, int y)
    {
        if ((x >= 68 && x <= 71) || (y >= 68 && y <= 71))
            return -1;
        return x > 71 ? (y > 71 ? 1 : 0) : (y > 71 ? 2 : 3);
    }
    static int quarterSize(int quarter)
    {
        int count = 0;
        for (int y = 20; y < 20 + SIDE; ++y)
            for (int x = 20; x < 20 + SIDE; ++x)
                count += quarterOf(x, y) == quarter ? 1 : 0;
        return count;
    }
    // Red pixels of the quarter, or of the whole widget for -1.
    static int red(const Picture& picture, int quarter = -2)
    {
        int count = 0;
        for (int y = 20; y < 20 + SIDE; ++y)
            for (int x = 20; x < 20 + SIDE; ++x)
                if ((quarter == -2 || quarterOf(x, y) == quarter) && picture.at(x, y).near({ 255, 0, 0, 255 }, 2, false))
                    ++count;
        return count;
    }

    std::shared_ptr<UIProgressRect> widget;
};

TEST_F(ProgressRectDraw, WipeCoversWhatIsLeftOrWhatWasSwept)
{
    constexpr int ALL = SIDE * SIDE;
    EXPECT_EQ(red(draw(0, false)), ALL);
    EXPECT_EQ(red(draw(100, true)), ALL);
    EXPECT_EQ(red(draw(100, false)), 0);
    EXPECT_EQ(red(draw(0, true)), 0);

    // A quarter swept: the top right is done.
    Picture picture = draw(25, true);
    EXPECT_EQ(red(picture, 0), quarterSize(0));
    EXPECT_EQ(red(picture, 1) + red(picture, 2) + red(picture, 3), 0);
    picture = draw(25, false);
    EXPECT_EQ(red(picture, 0), 0);
    for (const int quarter : { 1, 2, 3 })
        EXPECT_EQ(red(picture, quarter), quarterSize(quarter)) << quarter;

    // Three quarters swept from the top centre clockwise: only the top left remains.
    picture = draw(75, false);
    EXPECT_EQ(red(picture, 3), quarterSize(3));
    EXPECT_EQ(red(picture, 0) + red(picture, 1) + red(picture, 2), 0);

    // Without the progress flag only the widget's own parts are drawn (no background).
    widget->showProgress(false);
    EXPECT_EQ(red(draw(0, false)), 0);
}

TEST_F(ProgressRectDraw, WipeMovesInWholePercentsUnlessReversed)
{
    const auto same = [](const Picture& a, const Picture& b) { return a.countDifferences(b, 0, false) == 0; };
    EXPECT_TRUE(same(draw(40.2f, false), draw(40.9f, false)));
    EXPECT_FALSE(same(draw(40.2f, true), draw(40.9f, true)));
    EXPECT_FALSE(same(draw(40.2f, false), draw(41.2f, false)));
}

// ---- graph ----------------------------------------------------------------------------------

class TestGraph : public UIGraph
{
public:
    void setHovered(bool hovered) { m_states = hovered ? (m_states | Fw::HoverState) : (m_states & ~Fw::HoverState); }
};

class Graph : public GameWidgetFixture
{
protected:
    void SetUp() override
    {
        GameWidgetFixture::SetUp();
        if (HasFatalFailure())
            return;
        g_lua.declareClass<TestGraph, UIGraph>();
        graph = std::make_shared<TestGraph>();
        graph->setId("plot");
        // Content area (10, 20) to (110, 70): 101 x 51 pixels.
        graph->setRect(Rect(10, 20, 101, 51));
        // The geometry change arrives through deferred events, which a poll runs within a time
        // budget: each poll runs at least one round of them, so a few polls deliver it however
        // slow the machine.
        for (int i = 0; i < 4; ++i)
            g_dispatcher.poll();
        // The pointer at the window's origin.
        g_window.windowProc({ x11::WM_MOUSEMOVE, 0, 0, 0 });
    }

    void TearDown() override
    {
        graph.reset();
        GameWidgetFixture::TearDown();
    }

    // Records nothing outside a frame: runs the update and the read-out.
    void draw() const { graph->drawSelf(DrawPoolType::FOREGROUND); }

    std::vector<int32_t> values(uint64_t index) const
    {
        const UIGraph::Series* series = graph->getGraph(index);
        return series ? std::vector<int32_t>(series->values.begin(), series->values.end()) : std::vector<int32_t>{};
    }

    std::shared_ptr<TestGraph> graph;
};

TEST_F(Graph, IndexesCountFromOneAndOthersAreRefused)
{
    EXPECT_EQ(graph->createGraph(), 1u);
    EXPECT_EQ(graph->createGraph(), 2u);
    EXPECT_EQ(graph->getGraphsCount(), 2u);

    for (const uint64_t index : { uint64_t{ 0 }, uint64_t{ 3 } }) {
        graph->setLineColor(index, Color::red);
        graph->setLineWidth(index, 4);
        graph->setGraphVisible(index, false);
        EXPECT_TRUE(logged(fmt::format("[UIGraph::setLineColor (plot)] Graph of index {} out of bounds.", index)));
        EXPECT_TRUE(logged(fmt::format("[UIGraph::setLineWidth (plot)] Graph of index {} out of bounds.", index)));
        EXPECT_TRUE(logged(fmt::format("[UIGraph::setGraphVisible (plot)] Graph of index {} out of bounds.", index)));
    }
    for (const uint64_t index : { 1, 2 }) {
        EXPECT_EQ(graph->getGraph(index)->lineColor.rgba(), Color::white.rgba());
        EXPECT_EQ(graph->getGraph(index)->lineWidth, 1);
        EXPECT_TRUE(graph->getGraph(index)->visible);
    }

    graph->addValue(0, 5);
    graph->addValue(3, 5);
    EXPECT_TRUE(logged("[UIGraph::addValue (plot)] Graph of index 3 out of bounds. Use:\n    if graph:getGraphsCount() == 0 then\n"
                       "        graph:createGraph()\n        graph:setLineWidth(1, 1)\n        graph:setLineColor(1, \"#FF0000\")\n"
                       "    end\n    graph:addValue(1,value)"));
    EXPECT_TRUE(values(1).empty());
    EXPECT_TRUE(values(2).empty());

    graph->clear();
    EXPECT_EQ(graph->getGraphsCount(), 0u);
    EXPECT_EQ(graph->createGraph(), 1u);
}

TEST_F(Graph, SmallValuesAreThinnedOnlyWhenAsked)
{
    graph->createGraph();
    graph->createGraph();
    // Of 23 ones, the 1st, the 12th and the 23rd are kept.
    for (int i = 0; i < 23; ++i)
        graph->addValue(1, 1, true);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 1, 1, 1 }));

    // A larger value is kept and so is the small value after it.
    graph->clear();
    graph->createGraph();
    graph->addValue(1, 1, true);
    for (int i = 0; i < 5; ++i)
        graph->addValue(1, 2, true);
    graph->addValue(1, 3, true);
    graph->addValue(1, 1, true);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 1, 3, 1 }));

    // Without the flag a value is kept and the count of dropped values goes on: after five
    // dropped, one kept without the flag and five more dropped, the next one is kept.
    graph->clear();
    graph->createGraph();
    graph->addValue(1, 1, true);
    for (int i = 0; i < 5; ++i)
        graph->addValue(1, 1, true);
    graph->addValue(1, 2, false);
    for (int i = 0; i < 5; ++i)
        graph->addValue(1, 1, true);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 1, 2 }));
    graph->addValue(1, 1, true);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 1, 2, 1 }));
}

TEST_F(Graph, CapacityDropsTheOldestValues)
{
    graph->createGraph();
    graph->setCapacity(3);
    for (const int value : { 1, 2, 3, 4 })
        graph->addValue(1, value);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 2, 3, 4 }));

    graph->setCapacity(1);
    EXPECT_EQ(values(1).size(), 3u) << "trimmed only at the next value";
    graph->addValue(1, 5);
    EXPECT_EQ(values(1), (std::vector<int32_t>{ 5 }));

    graph->setCapacity(-1);
    for (int i = 0; i < 150; ++i)
        graph->addValue(1, i);
    EXPECT_EQ(values(1).size(), 151u) << "-1 lifts the limit";

    graph->setCapacity(0);
    graph->addValue(1, 7);
    EXPECT_TRUE(values(1).empty());
}

TEST_F(Graph, PointsAndLabels)
{
    draw();
    EXPECT_EQ(graph->getMinLabel() + " " + graph->getMaxLabel() + " " + graph->getAvgLabel(), "0 1 0.5") << "no series";

    graph->createGraph();
    graph->createGraph();
    graph->addValue(2, 5);
    graph->addValue(2, 10);
    draw();
    EXPECT_EQ(graph->getMinLabel() + " " + graph->getMaxLabel() + " " + graph->getAvgLabel(), "5 10 0.5") << "the first series is empty";
    // The step is the content width over the gaps: the last point falls one past the right edge.
    EXPECT_EQ(graph->getGraph(2)->points, (std::vector<Point>{ { 10, 71 }, { 111, 20 } }));

    graph->addValue(1, 7);
    draw();
    EXPECT_EQ(graph->getGraph(1)->points, (std::vector<Point>{ { 10, 71 } })) << "one value at the left, equal values one row below";
    EXPECT_EQ(graph->getAvgLabel(), "7");

    graph->addValue(1, 1000);
    graph->addValue(1, 2000);
    draw();
    // 7, 1000, 2000: average 1002.33 shown as 1.0K; the labels follow the last series.
    EXPECT_EQ(graph->getAvgLabel(), "1.0K");
    EXPECT_EQ(graph->getMinLabel() + " " + graph->getMaxLabel(), "5 10");
    EXPECT_EQ(graph->getGraph(1)->points, (std::vector<Point>{ { 10, 71 }, { 60, 45 }, { 111, 20 } }));
}

TEST_F(Graph, UpdatesWaitForARectangleAndForVisibility)
{
    graph->createGraph();
    graph->setRect(Rect(0, 0, 0, 0));
    graph->addValue(1, 5);
    draw();
    EXPECT_TRUE(graph->needsUpdate()) << "an empty rectangle postpones the update";

    graph->setVisible(false);
    EXPECT_FALSE(graph->needsUpdate()) << "hiding drops it";
    graph->setVisible(true);
    EXPECT_TRUE(graph->needsUpdate()) << "showing asks for one";
    graph->setRect(Rect(10, 20, 101, 51));
    draw();
    EXPECT_FALSE(graph->needsUpdate());
    EXPECT_EQ(graph->getGraph(1)->points.size(), 1u);
}

TEST_F(Graph, ValueTexts)
{
    const std::vector<std::pair<int32_t, std::string>> cases{ { 0, "0" }, { 999, "999" }, { 1000, "1K" }, { 1500, "1.5K" }, { 1999, "2.0K" },
        { -2500, "-2.5K" }, { 2000000, "2KK" }, { 2500000, "2.5KK" }, { 123456789, "123KK" },
        { std::numeric_limits<int32_t>::min(), "-2147KK" } };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(UIGraph::formatValue(value), text) << value;
}

TEST_F(Graph, HoverReadOutFollowsTheNearestSample)
{
    graph->createGraph();
    graph->createGraph();
    for (const int value : { 5, 8, 9 }) {
        graph->addValue(1, value);
        graph->addValue(2, value);
    }
    draw();
    EXPECT_EQ(graph->getGraph(1)->hoveredIndex, -1) << "no read-out without hover";

    // The pointer (x 0) lies left of the content: the oldest sample.
    graph->setHovered(true);
    draw();
    const UIGraph::Series& first = *graph->getGraph(1);
    const UIGraph::Series& second = *graph->getGraph(2);
    EXPECT_EQ(first.hoveredIndex, 0);
    EXPECT_EQ(first.displayText, "Value:  5");
    EXPECT_EQ(first.infoLine[0], Point(10, 20));
    EXPECT_EQ(first.infoLine[1], Point(10, 70));
    EXPECT_EQ(first.marker, Rect(7, 68, 5, 5));
    EXPECT_EQ(first.markerBorder, Rect(6, 67, 7, 7));
    // The box of the second series moves off the first, up to end two pixels above it.
    EXPECT_EQ(first.infoBox, first.savedBox);
    EXPECT_EQ(second.savedBox, first.savedBox);
    EXPECT_EQ(second.infoBox.bottom(), first.infoBox.top() - 2);
    EXPECT_EQ(second.infoBox.height(), first.infoBox.height());

    // Left of the pointer: the newest sample, with the info text of that time.
    graph->setInfoText(1, "Ping:");
    graph->setRect(Rect(-150, 20, 101, 51));
    draw();
    EXPECT_EQ(graph->getGraph(1)->hoveredIndex, 2);
    EXPECT_EQ(graph->getGraph(1)->displayText, "Ping: 9");
}

// The deferred line steps own their data: replayed after the graph changed, they draw what was recorded.
using GraphSteps = GameWidgetDrawFixture;

TEST_F(GraphSteps, LineStepsDrawTheRecordedColourAndPoints)
{
    auto graph = std::make_shared<UIGraph>();
    graph->setRect(Rect(20, 20, 101, 51));
    graph->setShowLabels(false);
    graph->createGraph();
    graph->setLineColor(1, Color::green);
    graph->setLineWidth(1, 3);
    graph->addValue(1, 0);
    graph->addValue(1, 0);
    graph->addValue(1, 10);

    const Picture picture = draw(graph, [&] {
        graph->setLineColor(1, Color::blue);
        graph->clear();
    });

    int green = 0, other = 0;
    for (int y = 0; y < GlTestContext::HEIGHT; ++y) {
        for (int x = 0; x < GlTestContext::WIDTH; ++x) {
            const Rgba& p = picture.at(x, y);
            if (p.g > 100 && p.r < 30 && p.b < 30)
                ++green;
            // Smoothed edges are darker greens; any red or blue is another colour.
            else if (p.r > 30 || p.b > 30)
                ++other;
        }
    }
    // The flat half along the bottom row and a rising half: at least the two lengths.
    EXPECT_GT(green, 2 * 100);
    EXPECT_EQ(other, 0);
    EXPECT_GT(picture.at(40, 71).g, 100) << "the flat half";
}

TEST_F(GraphSteps, InfoLineStepAndAStripOfOnePoint)
{
    clearScreen();
    UIGraph::InfoLineStep{ PointF(30, 10), PointF(30, 60), Color::red }();
    UIGraph::LineStep{ { Point(100, 100) }, 5, Color::white }();
    UIGraph::LineStep{ {}, 5, Color::white }();
    const Picture picture = Picture::read(GlTestContext::WIDTH, GlTestContext::HEIGHT);
    int red = 0, other = 0;
    for (int y = 0; y < GlTestContext::HEIGHT; ++y) {
        for (int x = 0; x < GlTestContext::WIDTH; ++x) {
            const Rgba& p = picture.at(x, y);
            if (p.r > 100 && p.g < 30 && p.b < 30)
                ++red;
            else if (p.r + p.g + p.b > 30)
                ++other;
        }
    }
    EXPECT_GE(red, 45);
    EXPECT_EQ(other, 0) << "one point or none draws nothing";
}

} // namespace
