/*
 * Keeps a widget's child list consistent with the links that mirror it: parent pointers, the id
 * map, child numbers, the lock list and the focused child. attachChild and removeChild do the
 * linking for single children; setParent calls into them and is called back by them, and the
 * recursion ends because findChild already sees the changed list. Positions come from a number
 * stored in each child and measured against a base held by the parent, so list changes are
 * followed by renumbering. Focus, lock and visibility changes run handlers that may alter the
 * tree, which is why lists are copied and positions looked up again.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "framework/core/logger.h"
#include "framework/lua/luacalls.h"
#include "framework/lua/luainterface.h"
#include "framework/ui/uianchorlayout.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

// The widget arguments are copied first: a caller may pass an element of the very list that
// the operation changes (getChildren()[0], getFocusedChild()).

namespace {

// How far a list's number base may move before its children are numbered from 0 again.
constexpr int32_t MAX_CHILD_NUMBER_BASE = 1 << 30;

// The size is written out, so it has to grow together with the list: a larger size without a new
// entry would leave a zero value at the end, and updateAllStates would pass that on as a state.
constexpr std::array<Fw::WidgetState, 14> ALL_STATES{ Fw::ActiveState, Fw::FocusState, Fw::HoverState, Fw::PressedState,
    Fw::DisabledState, Fw::CheckedState, Fw::OnState, Fw::FirstState, Fw::MiddleState, Fw::LastState, Fw::AlternateState,
    Fw::DraggingState, Fw::HiddenState, Fw::MobileState };

// Used when a widget enters or leaves the middle of a list, where its position, its inherited
// conditions and its focus can all differ from before.
void updateAllStates(const UIWidgetPtr& widget)
{
    for (const auto state : ALL_STATES)
        widget->updateState(state);
}

// Looks at the child's own enabled flag, not at whether an ancestor is disabled, while visibility
// is judged by the hidden state rather than the explicit flag.
bool qualifiesForFocus(const UIWidgetPtr& child)
{
    return child->isFocusable() && child->isExplicitlyEnabled() && !child->hasState(Fw::HiddenState);
}

// The candidate for focusNextChild over `order`; `focused` may be null or absent from it.
UIWidgetPtr findFocusCandidate(UIWidgetList order, const UIWidgetPtr& focused, bool rotate)
{
    // A null or absent focused child gives end(), and both branches then consider the whole order
    // from its beginning.
    const auto focusedIt = focused ? std::find(order.begin(), order.end(), focused) : order.end();
    if (rotate) {
        // Start after the focused child and wrap around to the ones before it.
        if (focusedIt != order.end()) {
            // With order A B C D and B focused, the rotation gives B C D A and the erase leaves C
            // D A. The focused child is therefore never its own candidate, even when nobody else
            // qualifies.
            std::rotate(order.begin(), focusedIt, order.end());
            order.erase(order.begin());
        }
        for (const auto& child : order)
            if (qualifiesForFocus(child))
                return child;
        return nullptr;
    }
    // Without rotation the search stops at the end: in A B C D with C focused only D is
    // considered, and with D focused the result is null.
    for (auto it = focusedIt == order.end() ? order.begin() : focusedIt; it != order.end(); ++it)
        if (*it != focused && qualifiesForFocus(*it))
            return *it;
    return nullptr;
}

}

// Guards both ways of adding a child. Upward walks over m_parent, like the one below, end only
// because no widget can become its own ancestor.
bool UIWidget::canAdoptChild(const UIWidgetPtr& child)
{
    // The depth of this widget, refusing a child that is this widget or one of its ancestors.
    int depth = 0;
    for (const UIWidget* ancestor = this; ancestor; ancestor = ancestor->m_parent.get()) {
        if (ancestor == child.get()) {
            g_logger.traceError("attempt to add a widget into its own subtree");
            return false;
        }
        // Counts the ancestors above this widget, so a root has depth 0 and a child of the root
        // has depth 1.
        if (ancestor != this)
            ++depth;
    }

    // The height of the child's subtree, walked without recursion.
    int height = 0;
    std::vector<std::pair<const UIWidget*, int>> pending{ { child.get(), 0 } };
    while (!pending.empty()) {
        const auto [widget, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        // Stops as soon as the limit is passed, so a huge subtree is not walked to its end. The
        // height found so far is enough for the same test below to refuse the child.
        if (depth + 1 + height > MAX_TREE_DEPTH)
            break;
        for (const auto& grandChild : widget->m_children)
            pending.emplace_back(grandChild.get(), level + 1);
    }
    // The child would sit one level below this widget. With three ancestors above this widget and
    // a child whose subtree is 2 levels high, the deepest widget would end at 3 + 1 + 2 = 6, and
    // that is compared with the limit.
    if (depth + 1 + height > MAX_TREE_DEPTH) {
        g_logger.traceError(fmt::format("attempt to nest widget '{}' deeper than {} levels", child->getId(), MAX_TREE_DEPTH));
        return false;
    }
    return true;
}

// Numbers the half-open range [from, to) as base + position + 1. With a base of 0 the first child
// gets 1; with a base of -1 it gets 0. Subtracting the base gives back the 1-based index in either
// case.
void UIWidget::renumberChildren(size_t from, size_t to)
{
    invalidateDrawing();
    // Hooks on "prev" and "next" follow the order: what was derived from it is stale.
    childIdsChanged();
    to = std::min(to, m_children.size());
    // Adds up the children visited; the linear search in findChild adds to the same counter.
    s_childListSteps += to > from ? to - from : 0;
    for (size_t i = from; i < to; ++i)
        m_children[i]->m_childNumber = static_cast<int32_t>(m_childNumberBase + static_cast<int64_t>(i) + 1);
}

// Call this after the list has changed, with shift 1 for an insertion and -1 for a removal. It
// renumbers whichever side of the position is shorter, so changes near either end stay cheap in
// long lists.
void UIWidget::renumberShifted(size_t position, int32_t shift)
{
    // Far from 0 the base starts again: numbers stay within 32 bits.
    if (m_childNumberBase > MAX_CHILD_NUMBER_BASE || m_childNumberBase < -MAX_CHILD_NUMBER_BASE) {
        // Numbers are relative to the base, so a reset of the base makes all of them stale and the
        // whole list has to be renumbered at once.
        m_childNumberBase = 0;
        renumberChildren(0, m_children.size());
        return;
    }
    if (position < m_children.size() / 2) {
        // The base moves the children behind; the ones before (and one inserted) are numbered
        // against it.
        m_childNumberBase -= shift;
        // Inserting at position 2 into ten children moves the base from 0 to -1 and renumbers
        // positions 0 to 2 as 0, 1, 2. The child pushed to position 3 keeps its number 3, which is
        // right, as -1 + 3 + 1 = 3. A removal has no new child to number, so the range ends one
        // earlier.
        renumberChildren(0, shift > 0 ? position + 1 : position);
    } else
        renumberChildren(position, m_children.size());
}

// The caller must have checked the child first: not null, not in this list yet and accepted by
// canAdoptChild. No index means append.
void UIWidget::attachChild(const UIWidgetPtr& child, std::optional<int32_t> index)
{
    const auto self = asUIWidget();
    // The former parent lets go first, so that both parents' numbering matches their lists.
    if (child->m_parent && child->m_parent != self)
        child->m_parent->removeChild(child);

    // Counted only after the former parent has let go, since that removal runs handlers which may
    // change this list too.
    const auto count = static_cast<int64_t>(m_children.size());
    // Positive indexes are 1-based and negative ones count from the end. With five children, 1
    // gives position 0, 9 is clamped to 5, 0 appends, -1 lands before the last child and -7 is
    // clamped to the front.
    const int64_t position = index ? std::clamp<int64_t>(*index > 0 ? int64_t{ *index } - 1 : count + *index, 0, count) : count;

    m_children.insert(m_children.begin() + position, child);
    if (!child->m_htmlNode)
        setFlag(FlagMayHavePlainChildren, true);
    // If two children share an id, the one attached last is the one the map holds.
    m_childrenById.insert_or_assign(child->getId(), child);
    childIdsChanged();
    // Has to come before setParent: with its number set, hasChild finds the child in the list and
    // setParent does not call addChild again.
    renumberShifted(static_cast<size_t>(position), 1);
    child->setParent(self);

    if (!m_layout)
        m_layout = std::make_shared<UIAnchorLayout>(self);
    m_layout->addWidget(child);
}

void UIWidget::addChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (!child) {
        g_logger.traceWarning("attempt to add a null child into a UIWidget");
        return;
    }
    if (child->isDestroyed()) {
        g_logger.traceWarning("attempt to add a destroyed child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to add a child again into a UIWidget");
        return;
    }
    if (isDestroyed() || !canAdoptChild(child))
        return;

    // Read before attaching, because afterwards the last child is the new one. Appending moves no
    // other sibling, so only this one needs its middle and last states refreshed, not the whole
    // list.
    const UIWidgetPtr oldLastChild = getLastChild();
    attachChild(child, std::nullopt);

    child->updateStates();

    // A field that already exists under the same name is kept, so a child's id cannot replace it.
    if (child->hasFlag(FlagCustomId) && !hasLuaField(child->getId())) {
        g_lua.pushObject(child);
        setLuaField(child->getId());
    }

    if (oldLastChild) {
        oldLastChild->updateState(Fw::MiddleState);
        oldLastChild->updateState(Fw::LastState);
    }

    g_ui.onWidgetPresenceChange(child);
}

void UIWidget::insertChild(int32_t index, const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (!child) {
        g_logger.traceWarning("attempt to insert a null child into a UIWidget");
        return;
    }
    if (hasChild(child)) {
        g_logger.traceWarning("attempt to insert a child again into a UIWidget");
        return;
    }
    if (isDestroyed() || !canAdoptChild(child))
        return;

    attachChild(child, index);

    if (!child->isDestroyed())
        updateAllStates(child);
    // An insertion may shift the siblings behind it, so position states are refreshed for the list
    // and not just for one neighbour as in addChild.
    updateChildrenIndexStates();
    g_ui.onWidgetPresenceChange(child);
}

void UIWidget::removeChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (!child || !hasChild(child)) {
        g_logger.traceError("attempt to remove an unknown child from a UIWidget");
        return;
    }
    child->holdQueuedGeometryEvents();

    // Remembered now because the next call clears the focus, while the choice of a successor has
    // to wait until the child is out of the list.
    const bool wasFocused = m_focusedChild == child;
    if (wasFocused)
        focusChild(nullptr, Fw::ActiveFocusReason);
    // Must happen before the erase: unlockChild refuses a widget that is not a child, and its lock
    // entry would stay behind.
    if (isChildLocked(child))
        unlockChild(child);

    // Found again: the focus and unlock handlers may have changed the list.
    const std::optional<size_t> found = findChild(child);
    if (!found)
        return;
    const size_t position = *found;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    m_childrenById.erase(child->getId());
    childIdsChanged();
    renumberShifted(position, -1);
    // Cleared before setParent(nullptr), which asks hasChild. Without a number the child counts as
    // gone; otherwise setParent could call removeChild again.
    child->m_childNumber = NO_CHILD_NUMBER;

    child->setParent(nullptr);
    if (m_layout)
        m_layout->removeWidget(child);

    if (child->hasFlag(FlagCustomId) && hasLuaField(child->getId()))
        clearLuaField(child->getId());

    if (!child->isDestroyed())
        updateAllStates(child);
    updateChildrenIndexStates();

    // Unlocking may already have focused another lock holder, hence the second look at
    // m_focusedChild. As nothing is focused here, the reversed search starts at the end of the
    // list and picks the last child that qualifies.
    if (m_autoFocusPolicy != Fw::AutoFocusNone && wasFocused && !m_focusedChild)
        focusPreviousChild(Fw::ActiveFocusReason, true);

    g_ui.onWidgetPresenceChange(child);
}

void UIWidget::removeChildByIndex(int32_t index)
{
    const auto count = static_cast<int64_t>(m_children.size());
    // With five children, 1 is the first and -1 the last. 0 gives position 5, which is out of
    // range, so nothing happens.
    const int64_t position = index > 0 ? int64_t{ index } - 1 : count + index;
    if (position >= 0 && position < count)
        removeChild(m_children[static_cast<size_t>(position)]);
}

void UIWidget::destroyChildren()
{
    // Held in a local so that updates are enabled again on the same layout that had them disabled,
    // even if a handler replaces m_layout.
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();

    // Focus and locks are dropped directly, without focusChild or unlockChild, so no focus change
    // is reported and no sibling gets the focus just before it is destroyed too.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    m_childrenById.clear();
    childIdsChanged();
    // Taken out all at once, first to last, so that a long list is not shifted once per child;
    // children that the handlers add meanwhile go in the next round.
    while (!m_children.empty()) {
        UIWidgetList children;
        children.swap(m_children);
        for (const UIWidgetPtr& child : children) {
            // The live list no longer holds the child, so setParent only drops the link and does
            // not go through removeChild.
            child->setParent(nullptr);
            if (m_layout)
                m_layout->removeWidget(child);
            child->destroy();
            child->m_childNumber = NO_CHILD_NUMBER;
            if (child->hasFlag(FlagCustomId) && hasLuaField(child->getId()))
                clearLuaField(child->getId());
        }
    }

    if (layout)
        layout->enableUpdates();
}

void UIWidget::removeChildren()
{
    const UILayoutPtr layout = m_layout;
    if (layout)
        layout->disableUpdates();

    // Cleared up front so that removeChild finds neither a focused nor a locked child, and the
    // focus does not wander from one sibling to the next as the list empties.
    m_focusedChild = nullptr;
    m_lockedChildren.clear();
    while (!m_children.empty())
        removeChild(m_children.front());

    if (layout)
        layout->enableUpdates();
}

void UIWidget::hideChildren()
{
    // A copy, because hiding a child can move the focus and run handlers that change the list
    // during the loop.
    const UIWidgetList children = m_children;
    for (const auto& child : children)
        child->setVisible(false);
}

void UIWidget::showChildren()
{
    const UIWidgetList children = m_children;
    for (const auto& child : children)
        child->setVisible(true);
}

void UIWidget::lowerChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || !child || (!m_children.empty() && m_children.front() == child))
        return;

    const std::optional<size_t> found = findChild(child);
    if (!found) {
        g_logger.traceError("cannot find child");
        return;
    }
    const size_t position = *found;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    m_children.insert(m_children.begin(), child);
    // Only the children up to the old position have moved. Lowering the child at position 3
    // renumbers positions 0 to 3; the ones behind keep their numbers and the base stays.
    renumberChildren(0, position + 1);
    updateChildrenIndexStates();
}

void UIWidget::raiseChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || !child)
        return;

    const std::optional<size_t> found = findChild(child);
    if (!found) {
        g_logger.traceError("cannot find child");
        return;
    }
    const size_t position = *found;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(position));
    m_children.push_back(child);
    // The mirror case of lowerChild: children before the old position stay put, so the numbering
    // starts there.
    renumberChildren(position, m_children.size());
    updateChildrenIndexStates();
}

// Takes 1-based indexes only; 0, negative and too large values are logged and refused rather than
// clamped as in attachChild.
void UIWidget::moveChildToIndex(const UIWidgetPtr& childArg, int32_t index)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || !child || index == child->ownIndex())
        return;

    const int64_t target = int64_t{ index } - 1;
    if (target < 0 || target >= static_cast<int64_t>(m_children.size())) {
        g_logger.traceError(fmt::format("moving {} to index {} on {}", child->getId(), index, m_id));
        return;
    }

    const std::optional<size_t> found = findChild(child);
    if (!found) {
        g_logger.traceError("cannot find child");
        return;
    }
    const size_t from = *found;
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(from));
    const auto to = static_cast<size_t>(target);
    // The target is the final position, so it needs no correction for the erase. Moving B in A B C
    // D E to index 4 gives A C D E and then A C D B E, and only positions 1 to 3 need new numbers.
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(to), child);

    renumberChildren(std::min(from, to), std::max(from, to) + 1);
    updateChildrenIndexStates();
    // What hooks its old and new neighbours follows in the run; moving children one by one
    // costs one run.
    runLayouts(child);
}

void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& childrens)
{
    // Only a permutation of the own children is accepted: another widget in the list would
    // be drawn and walked here while its parent link says otherwise (an ancestor would even
    // make the tree a cycle).
    bool valid = childrens.size() == m_children.size();
    if (valid) {
        std::unordered_set<const UIWidget*> seen;
        for (const auto& widget : childrens) {
            // Equal length, no repeats and real membership together leave only a permutation. For
            // children A B C, the list A A B has the right length but fails at the second A.
            if (!widget || widget->m_parent.get() != this || !seen.insert(widget.get()).second || !hasChild(widget)) {
                valid = false;
                break;
            }
        }
    }
    if (!valid) {
        g_logger.error("Invalid parameter for reorderChildren");
        return;
    }

    m_children.assign(childrens.begin(), childrens.end());
    renumberChildren(0, m_children.size());
    updateChildrenIndexStates();
    updateLayout();
}

// The lock list is ordered newest first. Its front child is the one left enabled, and the older
// entries wait for their turn.
void UIWidget::lockChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }

    // Unlocked first so that it moves to the front of the lock list.
    if (isChildLocked(child))
        unlockChild(child);

    // setEnabled calls a Lua handler, which may add or remove children, so the loop runs over a
    // copy.
    const UIWidgetList children = m_children;
    for (const auto& other : children)
        other->setEnabled(other == child);

    m_lockedChildren.insert(m_lockedChildren.begin(), child);
    if (child->isFocusable())
        focusChild(child, Fw::ActiveFocusReason);
}

void UIWidget::unlockChild(const UIWidgetPtr& childArg)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || !child)
        return;
    if (!hasChild(child)) {
        g_logger.traceError("cannot find child");
        return;
    }

    const auto it = std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child);
    if (it == m_lockedChildren.end())
        return;
    m_lockedChildren.erase(it);

    // After locking A and then B the list is B, A. Unlocking B leaves only A enabled, and
    // unlocking A after that enables all children. Unlocking A first changes nothing visible,
    // since B is still at the front.
    const UIWidgetPtr lockHolder = m_lockedChildren.empty() ? nullptr : m_lockedChildren.front();
    const UIWidgetList children = m_children;
    for (const auto& other : children)
        other->setEnabled(!lockHolder || other == lockHolder);

    if (lockHolder && lockHolder->isFocusable())
        focusChild(lockHolder, Fw::ActiveFocusReason);
}

void UIWidget::lock()
{
    if (!isDestroyed() && m_parent)
        m_parent->lockChild(asUIWidget());
}

void UIWidget::unlock()
{
    if (!isDestroyed() && m_parent)
        m_parent->unlockChild(asUIWidget());
}

void UIWidget::lower()
{
    if (!isDestroyed() && m_parent)
        m_parent->lowerChild(asUIWidget());
}

void UIWidget::raise()
{
    if (!isDestroyed() && m_parent)
        m_parent->raiseChild(asUIWidget());
}

void UIWidget::focus()
{
    if (isFocusable() && !isDestroyed() && m_parent)
        m_parent->focusChild(asUIWidget(), Fw::ActiveFocusReason);
}

// A null child clears the focus. Whether the child is focusable is not tested here; callers such
// as focus and lockChild do that first.
void UIWidget::focusChild(const UIWidgetPtr& childArg, Fw::FocusReason reason)
{
    const UIWidgetPtr child = childArg;
    if (isDestroyed() || child == m_focusedChild)
        return;
    if (child && !hasChild(child)) {
        g_logger.error("Attempt to focus an unknown child in a UIWidget");
        return;
    }

    const UIWidgetPtr oldFocused = m_focusedChild;
    // Set before the states and handlers run, so code called from them already sees the new
    // focused child. The old one stays alive in the local until it has been told.
    m_focusedChild = child;

    if (child) {
        child->m_lastFocusReason = reason;
        child->updateState(Fw::FocusState);
        child->updateState(Fw::ActiveState);
        child->onFocusChange(true, reason);
    }
    if (oldFocused) {
        oldFocused->m_lastFocusReason = reason;
        oldFocused->updateState(Fw::FocusState);
        oldFocused->updateState(Fw::ActiveState);
        oldFocused->onFocusChange(false, reason);
    }
    // Comes after both widgets have been notified; either pointer can be null, but not both, as
    // equal values returned early.
    onChildFocusChange(child, oldFocused, reason);
}

void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    const UIWidgetPtr candidate = findFocusCandidate(m_children, m_focusedChild, rotate);
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate)
{
    if (isDestroyed())
        return;
    // The previous child is the next one in a reversed copy: for A B C with B focused, the order C
    // B A gives A first and C only with rotation.
    const UIWidgetPtr candidate = findFocusCandidate(UIWidgetList(m_children.rbegin(), m_children.rend()), m_focusedChild, rotate);
    if (candidate && candidate != m_focusedChild)
        focusChild(candidate, reason);
}

void UIWidget::setFocusByMouse()
{
    // Each ancestor on the way up focuses the child that leads to the pressed widget.
    for (UIWidgetPtr widget = asUIWidget(); widget && !widget->isDestroyed() && widget->m_parent;) {
        // Taken before focusChild, whose handlers may detach the widget; the walk still continues
        // up the original path. Widgets that are not focusable are skipped without ending it.
        const UIWidgetPtr parent = widget->m_parent;
        if (widget->isFocusable())
            parent->focusChild(widget, Fw::MouseFocusReason);
        widget = parent;
    }
}

void UIWidget::setHtmlNode(const HtmlNodePtr& node)
{
    m_htmlNode = node;
    if (m_parent) {
        // The flag is only raised here and in attachChild, never lowered on removal, so it means
        // that plain children are possible, not certain.
        if (!node)
            m_parent->setFlag(FlagMayHavePlainChildren, true);
        // A child that takes a node can be queued: the parent's children are no longer all queued.
        m_parent->m_htmlChildrenQueuedStamp = 0;
    }
}

// Can be called directly or from attachChild and removeChild. In the latter case the list is
// already updated, so the hasChild tests skip the list work and just the link changes.
void UIWidget::setParent(const UIWidgetPtr& parentArg)
{
    const UIWidgetPtr parent = parentArg;
    if (parent == m_parent)
        return;

    const auto self = asUIWidget();
    if (m_parent && m_parent->hasChild(self))
        m_parent->removeChild(self);

    // Set before addChild, so that the nested attachChild neither asks a former parent to let go
    // nor gets past the equality test in its own setParent call.
    m_parent = parent;
    if (parent && !parent->hasChild(self)) {
        parent->addChild(self);
        // A refused child keeps no link to a parent that does not hold it.
        if (!parent->hasChild(self))
            m_parent = nullptr;
    }
}

void UIWidget::setEnabled(bool enabled)
{
    // Without a real change nothing runs, so the bulk loops in lockChild and unlockChild call the
    // Lua handler only for children whose flag flips.
    if (hasFlag(FlagExplicitlyEnabled) == enabled)
        return;

    setFlag(FlagExplicitlyEnabled, enabled);
    updateState(Fw::DisabledState);
    updateState(Fw::ActiveState);
    callLuaField("onEnabled", enabled);
}

void UIWidget::setVisible(bool visible)
{
    if (hasFlag(FlagExplicitlyVisible) == visible)
        return;

    setFlag(FlagExplicitlyVisible, visible);
    invalidateDrawing();
    // Runs before the hidden state is updated. That is fine, as the search leaves out the focused
    // child itself. If no sibling qualifies, the focus stays where it is.
    if (!visible && hasState(Fw::FocusState) && m_parent)
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true);

    updateParentLayout();
    updateState(Fw::ActiveState);
    updateState(Fw::HiddenState);

    if (visible)
        playEventSound(2);

    g_ui.onWidgetPresenceChange(asUIWidget());
    updateHtmlAutoSize(true);
}

void UIWidget::setFocusable(bool focusable)
{
    if (hasFlag(FlagFocusable) == focusable)
        return;

    setFlag(FlagFocusable, focusable);
    if (!m_parent)
        return;
    // A widget that becomes focusable takes the focus only if no sibling has it and the parent's
    // policy allows automatic focus; it never takes it away from another.
    if (focusable) {
        if (!m_parent->getFocusedChild() && m_parent->getAutoFocusPolicy() != Fw::AutoFocusNone)
            focus();
    } else if (hasState(Fw::FocusState)) {
        m_parent->focusPreviousChild(Fw::ActiveFocusReason, true);
    }
}

void UIWidget::grabMouse()
{
    if (!isDestroyed())
        g_ui.setMouseReceiver(asUIWidget());
}

void UIWidget::ungrabMouse()
{
    // Only the current receiver can give the mouse back, to the root widget, so a late call does
    // not end a grab that another widget has made since.
    if (g_ui.getMouseReceiver().get() == this)
        g_ui.setMouseReceiver(g_ui.getRootWidget());
}

void UIWidget::grabKeyboard()
{
    if (!isDestroyed())
        g_ui.setKeyboardReceiver(asUIWidget());
}

void UIWidget::ungrabKeyboard()
{
    if (g_ui.getKeyboardReceiver().get() == this)
        g_ui.setKeyboardReceiver(g_ui.getRootWidget());
}

std::optional<size_t> UIWidget::findChild(const UIWidgetPtr& child) const
{
    if (!child)
        return std::nullopt;
    // A child's index says where it stands; it holds a parent other than this one only in the
    // moment it is attached, when its index is already set. Only an index that has not caught
    // up with the list (many children, or children taken out in bulk) needs the search.
    const int32_t index = child->indexIn(*this);
    // The stored index is only a hint and the slot must hold this very widget. The test for at
    // least 1 comes first, because a negative index would turn into a huge value in the cast.
    if (index >= 1 && static_cast<size_t>(index) <= m_children.size() && m_children[static_cast<size_t>(index) - 1] == child)
        return static_cast<size_t>(index) - 1;
    // A child taken out loses its index before its parent link: it is in no list.
    if (index < 1 || child->m_parent.get() != this)
        return std::nullopt;
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    s_childListSteps += static_cast<size_t>(it - m_children.begin());
    if (it == m_children.end())
        return std::nullopt;
    return static_cast<size_t>(it - m_children.begin());
}

// Tells list membership, not just a matching parent link; setParent relies on the two differing
// for a moment while a child is attached or removed.
bool UIWidget::hasChild(const UIWidgetPtr& child) const { return findChild(child).has_value(); }

bool UIWidget::isChildLocked(const UIWidgetPtr& child) const
{
    return child && std::find(m_lockedChildren.begin(), m_lockedChildren.end(), child) != m_lockedChildren.end();
}

// A null child asks for this widget's own index in its parent. Otherwise the result is 1-based, or
// -1 if the widget has another parent or none.
int32_t UIWidget::getChildIndex(const UIWidgetPtr& child) const
{
    if (!child)
        return ownIndex();
    return child->m_parent.get() == this ? child->indexIn(*this) : -1;
}

bool UIWidget::isHovered(bool includeChildren) const
{
    return hasState(Fw::HoverState) || (includeChildren && isChildHovered());
}

bool UIWidget::isChildHovered() const { return getHoveredChild() != nullptr; }
