#include <unordered_set>
#include <utility>
#include <vector>

#include "framework/services/eventdispatcher.h"
#include "framework/html/htmllayout.h"
#include "framework/html/htmlmanager.h"
#include "framework/html/htmlnode.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uilayout.h"

namespace {

// Logic thread only, like the widget tree.
std::vector<UIWidgetPtr> g_queue;
// The flush's batch buffer between flushes: with the queue's, the two are swapped each round
// and keep their room.
std::vector<UIWidgetPtr> g_spareBatch;
bool g_flushScheduled = false;
int32_t g_generation = 1;
// Flushes under way: they place widgets one by one.
int g_flushDepth = 0;
// The layouts whose runs placements owe, each once, in the order they came.
std::vector<UIAnchorLayoutPtr> g_owedRuns;
std::unordered_set<const UIAnchorLayout*> g_owing;

void runOwedLayouts()
{
    // A run may place widgets whose handlers owe more runs: those go in the next round.
    while (!g_owedRuns.empty()) {
        const std::vector<UIAnchorLayoutPtr> owed = std::move(g_owedRuns);
        g_owedRuns.clear();
        g_owing.clear();
        for (const UIAnchorLayoutPtr& layout : owed) {
            if (layout->hasPendingChanges())
                layout->updateHeld();
        }
    }
}

constexpr uint64_t PENDING = UIWidget::HtmlLayoutPending | UIWidget::HtmlSizePending;

void scheduleFlush()
{
    if (!g_flushScheduled) {
        g_flushScheduled = true;
        g_dispatcher.deferEvent(&HtmlLayout::flushUpdates);
    }
}

// How far ahead of the widget being refreshed the flush asks for the lines it will read.
constexpr size_t PREFETCH_FIELDS_AHEAD = 4;
constexpr size_t PREFETCH_NODE_AHEAD = 2;

} // namespace

void HtmlLayout::install()
{
    UIHtmlLayoutHooks hooks;
    hooks.scheduleUpdate = &HtmlLayout::scheduleUpdate;
    hooks.refreshSize = &HtmlLayout::refreshSize;
    hooks.updateLayout = &HtmlLayout::updateLayout;
    hooks.applyCssSize = &HtmlLayout::applyCssSize;
    hooks.resolveCssSize = &HtmlLayout::resolveCssSize;
    hooks.assignHtmlId = &HtmlLayout::assignHtmlId;
    hooks.sizeChanged = &HtmlLayout::sizeChanged;
    hooks.oweParentLayoutRun = [](UIWidget& parent) {
        const UILayoutPtr& layout = parent.getLayout();
        if (!placesOneByOne() || !layout || !layout->isUIAnchorLayout() || layout->isUpdating())
            return false;
        const auto anchors = std::static_pointer_cast<UIAnchorLayout>(layout);
        anchors->oweRun();
        oweLayoutRun(anchors);
        return true;
    };
    hooks.getStyle = [](const UIWidget& widget, std::string_view property) {
        const HtmlNodePtr& node = widget.getHtmlNode();
        return node ? node->getStyle(property) : std::string();
    };
    htmlInstallWidgetHelpers(hooks);
    setHtmlLayoutHooks(hooks);
    setHtmlChildInsertedHook([](const std::shared_ptr<UIWidget>& widget) {
        if (widget)
            widget->assignHtmlId();
    });
}

void HtmlLayout::clearQueue()
{
    for (const UIWidgetPtr& widget : g_queue) {
        if (widget) {
            widget->setFlag(PENDING, false);
            ++UIWidget::s_htmlQueueLeaves;
        }
    }
    g_queue.clear();
    g_flushScheduled = false;
    g_owedRuns.clear();
    g_owing.clear();
    forgetKeptFlows();
}

bool HtmlLayout::placesOneByOne() { return g_flushDepth > 0; }

void HtmlLayout::oweLayoutRun(const UIAnchorLayoutPtr& layout)
{
    if (g_owing.insert(layout.get()).second)
        g_owedRuns.push_back(layout);
}

void HtmlLayout::oweLayoutRunToNextFlush(const UIAnchorLayoutPtr& layout)
{
    oweLayoutRun(layout);
    scheduleFlush();
}

int32_t HtmlLayout::generation() { return g_generation; }
size_t HtmlLayout::queuedCount() { return g_queue.size(); }
bool HtmlLayout::flushScheduled() { return g_flushScheduled; }

void HtmlLayout::scheduleUpdate(UIWidget& widget, uint64_t flag)
{
    if (!widget.m_htmlNode || (flag != UIWidget::HtmlLayoutPending && flag != UIWidget::HtmlSizePending))
        return;
    // In the queue at most once, whatever it waits for; the strong reference keeps it alive
    // until the flush reaches it.
    if (!widget.hasFlag(PENDING))
        g_queue.push_back(widget.asUIWidget());
    widget.setFlag(flag, true);
    scheduleFlush();
}

void HtmlLayout::flushUpdates()
{
    struct FlushScope
    {
        FlushScope() { ++g_flushDepth; }
        ~FlushScope() { --g_flushDepth; }
    } flushing;
    int budget = 0;
    int batches = 0;
    bool outOfBudget = false;
    // Swapped with the queue each round, so the two buffers are reused instead of the queue
    // growing again from nothing for every batch (a nested flush finds no spare: it allocates).
    std::vector<UIWidgetPtr> batch = std::move(g_spareBatch);
    g_spareBatch.clear();
    while (batches < MAX_BATCHES && !outOfBudget) {
        // Parents resized by the size pass place their children once the queue ran dry; that
        // may queue more work.
        if (g_queue.empty()) {
            runOwedLayouts();
            UILayout::runDeferred();
            if (g_queue.empty())
                break;
        }
        batch.swap(g_queue);
        for (size_t i = 0; i < PREFETCH_FIELDS_AHEAD && i < batch.size(); ++i) {
            if (batch[i])
                prefetchPassFields(batch[i].get());
        }
        for (size_t i = 0; i < batch.size(); ++i) {
            if (budget >= MAX_ENTRIES) {
                // The rest of this batch goes first, then what was queued meanwhile.
                std::vector<UIWidgetPtr> rest(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(i)),
                    std::make_move_iterator(batch.end()));
                rest.insert(rest.end(), std::make_move_iterator(g_queue.begin()), std::make_move_iterator(g_queue.end()));
                g_queue = std::move(rest);
                outOfBudget = true;
                break;
            }
            ++budget;
            const UIWidgetPtr& widget = batch[i];
            // In two steps: the widget's fields first, then, once those arrived, its node and
            // text (the size pass reads both first).
            if (i + PREFETCH_FIELDS_AHEAD < batch.size() && batch[i + PREFETCH_FIELDS_AHEAD])
                prefetchPassFields(batch[i + PREFETCH_FIELDS_AHEAD].get());
            if (i + PREFETCH_NODE_AHEAD < batch.size() && batch[i + PREFETCH_NODE_AHEAD]) {
                const UIWidget* ahead = batch[i + PREFETCH_NODE_AHEAD].get();
                __builtin_prefetch(ahead->m_htmlNode.get());
                __builtin_prefetch(&ahead->m_text);
            }
            // A widget destroyed while queued is never touched again.
            if (!widget || widget->isDestroyed())
                continue;
            const uint64_t flags = widget->getFlags();
            widget->setFlag(PENDING, false);
            ++UIWidget::s_htmlQueueLeaves;
            if (flags & UIWidget::HtmlSizePending) {
                const UILayout::DeferRuns deferRuns;
                widget->refreshHtmlSize();
            }
            if ((flags & UIWidget::HtmlLayoutPending) && !widget->isDestroyed()) {
                // Placement reads where the siblings stand.
                UILayout::runDeferred();
                widget->updateHtmlLayout();
            }
        }
        ++batches;
        batch.clear();
    }
    if (g_queue.empty() && g_queue.capacity() < batch.capacity())
        g_queue.swap(batch);
    if (batch.capacity() > g_spareBatch.capacity())
        g_spareBatch = std::move(batch);
    // The queue ran dry, or the flush goes on in the next dispatcher pass: the layouts owed by
    // placements wait until the queue runs dry, placing a big parent's children once.
    if (g_queue.empty())
        runOwedLayouts();
    UILayout::runDeferred();
    forgetKeptFlows();
    ++g_generation;
    if (g_queue.empty())
        g_flushScheduled = false;
    else
        g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, &HtmlLayout::flushUpdates);
}
