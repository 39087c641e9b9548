#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::parseImageStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::drawImage(const Rect& screenCoords) { }
void UIWidget::drawIcon(const Rect& screenCoords) { }
void UIWidget::setImageSource(std::string_view source, bool base64) { }
void UIWidget::setImageClip(const Rect& clipRect) { }
void UIWidget::setImageOffsetX(int x) { }
void UIWidget::setImageOffsetY(int y) { }
void UIWidget::setImageOffset(const Point& pos) { }
void UIWidget::setImageWidth(int width) { }
void UIWidget::setImageHeight(int height) { }
void UIWidget::setImageSize(const Size& size) { }
void UIWidget::setImageRect(const Rect& rect) { }
void UIWidget::setImageColor(const Color& color) { }
void UIWidget::setImageFixedRatio(bool fixedRatio) { }
void UIWidget::setImageRepeated(bool repeated) { }
void UIWidget::setImageBorderTop(int border) { }
void UIWidget::setImageBorderRight(int border) { }
void UIWidget::setImageBorderBottom(int border) { }
void UIWidget::setImageBorderLeft(int border) { }
void UIWidget::setImageBorder(int border) { }
void UIWidget::setIcon(const std::string& iconFile) { }
void UIWidget::resetImageCache() { }
int UIWidget::getImageTextureWidth() const { return {}; }
int UIWidget::getImageTextureHeight() const { return {}; }
