#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/saturatedsum.h"
#include "framework/ui/uiwidget.h"

// Display classes the size and placement passes work with.
inline bool isInlineLevelDisplay(DisplayType d)
{
    return d == DisplayType::Inline || d == DisplayType::InlineBlock || d == DisplayType::InlineFlex || d == DisplayType::InlineGrid;
}
inline bool isBlockLevelDisplay(DisplayType d)
{
    return d == DisplayType::Block || d == DisplayType::Flex || d == DisplayType::Grid || d == DisplayType::ListItem;
}
inline bool isTablePartDisplay(DisplayType d) { return d >= DisplayType::Table && d <= DisplayType::TableCaption; }
inline bool isBlockLikeDisplay(DisplayType d)
{
    return isBlockLevelDisplay(d) || (d >= DisplayType::Table && d <= DisplayType::TableRow) || d == DisplayType::TableCaption;
}

// A CSS number as whole pixels, the fraction dropped and saturated at the int range (converting a
// float beyond it is undefined); NaN gives 0.
int cssPixels(double value);

// A CSS length text as the HTML layer reads it: never rejected, the unit from the suffix and
// the number rounded half away from zero ("12.5px" → Px 13, "abc" → Px 0).
CssLength parseHtmlCssLength(std::string_view text);

// The HTML layout of widgets: the relayout queue, the size pass, the placement pass and the
// table layout. UIWidget reaches it through the hooks installed by installHtmlLayout().
class HtmlLayout
{
public:
    // Installs the hooks; the HTML manager calls this once before building widgets.
    static void install();

    // ---- relayout queue (htmllayoutqueue.cpp) ---------------------------------------------
    static void scheduleUpdate(UIWidget& widget, uint64_t flag);
    // The deferred flush: at most MAX_BATCHES batches and MAX_ENTRIES entries per call.
    static void flushUpdates();
    static int32_t generation();
    static size_t queuedCount();
    static bool flushScheduled();
    // Drops every queued widget (shutdown); a flush already scheduled finds nothing to do.
    static void clearQueue();
    // Inside a flush, widgets are placed one by one: a placement places its widget at once and
    // owes the run of its parent's layout, which the flush makes once its queue ran dry. A flush
    // places many children of one parent one after another.
    static bool placesOneByOne();
    static void oweLayoutRun(const UIAnchorLayoutPtr& layout);
    // oweLayoutRun outside a flush: the run waits for the flush, which this schedules.
    static void oweLayoutRunToNextFlush(const UIAnchorLayoutPtr& layout);
    static constexpr int MAX_BATCHES = 48;
    static constexpr int MAX_ENTRIES = 2048;

    // ---- widget state (htmllayoutstate.cpp) -----------------------------------------------
    static void applyCssSize(UIWidget& widget, bool isWidth, const std::string& text);
    static void resolveCssSize(UIWidget& widget, bool isWidth, CssLength::Unit unit, float value);
    // CSS's initial width and height are "auto": a built widget whose styles gave it no width or
    // height gets that.
    static void applyInitialSizes(UIWidget& widget);
    static void assignHtmlId(UIWidget& widget);
    // Marks the children's lengths that follow the widget's size (auto widths of blocks,
    // percentages) pending and queues their size refresh. A new width also queues the placement
    // of the children whose line may change with it.
    static void sizeChanged(UIWidget& widget, bool widthChanged);

    // ---- size pass (htmllayoutsize.cpp) ---------------------------------------------------
    static void refreshSize(UIWidget& widget);
    static void measureContent(UIWidget& widget, int& outWidth, int& outHeight, int availableWidth, int depth = 0);
    static void resolveRelativeSizes(UIWidget& widget, int containerWidth, int containerHeight, int depth = 0);
    // Size and margins of an absolute widget from its offsets in its positioning parent.
    static void placeAbsolute(UIWidget& widget, UIWidget& positioningParent);

    // ---- placement pass (htmllayoutplace.cpp) ---------------------------------------------
    static void updateLayout(UIWidget& widget);
    // A flush keeps the flow before the last widget it placed in each parent, for the sibling
    // after it; it lets go of them when it ends.
    static void forgetKeptFlows();

    // ---- tables (htmllayouttable.cpp) -----------------------------------------------------
    static void layoutTable(UIWidget& table);
    static void computeAndApplyTableColumns(UIWidget& table);
    static int readSpanAttribute(int limit, const HtmlNodePtr& node, std::string_view name, std::string_view fallback);
    static int intrinsicWidth(const UIWidget* widget, int depth);

    // Fields of the widget the passes read (HtmlLayout is the widget's friend).
    static FloatType floatOf(const UIWidget& w) { return w.m_floatType; }
    static ClearType clearOf(const UIWidget& w) { return w.m_clearType; }
    static JustifyItemsType justifyItemsOf(const UIWidget& w) { return w.m_justifyItems; }
    static const UIWidget::Sides<CssLength>& offsetsOf(const UIWidget& w) { return w.m_cssOffset; }
    static const UIWidget::Sides<int32_t>& paddingOf(const UIWidget& w) { return w.m_padding; }
    static const UIWidget::Sides<int32_t>& marginOf(const UIWidget& w) { return w.m_margin; }

    // Asks for the lines of the fields a pass reads: a relayout walks thousands of widgets
    // whose fields lie far apart, and the next widget's loads can overlap this one's work.
    static void prefetchPassFields(const UIWidget* w)
    {
        __builtin_prefetch(&w->m_htmlNode);
        __builtin_prefetch(&w->m_flags);
        __builtin_prefetch(&w->m_displayType);
        __builtin_prefetch(&w->m_positionType);
        __builtin_prefetch(&w->m_cssHeight);
        __builtin_prefetch(&w->m_inHtmlFlow);
    }

    // Nested passes (measuring, relative sizes) follow the widget tree, whose depth the tree
    // itself bounds; this guard keeps them bounded even so.
    static constexpr int MAX_PASS_DEPTH = UIWidget::MAX_TREE_DEPTH;

private:
    // Stores one axis's length, applying a pixel size to the rectangle at once; true when the
    // size pass has to resolve it.
    static bool storeCssSize(UIWidget& widget, bool isWidth, CssLength::Unit unit, float value);

    // The widget resolveRelativeSizes is resizing while it goes on to resolve the children's
    // lengths itself (see sizeChanged).
    static inline const UIWidget* s_resolvingChildrenOf = nullptr;
};
