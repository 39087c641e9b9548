#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane) { }
void UIWidget::drawSelf(DrawPoolType drawPane) { }
void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane) { }
void UIWidget::drawBackground(const Rect& screenCoords) { }
void UIWidget::drawBorder(const Rect& screenCoords) { }
