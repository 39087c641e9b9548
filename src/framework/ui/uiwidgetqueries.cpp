#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
UIWidgetPtr UIWidget::getRootParent() { return {}; }
UIWidgetPtr UIWidget::getChildAfter(const UIWidgetPtr& relativeChild) const { return {}; }
UIWidgetPtr UIWidget::getChildBefore(const UIWidgetPtr& relativeChild) const { return {}; }
UIWidgetPtr UIWidget::getChildById(std::string_view childId) const { return {}; }
UIWidgetPtr UIWidget::getChildByPos(const Point& childPos) const { return {}; }
UIWidgetPtr UIWidget::getChildByIndex(int32_t index) const { return {}; }
UIWidgetPtr UIWidget::getChildByState(Fw::WidgetState state) const { return {}; }
UIWidgetPtr UIWidget::getChildByStyleName(std::string_view styleName) const { return {}; }
UIWidgetPtr UIWidget::getNearestChild(const Point& point) const { return {}; }
UIWidgetPtr UIWidget::recursiveGetChildById(std::string_view id) const { return {}; }
UIWidgetPtr UIWidget::recursiveGetChildByPos(const Point& childPos, bool wantsPhantom) const { return {}; }
UIWidgetPtr UIWidget::recursiveGetChildByState(Fw::WidgetState state, bool wantsPhantom) const { return {}; }
UIWidgetList UIWidget::recursiveGetChildren() const { return {}; }
UIWidgetList UIWidget::recursiveGetChildrenByPos(const Point& childPos) const { return {}; }
UIWidgetList UIWidget::recursiveGetChildrenByMarginPos(const Point& childPos) const { return {}; }
UIWidgetList UIWidget::recursiveGetChildrenByState(Fw::WidgetState state) const { return {}; }
UIWidgetList UIWidget::recursiveGetChildrenByStyleName(std::string_view styleName) const { return {}; }
UIWidgetPtr UIWidget::backwardsGetWidgetById(std::string_view id) { return {}; }
UIWidgetPtr UIWidget::getHoveredChild() const { return {}; }
UIWidgetPtr UIWidget::getNextWidget() const { return {}; }
UIWidgetPtr UIWidget::getPrevWidget() const { return {}; }
