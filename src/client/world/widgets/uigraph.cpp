/*
 * Plots one or more series of integers as lines, each scaled to its own lowest and highest value,
 * with axis labels and an info box per series under the mouse. Changes to values or geometry only
 * set m_needsUpdate; the next foreground drawSelf rebuilds points and labels through updateGraphs.
 * While hovered, updateHover picks the nearest value of each visible series and lays out its box,
 * then placeBoxes separates the boxes before they are drawn. Lines are queued as steps that set
 * the painter when the pool replays them. Series are addressed by indexes that start at 1.
 */
#include "client/world/widgets/uigraph.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/painter.h"
#include "framework/graphics/text/bitmapfont.h"
#include "framework/graphics/window/win32window.h"
#include "framework/lua/luacalls.h"

namespace {

constexpr float MIN_VISIBLE_ALPHA = 0.003f;
constexpr Color OUTLINE_DIAGONAL{ 0xC8000000u };
constexpr Color OUTLINE_STRAIGHT{ 0x96000000u };

// Vertex buffer of the line steps, one per replaying thread; it only grows, by half its size.
std::vector<float>& vertexBuffer(size_t floats)
{
    // The returned reference holds only until the next call on the same thread. With a capacity of
    // 100, a request for 110 reserves 150, so slowly growing series do not reallocate each time.
    thread_local std::vector<float> buffer;
    if (buffer.capacity() < floats)
        buffer.reserve(std::max(floats, buffer.capacity() + buffer.capacity() / 2));
    buffer.resize(floats);
    return buffer;
}

void usePainterColor(const Color& color)
{
    // The painter keeps its colour between steps, so it is set only when it differs.
    if (g_painter->getColor().rgba() != color.rgba())
        g_painter->setColor(color);
}

Size textSize(const BitmapFont* font, const std::string& text)
{
    if (!font)
        return {};
    // The glyph positions are a by-product; only the size is wanted.
    std::vector<Point> positions;
    Size size;
    font->calculateGlyphsPositions(text, Fw::AlignTopLeft, positions, &size);
    return size;
}

// Moves a box vertically and the text and swatch inside it with it.
void moveBox(UIGraph::Series& graph, int top)
{
    // Shifting all three by the same distance keeps the layout made by updateHover intact.
    const int dy = top - graph.infoBox.top();
    graph.infoBox.translate(0, dy);
    graph.textRect.translate(0, dy);
    graph.swatch.translate(0, dy);
}

bool boxesIntersect(const Rect& a, const Rect& b)
{
    // Edges are inclusive, so boxes that share a single row or column already count as
    // intersecting.
    return a.right() >= b.left() && b.right() >= a.left() && a.bottom() >= b.top() && b.bottom() >= a.top();
}

} // namespace

// Runs at replay. Points are flattened to x, y pairs, so point i sits at 2i and 2i + 1, and the
// painter gets the number of points, not of floats.
void UIGraph::LineStep::operator()() const
{
    std::vector<float>& vertices = vertexBuffer(points.size() * 2);
    for (size_t i = 0; i < points.size(); ++i) {
        vertices[2 * i] = static_cast<float>(points[i].x);
        vertices[2 * i + 1] = static_cast<float>(points[i].y);
    }
    usePainterColor(color);
    g_painter->drawLine(vertices.data(), static_cast<int>(points.size()), width);
}

void UIGraph::InfoLineStep::operator()() const
{
    usePainterColor(color);
    const float vertices[4]{ from.x, from.y, to.x, to.y };
    g_painter->drawLine(vertices, 2, 1);
}

UIGraph::UIGraph() = default;

UIGraph::~UIGraph() = default;

void UIGraph::clear()
{
    m_graphs.clear();
    m_needsUpdate = true;
}

uint64_t UIGraph::createGraph()
{
    // The new size is the 1-based index of the series just added, and it stays valid until
    // clear().
    m_graphs.emplace_back();
    return m_graphs.size();
}

const UIGraph::Series* UIGraph::getGraph(uint64_t index) const
{
    // Index 0 wraps to the largest unsigned value and fails the comparison, so it yields null like
    // an index past the end, without a warning.
    return index - 1 < m_graphs.size() ? &m_graphs[index - 1] : nullptr;
}

// Returns null after a warning that names the calling setter and the widget, so the setters simply
// skip a bad index.
UIGraph::Series* UIGraph::findGraph(uint64_t index, const char* method)
{
    // index - 1 wraps for 0, so one unsigned comparison rejects both ends.
    if (index - 1 < m_graphs.size())
        return &m_graphs[index - 1];
    g_logger.warning("[UIGraph::{} ({})] Graph of index {} out of bounds.", method, getId(), index);
    return nullptr;
}

void UIGraph::addValue(uint64_t index, int32_t value, bool ignoreSmallValues)
{
    if (index - 1 >= m_graphs.size()) {
        g_logger.warning("[UIGraph::addValue ({})] Graph of index {} out of bounds. Use:\n"
                         "    if graph:getGraphsCount() == 0 then\n"
                         "        graph:createGraph()\n"
                         "        graph:setLineWidth(1, 1)\n"
                         "        graph:setLineColor(1, \"#FF0000\")\n"
                         "    end\n"
                         "    graph:addValue(1,value)",
            getId(), index);
        return;
    }
    Series& graph = m_graphs[index - 1];

    if (ignoreSmallValues) {
        // Once the last stored value is 2 or less, up to ten further values of 2 or less are
        // dropped and the eleventh is stored, which thins out a flat, near-zero stretch. The
        // counter belongs to the widget, so all series share it; any value that is stored here
        // resets it.
        if (!graph.values.empty() && graph.values.back() <= 2 && value <= 2 && ++m_ignores <= 10)
            return;
        m_ignores = 0;
    }

    graph.values.push_back(value);
    // The oldest values go first. A capacity lowered by setCapacity takes effect here, at the next
    // stored value of the series.
    while (graph.values.size() > m_capacity)
        graph.values.pop_front();
    m_needsUpdate = true;
}

void UIGraph::setCapacity(int32_t capacity)
{
    // Sign-extended: -1 lifts the limit.
    m_capacity = static_cast<uint64_t>(static_cast<int64_t>(capacity));
    m_needsUpdate = true;
}

void UIGraph::setLineWidth(uint64_t index, int32_t width)
{
    if (Series* graph = findGraph(index, "setLineWidth")) {
        graph->lineWidth = width;
        m_needsUpdate = true;
    }
}

void UIGraph::setLineColor(uint64_t index, const Color& color)
{
    // Colours and visibility need no rebuild, since drawSelf reads them afresh each time.
    if (Series* graph = findGraph(index, "setLineColor"))
        graph->lineColor = color;
}

void UIGraph::setInfoText(uint64_t index, const std::string& text)
{
    // The text enters the info box when updateHover next builds displayText, that is, when the
    // hovered index changes.
    if (Series* graph = findGraph(index, "setInfoText"))
        graph->infoText = text;
}

void UIGraph::setInfoLineColor(uint64_t index, const Color& color)
{
    if (Series* graph = findGraph(index, "setInfoLineColor"))
        graph->infoLineColor = color;
}

void UIGraph::setTextBackground(uint64_t index, const Color& color)
{
    if (Series* graph = findGraph(index, "setTextBackground"))
        graph->textBackground = color;
}

void UIGraph::setGraphVisible(uint64_t index, bool visible)
{
    if (Series* graph = findGraph(index, "setGraphVisible"))
        graph->visible = visible;
}

// Shortens thousands to K and millions to KK, with one decimal unless the number is whole: 950
// stays "950", 2000 gives "2K", -1500 gives "-1.5K" and 2500000 gives "2.5KK".
std::string UIGraph::formatValue(int32_t value)
{
    const std::string sign = value < 0 ? "-" : "";
    // Widened first, because the lowest int32_t has no positive counterpart in 32 bits.
    const int64_t magnitude = std::abs(static_cast<int64_t>(value));
    if (magnitude < 1000)
        return sign + std::to_string(magnitude);
    if (magnitude < 1000000) {
        const float thousands = static_cast<float>(magnitude) / 1000.0f;
        if (thousands == static_cast<float>(static_cast<int64_t>(thousands)))
            return fmt::format("{}{}K", sign, static_cast<int64_t>(thousands));
        return fmt::format("{}{:.1f}K", sign, thousands);
    }
    const float millions = static_cast<float>(magnitude) / 1000000.0f;
    // From 100 million on the fraction is cut off, not rounded: 150900000 gives "150KK".
    if (millions >= 100.0f || millions == static_cast<float>(static_cast<int64_t>(millions)))
        return fmt::format("{}{}KK", sign, static_cast<int64_t>(millions));
    return fmt::format("{}{:.1f}KK", sign, millions);
}

Rect UIGraph::contentRect() const
{
    return Rect::fromEdges(m_rect.left() + m_padding.left, m_rect.top() + m_padding.top, m_rect.right() - m_padding.right,
        m_rect.bottom() - m_padding.bottom);
}

void UIGraph::updateGraphs()
{
    // m_needsUpdate stays set, so the rebuild is tried again once the widget has a valid
    // rectangle.
    if (!m_rect.isValid())
        return;

    if (m_graphs.empty()) {
        // GCC 12 takes a short literal copied into a longer string for an overflow
        // (-Wstringop-overflow, a false report); moving a new string in gives the same value.
        m_minValue = std::string("0");
        m_maxValue = std::string("1");
        m_avgValue = "0.5";
        m_needsUpdate = false;
        return;
    }

    const Rect content = contentRect();
    const float left = static_cast<float>(content.left());
    const float top = static_cast<float>(content.top());
    const float width = static_cast<float>(content.width());
    const float height = static_cast<float>(content.height());

    const Series* lastWithValues = nullptr;
    int32_t lastLow = 0, lastHigh = 0;
    for (Series& graph : m_graphs) {
        if (graph.values.empty())
            continue;
        graph.points.clear();
        const auto [lowIt, highIt] = std::minmax_element(graph.values.begin(), graph.values.end());
        const int32_t low = *lowIt, high = *highIt;
        // The difference of two int32_t values may not fit in 32 bits, hence the widening. Equal
        // values would give a range of 0 and a division by zero; with 1 instead, they form a flat
        // line at the bottom.
        float range = static_cast<float>(static_cast<int64_t>(high) - low);
        if (range == 0.0f)
            range = 1.0f;
        const size_t count = graph.values.size();
        // The first value lies on the left edge and the last a full width further. A single value
        // would divide by zero without the lower bound of 1.
        const float step = width / static_cast<float>(std::max<size_t>(count - 1, 1));
        graph.points.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            // Screen y grows downwards, so the relative height is subtracted from the bottom.
            // Values 10, 20, 30 in a content area at 0, 0 of 100 by 50 have range 20 and step 50,
            // giving the points (0, 50), (50, 25) and (100, 0).
            const float relative = static_cast<float>(static_cast<int64_t>(graph.values[i]) - low) / range;
            graph.points.emplace_back(static_cast<int>(static_cast<float>(i) * step + left), static_cast<int>((height + top) - relative * height));
        }
        lastWithValues = &graph;
        lastLow = low;
        lastHigh = high;
    }

    // The extremes come from the last series that has values, the average below from the first
    // series.
    m_minValue = lastWithValues ? formatValue(lastLow) : "0";
    m_maxValue = lastWithValues ? formatValue(lastHigh) : "1";

    const Series& first = m_graphs.front();
    if (!first.values.empty()) {
        float sum = 0.0f;
        for (const int32_t value : first.values)
            sum += static_cast<float>(value);
        // The average is cut to a whole number before formatting: 1 and 2 average 1.5 and show as
        // "1".
        m_avgValue = formatValue(static_cast<int32_t>(sum / static_cast<float>(first.values.size())));
    } else {
        m_avgValue = "0.5";
    }

    m_needsUpdate = false;
}

// Returns true when the nearest value changed and the box was laid out anew, which tells drawSelf
// to run placeBoxes. The series must not be empty, as the index is used to read a value.
bool UIGraph::updateHover(Series& graph, const Rect& content, int mouseX)
{
    const int count = static_cast<int>(graph.values.size());
    const float left = static_cast<float>(content.left());
    const float step = static_cast<float>(content.width()) / static_cast<float>(std::max(count - 1, 1));
    // Adding 0.5 before the cut rounds to the nearest value. Five values over a width of 100 are
    // 25 apart, so a mouse 40 pixels in gives 1.6 + 0.5 = 2.1 and picks index 2. The padding lets
    // the mouse lie outside the content, hence the clamping.
    int index = static_cast<int>(static_cast<float>(mouseX - content.left()) / step + 0.5f);
    if (index > count - 1)
        index = count - 1;
    else if (index < 0)
        index = 0;
    if (index == graph.hoveredIndex)
        return false;

    graph.hoveredIndex = index;
    const int32_t value = graph.values[static_cast<size_t>(index)];
    const float x = static_cast<float>(index) * step + left;
    graph.infoLine[0] = Point(static_cast<int>(x), content.top());
    graph.infoLine[1] = Point(static_cast<int>(x), content.bottom());
    graph.displayText = fmt::format("{} {}", graph.infoText, formatValue(value));

    // Uses the same scaling as updateGraphs, so the marker sits on the drawn line.
    const auto [lowIt, highIt] = std::minmax_element(graph.values.begin(), graph.values.end());
    float range = static_cast<float>(static_cast<int64_t>(*highIt) - *lowIt);
    if (range == 0.0f)
        range = 1.0f;
    const float height = static_cast<float>(content.height());
    const float y = static_cast<float>(content.top()) + height - static_cast<float>(static_cast<int64_t>(value) - *lowIt) / range * height;

    const Size size = textSize(m_font.get(), graph.displayText);
    const int tw = size.width(), th = size.height();

    const int boxTop = static_cast<int>(y - static_cast<float>(th + 8) * 0.5f);
    int boxLeft, boxRight;
    // The box opens towards the middle: left of the line in the right half, right of it in the
    // left half, 10 pixels away.
    if (x >= static_cast<float>(content.left() + (content.width() - 1) / 2)) {
        boxRight = static_cast<int>(x - 10);
        boxLeft = boxRight - tw - 23;
    } else {
        boxLeft = static_cast<int>(x + 10);
        boxRight = boxLeft + tw + 23;
    }
    graph.infoBox = Rect::fromEdges(boxLeft, boxTop, boxRight, boxTop + th + 7);

    // With a text height of 14 the box is 22 rows, the text starts 10 - 6 = 4 rows below its top
    // and the swatch 10 - 4 = 6 rows below. placeBoxes repeats both formulas, so they must change
    // together.
    const int textTop = boxTop + (th + 7) / 2 - (th - 1) / 2;
    graph.textRect = Rect::fromEdges(boxRight - tw - 3, textTop, boxRight - 4, textTop + th - 1);
    graph.swatch = Rect(static_cast<int>(static_cast<float>(th - 2) * 0.5f + static_cast<float>(boxLeft)), boxTop + (th + 7) / 2 - 4, 10, 10);
    graph.marker = Rect(static_cast<int>(x - 3), static_cast<int>(y - 3), 5, 5);
    graph.markerBorder = Rect(graph.marker.left() - 1, graph.marker.top() - 1, 7, 7);
    // Keeps the wanted place, as placeBoxes moves infoBox itself.
    graph.savedBox = graph.infoBox;
    return true;
}

// Each box starts again from its wanted place, so shifts do not add up from one hover change to
// the next, and then gives way to the boxes before it in order.
void UIGraph::placeBoxes(const Rect& content)
{
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        Series& graph = m_graphs[i];
        graph.infoBox = graph.savedBox;
        const int th = graph.textRect.height();
        graph.textRect.translate(0, graph.infoBox.top() + (th + 7) / 2 - (th - 1) / 2 - graph.textRect.top());
        graph.swatch.translate(0, graph.infoBox.top() + (th + 7) / 2 - 4 - graph.swatch.top());

        for (size_t j = 0; j < i; ++j) {
            const Rect& other = m_graphs[j].infoBox;
            // First try above the other box with one row free: against a box at 40, one 22 rows
            // high moves to 40 - 2 - 21 = 17 and ends at 38. If clamping to the content's top
            // brings the overlap back, it goes below instead, and is finally held at the bottom
            // edge.
            if (boxesIntersect(graph.infoBox, other))
                moveBox(graph, other.top() - 2 - (graph.infoBox.height() - 1));
            if (graph.infoBox.top() < content.top())
                moveBox(graph, content.top());
            if (boxesIntersect(graph.infoBox, other))
                moveBox(graph, other.bottom() + 2);
            if (graph.infoBox.bottom() > content.bottom())
                moveBox(graph, content.bottom() - (graph.infoBox.height() - 1));
        }
    }
}

// Draws the text turned by a quarter around the given point, centred on it in a box of 100 by 16.
// The caller must have checked that there is a font.
void UIGraph::drawLabel(const std::string& text, const Point& at)
{
    const BitmapFont* font = m_font.get();
    g_drawPool.pushTransformMatrix();
    g_drawPool.rotate(at, -std::numbers::pi_v<float> / 2.0f);

    const Rect box = Rect::fromEdges(at.x - 50, at.y - 8, at.x + 49, at.y + 7);
    static constexpr Point DIAGONALS[]{ { -1, -1 }, { 1, -1 }, { -1, 1 }, { 1, 1 } };
    static constexpr Point STRAIGHTS[]{ { 0, -1 }, { 0, 1 }, { -1, 0 }, { 1, 0 } };
    // The eight shifted copies form an outline and must come before the grey text, which covers
    // their middle.
    for (const Point& offset : DIAGONALS)
        font->drawText(text, box.translated(offset.x, offset.y), OUTLINE_DIAGONAL, Fw::AlignCenter);
    for (const Point& offset : STRAIGHTS)
        font->drawText(text, box.translated(offset.x, offset.y), OUTLINE_STRAIGHT, Fw::AlignCenter);
    font->drawText(text, box, Color::lightGray, Fw::AlignCenter);

    // Must match the push above, or what is drawn next would be rotated too.
    g_drawPool.popTransformMatrix();
}

void UIGraph::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);

    // Comes before the lines are queued, so that they use points for the current values and
    // rectangle.
    if (m_needsUpdate)
        updateGraphs();

    if (!m_graphs.empty()) {
        const Rect content = contentRect();

        for (const Series& graph : m_graphs) {
            if (graph.visible)
                g_drawPool.addAction(LineStep{ graph.points, graph.lineWidth, graph.lineColor });
        }

        // Hovering takes separate passes: a box can only be placed once updateHover has laid out
        // the others, and drawing waits for the final places.
        const bool hovered = m_showInfo && hasState(Fw::HoverState);
        bool hoverChanged = false;
        if (hovered) {
            const int mouseX = g_window.getMousePosition().x;
            for (Series& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                if (!graph.values.empty() && updateHover(graph, content, mouseX))
                    hoverChanged = true;
                g_drawPool.addAction(InfoLineStep{ PointF(graph.infoLine[0].x, graph.infoLine[0].y),
                    PointF(graph.infoLine[1].x, graph.infoLine[1].y), graph.infoLineColor });
            }
        }

        // Without a change the boxes keep the places found earlier.
        if (hoverChanged)
            placeBoxes(content);

        if (hovered) {
            for (const Series& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                // The border is 7 pixels wide and the marker 5, which leaves a white rim of one
                // pixel. All markers come before the first box, so the boxes lie on top of them.
                g_drawPool.addFilledRect(graph.markerBorder, Color::white);
                g_drawPool.addFilledRect(graph.marker, graph.lineColor);
            }
            for (const Series& graph : m_graphs) {
                if (!graph.visible)
                    continue;
                g_drawPool.addFilledRect(graph.infoBox, graph.textBackground);
                g_drawPool.addFilledRect(graph.swatch, graph.lineColor);
                if (m_font)
                    m_font->drawText(graph.displayText, graph.textRect, Color::lightGray, Fw::AlignLeftCenter);
            }
        }

        if (!m_title.empty() && m_font)
            m_font->drawText(m_title, content, Color::lightGray, Fw::AlignTopCenter);

        if (m_showLabels && m_font) {
            const int x = content.left() - 10;
            drawLabel(m_maxValue, Point(x, content.top()));
            drawLabel(m_minValue, Point(x, content.bottom()));
            drawLabel(m_avgValue, Point(x, content.top() + (content.bottom() - content.top()) / 2));
        }
    }

    drawBorder(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
}

void UIGraph::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    // Points are stored in absolute positions, so even a plain move makes them stale.
    m_needsUpdate = true;
}

void UIGraph::onLayoutUpdate()
{
    UIWidget::onLayoutUpdate();
    m_needsUpdate = true;
}

void UIGraph::onVisibilityChange(bool visible)
{
    UIWidget::onVisibilityChange(visible);
    // Showing the widget always asks for a rebuild, so one still pending when it is hidden can be
    // dropped.
    m_needsUpdate = visible;
}
