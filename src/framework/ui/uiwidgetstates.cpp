#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::updateState(Fw::WidgetState state, bool value) { }
void UIWidget::updateStates() { }
void UIWidget::updateStyle() { }
void UIWidget::updateChildrenIndexStates() { }
void UIWidget::move(int x, int y) { }
void UIWidget::setShader(const std::string& name) { }
void UIWidget::disableUpdateTemporarily() { }
Fw::WidgetState UIWidget::translateState(std::string_view name) { return {}; }
