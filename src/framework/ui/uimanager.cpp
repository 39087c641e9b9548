#include "framework/ui/uimanager.h"

#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
UIManager g_ui;
void UIManager::init() { }
void UIManager::terminate() { }
void UIManager::resize(const Size& size) { }
void UIManager::render(DrawPoolType drawPane) { }
void UIManager::inputEvent(const InputEvent& event) { }
void UIManager::updateHoveredWidget(bool now) { }
void UIManager::updateHoveredText(bool now) { }
void UIManager::onWidgetPresenceChange(const UIWidgetPtr& widget) { }
void UIManager::onWidgetDestroy(const UIWidgetPtr& widget) { }
void UIManager::runHoverUpdate() { }
void UIManager::runHoveredTextUpdate() { }
void UIManager::checkDestroyedWidgets() { }
void UIManager::updatePressedWidget(const UIWidgetPtr&, const Point&, bool) { }
void UIManager::updatePressedWidgets(const UIWidgetList&, const Point&, bool) { }
bool UIManager::updateDraggingWidget(const UIWidgetPtr&, const Point&) { return {}; }
