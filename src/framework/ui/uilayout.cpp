#include "framework/ui/uilayout.h"

#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
UILayout::UILayout(UIWidgetPtr parentWidget) : m_parentWidget(std::move(parentWidget)) { }
UILayout::~UILayout() = default;
void UILayout::update() { }
void UILayout::updateLater() { }
