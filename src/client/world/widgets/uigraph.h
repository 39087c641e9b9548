#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "framework/core/color.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/ui/uiwidget.h"

// Plots series of integer values as line graphs with a title, a column of value labels and,
// under the mouse, a read-out of the nearest sample per series. Series are addressed from 1.
// Logic thread only; the recorded line steps run on the main thread and own what they draw.
class UIGraph : public UIWidget
{
public:
    struct Series
    {
        std::vector<Point> points;
        std::deque<int32_t> values;
        Point infoLine[2];
        Rect savedBox;
        Rect textRect;
        Rect infoBox;
        Rect swatch{ 0, 0, 10, 10 };
        Rect marker{ 0, 0, 5, 5 };
        Rect markerBorder{ 0, 0, 7, 7 };
        std::string displayText;
        std::string infoText{ "Value: " };
        Color infoLineColor{ Color::white };
        Color textBackground{ 0x64000000u };
        Color lineColor{ Color::white };
        int32_t lineWidth{ 1 };
        int32_t hoveredIndex{ -1 };
        bool visible{ true };
    };

    // Deferred drawing steps, recorded on the logic thread and run by the main thread when it
    // replays the pool. They own copies of what they draw: the series may change or go first.
    struct LineStep
    {
        std::vector<Point> points;
        int32_t width{ 1 };
        Color color{ Color::white };
        void operator()() const;
    };
    struct InfoLineStep
    {
        PointF from;
        PointF to;
        Color color{ Color::white };
        void operator()() const;
    };

    UIGraph();
    ~UIGraph() override;

    void drawSelf(DrawPoolType drawPane) override;

    void clear();
    uint64_t createGraph();
    uint64_t getGraphsCount() const { return m_graphs.size(); }
    void addValue(uint64_t index, int32_t value, bool ignoreSmallValues = false);
    void setCapacity(int32_t capacity);
    uint64_t getCapacity() const { return m_capacity; }
    void setTitle(const std::string& title) { m_title = title; }
    const std::string& getTitle() const { return m_title; }
    void setShowLabels(bool show) { m_showLabels = show; }
    void setShowInfo(bool show) { m_showInfo = show; }
    void setLineWidth(uint64_t index, int32_t width);
    void setLineColor(uint64_t index, const Color& color);
    void setInfoText(uint64_t index, const std::string& text);
    void setInfoLineColor(uint64_t index, const Color& color);
    void setTextBackground(uint64_t index, const Color& color);
    void setGraphVisible(uint64_t index, bool visible);

    // Read access for drawing checks; index from 1, null when out of range.
    const Series* getGraph(uint64_t index) const;
    const std::string& getMinLabel() const { return m_minValue; }
    const std::string& getMaxLabel() const { return m_maxValue; }
    const std::string& getAvgLabel() const { return m_avgValue; }
    bool needsUpdate() const { return m_needsUpdate; }

    // 999, 1K, 1.5K, 2KK, 2.5KK, with a leading "-" for negative values.
    static std::string formatValue(int32_t value);

protected:
    void onGeometryChange(const Rect& oldRect, const Rect& newRect) override;
    void onLayoutUpdate() override;
    void onVisibilityChange(bool visible) override;

private:
    // The series at a 1-based index, or null after logging the warning of `method`.
    Series* findGraph(uint64_t index, const char* method);
    Rect contentRect() const;
    void updateGraphs();
    bool updateHover(Series& graph, const Rect& content, int mouseX);
    void placeBoxes(const Rect& content);
    void drawLabel(const std::string& text, const Point& at);

    std::string m_minValue;
    std::string m_maxValue;
    std::string m_avgValue;
    std::string m_title;
    bool m_showLabels{ true };
    bool m_showInfo{ true };
    bool m_needsUpdate{ false };
    uint64_t m_capacity{ 100 };
    uint64_t m_ignores{ 0 };
    std::vector<Series> m_graphs;
};
