#include "framework/ui/uiwidget.h"

// PLACEHOLDER: replaced by the owner of this file.
void UIWidget::setFixedSize(bool fixed) { }
void UIWidget::setOn(bool on) { }
void UIWidget::setChecked(bool checked) { }
void UIWidget::setColor(const Color& color) { }
void UIWidget::setBackgroundColor(const Color& color) { }
void UIWidget::setOpacity(float opacity) { }
void UIWidget::setRotation(float degrees) { }
void UIWidget::setBackgroundDrawOrder(uint8_t order) { }
void UIWidget::setImageDrawOrder(uint8_t order) { }
void UIWidget::setIconDrawOrder(uint8_t order) { }
void UIWidget::setBorderDrawOrder(uint8_t order) { }
void UIWidget::setTextDrawOrder(uint8_t order) { }
void UIWidget::setBackgroundOffsetX(int x) { }
void UIWidget::setBackgroundOffsetY(int y) { }
void UIWidget::setBackgroundOffset(const Point& pos) { }
void UIWidget::setBackgroundWidth(int width) { }
void UIWidget::setBackgroundHeight(int height) { }
void UIWidget::setBackgroundSize(const Size& size) { }
void UIWidget::setBackgroundRect(const Rect& rect) { }
void UIWidget::setIconColor(const Color& color) { }
void UIWidget::setIconOffsetX(int x) { }
void UIWidget::setIconOffsetY(int y) { }
void UIWidget::setIconOffset(const Point& pos) { }
void UIWidget::setIconWidth(int width) { }
void UIWidget::setIconHeight(int height) { }
void UIWidget::setIconSize(const Size& size) { }
void UIWidget::setIconRect(const Rect& rect) { }
void UIWidget::setIconClip(const Rect& rect) { }
void UIWidget::setIconAlign(Fw::AlignmentFlag align) { }
void UIWidget::setBorderWidth(int width) { }
void UIWidget::setBorderWidthTop(int width) { }
void UIWidget::setBorderWidthRight(int width) { }
void UIWidget::setBorderWidthBottom(int width) { }
void UIWidget::setBorderWidthLeft(int width) { }
void UIWidget::setBorderColor(const Color& color) { }
void UIWidget::setBorderColorTop(const Color& color) { }
void UIWidget::setBorderColorRight(const Color& color) { }
void UIWidget::setBorderColorBottom(const Color& color) { }
void UIWidget::setBorderColorLeft(const Color& color) { }
void UIWidget::addSound(int kind, int sound) { }
void UIWidget::removeSound(int kind) { }
void UIWidget::playEventSound(int kind) { }
void UIWidget::setSoundPlayer(std::function<void(int)> player) { }
bool UIWidget::isClipping() const { return {}; }
void UIWidget::repaint() { }
