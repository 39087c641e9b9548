#include "framework/ui/uianchorlayout.h"

#include <algorithm>

#include "framework/core/logger.h"
#include "framework/core/stringutils.h"
#include "framework/ui/uiwidget.h"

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
    if (m_hookedWidgetId == "parent")
        return parentWidget;
    if (m_hookedWidgetId == "next")
        return parentWidget->getChildAfter(widget);
    if (m_hookedWidgetId == "prev")
        return parentWidget->getChildBefore(widget);
    return parentWidget->getChildById(m_hookedWidgetId);
}

int UIAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget)
{
    const bool hookedToParent = hookedWidget == parentWidget;
    // Children live inside the parent's padding.
    const Rect rect = hookedToParent ? parentWidget->getPaddingRect() : hookedWidget->getRect();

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
        point = rect.top() + (rect.bottom() - rect.top()) / 2;
        break;
    case Fw::AnchorHorizontalCenter:
        point = rect.left() + (rect.right() - rect.left()) / 2;
        break;
    case Fw::AnchorNone:
        break;
    }

    // A scrolled parent shifts its whole content.
    if (hookedToParent) {
        const Point& offset = parentWidget->getVirtualOffset();
        const bool vertical = m_hookedEdge == Fw::AnchorTop || m_hookedEdge == Fw::AnchorBottom || m_hookedEdge == Fw::AnchorVerticalCenter;
        point -= vertical ? offset.y : offset.x;
    }
    return point;
}

void UIAnchorLayout::addAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId,
    Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;

    UIAnchorGroupPtr& group = m_anchorsGroups[anchoredWidget];
    if (!group)
        group = std::make_shared<UIAnchorGroup>();

    for (const UIAnchorPtr& anchor : group->getAnchors()) {
        if (anchor->getAnchoredEdge() != anchoredEdge)
            continue;
        if (anchor->getHookedWidgetId() != hookedWidgetId || anchor->getHookedEdge() != hookedEdge) {
            anchor->setHook(std::string(hookedWidgetId), hookedEdge);
            update();
        }
        return;
    }

    if (hookedWidgetId == "none")
        return;

    group->addAnchor(std::make_shared<UIAnchor>(anchoredEdge, std::string(hookedWidgetId), hookedEdge));
    update();
}

void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget)
{
    if (m_anchorsGroups.erase(anchoredWidget) > 0)
        update();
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
    const auto it = m_anchorsGroups.find(anchoredWidget);
    return it != m_anchorsGroups.end() ? it->second : nullptr;
}

bool UIAnchorLayout::internalUpdate()
{
    // Handlers run by setRect may add or remove anchors while the pass walks the map.
    const auto groups = m_anchorsGroups;
    for (const auto& [widget, group] : groups)
        group->setUpdated(false);

    bool changed = false;
    for (const auto& [widget, group] : groups) {
        if (widget->isDestroyed() || group->isUpdated())
            continue;
        const auto it = m_anchorsGroups.find(widget);
        if (it == m_anchorsGroups.end() || it->second != group)
            continue;
        if (updateWidget(widget, group))
            changed = true;
    }
    return changed;
}

bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first)
{
    const UIWidgetPtr parentWidget = m_parentWidget;
    if (!parentWidget || parentWidget->isDestroyed() || widget->isDestroyed())
        return false;

    // A widget whose placement is already under way also closes a cycle: without this a cycle
    // that does not pass through the first widget would recurse without end.
    if (first == widget || m_placing.contains(widget.get())) {
        g_logger.error("Child '{}' of parent widget '{}' is recursively anchored to itself, please fix this", widget->getId(),
            parentWidget->getId());
        return false;
    }
    if (!first)
        first = widget;

    m_placing.insert(widget.get());
    struct PlacingGuard
    {
        std::unordered_set<const UIWidget*>& placing;
        const UIWidget* widget;
        ~PlacingGuard() { placing.erase(widget); }
    } guard{ m_placing, widget.get() };

    Rect newRect = widget->getRect();
    bool verticalMoved = false;
    bool horizontalMoved = false;

    const auto anchors = anchorGroup->getAnchors();
    for (const UIAnchorPtr& anchor : anchors) {
        if (anchor->getHookedEdge() == Fw::AnchorNone)
            continue;

        const UIWidgetPtr hookedWidget = anchor->getHookedWidget(widget, parentWidget);
        if (!hookedWidget)
            continue;

        // Dependencies are placed first, on demand.
        if (hookedWidget != m_parentWidget) {
            const auto it = m_anchorsGroups.find(hookedWidget);
            if (it != m_anchorsGroups.end() && !it->second->isUpdated()) {
                const UIAnchorGroupPtr hookedGroup = it->second;
                updateWidget(hookedWidget, hookedGroup, first);
            }
        }

        if (!m_parentWidget || m_parentWidget->isDestroyed() || widget->isDestroyed() || hookedWidget->isDestroyed())
            return false;

        const int point = anchor->getHookedPoint(hookedWidget, parentWidget);
        switch (anchor->getAnchoredEdge()) {
        case Fw::AnchorTop:
            if (!verticalMoved) {
                newRect.moveTop(point + widget->getMarginTop());
                verticalMoved = true;
            } else
                newRect.setTop(point + widget->getMarginTop());
            break;
        case Fw::AnchorBottom:
            if (!verticalMoved) {
                newRect.moveBottom(point - widget->getMarginBottom());
                verticalMoved = true;
            } else
                newRect.setBottom(point - widget->getMarginBottom());
            break;
        case Fw::AnchorLeft:
            if (!horizontalMoved) {
                newRect.moveLeft(point + widget->getMarginLeft());
                horizontalMoved = true;
            } else
                newRect.setLeft(point + widget->getMarginLeft());
            break;
        case Fw::AnchorRight:
            if (!horizontalMoved) {
                newRect.moveRight(point - widget->getMarginRight());
                horizontalMoved = true;
            } else
                newRect.setRight(point - widget->getMarginRight());
            break;
        case Fw::AnchorVerticalCenter: {
            const int height = newRect.bottom() - newRect.top();
            const int top = point + widget->getMarginTop() - widget->getMarginBottom() - height / 2;
            newRect.setTop(top);
            newRect.setBottom(top + height);
            verticalMoved = true;
            break;
        }
        case Fw::AnchorHorizontalCenter: {
            const int width = newRect.right() - newRect.left();
            const int left = point + widget->getMarginLeft() - widget->getMarginRight() - width / 2;
            newRect.setLeft(left);
            newRect.setRight(left + width);
            horizontalMoved = true;
            break;
        }
        case Fw::AnchorNone:
            break;
        }
    }

    anchorGroup->setUpdated(true);
    return widget->setRect(newRect);
}
