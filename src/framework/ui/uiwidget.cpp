#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
UIWidget::UIWidget() = default;
UIWidget::~UIWidget() = default;
void UIWidget::setId(const std::string& id) { }
void UIWidget::destroy() { }
void UIWidget::applyStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::mergeStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::setStyle(const std::string& styleName) { }
void UIWidget::setStyleFromNode(const ZTMLNodePtr& styleNode) { }
std::string UIWidget::getStyleName() const { return {}; }
void UIWidget::addNamedCallback(const std::string& name, std::function<void()> callback) { }
void UIWidget::removeNamedCallback(const std::string& name) { }
void UIWidget::internalDestroy() { }
