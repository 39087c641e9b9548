#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::updateText() { }
void UIWidget::parseTextStyle(const ZTMLNodePtr& styleNode) { }
void UIWidget::drawText(const Rect& screenCoords) { }
void UIWidget::setText(std::string_view text, bool dontFireLuaCall) { }
void UIWidget::resizeToText() { }
void UIWidget::setTextAlign(Fw::AlignmentFlag align) { }
void UIWidget::setTextOffset(const Point& offset) { }
void UIWidget::setTextWrap(bool textWrap) { }
void UIWidget::setTextAutoResize(bool textAutoResize) { }
void UIWidget::setTextVerticalAutoResize(bool textAutoResize) { }
void UIWidget::setTextHorizontalAutoResize(bool textAutoResize) { }
void UIWidget::setFont(std::string_view fontName) { }
void UIWidget::setFontScale(float scale) { }
void UIWidget::setTTFFont(std::string_view file, int fontSize, int strokeWidth, const Color& strokeColor) { }
void UIWidget::setStroke(int width, const Color& color) { }
void UIWidget::setTextOverflowLength(uint16_t length) { }
void UIWidget::setTextOverflowCharacter(const std::string& character) { }
std::string UIWidget::getFont() const { return {}; }
Size UIWidget::getTextSize() const { return {}; }
void UIWidget::onTextChange(const std::string& text, const std::string& oldText) { }
void UIWidget::onFontChange(const std::string& font) { }
