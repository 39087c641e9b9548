#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::setDisplay(DisplayType display) { }
void UIWidget::setOverflow(const std::string& overflow) { }
void UIWidget::setPositionType(PositionType type) { }
void UIWidget::setFloat(FloatType type) { }
void UIWidget::setClear(ClearType type) { }
void UIWidget::setJustifyItems(JustifyItemsType type) { }
void UIWidget::setCssOffset(std::string_view side, const std::string& value) { }
void UIWidget::parseCssValue(const std::string& value) { }
void UIWidget::applyCssSize(bool width, const std::string& cssLength) { }
void UIWidget::resolveCssSize(bool width, CssLength::Unit unit, float value) { }
void UIWidget::updateHtmlAutoSize(bool relayoutSiblings) { }
void UIWidget::scheduleHtmlUpdate(uint64_t bits) { }
void UIWidget::notifyFlexParent(bool verticalMargin) { }
UIWidgetPtr UIWidget::getPositioningParent() { return {}; }
