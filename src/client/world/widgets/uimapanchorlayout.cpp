/*
 * Turns map positions into anchor points for the children of a minimap. addPositionAnchor files an
 * anchor in the child's group and reports the child as changed. When such an anchor is resolved,
 * the hooked widget is the layout's parent, and the point is one edge of the box that getTileRect
 * gives for the minimap's present camera and scale.
 */
#include "client/world/widgets/uimapanchorlayout.h"

#include "client/world/widgets/uiminimap.h"

UIWidgetPtr UIPositionAnchor::getHookedWidget(const UIWidgetPtr& /*widget*/, const UIWidgetPtr& parentWidget)
{
    return parentWidget;
}

int UIPositionAnchor::getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& /*parentWidget*/)
{
    const auto minimap = std::dynamic_pointer_cast<UIMinimap>(hookedWidget);
    if (!minimap)
        return 0;

    const Rect rect = minimap->getTileRect(m_hookedPosition);
    if (!rect.isValid())
        return 0;

    switch (m_hookedEdge) {
    case Fw::AnchorTop:
        return rect.top();
    case Fw::AnchorBottom:
        return rect.bottom();
    case Fw::AnchorLeft:
        return rect.left();
    case Fw::AnchorRight:
        return rect.right();
    case Fw::AnchorVerticalCenter:
        // Integer halving picks the upper of two middle pixels: a box from 10 to 41 gives 10 + 31
        // / 2 = 25.
        return rect.top() + (rect.bottom() - rect.top()) / 2;
    case Fw::AnchorHorizontalCenter:
        return rect.left() + (rect.right() - rect.left()) / 2;
    case Fw::AnchorNone:
        break;
    }
    return 0;
}

void UIMapAnchorLayout::addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge,
    const Position& hookedPosition, Fw::AnchorEdge hookedEdge)
{
    if (!anchoredWidget)
        return;

    const auto anchor = std::make_shared<UIPositionAnchor>(anchoredEdge, hookedPosition, hookedEdge);
    const UIAnchorGroupPtr group = m_anchorsGroups.groupFor(anchoredWidget);

    auto& anchors = group->getAnchors();
    bool replaced = false;
    for (UIAnchorPtr& existing : anchors) {
        if (existing->getAnchoredEdge() == anchoredEdge) {
            // Overwriting the slot keeps the anchor's place in the group's order.
            existing = anchor;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        anchors.push_back(anchor);
    childChanged(anchoredWidget);
}
