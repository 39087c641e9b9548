#include <algorithm>
#include <cstdint>
#include <limits>
#include <numbers>
#include <typeinfo>
#include <vector>

#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/drawing/poolstate.h"
#include "framework/graphics/images/texture.h"
#include "framework/ui/uimanager.h"
#include "framework/ui/uiwidget.h"

namespace {

// Below this an opacity or a background alpha cannot be seen: drawing it would cost for nothing.
constexpr float MIN_VISIBLE_ALPHA = 0.003f;

// Plain boxes gathered among siblings, shared by every level of the tree: a level records its
// run before it draws a child that nests, so the runs of two levels never interleave.
std::vector<UIWidget*>& gatheredBoxes()
{
    static std::vector<UIWidget*> boxes;
    return boxes;
}

// Whether the rectangles, taken in order, are provably apart: each one lies right of all of its
// row or below all before it, as in grids, rows and columns. Other arrangements answer false,
// even where nothing overlaps.
bool apartInReadingOrder(std::span<UIWidget* const> boxes)
{
    constexpr int64_t NONE = std::numeric_limits<int64_t>::min();
    int64_t rowsBottom = NONE;
    int64_t rowBottom = NONE;
    int64_t rowRight = NONE;
    for (const UIWidget* box : boxes) {
        const Rect& rect = box->getRect();
        if (rect.top() > rowsBottom && rect.left() > rowRight) {
            rowRight = std::max<int64_t>(rowRight, rect.right());
            rowBottom = std::max<int64_t>(rowBottom, rect.bottom());
        } else if (rect.top() > std::max(rowsBottom, rowBottom)) {
            rowsBottom = std::max(rowsBottom, rowBottom);
            rowBottom = rect.bottom();
            rowRight = rect.right();
        } else
            return false;
    }
    return true;
}

// Which gathered boxes draw as a border colour with the background inside; reused per run.
std::vector<uint8_t>& solidBoxes()
{
    static std::vector<uint8_t> solids;
    return solids;
}

} // namespace

bool UIWidget::isPlainBox() const
{
    if (typeid(*this) != typeid(UIWidget) || m_shader || !m_children.empty() || m_rotation != 0.0f || isClipping())
        return false;
    if (m_imageTexture || m_iconTexture || (!m_drawText.empty() && m_color.aF() != 0.0f && m_font))
        return false;
    if (!m_rect.isValid() || m_backgroundRect != Rect())
        return false;
    // A side wider than the box would reach out of it.
    const int widest = std::max({ m_borderWidth.top, m_borderWidth.right, m_borderWidth.bottom, m_borderWidth.left });
    return widest <= std::min(m_rect.width(), m_rect.height());
}

void UIWidget::drawPlainBoxes(std::span<UIWidget* const> boxes)
{
    // Apart, the boxes' layers commute: all backgrounds, then all borders, lets the pool join
    // each layer's equal colours into one draw object instead of alternating two per box.
    if (boxes.size() > 1 && apartInReadingOrder(boxes)) {
        const DrawPool* pool = g_drawPool.getCurrentPool();
        // Covering one colour with another shows only the last one under plain blending alone.
        const bool plainBlending = pool && pool->getOpacity() >= 1.0f && pool->getCompositionMode() == CompositionMode::NORMAL
            && pool->getBlendEquation() == PoolState::DEFAULT_BLEND_EQUATION && !pool->getShaderProgram();
        // Background and border both opaque: the border colour over the whole box, then the
        // background inside the ring, shows the same pixels in two rectangles instead of five.
        const auto solid = [plainBlending](const UIWidget* box) {
            const int width = box->m_borderWidth.top;
            const uint64_t rgba = box->m_borderColor.top.rgba();
            return plainBlending && box->m_backgroundColor.a() == 255 && box->m_borderColor.top.a() == 255 && width > 0
                && box->m_borderWidth.right == width && box->m_borderWidth.bottom == width && box->m_borderWidth.left == width
                && box->m_borderColor.right.rgba() == rgba && box->m_borderColor.bottom.rgba() == rgba
                && box->m_borderColor.left.rgba() == rgba && box->m_rect.width() / 2 > width && box->m_rect.height() / 2 > width
                && box->m_backgroundDrawOrder == box->m_borderDrawOrder;
        };
        // Boxes of one draw order, the usual case, set it once per layer, not twice per box;
        // drawBackground and drawBorder leave the pool at FIRST, and so does the run.
        std::vector<uint8_t>& solids = solidBoxes();
        solids.clear();
        DrawOrder order = g_drawPool.getDrawOrder();
        const auto useOrder = [&order](uint8_t wanted) {
            if (static_cast<DrawOrder>(wanted) != order) {
                order = static_cast<DrawOrder>(wanted);
                g_drawPool.setDrawOrder(order);
            }
        };
        for (UIWidget* box : boxes) {
            solids.push_back(solid(box) ? 1 : 0);
            if (solids.back()) {
                useOrder(box->m_borderDrawOrder);
                g_drawPool.addFilledRect(box->m_rect, box->m_borderColor.top);
            } else if (box->m_backgroundColor.aF() > MIN_VISIBLE_ALPHA) {
                box->drawBackground(box->m_rect);
                order = FIRST;
            }
        }
        for (size_t i = 0; i < boxes.size(); ++i) {
            UIWidget* box = boxes[i];
            if (solids[i]) {
                const int width = box->m_borderWidth.top;
                useOrder(box->m_backgroundDrawOrder);
                g_drawPool.addFilledRect(box->m_rect.inset(width, width, width, width), box->m_backgroundColor);
            } else {
                box->drawBorder(box->m_rect);
                order = FIRST;
            }
        }
        useOrder(FIRST);
        return;
    }
    for (UIWidget* box : boxes)
        box->drawSelf(DrawPoolType::FOREGROUND);
}

bool UIWidget::hasLiveDrawing() const { return typeid(*this) != typeid(UIWidget) || hasAnimatedLook(); }

bool UIWidget::hasAnimatedLook() const
{
    return m_shader || (m_imageTexture && m_imageTexture->isAnimatedTexture()) || (m_iconTexture && m_iconTexture->isAnimatedTexture());
}

void UIWidget::draw(const Rect& visibleRect, DrawPoolType drawPane)
{
    const bool live = drawPane == DrawPoolType::FOREGROUND && hasLiveDrawing();
    if (live)
        g_ui.beginLiveDrawing(*this, visibleRect);

    const bool clipping = isClipping();
    Rect oldClipRect;
    if (clipping) {
        oldClipRect = g_drawPool.getClipRect();
        g_drawPool.setClipRect(visibleRect);
    }

    const bool rotated = m_rotation != 0.0f;
    if (rotated) {
        g_drawPool.pushTransformMatrix();
        g_drawPool.rotate(m_rect.center(), m_rotation * (std::numbers::pi_v<float> / 180.0f));
    }

    drawSelf(drawPane);

    if (hasChildren()) {
        // The widget's own background and border stay clipped to the visible rectangle only;
        // its children also keep out of the padding.
        if (clipping)
            g_drawPool.setClipRect(visibleRect.intersection(getPaddingRect()));
        drawChildren(visibleRect, drawPane);
    }

    if (rotated)
        g_drawPool.popTransformMatrix();

    if (clipping)
        g_drawPool.setClipRect(oldClipRect);

    if (live)
        g_ui.endLiveDrawing();
}

void UIWidget::drawSelf(DrawPoolType drawPane)
{
    if (drawPane != DrawPoolType::FOREGROUND)
        return;

    const bool shaded = hasShader();
    if (shaded)
        g_drawPool.setShaderProgram(m_shader, false);

    if (m_backgroundColor.aF() > MIN_VISIBLE_ALPHA)
        drawBackground(m_rect);
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);

    if (shaded)
        g_drawPool.resetShaderProgram();
}

void UIWidget::drawChildren(const Rect& visibleRect, DrawPoolType drawPane)
{
    if (m_children.empty())
        return;

    const bool debugBoxes = drawPane == DrawPoolType::FOREGROUND && g_ui.isDrawingDebugBoxes();
    // Boxes are gathered only where nothing else is recorded between two children.
    const bool gather = drawPane == DrawPoolType::FOREGROUND && !debugBoxes;
    std::vector<UIWidget*>& boxes = gatheredBoxes();
    const size_t firstBox = boxes.size();
    const auto recordGathered = [&boxes, firstBox] {
        if (boxes.size() == firstBox)
            return;
        drawPlainBoxes(std::span<UIWidget* const>(boxes).subspan(firstBox));
        boxes.resize(firstBox);
    };
    for (const auto& child : m_children) {
        if (!child || !child->isExplicitlyVisible() || child->getOpacity() <= MIN_VISIBLE_ALPHA || child->getDisplay() == DisplayType::None)
            continue;
        // HTML widgets of no size may still show content that overflows them.
        if (!child->isOnHtml() && !child->getRect().isValid())
            continue;

        Rect childVisibleRect = child->getRect().intersection(visibleRect);
        if (!childVisibleRect.isValid()) {
            if (m_overflowType != OverflowType::Visible)
                continue;
            childVisibleRect = visibleRect;
        }

        // The smallest opacity on the path wins; opacities do not multiply.
        const float oldOpacity = g_drawPool.getOpacity();
        const bool lowered = child->getOpacity() < oldOpacity;
        if (gather && !lowered && child->isPlainBox()) {
            boxes.push_back(child.get());
            continue;
        }
        recordGathered();

        if (lowered)
            g_drawPool.setOpacity(child->getOpacity());

        child->draw(childVisibleRect, drawPane);

        if (lowered)
            g_drawPool.setOpacity(oldOpacity);

        if (debugBoxes)
            g_drawPool.addBoundingRect(child->getRect(), child->isFocused() ? Color::yellow : Color::green, 1);
    }
    recordGathered();
}

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if (m_backgroundColor.aF() <= 0.0f)
        return;

    Rect area = screenCoords.translated(m_backgroundRect.left(), m_backgroundRect.top());
    if (m_backgroundRect.isValid()) {
        area.setWidth(m_backgroundRect.width());
        area.setHeight(m_backgroundRect.height());
    }

    g_drawPool.setDrawOrder(static_cast<DrawOrder>(m_backgroundDrawOrder));
    g_drawPool.addFilledRect(area, m_backgroundColor);
    g_drawPool.setDrawOrder(FIRST);
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    // Sides are cut in 64 bits: the widget may lie at the end of int's range.
    const int64_t left = screenCoords.left();
    const int64_t top = screenCoords.top();
    const int64_t right = screenCoords.right();
    const int64_t bottom = screenCoords.bottom();

    g_drawPool.setDrawOrder(static_cast<DrawOrder>(m_borderDrawOrder));
    // One opaque colour and width all round: one outline whose sides do not overlap covers the
    // same pixels as the four sides below, in one call.
    const int width = m_borderWidth.top;
    const uint64_t rgba = m_borderColor.top.rgba();
    const bool uniform = m_borderWidth.right == width && m_borderWidth.bottom == width && m_borderWidth.left == width
        && m_borderColor.right.rgba() == rgba && m_borderColor.bottom.rgba() == rgba && m_borderColor.left.rgba() == rgba;
    if (uniform && width > 0 && width <= UINT16_MAX && m_borderColor.top.a() == 255 && screenCoords.width() / 2 > width
        && screenCoords.height() / 2 > width) {
        g_drawPool.addBoundingRect(screenCoords, m_borderColor.top, static_cast<uint16_t>(width));
        g_drawPool.setDrawOrder(FIRST);
        return;
    }
    // Each corner belongs to two sides; the later side covers the earlier one.
    if (const int w = m_borderWidth.top; w > 0)
        g_drawPool.addFilledRect(Rect::fromEdgesClamped(left, top, right, top + w - 1), m_borderColor.top);
    if (const int w = m_borderWidth.right; w > 0)
        g_drawPool.addFilledRect(Rect::fromEdgesClamped(right - w + 1, top, right, bottom), m_borderColor.right);
    if (const int w = m_borderWidth.bottom; w > 0)
        g_drawPool.addFilledRect(Rect::fromEdgesClamped(left, bottom - w + 1, right, bottom), m_borderColor.bottom);
    if (const int w = m_borderWidth.left; w > 0)
        g_drawPool.addFilledRect(Rect::fromEdgesClamped(left, top, left + w - 1, bottom), m_borderColor.left);
    g_drawPool.setDrawOrder(FIRST);
}
