#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
bool UIWidget::propagateOnKeyText(const std::string& keyText) { return {}; }
bool UIWidget::propagateOnKeyDown(uint8_t keyCode, int keyboardModifiers) { return {}; }
bool UIWidget::propagateOnKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) { return {}; }
bool UIWidget::propagateOnKeyUp(uint8_t keyCode, int keyboardModifiers) { return {}; }
bool UIWidget::collectWidgetsAt(const Point& position, UIWidgetList& list, bool checkContainsPoint) { return {}; }
bool UIWidget::collectWidgetsForMove(const Point& position, UIWidgetList& list) { return {}; }
void UIWidget::setEventListener(uint8_t kind) { }
void UIWidget::removeEventListener(uint8_t kind) { }
std::string UIWidget::getTextByPos(const Point& point) const { return {}; }
void UIWidget::onStyleApply(const std::string& styleName, const ZTMLNodePtr& styleNode) { }
void UIWidget::onGeometryChange(const Rect& oldRect, const Rect& newRect) { }
void UIWidget::onLayoutUpdate() { }
void UIWidget::onFocusChange(bool focused, Fw::FocusReason reason) { }
void UIWidget::onChildFocusChange(const UIWidgetPtr& focusedChild, const UIWidgetPtr& unfocusedChild, Fw::FocusReason reason) { }
void UIWidget::onHoverChange(bool hovered) { }
void UIWidget::onVisibilityChange(bool visible) { }
bool UIWidget::onDragEnter(const Point& mousePos) { return {}; }
bool UIWidget::onDragLeave(const UIWidgetPtr& droppedWidget, const Point& mousePos) { return {}; }
bool UIWidget::onDragMove(const Point& mousePos, const Point& mouseMoved) { return {}; }
bool UIWidget::onDrop(const UIWidgetPtr& draggedWidget, const Point& mousePos) { return {}; }
bool UIWidget::onKeyText(const std::string& keyText) { return {}; }
bool UIWidget::onKeyDown(uint8_t keyCode, int keyboardModifiers) { return {}; }
bool UIWidget::onKeyPress(uint8_t keyCode, int keyboardModifiers, int autoRepeatTicks) { return {}; }
bool UIWidget::onKeyUp(uint8_t keyCode, int keyboardModifiers) { return {}; }
bool UIWidget::onMousePress(const Point& mousePos, Fw::MouseButton button) { return {}; }
bool UIWidget::onMouseRelease(const Point& mousePos, Fw::MouseButton button) { return {}; }
bool UIWidget::onMouseMove(const Point& mousePos, const Point& mouseMoved) { return {}; }
bool UIWidget::onMouseWheel(const Point& mousePos, Fw::MouseWheelDirection direction) { return {}; }
bool UIWidget::onClick(const Point& mousePos) { return {}; }
bool UIWidget::onDoubleClick(const Point& mousePos) { return {}; }
void UIWidget::onTextHoverChange(const std::string& text, bool hovered) { }
void UIWidget::fireGeometryEvents(const Rect& oldRect) { }
