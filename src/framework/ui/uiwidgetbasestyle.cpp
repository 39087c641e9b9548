#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::parseBaseStyle(const ZTMLNodePtr& styleNode) { }
