#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::parseImageStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::drawImage(const Rect& screenCoords) { }
void UIWidget::drawIcon(const Rect& screenCoords) { }
