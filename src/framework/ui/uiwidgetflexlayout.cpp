/*
 * Lays out the children of a flex container and, where its style asks for it, sizes the container
 * from them. UIWidget::layoutFlex guards against re-entry and too deep nesting, then runs one
 * FlexLayoutPass. The pass collects items, breaks them into lines, settles the main axis, then the
 * cross axis, and writes the rectangles last; each step reads what the earlier ones left in the
 * item and line lists, so their order matters. Sizes stay fractional until rectangles are written.
 * Nested containers come back through layoutFlex and share a per-thread nesting state, which
 * records whose descendants need their sizes computed again.
 */
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_set>
#include <vector>

#include "framework/core/logger.h"
#include "framework/core/saturatedsum.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uiwidget.h"

namespace {

// A running pass has a depth from 1 to this number, which is why the array of levels has one entry
// more and leaves index 0 unused.
constexpr int MAX_FLEX_DEPTH = 32;
// Infinity lets a missing maximum go through the same min, max and subtraction as a real one, with
// no special case.
constexpr double UNLIMITED = std::numeric_limits<double>::infinity();

// Free space shared out along an axis: where the first of `count` boxes starts and what goes
// between two of them. Main-axis justification and line alignment use the same table.
enum class Spread
{
    Start,
    End,
    Center,
    SpaceBetween,
    SpaceAround,
    SpaceEvenly
};

struct Spacing
{
    double offset{ 0 };
    double between{ 0 };
};

Spacing spreadFreeSpace(Spread spread, double gap, double freeSpace, size_t count)
{
    // End and Center take the free space with its sign, so overflow sticks out at the start: with
    // -20 left, Center begins at -10 and End at -20. The spreading cases use `room` instead, so
    // boxes are not pushed into each other. `count` is at least 1 for both callers.
    const double room = std::max(0.0, freeSpace);
    const double n = static_cast<double>(count);
    switch (spread) {
    case Spread::End:
        return { freeSpace, gap };
    case Spread::Center:
        return { freeSpace / 2, gap };
    case Spread::SpaceBetween:
        // The gaps are already outside the free space, so the share comes on top: three boxes with
        // a gap of 10 and 60 left stand 10 + 60 / 2 = 40 apart. A single box would divide by zero.
        return { 0, count >= 2 ? gap + room / (n - 1) : gap };
    case Spread::SpaceAround:
        return { (gap + room / n) / 2, gap + room / n };
    case Spread::SpaceEvenly:
        return { gap + room / (n + 1), gap + room / (n + 1) };
    default:
        return { 0, gap };
    }
}
// Free space or deficits this small are rounding noise, not worth another pass.
constexpr double SPACE_EPSILON = 0.1;
// Wrapping forgives this much overflow, so that fractional sizes that add up to the line fit.
constexpr double WRAP_TOLERANCE = 0.5;

bool isAutoOrFit(const CssLength& length) { return length.unit == CssLength::Auto || length.unit == CssLength::FitContent; }

// Pixels and percentages are definite; auto, fit-content and em wait for the HTML layer.
std::optional<double> definiteLength(const CssLength& length, double reference)
{
    if (length.unit == CssLength::Px)
        return length.value;
    // A percentage of an unknown size is 0, not undefined, so the caller does not fall back to the
    // measured size.
    if (length.unit == CssLength::Percent)
        return reference > 0 ? length.value * reference / 100.0 : 0.0;
    return std::nullopt;
}

// The minimum first and the maximum last: the maximum wins when they cross.
double clampSize(double value, double minimum, double maximum) { return std::min(std::max(value, minimum), maximum); }

// Whole pixels saturated at int's range, as positions and sizes are in every layout: many huge
// items push the last ones to the range's end, never around it.
int roundToInt(double value)
{
    // Tested first because the clamp passes NaN through and converting it to int is undefined.
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::round(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX))));
}

// Working record of one child, in terms of main and cross axis, so that rows and columns share the
// same steps. Main and cross sizes are treated as including the borders, which are taken off when
// a rectangle is written; margins are kept apart.
struct FlexItem
{
    UIWidgetPtr widget;
    size_t sequence{ 0 };
    int order{ 0 };
    double grow{ 0 };
    double shrink{ 1 };
    FlexBasis basis;
    AlignSelf alignSelf{ AlignSelf::Auto };
    // The flex basis before the limits are applied. Shrinking weighs items by it, so it must not
    // be overwritten with the clamped size.
    double basisSize{ 0 };
    double mainSize{ 0 };
    double mainMin{ 0 };
    double mainMax{ UNLIMITED };
    double hypotheticalCross{ 0 };
    double crossMin{ 0 };
    double crossMax{ UNLIMITED };
    // Start and end follow the direction of the container: in row-reverse the start margin is the
    // right one.
    double mainStartMargin{ 0 };
    double mainEndMargin{ 0 };
    double crossStartMargin{ 0 };
    double crossEndMargin{ 0 };
    bool mainStartAuto{ false };
    bool mainEndAuto{ false };
    // The size the content asks for, to which resolveMainAxis raises an item in a content-sized
    // container.
    double contentMain{ 0 };
    // Left or top edge inside the container's paddings, also in reversed directions, with the
    // item's margin already passed.
    double mainPos{ 0 };
    double crossPos{ 0 };
    double crossSize{ 0 };
    bool stretchableCross{ true };
    // Filled when the rectangle is written; layoutItemContents skips the items that kept theirs.
    bool rectChanged{ false };

    double outerMain() const { return mainStartMargin + mainSize + mainEndMargin; }
    double outerCross() const { return crossStartMargin + crossSize + crossEndMargin; }
};

struct FlexLine
{
    // Indices into the pass's item list, valid because the list is sorted before lines are broken
    // and does not change afterwards.
    std::vector<size_t> items;
    double crossSize{ 0 };
    // Margins and gaps included, unlike the sizes of the items.
    double usedMain{ 0 };
    double mainSize{ 0 };
    double crossStart{ 0 };
};

// Widgets whose surroundings-dependent sizes must be recomputed once the current level is done
// with them; one batch per nesting depth, never holding a widget together with its descendant.
struct NestingLevel
{
    // Entries may be null: one that is superseded is reset in place. `registered` holds plain
    // pointers for quick lookup and must lose an entry before its owner here is released.
    std::vector<UIWidgetPtr> widgets;
    std::unordered_set<const UIWidget*> registered;
};

struct NestingState
{
    int depth{ 0 };
    std::array<NestingLevel, MAX_FLEX_DEPTH + 1> levels;
    // The row item whose height its flex parent is measuring again after giving it a new width.
    const UIWidget* remeasuredHeight{ nullptr };
};

// Nested passes on one thread share this. Each layoutFlex raises the depth and so works on a level
// of its own.
thread_local NestingState t_nesting;

bool hasAncestor(const UIWidget& widget, const UIWidget* ancestor)
{
    for (const UIWidget* parent = widget.getParent().get(); parent; parent = parent->getParent().get())
        if (parent == ancestor)
            return true;
    return false;
}

// Keeps the topmost widgets only, since invalidateLevel walks down from each. Depth 0 means that
// no flex layout is running, and then nothing is recorded.
void registerForInvalidation(const UIWidgetPtr& widget)
{
    const int depth = t_nesting.depth;
    if (depth < 1 || depth > MAX_FLEX_DEPTH || !widget || widget->isDestroyed())
        return;
    NestingLevel& level = t_nesting.levels[depth];
    if (level.registered.contains(widget.get()))
        return;
    // A registered ancestor already covers this widget.
    for (const UIWidget* parent = widget->getParent().get(); parent; parent = parent->getParent().get())
        if (level.registered.contains(parent))
            return;
    // The opposite case: the new widget covers descendants registered earlier, so they are
    // dropped. Destroyed entries go with them.
    for (UIWidgetPtr& entry : level.widgets) {
        if (entry && (entry->isDestroyed() || hasAncestor(*entry, widget.get()))) {
            level.registered.erase(entry.get());
            entry.reset();
        }
    }
    level.widgets.push_back(widget);
    level.registered.insert(widget.get());
}

}

// One run of the flex layout over one container; a friend of UIWidget for the CSS records.
class FlexLayoutPass
{
public:
    explicit FlexLayoutPass(UIWidget& container) :
        m_container(container) { }

    void run();

    // Static because the scope in layoutFlex calls it after the pass object is gone.
    static void invalidateLevel(int depth);

private:
    bool isRow() const { return m_style.direction == FlexDirection::Row || m_style.direction == FlexDirection::RowReverse; }
    bool isReversed() const { return m_style.direction == FlexDirection::RowReverse || m_style.direction == FlexDirection::ColumnReverse; }

    // Returns a reference into the widget, so that a caller can change a record for one
    // measurement and put it back.
    static CssLength& mainRecord(UIWidget& w, bool row) { return row ? w.m_cssWidth : w.m_cssHeight; }
    static CssLength& crossRecord(UIWidget& w, bool row) { return row ? w.m_cssHeight : w.m_cssWidth; }
    // Sums of a box's sizes, paddings and borders saturate: huge ones reach the int range, never
    // wrap around it.
    static int mainBorders(const UIWidget& w, bool row) { return row ? sumClamped(w.m_borderWidth.left, w.m_borderWidth.right) : sumClamped(w.m_borderWidth.top, w.m_borderWidth.bottom); }
    // The cross axis of a row is the main axis of a column, so flipping the flag is enough.
    static int crossBorders(const UIWidget& w, bool row) { return mainBorders(w, !row); }
    static int mainPaddings(const UIWidget& w, bool row) { return row ? sumClamped(w.m_padding.left, w.m_padding.right) : sumClamped(w.m_padding.top, w.m_padding.bottom); }
    static int crossPaddings(const UIWidget& w, bool row) { return mainPaddings(w, !row); }
    // The rectangle leaves the borders out. Code that needs the outer size adds mainBorders, and
    // code that writes a rectangle takes them off.
    static int mainExtent(const UIWidget& w, bool row) { return row ? w.getWidth() : w.getHeight(); }
    static int crossExtent(const UIWidget& w, bool row) { return mainExtent(w, !row); }

    // Measures the widget's natural size with its record as fit-content for the time being.
    static void measureFitContent(UIWidget& widget, CssLength& record);

    double availableWidth();
    void setUpContainer();
    void collectItems();
    void breakLines();
    double totalCross() const;
    void computeLineCrossSizes();
    void sizeContainerCross();
    void resolveMainAxis();
    void distribute(FlexLine& line, double amount, bool grow);
    void placeOnMainAxis(FlexLine& line);
    void measureRowItemHeights();
    void placeLines();
    void placeOnCrossAxis();
    void applyRectangles();
    void resizeContainer();
    void layoutItemContents();
    AlignSelf alignmentOf(const FlexItem& item) const;

    UIWidget& m_container;
    FlexStyle m_style;
    bool m_row{ true };
    bool m_wrap{ false };
    bool m_nestedItem{ false };
    double m_mainGap{ 0 };
    double m_crossGap{ 0 };
    // Room for items inside the paddings. A main size of 0 means unknown: breakLines then keeps
    // one line, and a percentage basis becomes 0.
    double m_mainInner{ 0 };
    double m_crossInner{ 0 };
    double m_minMainInner{ 0 };
    double m_maxMainInner{ UNLIMITED };
    // Set when the container takes its main size from the items; resizeContainer writes the
    // container's size only on axes marked this way.
    bool m_mainContentSized{ false };
    bool m_crossContentSized{ false };
    double m_largestUsedMain{ 0 };
    std::optional<double> m_availableWidth;
    std::vector<FlexItem> m_items;
    std::vector<FlexLine> m_lines;
};

// Marks the descendants of each registered widget for a new measurement, not the widget itself,
// whose size the caller has just settled. Auto, fit-content and percentage sizes are marked
// because they can depend on the surroundings; pixel sizes keep their value.
void FlexLayoutPass::invalidateLevel(int depth)
{
    if (depth < 1 || depth > MAX_FLEX_DEPTH)
        return;
    NestingLevel& level = t_nesting.levels[depth];
    // Taken out first: refreshing below may register into this level again.
    std::vector<UIWidgetPtr> widgets = std::move(level.widgets);
    // A vector that was moved from has no promised content, so it is emptied before anything
    // registers again.
    level.widgets.clear();
    std::vector<UIWidget*> pending;
    for (const UIWidgetPtr& entry : widgets) {
        if (!entry || level.registered.erase(entry.get()) == 0 || entry->isDestroyed())
            continue;
        pending.push_back(entry.get());
        // An explicit stack instead of recursion, so a deep widget tree does not use up call
        // stack.
        while (!pending.empty()) {
            UIWidget* widget = pending.back();
            pending.pop_back();
            for (const UIWidgetPtr& child : widget->getChildren()) {
                // A child that is not displayed is skipped together with everything under it.
                if (!child || child->isDestroyed() || child->getDisplay() == DisplayType::None)
                    continue;
                for (CssLength* record : { &child->m_cssWidth, &child->m_cssHeight }) {
                    if (isAutoOrFit(*record) || record->unit == CssLength::Percent) {
                        record->needsComputing = true;
                        record->computed = 0;
                    }
                }
                pending.push_back(child.get());
            }
        }
    }
    level.registered.clear();
}

void FlexLayoutPass::measureFitContent(UIWidget& widget, CssLength& record)
{
    const CssLength::Unit unit = record.unit;
    record.needsComputing = true;
    record.computed = 0;
    record.unit = CssLength::FitContent;
    widget.refreshHtmlSize();
    // Only the unit goes back. The measured size stays on the widget, where the caller reads it.
    record.unit = unit;
}

// Finds the width a container could fill when its own is not known yet, going up the ancestors and
// taking the smallest inner width. With a parent still at 0 and a grandparent of 300px with
// paddings of 10, it starts from 280; margins of 5 and paddings of 10 on each side of the
// container leave 250. The answer is cached for the pass, and 0 means that nothing was found.
double FlexLayoutPass::availableWidth()
{
    if (m_availableWidth)
        return *m_availableWidth;
    double smallest = 0;
    bool found = false;
    for (UIWidget* ancestor = m_container.getParent().get(); ancestor; ancestor = ancestor->getParent().get()) {
        const int content = lessPaddings(ancestor->getWidth(), ancestor->m_padding.left, ancestor->m_padding.right);
        if (content <= 0)
            continue;
        smallest = found ? std::min<double>(smallest, content) : content;
        found = true;
        // A width fixed by style settles the question: ancestors further up cannot narrow it.
        if (ancestor->m_cssWidth.unit == CssLength::Px || ancestor->m_cssWidth.unit == CssLength::Percent)
            break;
    }
    double width = smallest;
    // Negative margins count as 0, so they do not widen the result.
    width -= std::max(0, m_container.m_margin.left) + std::max(0, m_container.m_margin.right);
    width -= mainPaddings(m_container, true);
    m_availableWidth = std::max(0.0, width);
    return *m_availableWidth;
}

void FlexLayoutPass::setUpContainer()
{
    // A copy, because the widget refills its own record at the next snapshot. isRow and isReversed
    // read it, so it must be taken before them.
    m_style = m_container.snapshotFlexStyle();
    m_row = isRow();
    m_wrap = m_style.wrap != FlexWrap::NoWrap;
    // Items of a row are separated by the column gap and its lines by the row gap; in a column it
    // is the other way round.
    m_mainGap = m_row ? m_style.columnGap : m_style.rowGap;
    m_crossGap = m_row ? m_style.rowGap : m_style.columnGap;

    const UIWidgetPtr& parent = m_container.getParent();
    m_nestedItem = parent && m_style.position != PositionType::Absolute && isFlexDisplay(parent->getDisplay());

    const int mainPad = mainPaddings(m_container, m_row);
    const int crossPad = crossPaddings(m_container, m_row);
    const int mainSize = mainExtent(m_container, m_row);
    const int crossSize = crossExtent(m_container, m_row);
    m_mainInner = std::max(0, sumClamped(mainSize, -int64_t{ mainPad }));
    m_crossInner = std::max(0, sumClamped(crossSize, -int64_t{ crossPad }));
    const int mainMin = m_row ? m_style.minWidth : m_style.minHeight;
    const int mainMax = m_row ? m_style.maxWidth : m_style.maxHeight;
    // The style's limits count the paddings, so these come off before the limit is compared with
    // the items: a minimum of 100 with paddings of 10 and 10 asks for 80 inside. Values below 1
    // mean no limit.
    m_minMainInner = mainMin < 1 ? 0 : std::max(0, sumClamped(mainMin, -int64_t{ mainPad }));
    m_maxMainInner = mainMax < 1 ? UNLIMITED : std::max(0, sumClamped(mainMax, -int64_t{ mainPad }));

    const bool inlineFlex = m_style.display == DisplayType::InlineFlex;
    const CssLength& mainRec = m_row ? m_style.width : m_style.height;
    const CssLength& crossRec = m_row ? m_style.height : m_style.width;
    // Auto means "from the items" for the height of a column, and for inline-flex on either axis.
    // An auto width of a plain flex row is meant to fill its surroundings instead.
    m_mainContentSized = mainRec.unit == CssLength::FitContent || (mainRec.unit == CssLength::Auto && (!m_row || inlineFlex));
    m_crossContentSized = crossRec.unit == CssLength::FitContent || (crossRec.unit == CssLength::Auto && (m_row || inlineFlex));
    if (m_nestedItem) {
        const FlexDirection parentDirection = parent->getFlexDirection();
        const bool parentRow = parentDirection == FlexDirection::Row || parentDirection == FlexDirection::RowReverse;
        // The parent's pass has already given this container its size along the shared axis;
        // sizing it from the items again would undo the growing or shrinking done there.
        if (mainSize > 0 && parentRow == m_row)
            m_mainContentSized = false;
        // A positive height is normally the one the parent gave it; when the parent asks for the
        // height again, the old one must not stand in for what the items need at the new width.
        const bool heightFromContent = m_row && t_nesting.remeasuredHeight == &m_container;
        if (crossSize > 0 && !heightFromContent)
            m_crossContentSized = false;
    }

    if (m_row && m_style.display == DisplayType::Flex && !m_nestedItem) {
        // A flex row outside another flex container fills the available width when its style names
        // none. Clearing the flag makes resizeContainer leave the width alone.
        const std::string cssWidth = m_container.getHtmlStyle("width");
        if (cssWidth.empty() || cssWidth == "auto") {
            if (const double available = availableWidth(); available > 0)
                m_mainInner = available;
            m_mainContentSized = false;
        }
    }
    // Without a width there is nowhere to wrap, and breakLines would put everything on one line.
    if (m_row && m_wrap && m_mainInner == 0) {
        if (const double available = availableWidth(); available > 0)
            m_mainInner = available;
    }
}

// An align-self of its own wins over the container's align-items. The offset below holds as long
// as both enums list their values in the same order, so a new value belongs at the same place in
// each.
AlignSelf FlexLayoutPass::alignmentOf(const FlexItem& item) const
{
    if (item.alignSelf != AlignSelf::Auto)
        return item.alignSelf;
    // Each align-items code is one below its align-self twin.
    return static_cast<AlignSelf>(static_cast<uint8_t>(m_style.alignItems) + 1);
}

// Builds the item list from the children that take part in the flow. Undisplayed and absolute
// children are left out; run handles the absolute ones at its end. The work on each child goes
// from measuring to basis, limits and margins, since the basis may rest on the measured size.
void FlexLayoutPass::collectItems()
{
    // Copied: measuring may run scripts' handlers that change the children.
    const UIWidgetList children = m_container.getChildren();
    for (const UIWidgetPtr& child : children) {
        if (!child || child->getDisplay() == DisplayType::None || child->getPositionType() == PositionType::Absolute)
            continue;
        UIWidget& widget = *child;
        widget.refreshHtmlSize();

        // Refers to the child's own record, which a nested layout may refill, so its values are
        // copied into the item before any further measuring.
        const FlexStyle& style = widget.snapshotFlexStyle();
        FlexItem item;
        item.widget = child;
        item.sequence = m_items.size();
        item.order = style.order;
        item.grow = std::max(0.0f, style.grow);
        item.shrink = std::max(0.0f, style.shrink);
        item.basis = style.basis;
        item.alignSelf = style.alignSelf;

        // In a column the width must be settled first, because the height of wrapped text follows
        // from it. Wrapping columns use the natural width; a single column gives stretched items
        // its own width straight away.
        if (!m_row) {
            if (m_wrap) {
                if (isAutoOrFit(widget.m_cssWidth))
                    measureFitContent(widget, widget.m_cssWidth);
            } else if (m_crossInner > 0 && isAutoOrFit(widget.m_cssWidth) && alignmentOf(item) == AlignSelf::Stretch) {
                const double space = std::max(0.0, m_crossInner - widget.m_margin.left - widget.m_margin.right);
                // An inner width of 300 with margins of 10 and 10 and borders of 1 and 1 gives 280
                // and then 278.
                const int width = std::max(0, sumClamped(roundToInt(space), -int64_t{ crossBorders(widget, false) }));
                widget.setRectWidth(width);
                // The record poses as a pixel width while the child is measured, so the height is
                // found for the stretched width. Putting it back afterwards keeps the child
                // stretchable in the next layout.
                const CssLength saved = widget.m_cssWidth;
                widget.m_cssWidth.unit = CssLength::Px;
                widget.m_cssWidth.value = static_cast<float>(width);
                if (isAutoOrFit(widget.m_cssHeight))
                    widget.m_cssHeight.needsComputing = true;
                // Sizes below the child were computed for its old width, so they are marked before
                // the child is measured again.
                registerForInvalidation(child);
                invalidateLevel(t_nesting.depth);
                widget.refreshHtmlSize();
                widget.m_cssWidth = saved;
            }
        }

        CssLength& mainRec = mainRecord(widget, m_row);
        // The widget may still hold the size an earlier pass gave it by growing or shrinking.
        // Measuring it as fit-content brings back its natural size to start from.
        if ((item.basis.unit == FlexBasis::Auto || item.basis.unit == FlexBasis::Content) && isAutoOrFit(mainRec))
            measureFitContent(widget, mainRec);

        item.contentMain = definiteLength(mainRec, m_mainInner).value_or(sumClamped(mainExtent(widget, m_row), mainBorders(widget, m_row)));
        item.hypotheticalCross = definiteLength(crossRecord(widget, m_row), m_crossInner).value_or(sumClamped(crossExtent(widget, m_row), crossBorders(widget, m_row)));

        switch (item.basis.unit) {
        case FlexBasis::Px:
            item.basisSize = item.basis.value;
            break;
        case FlexBasis::Percent:
            item.basisSize = m_mainInner > 0 ? item.basis.value * m_mainInner / 100.0 : 0.0;
            break;
        default:
            item.basisSize = item.contentMain;
            break;
        }
        const int mainMin = m_row ? widget.getMinWidth() : widget.getMinHeight();
        const int mainMax = m_row ? widget.getMaxWidth() : widget.getMaxHeight();
        const int crossMin = m_row ? widget.getMinHeight() : widget.getMinWidth();
        const int crossMax = m_row ? widget.getMaxHeight() : widget.getMaxWidth();
        // -1 means no limit; a minimum never allows a negative size.
        item.mainMin = std::max(0, mainMin);
        item.mainMax = mainMax <= 0 ? UNLIMITED : mainMax;
        item.crossMin = std::max(0, crossMin);
        item.crossMax = crossMax <= 0 ? UNLIMITED : crossMax;
        // Lines are broken by this limited size, while basisSize keeps the unlimited one for the
        // shrink weights.
        item.mainSize = clampSize(item.basisSize, item.mainMin, item.mainMax);

        const std::string cssCross = widget.getHtmlStyle(m_row ? "height" : "width");
        // An item with a cross size of its own, such as a height of 50px in a row, is neither
        // stretched nor measured again after its width changes.
        item.stretchableCross = (widget.isOnHtml() && (cssCross.empty() || cssCross == "auto")) || isAutoOrFit(crossRecord(widget, m_row));
        item.crossSize = clampSize(item.hypotheticalCross, item.crossMin, item.crossMax);

        const auto& margin = widget.m_margin;
        const auto& marginAuto = widget.m_marginAuto;
        if (m_row) {
            item.mainStartMargin = margin.left;
            item.mainEndMargin = margin.right;
            item.mainStartAuto = marginAuto.left;
            item.mainEndAuto = marginAuto.right;
            item.crossStartMargin = margin.top;
            item.crossEndMargin = margin.bottom;
        } else {
            item.mainStartMargin = margin.top;
            item.mainEndMargin = margin.bottom;
            item.mainStartAuto = marginAuto.top;
            item.mainEndAuto = marginAuto.bottom;
            item.crossStartMargin = margin.left;
            item.crossEndMargin = margin.right;
        }
        // Swapped so that the start margin is the one met first when placing in the reversed
        // direction.
        if (isReversed()) {
            std::swap(item.mainStartMargin, item.mainEndMargin);
            std::swap(item.mainStartAuto, item.mainEndAuto);
        }
        m_items.push_back(std::move(item));
    }
    // Stable, so items of equal order keep the order of the children.
    std::stable_sort(m_items.begin(), m_items.end(), [](const FlexItem& a, const FlexItem& b) { return a.order < b.order; });
}

void FlexLayoutPass::breakLines()
{
    if (m_items.empty())
        return;
    // Without wrapping, or without a known size to wrap at, all items share one line.
    if (!m_wrap || m_mainInner == 0) {
        FlexLine line;
        for (size_t i = 0; i < m_items.size(); ++i)
            line.items.push_back(i);
        m_lines.push_back(std::move(line));
        return;
    }
    m_lines.emplace_back();
    double sum = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        // The first item of a line is taken without a test, so an item wider than the container
        // gets a line of its own and no line stays empty. With 100 of room, a gap of 10 and items
        // of 45, 45 and 30, the second ends at exactly 100 and fits; the third would reach 140 and
        // opens a new line, whose sum starts again without a gap.
        if (!m_lines.back().items.empty()) {
            sum += m_mainGap;
            if (sum + m_items[i].outerMain() - WRAP_TOLERANCE > m_mainInner) {
                m_lines.emplace_back();
                sum = 0;
            }
        }
        m_lines.back().items.push_back(i);
        sum += m_items[i].outerMain();
    }
}

void FlexLayoutPass::computeLineCrossSizes()
{
    for (FlexLine& line : m_lines) {
        line.crossSize = 0;
        for (const size_t index : line.items)
            line.crossSize = std::max(line.crossSize, m_items[index].outerCross());
    }
}

double FlexLayoutPass::totalCross() const
{
    double total = 0;
    for (const FlexLine& line : m_lines)
        total += line.crossSize;
    if (m_lines.size() > 1)
        total += m_crossGap * static_cast<double>(m_lines.size() - 1);
    return total;
}

// Runs twice for a row: first with the heights as collected, then after measureRowItemHeights has
// found those for the final widths. A content-sized container takes the sum of its lines within
// its limits, less the paddings the limits include.
void FlexLayoutPass::sizeContainerCross()
{
    if (m_crossContentSized) {
        const int crossPad = crossPaddings(m_container, m_row);
        const int crossMin = m_row ? m_style.minHeight : m_style.minWidth;
        const int crossMax = m_row ? m_style.maxHeight : m_style.maxWidth;
        double inner = totalCross();
        if (crossMin > 0)
            inner = std::max(inner, static_cast<double>(crossMin) - crossPad);
        if (crossMax > 0)
            inner = std::min(inner, static_cast<double>(crossMax) - crossPad);
        m_crossInner = std::max(0.0, inner);
    } else if (m_lines.size() == 1) {
        // A single line fills a container of settled size, so stretching, centering and end
        // alignment refer to the whole container. Several lines get their share in placeLines.
        m_lines.front().crossSize = m_crossInner;
    }
}

// Shares `amount` out among the line's items by weight, in rounds: an item that reaches its limit
// (the maximum when growing, the minimum when shrinking) is frozen there, and what it could not
// take goes round again among the others.
void FlexLayoutPass::distribute(FlexLine& line, double amount, bool grow)
{
    // Shrinking is weighted by the basis, so larger items give up more. Items of 200 and 100 that
    // must lose 60 give 40 and 20; if the second has a minimum of 90, it gives 10 and is frozen,
    // and the next round takes the missing 10 from the first, ending at 150 and 90.
    const auto weightOf = [grow](const FlexItem& item) { return grow ? item.grow : item.shrink * item.basisSize; };
    std::vector<bool> frozen(line.items.size(), false);
    double remaining = amount;
    while (true) {
        double total = 0;
        for (size_t k = 0; k < line.items.size(); ++k)
            if (!frozen[k])
                total += weightOf(m_items[line.items[k]]);
        // No item left can take anything: the rest stays as free space or as overflow.
        if (total <= 0)
            return;
        // Fixed for the round, so each share is worked out from the same amount while `remaining`
        // goes down.
        const double pool = remaining;
        bool anyFrozen = false;
        for (size_t k = 0; k < line.items.size(); ++k) {
            if (frozen[k])
                continue;
            FlexItem& item = m_items[line.items[k]];
            double change = weightOf(item) * pool / total;
            const double limit = grow ? item.mainMax : item.mainMin;
            const double room = grow ? limit - item.mainSize : item.mainSize - limit;
            if (change > room) {
                // Room is negative when shrinking an item whose maximum lies below its minimum. It
                // then gives up nothing and keeps its size.
                change = std::max(0.0, room);
                item.mainSize = grow ? std::max(item.mainSize, limit) : std::min(item.mainSize, limit);
                frozen[k] = true;
                anyFrozen = true;
            } else {
                item.mainSize += grow ? change : -change;
            }
            remaining -= change;
            if (remaining <= SPACE_EPSILON)
                break;
        }
        // A round without a freeze has handed out everything. Any other round freezes at least one
        // item, so the loop ends.
        if (!anyFrozen || remaining <= SPACE_EPSILON)
            return;
    }
}

void FlexLayoutPass::resolveMainAxis()
{
    // Computed afresh at each use, since item sizes and margins change between the calls.
    const auto usedSize = [this](const FlexLine& line) {
        double used = 0;
        for (const size_t index : line.items)
            used += m_items[index].outerMain();
        if (line.items.size() > 1)
            used += m_mainGap * static_cast<double>(line.items.size() - 1);
        return used;
    };

    m_largestUsedMain = 0;
    for (FlexLine& line : m_lines) {
        double used = usedSize(line);
        double lineMain = m_mainInner;
        // Items with a small basis must not collapse a container that takes its size from them:
        // two items with a basis of 0 and contents of 50 and 80 are raised to those sizes and give
        // a line of 130, within the container's limits.
        if (m_mainContentSized) {
            for (const size_t index : line.items) {
                FlexItem& item = m_items[index];
                if (item.contentMain > item.mainSize)
                    item.mainSize = clampSize(item.contentMain, item.mainMin, item.mainMax);
            }
            used = usedSize(line);
            lineMain = std::min(m_maxMainInner, std::max(m_minMainInner, used));
        }
        line.mainSize = lineMain;
        const double freeSpace = lineMain - used;

        int autoMargins = 0;
        for (const size_t index : line.items)
            autoMargins += int(m_items[index].mainStartAuto) + int(m_items[index].mainEndAuto);
        if (autoMargins == 0 && freeSpace > SPACE_EPSILON) {
            distribute(line, freeSpace, true);
        } else if (autoMargins > 0 && freeSpace > 0) {
            // With 60 free and three auto margins each takes 20. The line is then full, so
            // justify-content has nothing left to spread.
            const double share = freeSpace / autoMargins;
            for (const size_t index : line.items) {
                FlexItem& item = m_items[index];
                if (item.mainStartAuto)
                    item.mainStartMargin += share;
                if (item.mainEndAuto)
                    item.mainEndMargin += share;
            }
        }
        // The overflow is passed as a positive amount; distribute takes the direction from the
        // flag.
        if (-freeSpace > SPACE_EPSILON)
            distribute(line, -freeSpace, false);

        // Measured again after growing, shrinking and auto margins. The largest of these values
        // later becomes the main size of a content-sized container.
        line.usedMain = usedSize(line);
        placeOnMainAxis(line);
        m_largestUsedMain = std::max(m_largestUsedMain, line.usedMain);
    }
}

void FlexLayoutPass::placeOnMainAxis(FlexLine& line)
{
    const double lineMain = line.mainSize;
    // Indexed by the numeric value of JustifyContent, so the entries must follow the order of that
    // enum. A value beyond the table counts as Start.
    static constexpr Spread SPREADS[] = { Spread::Start, Spread::End, Spread::Center, Spread::SpaceBetween, Spread::SpaceAround,
        Spread::SpaceEvenly };
    const auto justify = static_cast<size_t>(m_style.justifyContent);
    const Spacing spacing = spreadFreeSpace(justify < std::size(SPREADS) ? SPREADS[justify] : Spread::Start, m_mainGap,
        lineMain - line.usedMain, line.items.size());
    const double offset = spacing.offset;
    const double between = spacing.between;

    const bool reversed = isReversed();
    // Reversed directions start at the far edge and move back, yet store the near edge of each
    // item. On a line of 300 without gaps, items of 100 and 50 stand at 0 and 100, or reversed at
    // 200 and 150.
    double p = reversed ? lineMain - offset : offset;
    for (size_t k = 0; k < line.items.size(); ++k) {
        FlexItem& item = m_items[line.items[k]];
        const double spacing = k + 1 < line.items.size() ? between : 0.0;
        if (!reversed) {
            p += item.mainStartMargin;
            item.mainPos = p;
            p += item.mainSize + item.mainEndMargin + spacing;
        } else {
            item.mainPos = p - item.mainStartMargin - item.mainSize;
            p = item.mainPos - item.mainEndMargin - spacing;
        }
    }
}

// Finds the heights of a row's items at their final widths, since text may wrap differently once
// an item has grown or shrunk. All widths are set before one common invalidation, and only then is
// anything measured, so that no item is measured with stale sizes below it.
void FlexLayoutPass::measureRowItemHeights()
{
    std::vector<bool> resized(m_items.size(), false);
    bool anyResized = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        if (!item.stretchableCross)
            continue;
        UIWidget& widget = *item.widget;
        const int width = std::max(0, sumClamped(roundToInt(item.mainSize), -int64_t{ mainBorders(widget, true) }));
        if (width != widget.getWidth()) {
            widget.setRectWidth(width);
            registerForInvalidation(item.widget);
            resized[i] = true;
            anyResized = true;
        }
    }
    if (anyResized)
        invalidateLevel(t_nesting.depth);

    for (size_t i = 0; i < m_items.size(); ++i) {
        FlexItem& item = m_items[i];
        if (!item.stretchableCross)
            continue;
        UIWidget& widget = *item.widget;
        // An item that kept its width and has a valid rectangle also keeps its height, which saves
        // a nested layout.
        if (resized[i] || !widget.getRect().isValid()) {
            if (isFlexDisplay(widget.getDisplay())) {
                const bool marked = widget.m_cssWidth.needsComputing;
                // Kept and put back, because this pass may itself run inside such a measurement of
                // an outer container.
                const UIWidget* const remeasured = t_nesting.remeasuredHeight;
                widget.m_cssWidth.needsComputing = false;
                // Tells the nested setUpContainer that the present height is an old one and that
                // the items should decide it.
                t_nesting.remeasuredHeight = &widget;
                widget.layoutFlex();
                t_nesting.remeasuredHeight = remeasured;
                widget.m_cssWidth.needsComputing = marked;
            } else {
                // Text is laid out again for the new width, then the children are measured, from a
                // copy because handlers may change the list.
                widget.updateText();
                const UIWidgetList children = widget.getChildren();
                for (const UIWidgetPtr& child : children)
                    if (child)
                        child->refreshHtmlSize();
            }
        }
        item.hypotheticalCross = sumClamped(widget.getHeight(), crossBorders(widget, true));
        item.crossSize = clampSize(item.hypotheticalCross, item.crossMin, item.crossMax);
    }
    computeLineCrossSizes();
    // Heights may have changed what a content-sized container needs on its cross axis.
    sizeContainerCross();
}

void FlexLayoutPass::placeLines()
{
    if (m_lines.empty())
        return;
    const double total = totalCross();
    const double lineCount = static_cast<double>(m_lines.size());
    // Negative room counts as 0, so stretching does not make lines thinner when they overflow.
    const double room = std::max(0.0, m_crossInner - total);

    // Indexed by AlignContent, whose order it must follow. Stretch comes first and maps to Start,
    // because the lines themselves take up the room.
    static constexpr Spread SPREADS[] = { Spread::Start, Spread::Start, Spread::End, Spread::Center, Spread::SpaceBetween,
        Spread::SpaceAround, Spread::SpaceEvenly };
    const auto align = static_cast<size_t>(m_style.alignContent);
    // Lines of 40 and 20 in a container of 100 without a gap gain 20 each, becoming 60 and 40, and
    // start at 0 and 60.
    if (m_style.alignContent == AlignContent::Stretch && room > 0)
        for (FlexLine& line : m_lines)
            line.crossSize += room / lineCount;
    const Spacing spacing = spreadFreeSpace(align < std::size(SPREADS) ? SPREADS[align] : Spread::Start, m_crossGap,
        m_crossInner - total, m_lines.size());
    const double offset = spacing.offset;
    const double between = spacing.between;

    double position = offset;
    // Lines are visited from last to first, so the last one gets the position nearest the start.
    const bool reverse = m_style.wrap == FlexWrap::WrapReverse;
    for (size_t k = 0; k < m_lines.size(); ++k) {
        FlexLine& line = m_lines[reverse ? m_lines.size() - 1 - k : k];
        line.crossStart = position;
        position += line.crossSize + between;
    }
}

void FlexLayoutPass::placeOnCrossAxis()
{
    for (const FlexLine& line : m_lines) {
        for (const size_t index : line.items) {
            FlexItem& item = m_items[index];
            const AlignSelf align = alignmentOf(item);
            const double available = std::max(0.0, line.crossSize - item.crossStartMargin - item.crossEndMargin);
            // A stretched item fills the line less its margins, within its limits. Any other item
            // keeps its measured size, cut to what the line offers.
            if (align == AlignSelf::Stretch && item.stretchableCross)
                item.crossSize = clampSize(available, item.crossMin, item.crossMax);
            else
                item.crossSize = std::min(available, clampSize(item.crossSize, item.crossMin, item.crossMax));

            // The start position, which Center and End replace. Centering counts the margins: an
            // item of 40 with a start margin of 10 on a line of 100 stands at 10 + (100 - 40 - 10)
            // / 2 = 35.
            double position = item.crossStartMargin;
            if (align == AlignSelf::End)
                position = line.crossSize - item.crossEndMargin - item.crossSize;
            else if (align == AlignSelf::Center)
                position = item.crossStartMargin + (line.crossSize - item.crossSize - item.crossStartMargin - item.crossEndMargin) / 2;
            item.crossPos = line.crossStart + position;
        }
    }
}

void FlexLayoutPass::applyRectangles()
{
    const Rect& box = m_container.getRect();
    for (FlexItem& item : m_items) {
        UIWidget& widget = *item.widget;
        // From here on the axes are x and y again, so the border helpers below are called as for a
        // row whatever the direction.
        const double x = m_row ? item.mainPos : item.crossPos;
        const double y = m_row ? item.crossPos : item.mainPos;
        const double w = m_row ? item.mainSize : item.crossSize;
        const double h = m_row ? item.crossSize : item.mainSize;
        // The outer size is rounded first and the borders taken off after, so the outer box has
        // the rounded size.
        const int width = sumClamped(roundToInt(w), -int64_t{ mainBorders(widget, true) });
        const int height = sumClamped(roundToInt(h), -int64_t{ crossBorders(widget, true) });
        // Placed as the anchor layout places: an item pushed past the range's end keeps its size.
        Rect rect(0, 0, std::max(width, 0), std::max(height, 0));
        // Added up as doubles and saturated once at the end, so a far position cannot overflow an
        // int on the way.
        rect.translate(roundToInt(static_cast<double>(box.left()) + m_container.m_padding.left + std::round(x)),
            roundToInt(static_cast<double>(box.top()) + m_container.m_padding.top + std::round(y)));
        item.rectChanged = widget.setRect(rect);
    }
}

void FlexLayoutPass::resizeContainer()
{
    bool changed = false;
    const auto resizeAxis = [&](bool horizontal, double content) {
        const int paddings = mainPaddings(m_container, horizontal);
        const int minimum = horizontal ? m_style.minWidth : m_style.minHeight;
        const int maximum = horizontal ? m_style.maxWidth : m_style.maxHeight;
        // The content is measured inside the paddings while the limits include them, so the
        // paddings are added before the comparison. The maximum comes last and wins.
        int size = std::max(0, roundToInt(paddings + content));
        if (minimum >= 0)
            size = std::max(size, minimum);
        if (maximum > 0)
            size = std::min(size, maximum);
        // An unchanged size counts as no change, so the parent is not asked to refresh again and
        // repeated layouts come to rest.
        if (size == (horizontal ? m_container.getWidth() : m_container.getHeight()))
            return;
        if (horizontal)
            m_container.setRectWidth(size);
        else
            m_container.setRectHeight(size);
        changed = true;
    };
    if (m_mainContentSized)
        resizeAxis(m_row, m_largestUsedMain);
    if (m_crossContentSized)
        resizeAxis(!m_row, totalCross());

    const UIWidgetPtr parent = m_container.getParent();
    // An absolute container does not count in its parent's size, so the parent need not hear of
    // the change.
    if (!changed || m_style.position == PositionType::Absolute || !parent)
        return;
    for (CssLength* record : { &parent->m_cssWidth, &parent->m_cssHeight })
        if (isAutoOrFit(*record))
            record->needsComputing = true;
    // Queued instead of run at once, because the parent may be in the middle of its own layout.
    parent->scheduleHtmlUpdate(UIWidget::FlagHtmlSizeRefreshQueued);
}

// Lays out what is inside the items whose rectangle changed. All of them are registered and
// invalidated together first, so that each is then laid out with fresh marks below it.
void FlexLayoutPass::layoutItemContents()
{
    std::vector<FlexItem*> changed;
    for (FlexItem& item : m_items) {
        if (item.rectChanged && item.widget->hasChildren()) {
            registerForInvalidation(item.widget);
            // Pointers into the item list hold, as nothing is added to it any more.
            changed.push_back(&item);
        }
    }
    if (!changed.empty())
        invalidateLevel(t_nesting.depth);
    for (FlexItem* item : changed) {
        UIWidget& widget = *item->widget;
        if (isFlexDisplay(widget.getDisplay())) {
            // Its own size is settled now: lay out inside exactly that box.
            const CssLength savedWidth = widget.m_cssWidth;
            const CssLength savedHeight = widget.m_cssHeight;
            // With pixel records neither axis counts as content-sized, so the nested pass leaves
            // the box as this one set it. The styled records return afterwards, so later layouts
            // see auto or a percentage again.
            widget.m_cssWidth = CssLength{ CssLength::Px, static_cast<float>(widget.getWidth()), widget.getWidth(), false, savedWidth.isSet };
            widget.m_cssHeight = CssLength{ CssLength::Px, static_cast<float>(widget.getHeight()), widget.getHeight(), false, savedHeight.isSet };
            widget.layoutFlex();
            widget.m_cssWidth = savedWidth;
            widget.m_cssHeight = savedHeight;
        } else {
            const UIWidgetList children = widget.getChildren();
            for (const UIWidgetPtr& child : children)
                if (child)
                    child->refreshHtmlSize();
        }
    }
}

void FlexLayoutPass::run()
{
    setUpContainer();
    collectItems();
    breakLines();
    computeLineCrossSizes();
    sizeContainerCross();
    resolveMainAxis();
    // Only in a row do the cross sizes depend on the main sizes just settled; a column has dealt
    // with widths in collectItems.
    if (m_row && !m_items.empty())
        measureRowItemHeights();
    placeLines();
    placeOnCrossAxis();
    applyRectangles();
    resizeContainer();
    layoutItemContents();

    // Absolute children come last, when the container has its final size for this pass.
    const UIWidgetList children = m_container.getChildren();
    for (const UIWidgetPtr& child : children)
        if (child && child->getPositionType() == PositionType::Absolute)
            child->refreshHtmlSize();
}

void UIWidget::layoutFlex()
{
    // Measuring an item can lead back to this container; ignoring the inner call ends the
    // recursion.
    if (m_flexRunning)
        return;
    // Tested before the depth is raised, so a running pass stays within the array of levels.
    if (t_nesting.depth >= MAX_FLEX_DEPTH) {
        g_logger.warning("LayoutFlex: maximum nesting depth ({}) exceeded, skipping layout", MAX_FLEX_DEPTH);
        return;
    }

    // Handlers reached through the items may drop the last outside reference to the container.
    const UIWidgetPtr self = asUIWidget();
    // Undoes the depth and the running flag on each way out, exceptions included. It is declared
    // after `self` and so destroyed before it, while the widget is still alive.
    struct Scope
    {
        UIWidget& widget;
        Scope(UIWidget& w) :
            widget(w)
        {
            widget.m_flexRunning = true;
            ++t_nesting.depth;
        }
        ~Scope()
        {
            // Comes before the depth goes down, because the level being flushed is the one of this
            // layout.
            FlexLayoutPass::invalidateLevel(t_nesting.depth);
            widget.m_flexRunning = false;
            --t_nesting.depth;
        }
    } scope(*this);

    FlexLayoutPass(*this).run();
}

// The full size pass is the HTML layer's; without it only flex containers size themselves.
void UIWidget::refreshHtmlSize()
{
    if (m_htmlNode && htmlLayoutHooks().refreshSize) {
        htmlLayoutHooks().refreshSize(*this);
        return;
    }
    // A widget that is no flex container, or has no children, keeps its size here.
    if (hasChildren() && isFlexDisplay(m_displayType))
        layoutFlex();
}

// The layout tests the result for empty or "auto" and treats both as a size the style does not
// fix.
std::string UIWidget::getHtmlStyle(std::string_view property) const
{
    // Without an HTML node (or the HTML layer) no property has a computed value.
    if (!m_htmlNode || !htmlLayoutHooks().getStyle)
        return {};
    return htmlLayoutHooks().getStyle(*this, property);
}
