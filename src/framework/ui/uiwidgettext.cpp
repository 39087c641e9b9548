#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::updateText() { }
void UIWidget::parseTextStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::drawText(const Rect& screenCoords) { }
