#include "framework/ui/uianchorlayout.h"

#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
Fw::AnchorEdge Fw::translateAnchorEdge(std::string_view) { return Fw::AnchorNone; }
UIWidgetPtr UIAnchor::getHookedWidget(const UIWidgetPtr&, const UIWidgetPtr&) { return {}; }
int UIAnchor::getHookedPoint(const UIWidgetPtr&, const UIWidgetPtr&) { return {}; }
void UIAnchorLayout::addAnchor(const UIWidgetPtr&, Fw::AnchorEdge, std::string_view, Fw::AnchorEdge) { }
void UIAnchorLayout::removeAnchors(const UIWidgetPtr& anchoredWidget) { }
bool UIAnchorLayout::hasAnchors(const UIWidgetPtr& anchoredWidget) const { return {}; }
void UIAnchorLayout::centerIn(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId) { }
void UIAnchorLayout::fill(const UIWidgetPtr& anchoredWidget, std::string_view hookedWidgetId) { }
UIAnchorGroupPtr UIAnchorLayout::getAnchorGroup(const UIWidgetPtr& anchoredWidget) const { return {}; }
bool UIAnchorLayout::internalUpdate() { return {}; }
bool UIAnchorLayout::updateWidget(const UIWidgetPtr& widget, const UIAnchorGroupPtr& anchorGroup, UIWidgetPtr first) { return {}; }
