#include "framework/ui/uilayout.h"

#include <typeinfo>
#include <vector>

#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uiwidget.h"

namespace {

// How far ahead runDeferred fetches a layout, and then its widget (the layout must be in by then).
// Most runs of a batch are leaves' runs left out, which take little time: hence far ahead.
constexpr size_t PREFETCH_LAYOUTS_AHEAD = 16;
constexpr size_t PREFETCH_WIDGETS_AHEAD = 8;

// The same slot as the widget's own name for the event.
const LuaEventName ON_LAYOUT_UPDATE{ "onLayoutUpdate" };

// Logic thread only, like the widget tree.
std::vector<UILayoutPtr>& deferredLayouts()
{
    static std::vector<UILayoutPtr> layouts;
    return layouts;
}

// The buffer runDeferred walked last: swapped with the waiting list each round, the two keep
// their room instead of the list growing again from nothing on every relayout.
std::vector<UILayoutPtr>& spareDeferredBatch()
{
    static std::vector<UILayoutPtr> batch;
    return batch;
}

} // namespace

UILayout::UILayout(UIWidgetPtr parentWidget) :
    m_parentWidget(std::move(parentWidget)) { }

UILayout::~UILayout() = default;

void UILayout::update() { run(false); }

void UILayout::run(bool referenced)
{
    if (!m_parentWidget)
        return;
    m_pendingChanges = true;
    if (isUpdateDisabled())
        return;

    // A run that asks for another run (a child's geometry change, say) is served afterwards
    // instead of recursing.
    if (m_updating) {
        updateLater();
        return;
    }

    if (s_deferDepth > 0) {
        if (!m_deferred) {
            m_deferred = true;
            deferredLayouts().push_back(std::static_pointer_cast<UILayout>(shared_from_this()));
        }
        return;
    }
    // Most widgets of a tree are leaves without a handler: their runs would only find that out.
    if (isRunUnseen()) {
        m_pendingChanges = false;
        m_rerunOwed = false;
        return;
    }
    // Handlers run by the pass may drop the last outside references to either of us (the
    // deferred runs hold the layout already).
    UILayoutPtr self;
    if (!referenced)
        self = std::static_pointer_cast<UILayout>(shared_from_this());
    // Not referenced: while the run is under way setParent keeps the parent it replaces.
    UIWidget* const parent = m_parentWidget.get();

    const RunningScope running(*this);
    m_pendingChanges = false;
    m_rerunOwed = false;

    internalUpdate();
    if (m_parentWidget.get() == parent && !parent->isDestroyed())
        parent->onLayoutUpdate();
}

bool UILayout::isRunUnseen() const
{
    if (!hasNothingToPlace())
        return false;
    // Only the plain widget's onLayoutUpdate does no more than call the handler. A mark not
    // known (yet) is left to the call to look up, and off the Lua thread the call is refused
    // loudly rather than skipped.
    const UIWidget& parent = *m_parentWidget;
    return typeid(parent) == typeid(UIWidget) && parent.isEventAbsent(ON_LAYOUT_UPDATE) && LuaInterface::isOnLuaThread();
}

void UILayout::updateLater()
{
    if (!m_parentWidget)
        return;
    // Children moved by the running pass ask for a later run as well; that is not a change the
    // pass has not seen.
    if (!m_updating)
        m_pendingChanges = true;
    else
        m_rerunOwed = true;
    if (isUpdateDisabled() || m_updateScheduled)
        return;

    auto self = std::static_pointer_cast<UILayout>(shared_from_this());
    g_dispatcher.deferEvent([self] {
        self->m_updateScheduled = false;
        // A run since the request that nothing changed after has done what it asked for.
        if (self->m_pendingChanges || self->m_rerunOwed)
            self->update();
    });
    m_updateScheduled = true;
}

void UILayout::runDeferred()
{
    auto& layouts = deferredLayouts();
    if (layouts.empty())
        return;
    // A run started by a handler of this one finds no spare: it walks a buffer of its own.
    std::vector<UILayoutPtr> batch = std::move(spareDeferredBatch());
    spareDeferredBatch().clear();
    while (!layouts.empty()) {
        batch.swap(layouts);
        for (size_t i = 0; i < batch.size(); ++i) {
            // Layouts and their widgets lie all over the heap: the ones a few turns ahead are
            // fetched while this one runs.
            if (i + PREFETCH_LAYOUTS_AHEAD < batch.size())
                __builtin_prefetch(batch[i + PREFETCH_LAYOUTS_AHEAD].get());
            if (i + PREFETCH_WIDGETS_AHEAD < batch.size()) {
                if (const UIWidget* widget = batch[i + PREFETCH_WIDGETS_AHEAD]->m_parentWidget.get()) {
                    __builtin_prefetch(widget);
                    __builtin_prefetch(&widget->getRect());
                }
            }
            const UILayoutPtr& layout = batch[i];
            layout->m_deferred = false;
            // One that ran meanwhile, placed by another's run, is up to date.
            if (layout->m_pendingChanges)
                layout->run(true);
        }
        batch.clear();
    }
    if (batch.capacity() > spareDeferredBatch().capacity())
        spareDeferredBatch() = std::move(batch);
}

bool UILayout::hasDeferred() { return !deferredLayouts().empty(); }

void UILayout::prefetchPlacement(const UIWidget& widget)
{
    __builtin_prefetch(&widget.m_htmlNode);
    __builtin_prefetch(&widget.m_rect);
    __builtin_prefetch(&widget.m_displayType);
    __builtin_prefetch(&widget.m_positionType);
    __builtin_prefetch(&widget.m_lineHeight);
    __builtin_prefetch(&widget.m_margin);
    __builtin_prefetch(&widget.m_marginAuto);
}
