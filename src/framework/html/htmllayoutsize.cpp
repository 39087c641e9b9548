/*
 * Works out how wide and tall an HTML widget is from its container, its text or its children.
 * refreshSize is the entry: it settles text, then lengths that hang on the container or on a
 * running flex layout, then the offsets of absolute widgets, then content, flex and table layout.
 * measureContent goes up, adding children into a content size, while resolveRelativeSizes goes
 * down, handing a new size to the children that depend on it. Results are stamped with the flush
 * generation, which the staleness tests compare to avoid resolving a length twice in one flush.
 * Nested calls are cut off by a depth limit.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "framework/core/saturatedsum.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uilayout.h"

// The size pass: pending CSS lengths (auto, fit-content, percentages) become rectangle sizes.
// Positions are the placement pass's.

namespace {

// Nesting of refreshSize through positioning parents and text children.
thread_local int t_refreshDepth = 0;

// How far ahead resolveRelativeSizes fetches a child's layout pointer, then the layout.
constexpr size_t RELATIVE_LAYOUT_POINTER_AHEAD = 4;
constexpr size_t RELATIVE_LAYOUT_AHEAD = 2;

bool isAutoOrFit(const CssLength& l) { return l.unit == CssLength::Auto || l.unit == CssLength::FitContent; }

// A pixel length is never stale. The others are stale while marked for computing and not yet
// stamped in this generation, so a second visit in the same flush leaves them alone.
bool isStale(const CssLength& l)
{
    return l.needsComputing && (l.unit == CssLength::Auto || l.unit == CssLength::Percent || l.unit == CssLength::FitContent) && l.generation != HtmlLayout::generation();
}

// Clears the mark and stamps the generation together: both isStale and the tests in refreshSize
// look at the pair.
void store(CssLength& l, int size)
{
    l.computed = size;
    l.generation = HtmlLayout::generation();
    l.needsComputing = false;
}

int roundHalfAway(double value) { return cssPixels(std::round(value)); }

bool isTextNode(const UIWidget& w) { return w.getHtmlNode() && w.getHtmlNode()->type == HtmlNodeType::Text; }
bool hasText(const UIWidget& w) { return !w.getText().empty(); }

// Whether a resize moved the widget by more than a pixel of rounding.
bool differsBeyondRounding(int a, int b) { return std::abs(int64_t{ a } - b) > 1; }
void setWidthIfChanged(UIWidget& w, int width)
{
    // A difference of one pixel is left as it is: 100 against 101 keeps the rectangle, 100 against
    // 102 resizes it. This stops rounding from starting another round of resizes.
    if (differsBeyondRounding(width, w.getWidth()))
        w.setRectWidth(width);
}
void setHeightIfChanged(UIWidget& w, int height)
{
    if (differsBeyondRounding(height, w.getHeight()))
        w.setRectHeight(height);
}

} // namespace

namespace htmlsize {

// True when the widget is inline-level and at least one other visible sibling in the flow is too,
// leaving out floats and absolute widgets. The siblings need not be adjacent: a block standing
// between the two does not change the answer.
bool sharesInlineLine(const UIWidget& w)
{
    if (!isInlineLevelDisplay(w.getDisplay()) || !w.getParent())
        return false;
    for (const auto& c : w.getParent()->getChildren()) {
        if (c.get() == &w || !c->isInHtmlFlow() || c->getDisplay() == DisplayType::None || c->getPositionType() == PositionType::Absolute)
            continue;
        if (HtmlLayout::floatOf(*c) != FloatType::None)
            continue;
        if (isInlineLevelDisplay(c->getDisplay()))
            return true;
    }
    return false;
}

} // namespace htmlsize

// Brings one widget's size up to date. Text nodes and widgets that inherit text finish in the
// first branch. For the rest, the container's part comes before the content's, because wrapping
// and child sizes depend on the width settled there. It can re-enter itself through the
// positioning parent and through measureContent, hence the depth check at the top.
void HtmlLayout::refreshSize(UIWidget& x)
{
    if (!x.m_inHtmlFlow || !x.m_parent || x.isDestroyed() || t_refreshDepth > MAX_PASS_DEPTH)
        return;
    struct DepthScope
    {
        DepthScope() { ++t_refreshDepth; }
        ~DepthScope() { --t_refreshDepth; }
    } depthScope;

    // Most widgets of a relayout need nothing from the parent: the strong reference is taken
    // only on the paths that run code while they still use it.
    const UIWidget& parentNow = *x.m_parent;
    const int gen = generation();
    const auto& pad = x.m_padding;

    // Text that takes its layout from the parent.
    if (x.m_htmlNode && (isTextNode(x) || x.m_htmlNode->inheritsText())) {
        const UIWidgetPtr parent = x.m_parent;
        x.setFlag(UIWidget::FlagTextVerticalAutoResize, true);
        const int textW = x.getTextSize().width();
        int w = 0;
        const bool shares = htmlsize::sharesInlineLine(x);
        // In a fit-content parent the text takes its own unwrapped width. A table cell that
        // already has a narrower width wins instead: with a cell 120 wide, paddings of 10 and 10
        // and a text of 150, the text is set to 100 with horizontal auto-resize off, so it wraps.
        if (parent->m_cssWidth.unit == CssLength::FitContent) {
            x.setFlag(UIWidget::FlagTextHorizontalAutoResize, true);
            w = textW;
            const int cellContent = std::max(0, lessPaddings(parent->getWidth(), parent->m_padding.left, parent->m_padding.right));
            if (parent->m_displayType == DisplayType::TableCell && parent->getWidth() > 0 && cellContent > 0 && cellContent < textW) {
                x.setFlag(UIWidget::FlagTextHorizontalAutoResize, false);
                w = cellContent;
            }
        } else {
            x.setFlag(UIWidget::FlagTextHorizontalAutoResize, false);
            w = parent->getWidth();
            // Text alone on its line fills the parent's width; text that shares a line takes just
            // what it needs, leaving room for its neighbours. In a parent of 300, a text of 80
            // becomes 80 when it shares and stays 300 when it does not.
            if (textW > 0 && shares && textW < w)
                w = textW;
        }
        if (w != x.getWidth()) {
            x.setRectWidth(w);
            if (shares) {
                // A new width shifts what stands beside it on the line, so the siblings are queued
                // for placement. The loop walks a copy of the list, which also holds references to
                // them.
                const UIWidgetList siblings = parent->getChildren();
                for (const auto& sibling : siblings)
                    sibling->scheduleHtmlUpdate(UIWidget::HtmlLayoutPending);
                if (parent->m_cssWidth.unit != CssLength::FitContent)
                    x.scheduleParentHtmlUpdate();
            }
        }
        const int heightBefore = x.getHeight();
        x.updateText();
        // Rewrapped text changes the height of the blocks sized by their content.
        if (x.getHeight() != heightBefore)
            x.scheduleParentHtmlUpdate();
        return;
    }

    const bool absolute = x.m_positionType == PositionType::Absolute;
    const bool flexItem = isFlexDisplay(parentNow.m_displayType) && !absolute;
    const bool columnFlexItem = flexItem && (parentNow.m_flexDirection == FlexDirection::Column || parentNow.m_flexDirection == FlexDirection::ColumnReverse);
    const bool busy = parentNow.m_flexRunning;
    CssLength& cw = x.m_cssWidth;
    CssLength& ch = x.m_cssHeight;

    // Two cases ask for a width here. While the parent's flex layout runs, an automatic item
    // without a usable width is measured whatever its generation stamp says. Otherwise a marked
    // auto or percentage width is resolved once per generation. A fit-content width outside a
    // running flex layout is left to the content step further down.
    const bool widthNeeded = (flexItem && busy && isAutoOrFit(cw) && (cw.needsComputing || cw.computed < 0 || x.getWidth() < 1)) || (cw.needsComputing && (cw.unit == CssLength::Auto || cw.unit == CssLength::Percent) && cw.generation != gen);
    // Outside a running column flex layout only percentage heights are resolved from the
    // container; an automatic height follows from the content.
    const bool heightNeeded = (columnFlexItem && busy && isAutoOrFit(ch) && (ch.needsComputing || ch.computed < 0 || x.getHeight() < 1)) || (ch.needsComputing && ch.unit == CssLength::Percent && ch.generation != gen);

    if (widthNeeded || heightNeeded) {
        UIWidgetPtr cb = x.m_parent;
        // An absolute widget is sized against its nearest ancestor that is not static, or the
        // topmost one if all are static. Other widgets use their parent.
        if (absolute)
            while (cb->m_positionType == PositionType::Static && cb->m_parent)
                cb = cb->m_parent;
        // -1 means that the axis is not to be resolved, and resolveRelativeSizes skips it.
        int containerWidth = -1;
        int containerHeight = -1;
        if (widthNeeded) {
            if (isFlexDisplay(cb->m_displayType) && isAutoOrFit(cw)) {
                const CssLength saved = cw;
                // Measured as fit-content so that nothing wraps, since measureContent then takes
                // an available width of 0. Generation 0 makes the length stale, as the counter
                // starts at 1. The result lacks the paddings: content of 80 with paddings of 5 and
                // 5 gives 90.
                cw.unit = CssLength::FitContent;
                cw.needsComputing = true;
                cw.generation = 0;
                int w = 0;
                int h = 0;
                measureContent(x, w, h, -1);
                w = std::max(0, sumClamped(pad.left, pad.right, w));
                if (w < 1 && hasText(x))
                    w = std::max(0, sumClamped(x.getTextSize().width(), pad.left, pad.right));
                setWidthIfChanged(x, w);
                // Only the unit has to be put back, as store overwrites the other fields that were
                // changed. It records the width the widget really has, which may differ from the
                // one asked for.
                cw.unit = saved.unit;
                store(cw, x.getWidth());
            } else {
                containerWidth = cb->getWidth();
                // In-flow widgets resolve against the container's content box; absolute ones take
                // its width whole.
                if (containerWidth >= 0 && !absolute)
                    containerWidth = lessPaddings(containerWidth, cb->m_padding.left, cb->m_padding.right);
            }
        }
        if (heightNeeded) {
            const bool cbColumn = isFlexDisplay(cb->m_displayType) && (cb->m_flexDirection == FlexDirection::Column || cb->m_flexDirection == FlexDirection::ColumnReverse);
            if (cbColumn && isAutoOrFit(ch)) {
                const CssLength saved = ch;
                const int before = x.getHeight();
                ch.unit = CssLength::FitContent;
                ch.needsComputing = true;
                ch.generation = 0;
                int h = 0;
                if (isFlexDisplay(x.m_displayType)) {
                    const bool row = x.m_flexDirection == FlexDirection::Row || x.m_flexDirection == FlexDirection::RowReverse;
                    // The height of a wrapping row depends on how many lines it breaks into, so
                    // the flex layout has to run for real, and that needs a known width.
                    if (row && x.m_flexWrap != FlexWrap::NoWrap && x.getWidth() >= 1) {
                        x.layoutFlex();
                        h = std::max(0, x.getHeight());
                    } else {
                        int total = 0;
                        int count = 0;
                        for (const auto& c : x.m_children) {
                            if (!c || c->m_displayType == DisplayType::None || c->m_positionType == PositionType::Absolute)
                                continue;
                            const int outer = sumClamped(std::max(c->getHeight(), 0), c->m_margin.top, c->m_margin.bottom);
                            // A row is as tall as its tallest child, a column is the sum of its
                            // children. Heights of 20 and 30 with paddings of 4 and 4 give 38 for
                            // a row; for a column with a row gap of 5 they give 20 + 30 + 5 + 8 =
                            // 63.
                            total = row ? std::max(total, outer) : sumClamped(total, outer);
                            ++count;
                        }
                        // Gaps stand between children, so there is one fewer than children. The
                        // product is taken in 64 bits to keep it from overflowing before the sum
                        // is clamped.
                        if (!row && count > 1)
                            total = sumClamped(total, int64_t{ std::max(0, x.m_rowGap) } * (count - 1));
                        h = std::max(0, sumClamped(pad.top, pad.bottom, total));
                    }
                    // When the children add up to nothing, the earlier height is kept rather than
                    // collapsing the widget.
                    if (h < 1 && before >= 1)
                        h = before;
                } else {
                    int w = 0;
                    measureContent(x, w, h, -1);
                    h = std::max(0, sumClamped(pad.top, pad.bottom, h));
                }
                if (h < 1 && hasText(x))
                    h = std::max(0, sumClamped(x.getTextSize().height(), pad.top, pad.bottom));
                setHeightIfChanged(x, h);
                ch.unit = saved.unit;
                store(ch, x.getHeight());
            } else {
                containerHeight = cb->getHeight();
                if (containerHeight >= 0 && !absolute)
                    containerHeight = lessPaddings(containerHeight, cb->m_padding.top, cb->m_padding.bottom);
            }
        }
        if (containerWidth >= 0 || containerHeight >= 0)
            resolveRelativeSizes(x, containerWidth, containerHeight);
    }

    if (absolute) {
        const UIWidgetPtr cb = x.getPositioningParent();
        if (!cb)
            return;
        // The offsets are taken from the positioning parent's size, so that size must be current
        // first. A parent in the middle of its flex layout is left alone, as refreshing it would
        // enter that layout again.
        if (!cb->m_flexRunning)
            refreshSize(*cb);
        placeAbsolute(x, *cb);
    }

    if (x.hasChildren() || hasText(x)) {
        const bool flex = isFlexDisplay(x.m_displayType);
        const auto fitStale = [gen](const CssLength& l) { return l.needsComputing && l.unit == CssLength::FitContent && l.generation != gen; };
        if ((fitStale(cw) || fitStale(ch)) && !flex) {
            int w = 0;
            int h = 0;
            // The two results are dropped on purpose: what counts is that measureContent writes
            // the rectangle and the stored length of each stale axis of the widget itself.
            measureContent(x, w, h, -1);
        }
        if (flex) {
            x.layoutFlex();
            // The flex layout has dealt with the size. Without clearing the marks the next refresh
            // would take both lengths as still pending.
            cw.needsComputing = false;
            ch.needsComputing = false;
            return;
        }
        if (x.m_displayType == DisplayType::Table) {
            layoutTable(x);
            computeAndApplyTableColumns(x);
        } else if (x.m_displayType > DisplayType::Table && isTablePartDisplay(x.m_displayType)) {
            // A row, cell or other table part cannot be sized alone, since it shares columns with
            // the rest. The nearest enclosing table is laid out instead, and an outer table around
            // that one is not touched.
            for (UIWidgetPtr a = x.m_parent; a; a = a->m_parent) {
                if (a->m_displayType == DisplayType::Table) {
                    layoutTable(*a);
                    break;
                }
            }
        }
        if (x.m_htmlNode && hasText(x))
            x.updateText();
        return;
    }
    // With neither children nor text there is nothing to measure, so the lengths count as done
    // with the size the widget has now.
    cw.needsComputing = false;
    ch.needsComputing = false;
}

// Turns the four offsets into a size and margins within the containing widget. The offsets end up
// as margins, which is why the margins are written here and not read.
void HtmlLayout::placeAbsolute(UIWidget& x, UIWidget& cb)
{
    const int cwidth = std::max(0, cb.getWidth());
    const int cheight = std::max(0, cb.getHeight());
    const int pw = std::max(0, sumClamped(cwidth, cb.m_padding.left, cb.m_padding.right));
    const int ph = std::max(0, sumClamped(cheight, cb.m_padding.top, cb.m_padding.bottom));
    const auto& off = x.m_cssOffset;
    const bool hasL = off.left.unit != CssLength::Auto;
    const bool hasR = off.right.unit != CssLength::Auto;
    const bool hasT = off.top.unit != CssLength::Auto;
    const bool hasB = off.bottom.unit != CssLength::Auto;
    const int baseH = hasL || hasR ? cwidth : pw;
    const int baseV = hasT || hasB ? cheight : ph;
    // Pixels and percentages count, and other units give 0. An offset of 25% in a container of 200
    // becomes 50.
    const auto length = [](const CssLength& l, int base) {
        if (l.unit == CssLength::Px)
            return cssPixels(l.value);
        if (l.unit == CssLength::Percent)
            return roundHalfAway(l.value / 100.0 * base);
        return 0;
    };
    int left = hasL ? length(off.left, baseH) : cb.m_padding.left;
    int right = hasR ? length(off.right, baseH) : cb.m_padding.right;
    int top = hasT ? length(off.top, baseV) : cb.m_padding.top;
    int bottom = hasB ? length(off.bottom, baseV) : cb.m_padding.bottom;

    // One axis: the size when it is automatic, then the side that no offset fixes.
    const auto axis = [&](bool horizontal, bool hasStart, bool hasEnd, int& start, int& end) {
        CssLength& len = horizontal ? x.m_cssWidth : x.m_cssHeight;
        // An axis with an offset works within the container's width or height; one without works
        // within that size plus the paddings, and then starts at the container's padding.
        const int avail = hasStart || hasEnd ? (horizontal ? cwidth : cheight) : (horizontal ? pw : ph);
        // The margins of an absolute widget are this pass's output (its offsets); reading them
        // back would count the offsets twice on every later pass and drift the widget.
        const int mStart = 0;
        const int mEnd = 0;
        // The room left on the axis beside a size and the offset of one side.
        const auto rest = [&](int size, int side) { return sumClamped(avail, -int64_t{ size }, -int64_t{ mEnd }, -int64_t{ mStart }, -int64_t{ side }); };
        const bool autoSize = isAutoOrFit(len);
        // The size the offsets ask for, before the widget's own limits clamp the rectangle.
        int wantedSize = std::max(0, horizontal ? x.getWidth() : x.getHeight());
        // wantedSize keeps the size asked for, while the stored length gets what the rectangle
        // became. The limits below compare against the former.
        const auto setSize = [&](int s) {
            wantedSize = s;
            if (horizontal)
                x.setRectWidth(s);
            else
                x.setRectHeight(s);
            store(len, horizontal ? x.getWidth() : x.getHeight());
        };
        // With both sides fixed, an automatic size stretches between them: 200 available, start 10
        // and end 20 give 170. A size that is already set wins over the end offset: a size of 100
        // turns the end into 90.
        if (hasStart && hasEnd) {
            if (autoSize)
                setSize(std::max(0, rest(end, start)));
            else
                end = rest(wantedSize, start);
        } else {
            if (autoSize) {
                int w = 0;
                int h = 0;
                measureContent(x, w, h, -1);
                setSize(std::max(0, horizontal ? w : h));
            }
            if (!hasStart && !hasEnd) {
                start = horizontal ? cb.m_padding.left : cb.m_padding.top;
                end = rest(wantedSize, start);
            } else if (hasEnd)
                start = rest(wantedSize, end);
            else
                end = rest(wantedSize, start);
        }
        const int minimum = horizontal ? x.getMinWidth() : x.getMinHeight();
        const int maximum = horizontal ? x.getMaxWidth() : x.getMaxHeight();
        // A maximum of 0 means no limit, and it is applied last, so it beats a larger minimum.
        // After a change the other side is worked out again: 170 cut to 100 with start 10 in 200
        // moves the end from 20 to 90. The start stays put whenever it has an offset.
        if (minimum > 0 || maximum > 0) {
            int limited = std::max(wantedSize, minimum);
            if (maximum > 0)
                limited = std::min(limited, maximum);
            if (limited != wantedSize) {
                setSize(limited);
                if (hasStart)
                    end = rest(limited, start);
                else
                    start = rest(limited, end);
            }
        }
    };
    // Width goes first: measuring an automatic height may wrap lines at the width that this call
    // sets.
    axis(true, hasL, hasR, left, right);
    axis(false, hasT, hasB, top, bottom);

    // All four are cleared before the fixed sides are written, so an offset that has since become
    // automatic leaves no margin behind. A negative result ends as 0.
    x.setMarginLeft(0);
    x.setMarginRight(0);
    x.setMarginTop(0);
    x.setMarginBottom(0);
    if (hasL)
        x.setMarginLeft(std::max(0, left));
    if (hasR)
        x.setMarginRight(std::max(0, right));
    if (hasT)
        x.setMarginTop(std::max(0, top));
    if (hasB)
        x.setMarginBottom(std::max(0, bottom));
}

// Adds up the in-flow children as lines and stacked blocks, without the widget's own paddings. The
// caller must set both results beforehand: the width is raised to the widest line, the height is
// added to what is there, and beyond the depth limit both stay untouched. As a side effect, stale
// lengths of the widget itself are resolved, paddings included. A negative availableWidth means it
// is derived here, and 0 means lines do not wrap.
void HtmlLayout::measureContent(UIWidget& x, int& outWidth, int& outHeight, int availableWidth, int depth)
{
    if (depth > MAX_PASS_DEPTH)
        return;
    const bool isFlex = isFlexDisplay(x.m_displayType);
    const bool rowFlex = isFlex && (x.m_flexDirection == FlexDirection::Row || x.m_flexDirection == FlexDirection::RowReverse);
    const bool columnFlex = isFlex && !rowFlex;
    const int gap = rowFlex ? std::max(0, x.m_columnGap) : columnFlex ? std::max(0, x.m_rowGap)
                                                                      : 0;
    if (availableWidth < 0)
        availableWidth = x.m_cssWidth.unit == CssLength::FitContent ? 0 : std::max(0, lessPaddings(x.getWidth(), x.m_padding.left, x.m_padding.right));

    int maxW = 0;
    int sumH = 0;
    int lineW = 0;
    int lineH = 0;
    int count = 0;
    const auto closeLine = [&] {
        if (lineW > 0 || lineH > 0) {
            maxW = std::max(maxW, lineW);
            sumH = sumClamped(sumH, lineH);
            lineW = lineH = 0;
        }
    };
    // A copy, because refreshing text and laying out flex children below may run code that changes
    // the widget's own list.
    const UIWidgetList children = x.m_children;
    for (const auto& c : children) {
        if (!c || c->m_floatType != FloatType::None || c->m_positionType == PositionType::Absolute)
            continue;
        int cw = 0;
        int ch = 0;
        const Size textSize = c->getTextSize();
        // In a fit-content parent the text is taken at its natural width, since its rectangle may
        // still have the width of an earlier wrapping.
        if (isTextNode(*c) && x.m_cssWidth.unit == CssLength::FitContent && textSize.width() > 0) {
            cw = textSize.width();
            ch = std::max(textSize.height(), c->getHeight());
        } else {
            if (isTextNode(*c))
                refreshSize(*c);
            cw = c->getWidth();
            ch = c->getHeight();
        }
        const bool sized = cw > 0 || c->m_cssWidth.computed >= 0;
        const bool hasHeight = ch > 0 || c->m_cssHeight.computed >= 0;
        const bool widthStale = isStale(c->m_cssWidth);
        const bool heightStale = isStale(c->m_cssHeight);
        // Relies on the order of DisplayType: the values from Inline to TableCaption are measured
        // anew even when their size looks settled.
        const bool keepsSize = c->m_displayType < DisplayType::Inline || c->m_displayType > DisplayType::TableCaption;
        if (!(sized && !widthStale && hasHeight && !heightStale && keepsSize)) {
            int mw = 0;
            int mh = 0;
            if (c->hasChildren()) {
                const CssLength saved = c->m_cssWidth;
                // A block with automatic width wraps its content at the width it has: 200 with
                // paddings of 10 and 10 gives 180. Others pass -1, which under the fit-content
                // unit set below becomes 0, so their lines do not wrap.
                const int childAvailable = c->m_cssWidth.unit == CssLength::Auto && isBlockLikeDisplay(c->m_displayType) && c->getWidth() > 0
                    ? std::max(0, lessPaddings(c->getWidth(), c->m_padding.left, c->m_padding.right))
                    : -1;
                c->m_cssWidth.unit = CssLength::FitContent;
                measureContent(*c, mw, mh, childAvailable, depth + 1);
                // The whole length is put back, not just its unit. This discards the size and
                // stamp the nested call may have stored, so the child's real length is still
                // resolved in its own turn.
                c->m_cssWidth = saved;
                if (isFlexDisplay(c->m_displayType) && !c->m_flexRunning)
                    c->layoutFlex();
                mw = std::max(mw, c->getWidth());
                mh = std::max(mh, c->getHeight());
            } else if (hasText(*c)) {
                mw = textSize.width();
                mh = textSize.height();
            }
            // A rectangle without width falls back to the computed length, then to the
            // measurement. One that has a width can grow to the measured content but not shrink.
            if (cw <= 0)
                cw = c->m_cssWidth.computed >= 0 ? c->m_cssWidth.computed : mw;
            else if (mw > 0)
                cw = std::max(cw, mw);
            if (ch <= 0)
                ch = c->m_cssHeight.computed >= 0 ? c->m_cssHeight.computed : mh;
            else if (mh > 0)
                ch = std::max(ch, mh);
        }
        const int ow = std::max(0, sumClamped(cw, c->m_margin.left, c->m_margin.right));
        const int oh = std::max(0, sumClamped(ch, c->m_margin.top, c->m_margin.bottom));
        if ((isFlex && columnFlex) || (!isFlex && isBlockLikeDisplay(c->m_displayType))) {
            closeLine();
            // The gap is added from the second child on, as count is still 0 for the first.
            sumH = sumClamped(sumH, oh, columnFlex && count > 0 ? gap : 0);
            maxW = std::max(maxW, ow);
        } else {
            // Inline children of 70 by 20 and 40 by 10 with 100 available: 70 + 40 is over 100, so
            // the first line closes, and the content becomes 70 wide and 20 + 10 = 30 tall. The
            // lineW test keeps a child wider than the room from closing an empty line.
            if (!isFlex && lineW > 0 && availableWidth > 0 && sumClamped(lineW, ow) > availableWidth)
                closeLine();
            lineW = sumClamped(lineW, ow, rowFlex && count > 0 ? gap : 0);
            lineH = std::max(lineH, oh);
        }
        ++count;
    }
    // The last line has no successor to close it; without this its size would be lost.
    closeLine();
    outWidth = std::max(outWidth, maxW);
    outHeight = sumClamped(outHeight, sumH);

    if (isStale(x.m_cssWidth)) {
        x.setRectWidth(std::max(0, sumClamped(x.m_padding.left, x.m_padding.right, maxW)));
        store(x.m_cssWidth, x.getWidth());
    }
    if (isStale(x.m_cssHeight)) {
        x.setRectHeight(std::max(0, sumClamped(x.m_padding.top, x.m_padding.bottom, sumH)));
        store(x.m_cssHeight, x.getHeight());
    }
}

// Resolves the widget's percentage and stretching lengths against a container, then does the same
// for its children against its new content box. It stops where nothing changed and at flex
// containers, whose layout sizes their own items.
void HtmlLayout::resolveRelativeSizes(UIWidget& x, int containerWidth, int containerHeight, int depth)
{
    if (depth > MAX_PASS_DEPTH)
        return;
    const int gen = generation();
    const bool flexChild = x.m_parent && isFlexDisplay(x.m_parent->m_displayType) && x.m_positionType != PositionType::Absolute;
    bool changed = false;
    CssLength& cw = x.m_cssWidth;
    CssLength& ch = x.m_cssHeight;
    // While layout runs wait, a resize runs no code, and the loop below resolves at once the
    // children's lengths the resize marks: those need no size refresh queued (see sizeChanged).
    struct ResolvingScope
    {
        const UIWidget* outer;
        ~ResolvingScope() { s_resolvingChildrenOf = outer; }
    } scope{ s_resolvingChildrenOf };
    // Set only when the loop at the end can really resolve the children. The last condition
    // matters at the depth limit: there the recursive calls return at once, so the children must
    // not be treated as taken care of.
    s_resolvingChildrenOf = UILayout::areRunsDeferred() && !isFlexDisplay(x.m_displayType) && !x.m_children.empty() && depth < MAX_PASS_DEPTH ? &x : nullptr;
    if (containerWidth >= 0) {
        int w = -1;
        if (cw.needsComputing && cw.unit == CssLength::Percent && cw.generation != gen)
            w = roundHalfAway(cw.value / 100.0 * containerWidth);
        else if (!flexChild && cw.unit == CssLength::Auto && (isBlockLevelDisplay(x.m_displayType) || (cw.needsComputing && cw.generation != gen)))
            w = containerWidth; // a block stretches to its container
        if (w >= 0) {
            changed = true;
            x.setRectWidth(w);
            store(cw, w);
        }
    }
    if (containerHeight >= 0 && ch.needsComputing && ch.unit == CssLength::Percent && ch.generation != gen) {
        const int h = roundHalfAway(ch.value / 100.0 * containerHeight);
        changed = true;
        x.setRectHeight(h);
        store(ch, h);
    }
    // Ends the marking once the widget's own resizes are done, before the children are resolved.
    // The scope's destructor writes the same value again.
    s_resolvingChildrenOf = scope.outer;
    if (!changed || isFlexDisplay(x.m_displayType) || x.m_children.empty())
        return;
    // Percentages of the children count against the content box: a width of 300 with paddings of
    // 10 and 10 leaves 280, and a child at 50% gets 140.
    const int innerW = std::max(0, lessPaddings(x.getWidth(), x.m_padding.left, x.m_padding.right));
    const int innerH = std::max(0, lessPaddings(x.getHeight(), x.m_padding.top, x.m_padding.bottom));
    const auto resolveChildren = [&](const auto& children) {
        const size_t count = children.size();
        // Iterators: indexing the widget's deque costs more than the step.
        auto pointerAhead = children.begin() + static_cast<std::ptrdiff_t>(std::min(count, RELATIVE_LAYOUT_POINTER_AHEAD));
        // Capped at the child count, so that a list shorter than the distance starts at its end
        // and nothing past it is read.
        auto layoutAhead = children.begin() + static_cast<std::ptrdiff_t>(std::min(count, RELATIVE_LAYOUT_AHEAD));
        const auto end = children.end();
        for (auto it = children.begin(); it != end; ++it) {
            // A resize first touches the child's layout: its pointer is fetched a few children
            // ahead, the layout itself once the pointer is in.
            if (pointerAhead != end) {
                __builtin_prefetch(&(*pointerAhead)->m_layout);
                ++pointerAhead;
            }
            if (layoutAhead != end) {
                __builtin_prefetch((*layoutAhead)->m_layout.get());
                ++layoutAhead;
            }
            UIWidget& c = **it;
            // Children whose lengths do not depend on the container are passed over along with
            // everything below them.
            if (c.m_cssWidth.unit == CssLength::Auto || c.m_cssWidth.unit == CssLength::Percent || c.m_cssHeight.unit == CssLength::Percent)
                resolveRelativeSizes(c, innerW, innerH, depth + 1);
        }
    };
    // A resize runs no code while layout runs wait: everything else it starts is queued. Only a
    // resize that may run a layout and its handlers needs the children held.
    if (UILayout::areRunsDeferred())
        resolveChildren(x.m_children);
    else
        resolveChildren(std::vector<UIWidgetPtr>(x.m_children.begin(), x.m_children.end()));
}
