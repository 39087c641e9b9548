#include "framework/ui/uianchorlayout.h"

#include <algorithm>
#include <array>
#include <climits>

#include "framework/core/logger.h"
#include "framework/core/prefetch.h"
#include "framework/core/saturatedsum.h"
#include "framework/core/stringutils.h"
#include "framework/ui/uiwidget.h"

namespace {

// Every value of Fw::AnchorEdge, none included: a group holds one anchor per edge.
constexpr size_t ANCHOR_EDGES = Fw::AnchorHorizontalCenter + 1;

// Passes over more groups than this place them in an order where what a group hooks comes first.
constexpr size_t SHALLOW_PASS_GROUPS = 64;

// Widgets of an HTML document follow CSS flow on top of the plain edge rules.

bool isInlineDisplay(const UIWidget& widget)
{
    return widget.getDisplay() == DisplayType::Inline || widget.getDisplay() == DisplayType::InlineBlock;
}

bool isFloated(const UIWidget& widget) { return widget.getFloat() != FloatType::None; }

int setOffset(const CssLength& offset) { return offset.isSet ? offset.computed : 0; }

// Vertical margins of adjoining blocks collapse: two positive ones give the larger.
int collapseMargins(int a, int b) { return a > 0 && b > 0 ? std::max(a, b) : sumClamped(a, b); }

// What the inline pre-passes learn about the line the widget sits on.
struct HtmlLine
{
    int topMargin{ 0 };
    int centringWidth{ 0 };
    // A right-aligned line's first box: the room the boxes after it on the line take.
    int trailingWidth{ 0 };
    int offset{ 0 };
};

// A box takes its margin box on a line; the widget's width already holds its padding.
int lineWidthOf(const UIWidget& widget) { return sumClamped(widget.getMarginLeft(), widget.getWidth(), widget.getMarginRight()); }

// Visits the inline siblings after the widget that still fit on its line, with the width each
// adds. The break follows the placement pass's rule, so both see the same lines.
template<typename Visit>
void walkLine(const UIWidget& widget, const UIWidget& parent, Visit&& visit)
{
    const int available = std::max(0, lessPaddings(parent.getWidth(), parent.getPaddingLeft(), parent.getPaddingRight()));
    int used = lineWidthOf(widget);
    for (UIWidgetPtr sibling = widget.getNextWidget(); sibling; sibling = sibling->getNextWidget()) {
        if (!sibling->isInHtmlFlow() || sibling->getPositionType() == PositionType::Absolute || !isInlineDisplay(*sibling))
            break;
        const int width = lineWidthOf(*sibling);
        if (available > 0 && sumClamped(used, width) > available)
            break;
        used = sumClamped(used, width);
        visit(*sibling, width);
    }
}

bool anchorsVerticalCentreOn(const UIAnchorGroupPtr& group, const std::string& id)
{
    if (!group)
        return false;
    return std::ranges::any_of(std::as_const(*group).getAnchors(), [&](const UIAnchorPtr& anchor) {
        return anchor->getAnchoredEdge() == Fw::AnchorVerticalCenter && anchor->getHookedEdge() == Fw::AnchorVerticalCenter && anchor->getHookedWidgetId() == id;
    });
}

bool tiedToParent(const UIAnchorGroup& group, Fw::AnchorEdge edge)
{
    return std::ranges::any_of(group.getAnchors(), [edge](const UIAnchorPtr& anchor) {
        return anchor->getAnchoredEdge() == edge && anchor->getHookedEdge() == edge && anchor->hooksParent();
    });
}

HtmlLine measureHtmlLine(const UIWidgetPtr& widget, const UIWidget& parent, const UIAnchorGroup& group, const UIAnchorLayout& layout)
{
    HtmlLine line;
    if (!isInlineDisplay(*widget))
        return line;

    const UIWidgetPtr prev = widget->getPrevWidget();
    // A widget whose top is tied to the parent's top or below a sibling starts a line, the first
    // of a run or a wrapped one: the line takes the top margins of its boxes. One that continues
    // a line hangs on the widget before it.
    const bool firstOfLine = !prev || prev->getDisplay() == DisplayType::Block || std::ranges::any_of(group.getAnchors(), [](const UIAnchorPtr& anchor) {
        return anchor->getAnchoredEdge() == Fw::AnchorTop && (anchor->getHookedEdge() == Fw::AnchorBottom || anchor->hooksParent());
    });
    // Each line of a wrapped run is centred on its own width: a line after the first starts with
    // a widget centred on the parent, not one tied to the widget before it.
    const bool centred = (parent.getTextAlign() == Fw::AlignCenter || parent.getJustifyItems() == JustifyItemsType::Center) && (!prev || !isInlineDisplay(*prev) || tiedToParent(group, Fw::AnchorHorizontalCenter));
    // Likewise each right-aligned line ends at the parent's right edge: its first box is the one
    // tied to that edge, the others follow it.
    const bool rightAligned = parent.getTextAlign() == Fw::AlignRight && widget->getPositionType() != PositionType::Absolute && !isFloated(*widget) && tiedToParent(group, Fw::AnchorRight);
    if (firstOfLine)
        line.topMargin = widget->getDisplay() == DisplayType::InlineBlock ? widget->getMarginTop() : 0;
    if (firstOfLine || centred || rightAligned) {
        walkLine(*widget, parent, [&](const UIWidget& sibling, int width) {
            if (firstOfLine && sibling.getDisplay() == DisplayType::InlineBlock)
                line.topMargin = std::max(line.topMargin, sibling.getMarginTop());
            if (centred)
                line.centringWidth = sumClamped(line.centringWidth, width);
            if (rightAligned)
                line.trailingWidth = sumClamped(line.trailingWidth, width);
        });
    }

    // Siblings centred on this widget share its line; a shorter widget sits in the middle of it.
    const bool ownCentre = std::ranges::any_of(group.getAnchors(), [](const UIAnchorPtr& anchor) {
        return anchor->getAnchoredEdge() == Fw::AnchorVerticalCenter;
    });
    if (!ownCentre) {
        int lineHeight = widget->getHeight();
        UIWidgetPtr chain = widget;
        for (UIWidgetPtr sibling = widget->getNextWidget(); sibling; sibling = sibling->getNextWidget()) {
            if (sibling->getPositionType() == PositionType::Absolute || isFloated(*sibling) || !sibling->isVisible())
                continue;
            if (!anchorsVerticalCentreOn(layout.getAnchorGroup(sibling), chain->getId()))
                break;
            lineHeight = std::max(lineHeight, sibling->getHeight());
            chain = sibling;
        }
        line.offset = std::max(0, sumClamped(lineHeight, -int64_t{ widget->getHeight() }) / 2);
    }
    return line;
}

// The offset I of the edge rule for an HTML widget, summed wide: huge margins and lines push the
// widget far out, never around.
int htmlEdgeOffset(const UIWidget& widget, Fw::AnchorEdge anchoredEdge, Fw::AnchorEdge hookedEdge, const UIWidget& hooked,
    bool hookedToParent, const HtmlLine& line)
{
    const bool isInline = isInlineDisplay(widget);
    const bool absolute = widget.getPositionType() == PositionType::Absolute;
    const bool relative = widget.getPositionType() == PositionType::Relative;
    const bool siblingRelative = !hookedToParent && hooked.getPositionType() == PositionType::Relative;
    int64_t offset = 0;
    switch (anchoredEdge) {
    case Fw::AnchorTop: {
        offset = widget.getMarginTop();
        if (hookedToParent) {
            if (isInline)
                offset = int64_t{ line.topMargin } + widget.getLineHeight().computed - hooked.getLineHeight().computed + line.offset;
        } else {
            if (isInline)
                offset = line.topMargin;
            else if (isFloated(widget))
                offset -= hooked.getMarginTop();
            else if (hooked.getDisplay() == DisplayType::Block)
                offset = collapseMargins(widget.getMarginTop(), hooked.getMarginBottom());
            if (siblingRelative)
                offset -= setOffset(hooked.getCssOffsetTop());
            if (isInline)
                offset += int64_t{ widget.getLineHeight().computed } - hooked.getLineHeight().computed + line.offset;
            // An inline-block's bottom margin belongs to its line: the next line starts past it.
            if (isInline && hookedEdge == Fw::AnchorBottom && hooked.getDisplay() == DisplayType::InlineBlock)
                offset += hooked.getMarginBottom();
        }
        // An absolute widget's offsets are already its margins (the size pass puts them there) and
        // count from the hooked widget's padding edge; a relative widget is only shifted by them.
        if (absolute && widget.getCssOffsetTop().isSet)
            offset -= hooked.getPaddingTop();
        else if (relative)
            offset += setOffset(widget.getCssOffsetTop());
        break;
    }
    case Fw::AnchorBottom: {
        offset = widget.getMarginBottom();
        if (!hookedToParent) {
            if (isFloated(widget))
                offset -= hooked.getMarginBottom();
            else if (widget.getDisplay() == DisplayType::Inline)
                offset = 0;
            else if (hooked.getDisplay() == DisplayType::Block)
                offset = collapseMargins(widget.getMarginBottom(), hooked.getMarginTop());
            if (siblingRelative)
                offset += setOffset(hooked.getCssOffsetBottom());
        }
        if (absolute && widget.getCssOffsetBottom().isSet)
            offset -= hooked.getPaddingBottom();
        else if (relative && !widget.getCssOffsetTop().isSet)
            offset += setOffset(widget.getCssOffsetBottom());
        break;
    }
    case Fw::AnchorLeft: {
        offset = widget.getMarginLeft();
        if (!hookedToParent && isInlineDisplay(hooked))
            offset += hooked.getMarginRight();
        if (absolute && widget.getCssOffsetLeft().isSet)
            offset -= hooked.getPaddingLeft();
        else if (relative)
            offset += setOffset(widget.getCssOffsetLeft());
        break;
    }
    case Fw::AnchorRight: {
        offset = widget.getMarginRight();
        if (hookedToParent)
            offset += line.trailingWidth;
        if (absolute && widget.getCssOffsetRight().isSet)
            offset -= hooked.getPaddingRight();
        else if (relative && !widget.getCssOffsetLeft().isSet)
            offset += setOffset(widget.getCssOffsetRight());
        break;
    }
    case Fw::AnchorVerticalCenter:
        // A box continuing a line shares the middle of the box before it, which already sits
        // below the line's top margins.
        if (isInline && !hookedToParent && isInlineDisplay(hooked))
            offset = 0;
        else
            offset = int64_t{ widget.getMarginTop() } - widget.getMarginBottom();
        break;
    case Fw::AnchorHorizontalCenter:
        offset = line.centringWidth > 0 ? -(line.centringWidth / 2) : int64_t{ widget.getMarginLeft() } - widget.getMarginRight();
        break;
    case Fw::AnchorNone:
        break;
    }
    // A widget placed below or to the right of another starts on the next pixel.
    if ((anchoredEdge == Fw::AnchorTop || anchoredEdge == Fw::AnchorLeft) && anchoredEdge != hookedEdge)
        offset += 1;
    return static_cast<int>(std::clamp<int64_t>(offset, INT_MIN, INT_MAX));
}

bool usesAutomaticMargins(const UIWidget& widget, const UIWidget& parent)
{
    if (!widget.isMarginLeftAuto() && !widget.isMarginRightAuto())
        return false;
    if (widget.getPositionType() == PositionType::Absolute || isFloated(widget))
        return false;
    const DisplayType d = widget.getDisplay();
    if (d != DisplayType::Block && d != DisplayType::Flex && d != DisplayType::Grid && d != DisplayType::Table && d != DisplayType::ListItem)
        return false;
    const DisplayType pd = parent.getDisplay();
    return pd == DisplayType::Block || pd == DisplayType::InlineBlock || pd == DisplayType::TableCell || pd == DisplayType::ListItem;
}

// The left edge of a block centred or pushed right by automatic margins in the parent's content box.
int automaticMarginLeft(const UIWidget& widget, const UIWidget& parent, int width)
{
    const Rect& rect = parent.getRect();
    const bool autoLeft = widget.isMarginLeftAuto();
    const bool autoRight = widget.isMarginRightAuto();
    const int fixedLeft = autoLeft ? 0 : widget.getMarginLeft();
    const int fixedRight = autoRight ? 0 : widget.getMarginRight();
    const int free = std::max(0, sumClamped(rect.right(), -int64_t{ parent.getPaddingRight() }, -int64_t{ rect.left() }, -int64_t{ parent.getPaddingLeft() }, -int64_t{ width }, -int64_t{ fixedLeft }, -int64_t{ fixedRight }));
    const int marginLeft = autoLeft ? (autoRight ? free / 2 : free) : 0;
    int64_t shift = 0;
    if (widget.getPositionType() == PositionType::Relative) {
        if (widget.getCssOffsetLeft().isSet)
            shift = widget.getCssOffsetLeft().computed;
        else if (widget.getCssOffsetRight().isSet)
            shift = -int64_t{ widget.getCssOffsetRight().computed };
    }
    return sumClamped(rect.left(), parent.getPaddingLeft(), -int64_t{ parent.getVirtualOffset().x }, shift, marginLeft, fixedLeft);
}

bool offsetSetFor(const UIWidget& widget, Fw::AnchorEdge edge)
{
    switch (edge) {
    case Fw::AnchorTop:
        return widget.getCssOffsetTop().isSet;
    case Fw::AnchorBottom:
        return widget.getCssOffsetBottom().isSet;
    case Fw::AnchorLeft:
        return widget.getCssOffsetLeft().isSet;
    case Fw::AnchorRight:
        return widget.getCssOffsetRight().isSet;
    default:
        return false;
    }
}

} // namespace

UIAnchorGroupMap::~UIAnchorGroupMap()
{
    // A long list's widgets and groups lie apart in memory, and letting go of each group frees
    // its anchors: fetched some entries ahead, as far as each step needs, the misses of one
    // entry overlap those of the next ones instead of following each other.
    constexpr size_t OBJECTS_AHEAD = 12;
    constexpr size_t ANCHORS_AHEAD = 6;
    constexpr size_t ANCHOR_OBJECTS_AHEAD = 3;
    // The kept list is the same entries in the same order while no group came or went.
    const bool passAlike = m_passStamp == m_stamp && m_pass.size() == m_entries.size();
    if (!passAlike)
        m_pass.clear();
    const size_t count = m_entries.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + OBJECTS_AHEAD < count) {
            const Entry& ahead = m_entries[i + OBJECTS_AHEAD];
            prefetchShared(ahead.first.get());
            prefetchShared(ahead.second.get());
        }
        if (i + ANCHORS_AHEAD < count)
            m_entries[i + ANCHORS_AHEAD].second->prefetchAnchorList();
        if (i + ANCHOR_OBJECTS_AHEAD < count)
            for (const UIAnchorPtr& anchor : std::as_const(*m_entries[i + ANCHOR_OBJECTS_AHEAD].second).getAnchors())
                prefetchShared(anchor.get());
        if (passAlike)
            m_pass[i] = {};
        m_entries[i] = {};
    }
}

UIAnchorGroupPtr UIAnchorGroupMap::groupFor(const UIWidgetPtr& widget)
{
    const auto [it, inserted] = m_index.try_emplace(widget.get(), m_entries.size());
    if (inserted) {
        m_entries.emplace_back(widget, std::make_shared<UIAnchorGroup>());
        m_stamp = ++s_stamps;
    }
    return m_entries[it->second].second;
}

size_t UIAnchorGroupMap::erase(const UIWidgetPtr& widget)
{
    const auto it = m_index.find(widget.get());
    if (it == m_index.end())
        return 0;
    const size_t index = it->second;
    m_index.erase(it);
    // Let go of once the map stands again: the group's anchors may hold what reaches back.
    Entry gone = std::move(m_entries[index]);
    if (index + 1 != m_entries.size()) {
        m_entries[index] = std::move(m_entries.back());
        m_index[m_entries[index].first.get()] = index;
    }
    m_entries.pop_back();
    m_stamp = ++s_stamps;
    if (!m_walking)
        m_pass.clear();
    return 1;
}

Fw::AnchorEdge Fw::translateAnchorEdge(std::string_view name)
{
    std::string text(name);
    stdext::eraseWhiteSpace(text);
    stdext::tolower(text);
    if (text == "top")
        return Fw::AnchorTop;
    if (text == "bottom")
        return Fw::AnchorBottom;
    if (text == "left")
        return Fw::AnchorLeft;
    if (text == "right")
        return Fw::AnchorRight;
    if (text == "verticalcenter")
        return Fw::AnchorVerticalCenter;
    if (text == "horizontalcenter")
        return Fw::AnchorHorizontalCenter;
    return Fw::AnchorNone;
}

UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget)
{
    if (!parentWidget)
        return nullptr;
    switch (m_hookKind) {
    case HookKind::Parent:
        return parentWidget;
    case HookKind::Next:
        return parentWidget->getChildAfter(widget);
    case HookKind::Prev:
        return parentWidget->getChildBefore(widget);
    case HookKind::Id:
        break;
    }
    const uint64_t stamp = parentWidget->getChildIdsStamp();
    if (m_lookupParent != parentWidget.get() || m_lookupStamp != stamp) {
        const UIWidgetPtr found = parentWidget->getChildById(m_hookedWidgetId);
        m_lookupParent = parentWidget.get();
        m_lookupStamp = stamp;
        m_lookupResult = found.get();
        return found;
    }
    return m_lookupResult ? m_lookupResult->asUIWidget() : nullptr;
}

UIWidget* UIAnchor::findHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget, UIWidgetPtr& holder)
{
    if (!m_plain || !parentWidget || m_hookKind == HookKind::Next || m_hookKind == HookKind::Prev) {
        holder = getHookedWidget(widget, parentWidget);
        return holder.get();
    }
    if (m_hookKind == HookKind::Parent)
        return parentWidget.get();
    // The parent's id map holds what the look-up found while the stamp stands.
    const uint64_t stamp = parentWidget->getChildIdsStamp();
    if (m_lookupParent != parentWidget.get() || m_lookupStamp != stamp) {
        holder = getHookedWidget(widget, parentWidget);
        return holder.get();
    }
    return m_lookupResult;
}

int UIAnchor::hookedPointOn(UIWidget& hookedWidget, const UIWidgetPtr& parentWidget, UIWidgetPtr& holder)
{
    if (m_plain)
        return pointOn(hookedWidget, *parentWidget);
    if (!holder)
        holder = hookedWidget.asUIWidget();
    return getHookedPoint(holder, parentWidget);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    return pointOn(*hookedWidget, *parentWidget);
}

int UIAnchor::pointOn(const UIWidget& hookedWidget, const UIWidget& parentWidget) const
{
    const bool hookedToParent = &hookedWidget == &parentWidget;
    // Children live inside the parent's padding.
    const Rect rect = hookedToParent ? parentWidget.getPaddingRect() : hookedWidget.getRect();

    int point = 0;
    switch (m_hookedEdge) {
    case Fw::AnchorTop:
        point = rect.top();
        break;
    case Fw::AnchorBottom:
        point = rect.bottom();
        break;
    case Fw::AnchorLeft:
        point = rect.left();
        break;
    case Fw::AnchorRight:
        point = rect.right();
        break;
    case Fw::AnchorVerticalCenter:
        point = sumClamped(rect.top(), (int64_t{ rect.bottom() } - rect.top()) / 2);
        break;
    case Fw::AnchorHorizontalCenter:
        point = sumClamped(rect.left(), (int64_t{ rect.right() } - rect.left()) / 2);
        break;
    case Fw::AnchorNone:
        break;
    }

    // A scrolled parent shifts its whole content.
    if (hookedToParent) {
        const Point& offset = parentWidget.getVirtualOffset();
        const bool vertical = m_hookedEdge == Fw::AnchorTop || m_hookedEdge == Fw::AnchorBottom || m_hookedEdge == Fw::AnchorVerticalCenter;
        point = sumClamped(point, -int64_t{ vertical ? offset.y : offset.x });
    }
    return point;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
    Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;

    const UIAnchorGroupPtr group = m_anchorsGroups.groupFor(anchoredWidget);
    for (const UIAnchorPtr& anchor : group->getAnchors()) {
        if (anchor->getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor->getHookedWidgetId() != hookedWidgetId || anchor->getHookedEdge() != hookedEdge) {
            anchor->setHook(std::string(hookedWidgetId), hookedEdge);
            childChanged(anchoredWidget);
        }
        return;
    }

    if (hookedWidgetId == "none")
        return;

    const auto anchor = std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge);
    anchor->markPlain();
    group->addAnchor(anchor);
    childChanged(anchoredWidget);
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    // The widget stays where it is; what hooks it follows in the run.
    if (m_anchorsGroups.erase(anchoredWidget) > 0)
        runLater();
}

void UIAnchorLayout::childChanged(const UIWidgetPtr& widget)
{
    // A handler run by the placement may drop the last outside reference to the layout.
    const auto self = std::static_pointer_cast<UIAnchorLayout>(shared_from_this());
    // A batch of deferred runs places the children at its end, once their sizes settled.
    if (!areRunsDeferred())
        placeNow(widget);
    runLater();
}

void UIAnchorLayout::runLater()
{
    if (areRunsDeferred())
        update();
    else
        updateLater();
}

void UIAnchorLayout::placeNow(const UIWidgetPtr& widget)
{
    if (const UIAnchorGroupPtr group = placeableGroup(widget)) {
        // A run asked for by a handler meanwhile waits for this placement to end.
        const RunningScope running(*this);
        updateWidget(widget, group);
    }
}

bool UIAnchorLayout::hasAnchors(const UIWidgetPtr& anchoredWidget) const
{
    return m_anchorsGroups.contains(anchoredWidget);
}

void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorHorizontalCenter, hookedWidgetId, Fw::AnchorHorizontalCenter);
    addAnchor(anchoredWidget, Fw::AnchorVerticalCenter, hookedWidgetId, Fw::AnchorVerticalCenter);
}

void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId)
{
    addAnchor(anchoredWidget, Fw::AnchorLeft, hookedWidgetId, Fw::AnchorLeft);
    addAnchor(anchoredWidget, Fw::AnchorRight, hookedWidgetId, Fw::AnchorRight);
    addAnchor(anchoredWidget, Fw::AnchorTop, hookedWidgetId, Fw::AnchorTop);
    addAnchor(anchoredWidget, Fw::AnchorBottom, hookedWidgetId, Fw::AnchorBottom);
}

UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& anchoredWidget) const
{
    const UIAnchorGroupPtr* group = m_anchorsGroups.find(anchoredWidget.get());
    return group ? *group : nullptr;
}

void UIAnchorLayout::placeNowRunLater(const UIWidgetPtr& widget)
{
    oweRun();
    if (const UIAnchorGroupPtr group = placeableGroup(widget))
        updateWidget(widget, group);
}

UIAnchorGroupPtr UIAnchorLayout::placeableGroup(const UIWidgetPtr& widget) const
{
    if (!widget || isUpdateDisabled() || m_updating || !m_parentWidget)
        return nullptr;
    return getAnchorGroup(widget);
}

bool UIAnchorLayout::internalUpdate()
{
    // Most widgets of a tree have no children to place.
    if (m_anchorsGroups.size() == 0)
        return false;
    // Handlers run by setRect may add or remove anchors while the pass walks the groups; the
    // pass walks the map's pass list, which a pass does not renew (update defers a pass of the
    // same layout asked for during one).
    struct PassScope
    {
        UIAnchorGroupMap& groups;
        ~PassScope() { groups.endPass(); }
    } scope{ m_anchorsGroups };
    const UIAnchorGroupMap::PassList& groups = m_anchorsGroups.beginPass();
    s_placementSteps += groups.size();
    const uint64_t stamp = m_anchorsGroups.stamp();
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].second->setUpdated(false);
        groups[i].second->setPassIndex(i);
        prefetchPlacement(*groups[i].first);
    }
    // The pass follows chains of dependencies, in no order memory favours: the anchors each
    // placement reads are fetched ahead, side by side rather than one miss after another.
    for (const auto& entry : groups) {
        for (const UIAnchorPtr& anchor : std::as_const(*entry.second).getAnchors())
            anchor->prefetchPlacementFields();
    }
    // Held once for the pass, not once per widget placed.
    const UIWidgetPtr parent = m_parentWidget;

    // A placement places what it hooks first, recursing: in a long chain of siblings, each hooked
    // to the one before, the first placement would nest as deep as the chain. A big pass walks the
    // groups with what they hook first, so that each placement finds that already placed.
    // A copy: a handler run by a placement may start another pass of this layout.
    std::vector<size_t> order;
    if (groups.size() > SHALLOW_PASS_GROUPS) {
        HookedOrder& kept = m_hookedOrder;
        if (kept.parent != parent.get() || kept.groupsStamp != stamp || kept.childIdsStamp != parent->getChildIdsStamp()
            || kept.anchorEdits != UIAnchor::edits() || kept.order.size() != groups.size()) {
            kept.order = hookedFirst(groups, parent);
            kept.parent = parent.get();
            kept.groupsStamp = stamp;
            kept.childIdsStamp = parent->getChildIdsStamp();
            kept.anchorEdits = UIAnchor::edits();
        }
        order = kept.order;
    }

    bool changed = false;
    for (size_t step = 0; step < groups.size(); ++step) {
        const auto& [widget, group] = groups[order.empty() ? step : order[step]];
        if (widget->isDestroyed() || group->isUpdated())
            continue;
        // Only a group that came or went since the pass began can be stale.
        if (m_anchorsGroups.stamp() != stamp) {
            if (m_anchorsGroups.findGroup(widget.get()) != group.get())
                continue;
        }
        if (placeWidget(widget, *group, parent, nullptr))
            changed = true;
    }
    return changed;
}

std::vector<size_t> UIAnchorLayout::hookedFirst(const UIAnchorGroupMap::PassList& groups, const UIWidgetPtr& parent)
{
    // The groups of the pass in an order where each comes after the groups its anchors hook, as
    // far as plain anchors on siblings tell; cycles are left to the placement to report.
    enum : uint8_t
    {
        Unseen,
        Open,
        Done
    };
    std::vector<uint8_t> state(groups.size(), Unseen);
    std::vector<size_t> order;
    order.reserve(groups.size());
    // (group, next anchor to follow)
    std::vector<std::pair<size_t, size_t>> stack;
    const uint64_t stamp = m_anchorsGroups.stamp();
    for (size_t start = 0; start < groups.size(); ++start) {
        if (state[start] != Unseen)
            continue;
        state[start] = Open;
        stack.emplace_back(start, 0);
        while (!stack.empty()) {
            auto& [index, next] = stack.back();
            const auto& [widget, group] = groups[index];
            const std::vector<UIAnchorPtr>& anchors = std::as_const(*group).getAnchors();
            if (next == anchors.size()) {
                state[index] = Done;
                order.push_back(index);
                stack.pop_back();
                continue;
            }
            UIAnchor& anchor = *anchors[next++];
            if (!anchor.isPlain() || anchor.hooksParent() || anchor.getHookedEdge() == Fw::AnchorNone)
                continue;
            UIWidgetPtr holder;
            UIWidget* const hooked = anchor.findHookedWidget(widget, parent, holder);
            if (!hooked || hooked == parent.get())
                continue;
            UIAnchorGroup* hookedGroup = nullptr;
            if (!anchor.findCachedHookedGroup(hooked, stamp, hookedGroup)) {
                hookedGroup = m_anchorsGroups.findGroup(hooked);
                anchor.cacheHookedGroup(hooked, stamp, hookedGroup);
            }
            const size_t at = hookedGroup ? hookedGroup->getPassIndex() : groups.size();
            if (at < groups.size() && groups[at].second.get() == hookedGroup && state[at] == Unseen) {
                state[at] = Open;
                stack.emplace_back(at, 0);
            }
        }
    }
    return order;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup)
{
    const UIWidgetPtr parent = m_parentWidget;
    return placeWidget(widget, *anchorGroup, parent, nullptr);
}

bool UIAnchorLayout::placeWidget(const UIWidgetPtr& widget, UIAnchorGroup& anchorGroup, const UIWidgetPtr& passParent, const UIWidget* first)
{
    // A handler run by an earlier placement may have given the layout another parent.
    UIWidgetPtr parentHolder;
    if (m_parentWidget != passParent)
        parentHolder = m_parentWidget;
    const UIWidgetPtr& parentWidget = m_parentWidget == passParent ? passParent : parentHolder;
    ++s_placementSteps;
    if (!parentWidget || parentWidget->isDestroyed() || widget->isDestroyed())
        return false;

    // A widget whose placement is already under way also closes a cycle: without this a cycle
    // that does not pass through the first widget would recurse without end.
    if (first == widget.get() || anchorGroup.isPlacing()) {
        RepeatCounter& reports = anchorGroup.getCycleReports();
        if (reports.count())
            g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this{}", widget->getId(),
                parentWidget->getId(), reports.suffix());
        return false;
    }
    if (!first)
        first = widget.get();

    anchorGroup.setPlacing(true);
    struct PlacingGuard
    {
        UIAnchorGroup& group;
        ~PlacingGuard() { group.setPlacing(false); }
    } guard{ anchorGroup };

    Rect newRect = widget->getRect();
    bool verticalMoved = false;
    bool horizontalMoved = false;

    const bool onHtml = widget->isOnHtml();
    const HtmlLine line = onHtml ? measureHtmlLine(widget, *parentWidget, anchorGroup, *this) : HtmlLine{};
    const bool automaticMargins = onHtml && usesAutomaticMargins(*widget, *parentWidget);

    // The anchors as the placement starts, since placing a dependency may run handlers that
    // change them: the group keeps these alive until the placement ends. A group has at most one
    // anchor per edge, so they fit on the stack.
    std::array<UIAnchor*, ANCHOR_EDGES> anchors;
    const std::vector<UIAnchorPtr>& groupAnchors = std::as_const(anchorGroup).getAnchors();
    const size_t anchorCount = std::min(groupAnchors.size(), anchors.size());
    for (size_t i = 0; i < anchorCount; ++i)
        anchors[i] = groupAnchors[i].get();
    for (size_t i = 0; i < anchorCount; ++i) {
        UIAnchor* const anchor = anchors[i];
        if (anchor->getHookedEdge() == Fw::AnchorNone)
            continue;
        const Fw::AnchorEdge anchoredEdge = anchor->getAnchoredEdge();

        // Offsets of an absolute widget count from its positioning parent.
        UIWidgetPtr positioningParent;
        const UIWidgetPtr* hookParentRef = &parentWidget;
        if (onHtml && widget->getPositionType() == PositionType::Absolute && offsetSetFor(*widget, anchoredEdge)) {
            positioningParent = widget->getPositioningParent();
            hookParentRef = &positioningParent;
        }
        const UIWidgetPtr& hookParent = *hookParentRef;

        // Referenced only where a handler may run before it is read: the parent or the id map
        // holds it otherwise.
        UIWidgetPtr hookedHolder;
        UIWidget* const hookedWidget = anchor->findHookedWidget(widget, hookParent, hookedHolder);
        if (!hookedWidget)
            continue;

        // Dependencies are placed first, on demand.
        if (hookedWidget != m_parentWidget.get()) {
            UIAnchorGroup* hookedGroup = nullptr;
            if (!anchor->findCachedHookedGroup(hookedWidget, m_anchorsGroups.stamp(), hookedGroup)) {
                hookedGroup = m_anchorsGroups.findGroup(hookedWidget);
                anchor->cacheHookedGroup(hookedWidget, m_anchorsGroups.stamp(), hookedGroup);
            }
            if (hookedGroup && !hookedGroup->isUpdated()) {
                // The list of the pass under way holds the widget and its group until the pass ends.
                const UIAnchorGroupMap::PassList* pass = m_anchorsGroups.walkedPass();
                const size_t index = hookedGroup->getPassIndex();
                if (pass && index < pass->size() && (*pass)[index].second.get() == hookedGroup && (*pass)[index].first.get() == hookedWidget)
                    placeWidget((*pass)[index].first, *hookedGroup, passParent, first);
                else {
                    if (!hookedHolder)
                        hookedHolder = hookedWidget->asUIWidget();
                    const UIAnchorGroupPtr groupHolder = hookedGroup->shared_from_this();
                    placeWidget(hookedHolder, *groupHolder, passParent, first);
                }
            }
        }

        if (!m_parentWidget || m_parentWidget->isDestroyed() || !hookParent || hookParent->isDestroyed() || widget->isDestroyed() || hookedWidget->isDestroyed())
            return false;

        const int point = anchor->hookedPointOn(*hookedWidget, hookParent, hookedHolder);
        const bool hookedToParent = hookedWidget == hookParent.get();

        if (automaticMargins && hookedToParent && (anchoredEdge == Fw::AnchorLeft || anchoredEdge == Fw::AnchorRight || anchoredEdge == Fw::AnchorHorizontalCenter)) {
            newRect.moveLeft(automaticMarginLeft(*widget, *hookParent, sumClamped(newRect.right(), -int64_t{ newRect.left() })));
            horizontalMoved = true;
            continue;
        }

        int offset = 0;
        if (onHtml)
            offset = htmlEdgeOffset(*widget, anchoredEdge, anchor->getHookedEdge(), *hookedWidget, hookedToParent, line);
        else {
            switch (anchoredEdge) {
            case Fw::AnchorTop:
                offset = widget->getMarginTop();
                break;
            case Fw::AnchorBottom:
                offset = widget->getMarginBottom();
                break;
            case Fw::AnchorLeft:
                offset = widget->getMarginLeft();
                break;
            case Fw::AnchorRight:
                offset = widget->getMarginRight();
                break;
            case Fw::AnchorVerticalCenter:
                offset = sumClamped(widget->getMarginTop(), -int64_t{ widget->getMarginBottom() });
                break;
            case Fw::AnchorHorizontalCenter:
                offset = sumClamped(widget->getMarginLeft(), -int64_t{ widget->getMarginRight() });
                break;
            case Fw::AnchorNone:
                break;
            }
        }

        // Huge margins push a widget far out, never around.
        const int ahead = sumClamped(point, offset);
        const int behind = sumClamped(point, -int64_t{ offset });
        switch (anchoredEdge) {
        case Fw::AnchorTop:
            if (!verticalMoved) {
                newRect.moveTop(ahead);
                verticalMoved = true;
            } else
                newRect.setTop(ahead);
            break;
        case Fw::AnchorBottom:
            if (!verticalMoved) {
                newRect.moveBottom(behind);
                verticalMoved = true;
            } else
                newRect.setBottom(behind);
            break;
        case Fw::AnchorLeft:
            if (!horizontalMoved) {
                newRect.moveLeft(ahead);
                horizontalMoved = true;
            } else
                newRect.setLeft(ahead);
            break;
        case Fw::AnchorRight:
            if (!horizontalMoved) {
                newRect.moveRight(behind);
                horizontalMoved = true;
            } else
                newRect.setRight(behind);
            break;
        case Fw::AnchorVerticalCenter:
            newRect.translate(0, int64_t{ ahead } - (int64_t{ newRect.bottom() } - newRect.top()) / 2 - newRect.top());
            verticalMoved = true;
            break;
        case Fw::AnchorHorizontalCenter:
            newRect.translate(int64_t{ ahead } - (int64_t{ newRect.right() } - newRect.left()) / 2 - newRect.left(), 0);
            horizontalMoved = true;
            break;
        case Fw::AnchorNone:
            break;
        }
    }

    anchorGroup.setUpdated(true);
    return widget->setRect(newRect);
}
