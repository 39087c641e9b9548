#include "framework/ui/uimanager.h"

#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIManager::clearStyles() { }
bool UIManager::importStyle(const std::string& fileName, bool checkDeviceStyles) { return {}; }
ZTMLNodePtr UIManager::getStyle(std::string_view styleName) { return {}; }
std::string UIManager::getStyleName(std::string_view styleName) { return {}; }
std::string UIManager::getStyleClass(std::string_view styleName) { return {}; }
UIWidgetPtr UIManager::loadUI(const std::string& file, const UIWidgetPtr& parent) { return {}; }
UIWidgetPtr UIManager::loadUIFromString(const std::string& data, const UIWidgetPtr& parent) { return {}; }
UIWidgetPtr UIManager::displayUI(const std::string& file) { return {}; }
UIWidgetPtr UIManager::createWidget(const std::string& styleName, const UIWidgetPtr& parent) { return {}; }
UIWidgetPtr UIManager::createWidgetFromZTML(const ZTMLNodePtr& widgetNode, const UIWidgetPtr& parent) { return {}; }
void UIManager::importStyleFromZTML(const ZTMLNodePtr& styleNode) { }
void UIManager::importStylesFromDocument(const ZTMLDocumentPtr& document) { }
ZTMLNodePtr UIManager::getMainWidgetNode(const ZTMLDocumentPtr& document) { return {}; }
