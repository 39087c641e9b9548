#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/services/deferredposts.h"
#include "framework/services/eventdispatcher.h"
#include "framework/ui/csslength.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uiwidget.h"

namespace {

constexpr int64_t MAX_EXTENT = std::numeric_limits<int32_t>::max();

// Const members still need the widget's shared pointer to look it up in the parent's layout.
UIWidgetPtr sharedWidget(const UIWidget* widget)
{
    return std::static_pointer_cast<UIWidget>(std::const_pointer_cast<LuaObject>(widget->weak_from_this().lock()));
}

// Edges are computed in 64 bits: a huge bound must not overflow the right or bottom edge.
int32_t clampedEnd(int32_t start, int64_t extent, int32_t minimum, int32_t maximum)
{
    const int64_t lower = minimum < 0 ? 0 : minimum;
    const int64_t upper = maximum < 0 ? MAX_EXTENT : maximum;
    extent = std::min(std::max(extent, lower), upper);
    const int64_t end = static_cast<int64_t>(start) + extent - 1;
    return static_cast<int32_t>(std::clamp<int64_t>(end, std::numeric_limits<int32_t>::min(), MAX_EXTENT));
}

// Widgets with geometry events queued, in queue order, with the rectangle before their first
// change. A widget held by its parent's list is kept as a plain pointer: the tree functions hand
// the queue a reference before it leaves the list (holdQueuedGeometryEvents), so the common case
// costs no reference counting. Widgets queued one after another share one deferred task, a
// batch: a widget joins the last batch only while its task is the last deferred event this
// thread posted and has not started, so the events run where tasks of their own would have.
// The store is emptied once every entry is taken, so its room is reused.
struct QueuedGeometry
{
    UIWidget* widget;
    UIWidgetPtr keep;
    Rect oldRect;
    bool startsBatch;
};

struct PendingGeometry
{
    std::vector<QueuedGeometry> entries;
    size_t taken{ 0 };
    // The batch that may still be joined, and the thread's deferred-post count after its task.
    bool batchOpen{ false };
    uint32_t batchBegin{ 0 };
    uint64_t batchPostMark{ 0 };
    // The widget whose events run now, and the reference taken if it leaves the tree meanwhile.
    UIWidget* firing{ nullptr };
    UIWidgetPtr firingKeep;
};

// Never destroyed: widgets released at exit still look their entries up. Constant-initialized,
// so it is there before any static constructor makes a widget, and every setRect reaches it
// without an initialization guard.
union PendingGeometryStore
{
    PendingGeometry value;
    constexpr PendingGeometryStore() :
        value() { }
    ~PendingGeometryStore() { }
};
constinit PendingGeometryStore g_pendingGeometry;

PendingGeometry& pendingGeometry() { return g_pendingGeometry.value; }

// Closes the batch when its task starts (later widgets need a task of their own, queued after
// what is queued now) and gives the end of its slots.
uint32_t closeGeometryBatch(uint32_t begin)
{
    auto& pending = pendingGeometry();
    if (pending.batchOpen && pending.batchBegin == begin)
        pending.batchOpen = false;
    auto end = static_cast<size_t>(begin) + 1;
    while (end < pending.entries.size() && !pending.entries[end].startsBatch)
        ++end;
    return static_cast<uint32_t>(end);
}

QueuedGeometry takePendingGeometry(uint32_t slot)
{
    auto& pending = pendingGeometry();
    QueuedGeometry& queued = pending.entries[slot];
    QueuedGeometry entry{ std::exchange(queued.widget, nullptr), std::move(queued.keep), queued.oldRect, queued.startsBatch };
    if (++pending.taken == pending.entries.size()) {
        pending.entries.clear();
        pending.taken = 0;
    }
    return entry;
}

// Marks the widget whose events run, for the time they run; nested runs restore the outer one.
class FiringGeometry
{
public:
    explicit FiringGeometry(UIWidget* widget) :
        m_outer(std::exchange(pendingGeometry().firing, widget)),
        m_outerKeep(std::move(pendingGeometry().firingKeep))
    {
        pendingGeometry().firingKeep = nullptr;
    }
    ~FiringGeometry()
    {
        auto& pending = pendingGeometry();
        pending.firing = m_outer;
        // Released after the marks are back: the widget's destructor looks at them.
        const UIWidgetPtr kept = std::exchange(pending.firingKeep, std::move(m_outerKeep));
    }
    FiringGeometry(const FiringGeometry&) = delete;
    FiringGeometry& operator=(const FiringGeometry&) = delete;

private:
    UIWidget* m_outer;
    UIWidgetPtr m_outerKeep;
};

void logNoAnchorLayout(const std::string& id)
{
    g_logger.traceError("cannot add anchors to widget '{}': the parent doesn't use anchors layout", id);
}

}

bool UIWidget::setRect(const Rect& rect)
{
    Rect clamped = rect;
    if (m_minSize.width() != -1 || m_minSize.height() != -1 || m_maxSize.width() != -1 || m_maxSize.height() != -1) {
        const int64_t width = static_cast<int64_t>(rect.right()) - rect.left() + 1;
        const int64_t height = static_cast<int64_t>(rect.bottom()) - rect.top() + 1;
        clamped.setRight(clampedEnd(rect.left(), width, m_minSize.width(), m_maxSize.width()));
        clamped.setBottom(clampedEnd(rect.top(), height, m_minSize.height(), m_maxSize.height()));
    }

    // A pixel size given by CSS follows whatever size the widget ends up with.
    if (!m_htmlNode) {
        if (m_cssWidth.unit == CssLength::Px)
            m_cssWidth.value = static_cast<float>(clamped.width());
        if (m_cssHeight.unit == CssLength::Px)
            m_cssHeight.value = static_cast<float>(clamped.height());
    }

    if (clamped == m_rect)
        return false;

    const Rect oldRect = m_rect;
    m_rect = clamped;
    invalidateDrawing();
    const bool positionChanged = oldRect.topLeft() != m_rect.topLeft();
    const bool sizeChanged = oldRect.size() != m_rect.size();

    updateLayout();

    // Any widget: the top element of a document sits in a widget that is not HTML.
    if (sizeChanged && htmlLayoutHooks().sizeChanged)
        htmlLayoutHooks().sizeChanged(*this, oldRect.width() != m_rect.width());

    // A flex container that only moved keeps its inner layout: its subtree moves with it.
    if (m_htmlNode && !m_flexRunning && !(m_parent && m_parent->m_flexRunning) && isFlexDisplay(m_displayType) && positionChanged && !sizeChanged) {
        const int64_t dx = int64_t{ m_rect.left() } - oldRect.left();
        const int64_t dy = int64_t{ m_rect.top() } - oldRect.top();
        std::vector<UIWidget*> pending;
        for (const auto& child : m_children)
            pending.push_back(child.get());
        while (!pending.empty()) {
            UIWidget* widget = pending.back();
            pending.pop_back();
            if (widget->isDestroyed())
                continue;
            widget->m_rect.translate(dx, dy);
            for (auto& region : widget->m_textEventRegions)
                region.rect.translate(dx, dy);
            for (const auto& child : widget->m_children)
                pending.push_back(child.get());
        }
    }

    // One queued task per batch: it compares against the rectangle before the first change.
    if (hasFlag(FlagGeometryEventsPending))
        return true;
    UIWidgetPtr keep;
    if (!isHeldByParent()) {
        keep = sharedWidget(this);
        if (!keep)
            return true;
    }
    auto& pending = pendingGeometry();
    const auto slot = static_cast<uint32_t>(pending.entries.size());
    const bool joins = pending.batchOpen && pending.batchPostMark == deferredEventsPostedHere();
    pending.entries.push_back({ this, std::move(keep), oldRect, !joins });
    m_geometryEventSlot = slot;
    setFlag(FlagGeometryEventsPending, true);
    if (joins)
        return true;

    pending.batchOpen = true;
    pending.batchBegin = slot;
    g_dispatcher.deferEventEx(EventDispatcher::DEFER_NAME, [begin = slot] {
        const uint32_t end = closeGeometryBatch(begin);
        // Slots past the one being run stay untaken, so the store cannot be emptied under the loop.
        for (uint32_t at = begin; at < end; ++at) {
            const QueuedGeometry entry = takePendingGeometry(at);
            if (!entry.widget)
                continue;
            const FiringGeometry firing(entry.widget);
            entry.widget->setFlag(FlagGeometryEventsPending, false);
            // One widget's failure stops no other's events, as with a task each.
            runAsEvent(EventDispatcher::DEFER_NAME, [&entry] { entry.widget->fireGeometryEvents(entry.oldRect); });
        }
    });
    pending.batchPostMark = deferredEventsPostedHere();
    return true;
}

bool UIWidget::isHeldByParent() const
{
    const int32_t index = ownIndex();
    return index > 0 && static_cast<size_t>(index) <= m_parent->m_children.size() && m_parent->m_children[static_cast<size_t>(index) - 1].get() == this;
}

void UIWidget::holdQueuedGeometryEvents()
{
    auto& pending = pendingGeometry();
    if (pending.firing == this && !pending.firingKeep)
        pending.firingKeep = sharedWidget(this);
    if (!hasFlag(FlagGeometryEventsPending) || m_geometryEventSlot >= pending.entries.size())
        return;
    QueuedGeometry& queued = pending.entries[m_geometryEventSlot];
    if (queued.widget == this && !queued.keep)
        queued.keep = sharedWidget(this);
}

void UIWidget::forgetQueuedGeometryEvents()
{
    auto& pending = pendingGeometry();
    if (!hasFlag(FlagGeometryEventsPending) || m_geometryEventSlot >= pending.entries.size())
        return;
    QueuedGeometry& queued = pending.entries[m_geometryEventSlot];
    if (queued.widget == this)
        queued.widget = nullptr;
}

void UIWidget::setWidth(const std::string& cssLength) { setCssSize(true, cssLength); }

void UIWidget::setHeight(const std::string& cssLength) { setCssSize(false, cssLength); }

void UIWidget::setCssSize(bool width, const std::string& cssLength)
{
    // HTML input is never rejected: the HTML layer reads what it can and resolves it itself.
    if (m_htmlNode && htmlLayoutHooks().applyCssSize) {
        applyCssSize(width, cssLength);
        return;
    }
    if (!applyCssSize(width, cssLength))
        return;
    const CssLength& stored = width ? m_cssWidth : m_cssHeight;
    resolveCssSize(width, stored.unit, stored.value);
}

void UIWidget::setMinWidth(int minWidth)
{
    m_minSize.setWidth(minWidth);
    setRect(m_rect);
}

void UIWidget::setMaxWidth(int maxWidth)
{
    m_maxSize.setWidth(maxWidth);
    setRect(m_rect);
}

void UIWidget::setMinHeight(int minHeight)
{
    m_minSize.setHeight(minHeight);
    setRect(m_rect);
}

void UIWidget::setMaxHeight(int maxHeight)
{
    m_maxSize.setHeight(maxHeight);
    setRect(m_rect);
}

void UIWidget::setMinSize(const Size& minSize)
{
    m_minSize = minSize;
    setRect(m_rect);
}

void UIWidget::setMaxSize(const Size& maxSize)
{
    m_maxSize = maxSize;
    setRect(m_rect);
}

void UIWidget::setMarginTop(int margin)
{
    m_margin.top = margin;
    m_marginAuto.top = false;
    updateParentLayout();
    notifyFlexParent(true);
}

void UIWidget::setMarginRight(int margin)
{
    m_margin.right = margin;
    m_marginAuto.right = false;
    updateParentLayout();
    notifyFlexParent(false);
}

void UIWidget::setMarginBottom(int margin)
{
    m_margin.bottom = margin;
    m_marginAuto.bottom = false;
    updateParentLayout();
    notifyFlexParent(true);
}

void UIWidget::setMarginLeft(int margin)
{
    m_margin.left = margin;
    m_marginAuto.left = false;
    updateParentLayout();
    notifyFlexParent(false);
}

// The style reader has already set the margin to 0. A flex parent places horizontal auto
// margins in its own pass, so only the vertical ones ask it for a size refresh.
void UIWidget::setMarginTopAuto()
{
    m_marginAuto.top = true;
    updateParentLayout();
    notifyFlexParent(true);
}

void UIWidget::setMarginRightAuto()
{
    m_marginAuto.right = true;
    updateParentLayout();
}

void UIWidget::setMarginBottomAuto()
{
    m_marginAuto.bottom = true;
    updateParentLayout();
    notifyFlexParent(true);
}

void UIWidget::setMarginLeftAuto()
{
    m_marginAuto.left = true;
    updateParentLayout();
}

void UIWidget::setPaddingTop(int padding)
{
    m_padding.top = padding;
    invalidateDrawing();
    resolvePixelSizeAgain(false);
    updateLayout();
}

void UIWidget::setPaddingRight(int padding)
{
    m_padding.right = padding;
    invalidateDrawing();
    resolvePixelSizeAgain(true);
    updateLayout();
}

void UIWidget::setPaddingBottom(int padding)
{
    m_padding.bottom = padding;
    invalidateDrawing();
    resolvePixelSizeAgain(false);
    updateLayout();
}

void UIWidget::setPaddingLeft(int padding)
{
    m_padding.left = padding;
    invalidateDrawing();
    resolvePixelSizeAgain(true);
    updateLayout();
}

void UIWidget::resolvePixelSizeAgain(bool width)
{
    const CssLength& length = width ? m_cssWidth : m_cssHeight;
    if (m_htmlNode && length.isSet && (length.unit == CssLength::Px || length.unit == CssLength::Em))
        resolveCssSize(width, length.unit, static_cast<float>(length.computed));
}

void UIWidget::setVirtualOffset(const Point& offset)
{
    m_virtualOffset = offset;
    if (m_layout)
        m_layout->update();
}

void UIWidget::setLayout(const UILayoutPtr& layout)
{
    if (!layout)
        throw stdext::exception("attempt to set a nil layout to a widget");
    // Setting the current layout again would end with it losing its parent below.
    if (isDestroyed() || layout == m_layout)
        return;

    // Neither layout may run while the children move over.
    if (m_layout)
        m_layout->disableUpdates();
    layout->setParent(asUIWidget());
    layout->disableUpdates();

    const UIWidgetList children = m_children;
    for (const auto& child : children) {
        if (m_layout)
            m_layout->removeWidget(child);
        layout->addWidget(child);
    }

    if (m_layout) {
        m_layout->enableUpdates();
        m_layout->setParent(nullptr);
    }
    layout->enableUpdates();
    m_layout = layout;
}

void UIWidget::updateLayout() { runLayouts(nullptr); }

void UIWidget::runLayouts(const UIWidgetPtr& changedChild)
{
    if (isDestroyed())
        return;
    if (m_layout) {
        if (changedChild)
            m_layout->childChanged(changedChild);
        else
            m_layout->update();
    }
    // The parent's layout runs once for a whole burst of changes; a flex pass places us itself.
    if (m_parent && !m_parent->m_flexRunning && m_parent->m_layout) {
        const auto oweRun = htmlLayoutHooks().oweParentLayoutRun;
        if (!m_htmlNode || !oweRun || !oweRun(*m_parent))
            m_parent->m_layout->updateLater();
    }
}

void UIWidget::updateParentLayout()
{
    if (isDestroyed())
        return;
    if (m_parent)
        m_parent->runLayouts(asUIWidget());
    else
        updateLayout();
}

void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge)
{
    if (isDestroyed())
        return;
    if (const auto anchorLayout = getAnchoredLayout())
        anchorLayout->addAnchor(asUIWidget(), anchoredEdge, hookedWidgetId, hookedEdge);
    else
        logNoAnchorLayout(m_id);
}

void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge) { addAnchor(anchoredEdge, "none", Fw::AnchorNone); }

void UIWidget::fill(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const auto anchorLayout = getAnchoredLayout())
        anchorLayout->fill(asUIWidget(), hookedWidgetId);
    else
        logNoAnchorLayout(m_id);
}

void UIWidget::centerIn(std::string_view hookedWidgetId)
{
    if (isDestroyed())
        return;
    if (const auto anchorLayout = getAnchoredLayout())
        anchorLayout->centerIn(asUIWidget(), hookedWidgetId);
    else
        logNoAnchorLayout(m_id);
}

void UIWidget::breakAnchors()
{
    if (isDestroyed())
        return;
    if (const auto anchorLayout = getAnchoredLayout())
        anchorLayout->removeAnchors(asUIWidget());
}

// The HTML layer places the widget itself; the anchors go without a layout run.
void UIWidget::clearOwnAnchors()
{
    if (isDestroyed())
        return;
    if (const auto anchorLayout = getAnchoredLayout()) {
        if (const auto group = anchorLayout->getAnchorGroup(asUIWidget()))
            group->getAnchors().clear();
    }
}

void UIWidget::bindRectToParent()
{
    if (isDestroyed())
        return;
    Rect boundRect = m_rect;
    if (m_parent) {
        const Rect parentRect = m_parent->getPaddingRect();
        if (boundRect.isValid() && parentRect.isValid())
            boundRect.bind(parentRect);
    }
    setRect(boundRect);
}

Point UIWidget::getCenter() const { return m_rect.center(); }

Rect UIWidget::getPaddingRect() const
{
    return m_rect.inset(m_padding.top, m_padding.right, m_padding.bottom, m_padding.left);
}

Rect UIWidget::getMarginRect() const
{
    return m_rect.expanded(m_margin.top, m_margin.right, m_margin.bottom, m_margin.left);
}

Rect UIWidget::getChildrenRect() const
{
    Rect childrenRect;
    for (const auto& child : m_children) {
        if (!child->isExplicitlyVisible() || !child->getRect().isValid())
            continue;
        childrenRect = childrenRect.united(child->getMarginRect());
    }

    const Rect paddingRect = getPaddingRect();
    if (!childrenRect.isValid())
        return paddingRect;
    if (childrenRect.width() < paddingRect.width())
        childrenRect.setWidth(paddingRect.width());
    if (childrenRect.height() < paddingRect.height())
        childrenRect.setHeight(paddingRect.height());
    return childrenRect;
}

UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const
{
    if (!m_parent)
        return nullptr;
    const UILayoutPtr& layout = m_parent->getLayout();
    if (!layout || !layout->isUIAnchorLayout())
        return nullptr;
    return std::static_pointer_cast<UIAnchorLayout>(layout);
}

bool UIWidget::isAnchored() const
{
    const auto anchorLayout = getAnchoredLayout();
    return anchorLayout && anchorLayout->getAnchorGroup(sharedWidget(this)) != nullptr;
}

std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const
{
    std::vector<Fw::AnchorEdge> edges;
    if (const auto anchorLayout = getAnchoredLayout()) {
        if (const auto group = anchorLayout->getAnchorGroup(sharedWidget(this))) {
            for (const auto& anchor : std::as_const(*group).getAnchors())
                edges.push_back(anchor->getAnchoredEdge());
        }
    }
    return edges;
}

Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchorType) const
{
    if (const auto anchorLayout = getAnchoredLayout()) {
        if (const auto group = anchorLayout->getAnchorGroup(sharedWidget(this))) {
            for (const auto& anchor : std::as_const(*group).getAnchors()) {
                if (anchor->getAnchoredEdge() == anchorType)
                    return anchor->getHookedEdge();
            }
        }
    }
    return Fw::AnchorNone;
}
