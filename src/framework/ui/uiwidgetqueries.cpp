/*
 * Finds widgets around a given one: by index, id, state, style name or position, among direct
 * children or through the whole subtree. Child indexes count from 1, and a look-up that fails
 * returns null or an empty list. Look-ups by state and position walk siblings from last to first,
 * so the later sibling wins. The collect methods append to a list owned by the public method that
 * starts the recursion. The HTML helpers at the end pass their work to hooks and do nothing for
 * widgets that were not built from HTML.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "framework/ui/uihtmllayouthooks.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

// The recursive look-ups recurse once per tree level; addChild bounds the levels.

UIWidgetPtr UIWidget::getRootParent()
{
    // Starts from the widget itself, so a widget without a parent is its own root.
    UIWidgetPtr widget = asUIWidget();
    while (widget->m_parent)
        widget = widget->m_parent;
    return widget;
}

UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const
{
    // The stored position is trusted only as far as it stays inside this list.
    if (!relativeChild)
        return nullptr;
    // The index counts from 1, so used unchanged as a vector position it already names the next
    // sibling: for the first child, 1 picks m_children[1], the second. For the last child it
    // equals the size and nothing is returned.
    const int index = relativeChild->indexIn(*this);
    if (index < 1 || static_cast<size_t>(index) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(index)];
}

UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const
{
    if (!relativeChild)
        return nullptr;
    const int index = relativeChild->indexIn(*this);
    // Going back one sibling takes 2 off the index: the third child gives m_children[1], the
    // second. The first child has index 1 and nothing before it.
    if (index <= 1 || static_cast<size_t>(index - 2) >= m_children.size())
        return nullptr;
    return m_children[static_cast<size_t>(index - 2)];
}

UIWidgetPtr UIWidget::getChildById(std::string_view childId) const
{
    // Only direct children are in this map; recursiveGetChildById() searches deeper.
    const auto it = m_childrenById.find(childId);
    return it != m_childrenById.end() ? it->second : nullptr;
}

UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const
{
    // A point outside the padding rectangle finds nothing, even where a child reaches past it. The
    // recursive form applies this limit only to clipping widgets.
    if (!getPaddingRect().contains(childPos))
        return nullptr;
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        if (child->isExplicitlyVisible() && child->containsPoint(childPos))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByIndex(int32_t index) const
{
    const auto count = static_cast<int64_t>(m_children.size());
    // Positive indexes count from the front and negative ones from the back. With 5 children, 2
    // gives position 1, -1 gives 4 and -5 gives 0. Index 0 gives 5, which is out of range and
    // returns null. The 64-bit type keeps the sum from overflowing for extreme indexes.
    const int64_t position = index > 0 ? int64_t{ index } - 1 : count + index;
    if (position < 0 || position >= count)
        return nullptr;
    return m_children[static_cast<size_t>(position)];
}

UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->hasState(state))
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        if ((*it)->getStyleName() == styleName)
            return *it;
    return nullptr;
}

UIWidgetPtr UIWidget::getNearestChild(const Point& point) const
{
    UIWidgetPtr nearest;
    float bestDistance = std::numeric_limits<float>::max();
    for (const auto& child : m_children) {
        if (!child->isExplicitlyVisible())
            continue;
        const Rect& rect = child->getRect();
        const Point center = rect.center();
        // Subtracting in 64 bits keeps far-apart coordinates from overflowing int. A centre 3
        // across and 4 down from the point is at distance 5.
        const auto dx = static_cast<float>(int64_t{ point.x } - center.x);
        const auto dy = static_cast<float>(int64_t{ point.y } - center.y);
        const float distance = std::sqrt(dx * dx + dy * dy);
        // The strict comparison keeps the earlier child when two are equally near.
        if (distance < bestDistance) {
            bestDistance = distance;
            nearest = child;
        }
    }
    return nearest;
}

UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view id) const
{
    // Direct children are asked first, then each child's subtree in order. This is not a search
    // level by level: a deep match under the first child is found before a shallower one under the
    // second.
    if (auto widget = getChildById(id))
        return widget;
    for (const auto& child : m_children)
        if (auto widget = child->recursiveGetChildById(id))
            return widget;
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const
{
    // Only a clipping widget cuts off its subtree here. Otherwise children lying outside their
    // parent can still be hit.
    if (isClipping() && !getPaddingRect().contains(childPos))
        return nullptr;

    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        // The subtree goes first, so the deepest match wins. It is searched whether or not the
        // child contains the point.
        if (auto widget = child->recursiveGetChildByPos(childPos, wantsPhantom))
            return widget;
        // A phantom child is passed over unless wanted, but its descendants have already had their
        // chance above.
        if (child->containsPoint(childPos) && (wantsPhantom || !child->isPhantom()))
            return child;
    }
    return nullptr;
}

UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const
{
    // translateState() gives this value for an unknown name, and such a search has to find
    // nothing.
    if (state == Fw::InvalidState)
        return nullptr;

    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        // A child without the state hides its whole subtree: a match further down is reached only
        // through ancestors that have the state too.
        if (!child->hasState(state))
            continue;
        if (auto widget = child->recursiveGetChildByState(state, wantsPhantom))
            return widget;
        if (wantsPhantom || !child->isPhantom())
            return child;
    }
    return nullptr;
}

void UIWidget::collectChildren(UIWidgetList& list) const
{
    for (const auto& child : m_children) {
        // Descendants are listed before their parent: a child A holding A1, followed by a sibling
        // B, gives A1, A, B.
        child->collectChildren(list);
        list.push_back(child);
    }
}

void UIWidget::collectChildrenByPos(const Point& pos, bool byMargin, UIWidgetList& list) const
{
    if (isClipping() && !getPaddingRect().contains(pos))
        return;

    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        if (!child->isExplicitlyVisible())
            continue;
        child->collectChildrenByPos(pos, byMargin, list);
        // byMargin changes only this test. The cut-off for clipping widgets above uses the padding
        // rectangle in both modes.
        if (byMargin ? child->getMarginRect().contains(pos) : child->containsPoint(pos))
            list.push_back(child);
    }
}

void UIWidget::collectChildrenByState(Fw::WidgetState state, UIWidgetList& list) const
{
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        const auto& child = *it;
        if (!child->hasState(state))
            continue;
        child->collectChildrenByState(state, list);
        list.push_back(child);
    }
}

void UIWidget::collectChildrenByStyleName(std::string_view styleName, UIWidgetList& list) const
{
    for (const auto& child : m_children) {
        // Parents come before their descendants here, the reverse of collectChildren(), and the
        // walk goes on below children whose style differs.
        if (child->getStyleName() == styleName)
            list.push_back(child);
        child->collectChildrenByStyleName(styleName, list);
    }
}

UIWidgetList UIWidget::recursiveGetChildren() const
{
    UIWidgetList list;
    collectChildren(list);
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const
{
    UIWidgetList list;
    collectChildrenByPos(childPos, false, list);
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const
{
    UIWidgetList list;
    collectChildrenByPos(childPos, true, list);
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const
{
    UIWidgetList list;
    if (state != Fw::InvalidState)
        collectChildrenByState(state, list);
    return list;
}

UIWidgetList UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const
{
    UIWidgetList list;
    collectChildrenByStyleName(styleName, list);
    return list;
}

UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id)
{
    // Searches the widget's own children, then those of its parent, which include its siblings,
    // and so on up to the root. The nearest level wins.
    for (const UIWidget* widget = this; widget; widget = widget->m_parent.get())
        if (auto found = widget->getChildById(id))
            return found;
    return nullptr;
}

UIWidgetPtr UIWidget::getHoveredChild() const
{
    const UIWidgetPtr& hovered = g_ui.getHoveredWidget();
    return hovered ? getChildById(hovered->getId()) : nullptr;
}

UIWidgetPtr UIWidget::getNextWidget() const
{
    const int32_t index = ownIndex();
    // An index of at least 1 means there is a parent, which is why m_parent is used below without
    // a test of its own. Stepping past the last sibling gives null from getChildByIndex().
    if (index < 1)
        return nullptr;
    return m_parent->getChildByIndex(index + 1);
}

UIWidgetPtr UIWidget::getPrevWidget() const
{
    const int32_t index = ownIndex();
    if (index <= 1)
        return nullptr;
    return m_parent->getChildByIndex(index - 1);
}

// Only the HTML layer gives widgets an HTML node, and the node side of these helpers (selector
// matching, building widgets from HTML text) comes with it. Until then every widget takes the
// answers of a widget not built from HTML.
UIWidgetPtr UIWidget::querySelector(const std::string& selectors)
{
    // The hook is an optional function, so it is tested along with the node before the call.
    if (!m_htmlNode || !htmlLayoutHooks().querySelector)
        return nullptr;
    return htmlLayoutHooks().querySelector(*this, selectors);
}

UIWidgetList UIWidget::querySelectorAll(const std::string& selectors)
{
    if (!m_htmlNode || !htmlLayoutHooks().querySelectorAll)
        return {};
    return htmlLayoutHooks().querySelectorAll(*this, selectors);
}

UIWidgetPtr UIWidget::insert(int32_t index, const std::string& html)
{
    if (!isOnHtml())
        return nullptr;
    // append() takes no index, so the position has to be left in the field before it is called.
    m_insertIndex = index;
    return append(html);
}

UIWidgetPtr UIWidget::append(const std::string& html)
{
    if (!isOnHtml() || !htmlLayoutHooks().createWidgetFromHTML)
        return nullptr;
    return htmlLayoutHooks().createWidgetFromHTML(html, asUIWidget(), m_htmlDocumentId);
}

UIWidgetPtr UIWidget::html(const std::string& html)
{
    // The old children go before anything new is built, so a null result does not mean they were
    // kept.
    destroyChildren();
    return append(html);
}

uint64_t UIWidget::remove(const std::string& selectors)
{
    if (!isOnHtml())
        return 0;
    uint64_t removed = 0;
    // The full list of matches is gathered before the first one is destroyed, so destroying
    // widgets cannot disturb the search. The result is the number of matches.
    for (const UIWidgetPtr& widget : querySelectorAll(selectors)) {
        widget->destroy();
        ++removed;
    }
    return removed;
}
