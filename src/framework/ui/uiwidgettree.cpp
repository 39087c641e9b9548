#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::addChild(const UIWidgetPtr& child) { }
void UIWidget::insertChild(int32_t index, const UIWidgetPtr& child) { }
void UIWidget::removeChild(const UIWidgetPtr& child) { }
void UIWidget::removeChildByIndex(int32_t index) { }
void UIWidget::destroyChildren() { }
void UIWidget::removeChildren() { }
void UIWidget::hideChildren() { }
void UIWidget::showChildren() { }
void UIWidget::lowerChild(const UIWidgetPtr& child) { }
void UIWidget::raiseChild(const UIWidgetPtr& child) { }
void UIWidget::moveChildToIndex(const UIWidgetPtr& child, int32_t index) { }
void UIWidget::reorderChildren(const std::vector<UIWidgetPtr>& childrens) { }
void UIWidget::lockChild(const UIWidgetPtr& child) { }
void UIWidget::unlockChild(const UIWidgetPtr& child) { }
void UIWidget::lock() { }
void UIWidget::unlock() { }
void UIWidget::lower() { }
void UIWidget::raise() { }
void UIWidget::focus() { }
void UIWidget::focusChild(const UIWidgetPtr& child, Fw::FocusReason reason) { }
void UIWidget::focusNextChild(Fw::FocusReason reason, bool rotate) { }
void UIWidget::focusPreviousChild(Fw::FocusReason reason, bool rotate) { }
void UIWidget::setFocusByMouse() { }
void UIWidget::setParent(const UIWidgetPtr& parent) { }
void UIWidget::setEnabled(bool enabled) { }
void UIWidget::setVisible(bool visible) { }
void UIWidget::setFocusable(bool focusable) { }
void UIWidget::grabMouse() { }
void UIWidget::ungrabMouse() { }
void UIWidget::grabKeyboard() { }
void UIWidget::ungrabKeyboard() { }
bool UIWidget::hasChild(const UIWidgetPtr& child) const { return {}; }
bool UIWidget::isChildLocked(const UIWidgetPtr& child) const { return {}; }
int32_t UIWidget::getChildIndex(const UIWidgetPtr& child) const { return {}; }
bool UIWidget::isHovered(bool includeChildren) const { return {}; }
bool UIWidget::isChildHovered() const { return {}; }
void UIWidget::renumberChildren(size_t from, size_t to) { }
