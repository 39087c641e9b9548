#pragma once

#include <memory>

#include "framework/core/position.h"
#include "framework/ui/uianchorlayout.h"

// An anchor hooked to the box of a map tile in the minimap that owns the layout.
class UIPositionAnchor : public UIAnchor
{
public:
    UIPositionAnchor(Fw::AnchorEdge anchoredEdge, const Position& hookedPosition, Fw::AnchorEdge hookedEdge) :
        UIAnchor(anchoredEdge, {}, hookedEdge), m_hookedPosition(hookedPosition) { }

    // The minimap itself: the layout's parent.
    UIWidgetPtr getHookedWidget(const UIWidgetPtr& widget, const UIWidgetPtr& parentWidget) override;
    // The hooked edge of the tile's box; 0 when the tile is not on the minimap's floor.
    int getHookedPoint(const UIWidgetPtr& hookedWidget, const UIWidgetPtr& parentWidget) override;

    const Position& getHookedPosition() const { return m_hookedPosition; }

private:
    Position m_hookedPosition;
};

// The layout of a minimap: anchor layout whose anchors may also hook map positions.
class UIMapAnchorLayout : public UIAnchorLayout
{
public:
    explicit UIMapAnchorLayout(UIWidgetPtr parentWidget) :
        UIAnchorLayout(std::move(parentWidget)) { }

    // Replaces the widget's anchor of the same anchored edge, else appends; then places the
    // widget at once and the others in the run that follows, as for any anchor.
    void addPositionAnchor(const UIWidgetPtr& anchoredWidget, Fw::AnchorEdge anchoredEdge, const Position& hookedPosition,
        Fw::AnchorEdge hookedEdge);
};

using UIMapAnchorLayoutPtr = std::shared_ptr<UIMapAnchorLayout>;
