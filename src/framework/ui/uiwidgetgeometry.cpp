#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
bool UIWidget::setRect(const Rect& rect) { return {}; }
void UIWidget::setWidth(const std::string& cssLength) { }
void UIWidget::setHeight(const std::string& cssLength) { }
void UIWidget::setMinWidth(int minWidth) { }
void UIWidget::setMaxWidth(int maxWidth) { }
void UIWidget::setMinHeight(int minHeight) { }
void UIWidget::setMaxHeight(int maxHeight) { }
void UIWidget::setMinSize(const Size& minSize) { }
void UIWidget::setMaxSize(const Size& maxSize) { }
void UIWidget::setMarginTop(int margin) { }
void UIWidget::setMarginRight(int margin) { }
void UIWidget::setMarginBottom(int margin) { }
void UIWidget::setMarginLeft(int margin) { }
void UIWidget::setMarginTopAuto() { }
void UIWidget::setMarginRightAuto() { }
void UIWidget::setMarginBottomAuto() { }
void UIWidget::setMarginLeftAuto() { }
void UIWidget::setPaddingTop(int padding) { }
void UIWidget::setPaddingRight(int padding) { }
void UIWidget::setPaddingBottom(int padding) { }
void UIWidget::setPaddingLeft(int padding) { }
void UIWidget::setVirtualOffset(const Point& offset) { }
void UIWidget::setLayout(const UILayoutPtr& layout) { }
void UIWidget::updateLayout() { }
void UIWidget::updateParentLayout() { }
void UIWidget::addAnchor(Fw::AnchorEdge anchoredEdge, std::string_view hookedWidgetId, Fw::AnchorEdge hookedEdge) { }
void UIWidget::removeAnchor(Fw::AnchorEdge anchoredEdge) { }
void UIWidget::fill(std::string_view hookedWidgetId) { }
void UIWidget::centerIn(std::string_view hookedWidgetId) { }
void UIWidget::breakAnchors() { }
void UIWidget::clearOwnAnchors() { }
void UIWidget::bindRectToParent() { }
Point UIWidget::getCenter() const { return {}; }
Rect UIWidget::getPaddingRect() const { return {}; }
Rect UIWidget::getMarginRect() const { return {}; }
Rect UIWidget::getChildrenRect() const { return {}; }
UIAnchorLayoutPtr UIWidget::getAnchoredLayout() const { return {}; }
bool UIWidget::isAnchored() const { return {}; }
std::vector<Fw::AnchorEdge> UIWidget::getAnchors() const { return {}; }
Fw::AnchorEdge UIWidget::getAnchorType(Fw::AnchorEdge anchorType) const { return {}; }
