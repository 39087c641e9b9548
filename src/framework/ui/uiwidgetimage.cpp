/*
 * Draws a widget's background image and its icon, and holds the setters that shape them. Style
 * nodes are turned into setter calls; the image setters store their value and drop the cached
 * geometry, so the next draw rebuilds it. The image's textured rectangles stay in one coordinate
 * buffer that is reused as long as the screen rectangle, the visible area used for tiling and the
 * texture's atlas region are unchanged. Loading an image can also resize the widget to fit the
 * texture. The icon has no such cache: its place is worked out on each draw, and its texture is
 * loaded later, in a dispatcher event.
 */
#include <cstdint>
#include <sstream>

#include "framework/core/clock.h"
#include "framework/core/coordsbuffer.h"
#include "framework/core/crypt.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stringutils.h"
#include "framework/graphics/drawing/coordsshapes.h"
#include "framework/graphics/drawing/drawpoolmanager.h"
#include "framework/graphics/images/animatedtexture.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/textureatlas.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/graphics/images/texturetimer.h"
#include "framework/ui/uistylevalues.h"
#include "framework/ui/uiwidget.h"
#include "framework/ztml/ztmlnode.h"

namespace {

// The part of a tw × th texture with the destination's aspect ratio, centred.
Rect fixedRatioSource(const Size& textureSize, const Rect& dest)
{
    const int tw = textureSize.width();
    const int th = textureSize.height();
    const Rect whole(0, 0, tw, th);
    // A destination may be as wide as int's range: the products take 64 bits, and the part
    // cut out lies within the texture.
    const int64_t dw = dest.width();
    const int64_t dh = dest.height();
    // An empty destination has no aspect ratio, and a zero height would divide by zero below.
    if (dw == 0 || dh == 0)
        return whole;

    // Width the cut would need if it kept the full texture height. More than the texture has means
    // the height must shrink instead; less means the sides are trimmed.
    const int64_t w = dw * th / dh;
    if (w > tw) {
        // Wide destination: a 100x50 texture drawn into 400x100 gives w = 200, so h = 100 * 100 /
        // 400 = 25 and top = 12, which keeps rows 12 to 36 at full width.
        const auto h = static_cast<int>(dh * tw / dw);
        const int top = (th - h) / 2;
        return Rect::fromEdges(0, top, tw - 1, top + h - 1);
    }
    if (w < tw) {
        // Narrow destination: a 100x50 texture drawn into 200x200 gives w = 50 and left = 25,
        // which keeps columns 25 to 74 at full height.
        const auto left = static_cast<int>((tw - w) / 2);
        return Rect::fromEdges(left, 0, static_cast<int>(left + w - 1), th - 1);
    }
    return whole;
}

// Moves a rectangle from the texture's own coordinates to its place inside the atlas. Without a
// region the texture is drawn on its own and the rectangle stays as it is.
Rect shiftedByAtlas(const Rect& rect, const AtlasRegion* region)
{
    return region ? rect.translated(region->x, region->y) : rect;
}

}

// Goes over the child nodes twice: smoothing first, because setImageSource reads it while loading,
// then everything else in node order. Where two tags write the same value, the later one wins:
// "image-border-top" after "image-border" changes one side, while the reverse order overwrites it.
void UIWidget::parseImageStyle(const ZTMLNodePtr& styleNode)
{
    // Smoothing applies to the texture load, wherever "image-source" stands in the node.
    styleNode->forEachChild([this](const ZTMLNodePtr& node) {
        if (node->tag() == "image-smooth")
            setImageSmooth(node->value<bool>());
    });

    styleNode->forEachChild([this](const ZTMLNodePtr& node) {
        const std::string& tag = node->tag();
        if (tag == "image-source") {
            // With a colon, the first part counts only if it is "base64" and the second part is
            // the source; without one, the whole value is the source. An empty source or "none"
            // removes the image. File names are resolved against the node's own source, while
            // base64 text is passed on untouched.
            const std::vector<std::string> parts = stdext::split(node->value(), ":");
            std::string source = "none";
            bool base64 = false;
            if (parts.size() >= 2) {
                source = parts[1];
                base64 = parts[0] == "base64";
            } else if (parts.size() == 1)
                source = parts[0];

            if (source.empty() || source == "none")
                setImageSource("", base64);
            else if (base64)
                setImageSource(source, true);
            else
                setImageSource(stdext::resolvePath(source, node->source()), false);
        } else if (tag == "image-offset-x")
            setImageOffsetX(uistyle::readLength<int>(*node));
        else if (tag == "image-offset-y")
            setImageOffsetY(uistyle::readLength<int>(*node));
        else if (tag == "image-offset")
            setImageOffset(uistyle::readLength<Point>(*node));
        else if (tag == "image-width")
            setImageWidth(uistyle::readLength<int>(*node));
        else if (tag == "image-height")
            setImageHeight(uistyle::readLength<int>(*node));
        else if (tag == "image-size")
            setImageSize(uistyle::readLength<Size>(*node));
        else if (tag == "image-rect")
            setImageRect(uistyle::readLength<Rect>(*node));
        else if (tag == "image-clip")
            setImageClip(uistyle::readLength<Rect>(*node));
        else if (tag == "image-fixed-ratio")
            setImageFixedRatio(node->value<bool>());
        else if (tag == "image-repeated")
            setImageRepeated(node->value<bool>());
        else if (tag == "image-color")
            setImageColor(node->value<Color>());
        else if (tag == "image-border-top")
            setImageBorderTop(uistyle::readLength<int>(*node));
        else if (tag == "image-border-right")
            setImageBorderRight(uistyle::readLength<int>(*node));
        else if (tag == "image-border-bottom")
            setImageBorderBottom(uistyle::readLength<int>(*node));
        else if (tag == "image-border-left")
            setImageBorderLeft(uistyle::readLength<int>(*node));
        else if (tag == "image-border")
            setImageBorder(uistyle::readLength<int>(*node));
        else if (tag == "image-auto-resize")
            setImageAutoResize(node->value<bool>());
        else if (tag == "image-individual-animation")
            setFlag(FlagImageProperty, node->value<bool>());
    });
}

// Rebuilds the coordinate buffer only when something it depends on has changed, then queues the
// texture with it. The early return for an invalid rectangle also matters to the cache:
// resetImageCache marks it stale with an empty rectangle, which must never match the coordinates
// compared here.
void UIWidget::drawImage(const Rect& screenCoords)
{
    if (!m_imageTexture || !screenCoords.isValid())
        return;

    const AtlasRegion* atlasRegion = m_imageTexture->getAtlasRegion();
    // Source rectangles in the buffer include the atlas position, so a buffer built for another
    // region would sample the wrong pixels.
    if (atlasRegion != m_imageCachedAtlasRegion) {
        m_imageCachedAtlasRegion = atlasRegion;
        resetImageCache();
    }

    if (!m_imageCoordsBuffer)
        m_imageCoordsBuffer = std::make_shared<CoordsBuffer>();

    // Tiles are built only where they can be seen: a huge widget costs what shows of it.
    const bool tiled = hasFlag(FlagImageBorder) || hasFlag(FlagImageRepeated);
    // For a plain image the view stays empty, so a change of the visible area alone does not force
    // a rebuild.
    const Rect view = tiled ? g_drawPool.getViewRect() : Rect();
    if (screenCoords != m_imageCachedScreenCoords || view != m_imageCachedView) {
        m_imageCachedScreenCoords = screenCoords;
        m_imageCachedView = view;
        m_imageCoordsBuffer->clear();

        // The image rectangle's corner is an offset from the widget's corner and applies even when
        // its size is unset; the image then keeps the widget's size. With a widget at (100, 50)
        // and an offset of (10, 5), drawing starts at (110, 55).
        Rect dest = screenCoords.translated(m_imageRect.left(), m_imageRect.top());
        if (m_imageRect.isValid()) {
            dest.setWidth(m_imageRect.width());
            dest.setHeight(m_imageRect.height());
        }

        Rect src = m_imageClipRect.isValid() ? m_imageClipRect : Rect(0, 0, m_imageTexture->getWidth(), m_imageTexture->getHeight());

        if (!hasFlag(FlagImageBorder)) {
            // The fixed ratio cut is taken from the whole texture and replaces any clip rectangle.
            // The atlas shift has to come after it, since the cut is in texture coordinates.
            if (hasFlag(FlagImageFixedRatio))
                src = fixedRatioSource(m_imageTexture->getSize(), dest);
            src = shiftedByAtlas(src, atlasRegion);
            if (hasFlag(FlagImageRepeated))
                coords::addRepeatedRects(*m_imageCoordsBuffer, dest, src, view);
            else
                m_imageCoordsBuffer->addTexturedRect(dest, src);
        } else {
            // The destination may reach the ends of int's range: its pieces are cut in 64 bits.
            const int64_t t = m_imageBorder.top;
            const int64_t r = m_imageBorder.right;
            const int64_t b = m_imageBorder.bottom;
            const int64_t l = m_imageBorder.left;
            const int64_t sx1 = src.left();
            const int64_t sy1 = src.top();
            const int64_t sx2 = src.right();
            const int64_t sy2 = src.bottom();
            const int64_t L = dest.left();
            const int64_t T = dest.top();
            // Size left for the centre once both borders are taken off; edges are inclusive, hence
            // the + 1. A destination from 0 to 99 with left and right borders of 10 gives cw = 80:
            // the centre covers 10 to 89 and the right column 90 to 99. In a source 32 wide, the
            // centre columns are 10 to 21.
            const int64_t cw = int64_t{ dest.right() } - L + 1 - l - r;
            const int64_t ch = int64_t{ dest.bottom() } - T + 1 - t - b;

            // Adds one piece, tiled rather than stretched, from destination edges x, y and source
            // edges u, v. Pieces with no area are dropped, so a border of 0 simply yields no edge
            // there. When the destination is narrower than its borders, cw is negative: the top
            // and bottom edges vanish, but the corners are still added and overlap.
            const auto addPiece = [&](int64_t x1, int64_t y1, int64_t x2, int64_t y2, int64_t u1, int64_t v1, int64_t u2, int64_t v2) {
                const Rect pieceDest = Rect::fromEdgesClamped(x1, y1, x2, y2);
                const Rect pieceSrc = Rect::fromEdgesClamped(u1, v1, u2, v2);
                if (pieceDest.isValid() && pieceSrc.isValid())
                    coords::addRepeatedRects(*m_imageCoordsBuffer, pieceDest, shiftedByAtlas(pieceSrc, atlasRegion), view);
            };

            if (cw > 0 && ch > 0)
                addPiece(L + l, T + t, L + l + cw - 1, T + t + ch - 1, sx1 + l, sy1 + t, sx2 - r, sy2 - b);
            addPiece(L, T, L + l - 1, T + t - 1, sx1, sy1, sx1 + l - 1, sy1 + t - 1);
            addPiece(L + l, T, L + l + cw - 1, T + t - 1, sx1 + l, sy1, sx2 - r, sy1 + t - 1);
            addPiece(L + l + cw, T, L + l + cw + r - 1, T + t - 1, sx2 - r + 1, sy1, sx2, sy1 + t - 1);
            addPiece(L, T + t, L + l - 1, T + t + ch - 1, sx1, sy1 + t, sx1 + l - 1, sy2 - b);
            addPiece(L + l + cw, T + t, L + l + cw + r - 1, T + t + ch - 1, sx2 - r + 1, sy1 + t, sx2, sy2 - b);
            addPiece(L, T + t + ch, L + l - 1, T + t + ch + b - 1, sx1, sy2 - b + 1, sx1 + l - 1, sy2);
            addPiece(L + l, T + t + ch, L + l + cw - 1, T + t + ch + b - 1, sx1 + l, sy2 - b + 1, sx2 - r, sy2);
            addPiece(L + l + cw, T + t + ch, L + l + cw + r - 1, T + t + ch + b - 1, sx2 - r + 1, sy2 - b + 1, sx2, sy2);
        }
    }

    TexturePtr texture = m_imageTexture;
    // With the flag on, this widget plays the animation from its own frame and start time instead
    // of handing over the animated texture itself. The timer is a local, so its start is read back
    // after the call to keep any change made to it.
    if (texture->isAnimatedTexture() && hasFlag(FlagImageProperty)) {
        TextureTimer timer;
        timer.restart(m_imageAnimationStart);
        texture = std::static_pointer_cast<AnimatedTexture>(m_imageTexture)->get(m_imageAnimationFrame, timer);
        m_imageAnimationStart = timer.startTicks();
    }

    // The order is put back to FIRST after the draw, so whatever is drawn next does not inherit
    // the image's order.
    g_drawPool.setDrawOrder(static_cast<DrawOrder>(m_imageDrawOrder));
    g_drawPool.addTexturedCoordsBuffer(texture, m_imageCoordsBuffer, m_imageColor);
    g_drawPool.setDrawOrder(DrawOrder::FIRST);
}

// Places the icon either by an explicit rectangle relative to the widget's corner or by its
// alignment with the clip's size; the offset is added in both cases.
void UIWidget::drawIcon(const Rect& screenCoords)
{
    if (!m_iconTexture)
        return;

    Rect area;
    if (m_iconRect.isValid())
        area = m_iconRect.translated(screenCoords.left(), screenCoords.top());
    else {
        // Placed in 64 bits: the widget may lie at the end of int's range.
        const int64_t w = int64_t{ m_iconClip.right() } - m_iconClip.left();
        const int64_t h = int64_t{ m_iconClip.bottom() } - m_iconClip.top();
        const int64_t cx = int64_t{ screenCoords.center().x } - w / 2;
        const int64_t cy = int64_t{ screenCoords.center().y } - h / 2;
        const int64_t left = screenCoords.left();
        const int64_t top = screenCoords.top();
        const int64_t right = int64_t{ screenCoords.right() } - w;
        const int64_t bottom = int64_t{ screenCoords.bottom() } - h;
        int64_t x = 0;
        int64_t y = 0;
        switch (m_iconAlign) {
        case Fw::AlignNone:
        case Fw::AlignCenter:
            x = cx, y = cy;
            break;
        case Fw::AlignTopLeft:
            x = left, y = top;
            break;
        case Fw::AlignTopRight:
            x = right, y = top;
            break;
        case Fw::AlignTopCenter:
            x = cx, y = top;
            break;
        case Fw::AlignBottomLeft:
            x = left, y = bottom;
            break;
        case Fw::AlignBottomRight:
            x = right, y = bottom;
            break;
        case Fw::AlignBottomCenter:
            x = cx, y = bottom;
            break;
        case Fw::AlignLeftCenter:
            x = left, y = cy;
            break;
        case Fw::AlignRightCenter:
            x = right, y = cy;
            break;
        default:
            break;
        }
        area = Rect::fromEdgesClamped(x, y, x + w, y + h);
    }
    area.translate(m_iconOffset.x, m_iconOffset.y);

    g_drawPool.setDrawOrder(static_cast<DrawOrder>(m_iconDrawOrder));
    // With nothing to draw, the parameters meant for a single draw are reset here, so they do not
    // carry over to the next one.
    if (area.isValid() && m_iconClip.isValid())
        g_drawPool.addTexturedRect(area, m_iconTexture, m_iconClip, m_iconColor);
    else
        g_drawPool.resetOnlyOnceParameters();
    g_drawPool.setDrawOrder(DrawOrder::FIRST);
}

// Loads from a file or from base64 text, or removes the image when the source is empty. The cache
// is reset ahead of the branches so that each outcome gets redrawn.
void UIWidget::setImageSource(std::string_view source, bool base64)
{
    resetImageCache();

    if (source.empty()) {
        m_imageTexture = nullptr;
        m_imageSource.clear();
        return;
    }

    if (base64) {
        // Decoded before anything changes: bad text throws and keeps the current image.
        std::istringstream stream(Crypt::base64Decode(source));
        m_imageTexture = g_textures.loadTexture(stream);
    } else {
        m_imageSource = source;
        m_imageTexture = g_textures.getTexture(m_imageSource, isImageSmooth());
    }

    // A load that gives no texture leaves the widget's size alone, and drawImage then draws
    // nothing.
    if (!m_imageTexture)
        return;

    // Individual playback starts at frame 0 from the current time, so widgets showing the same
    // animation need not run in step.
    if (m_imageTexture->isAnimatedTexture() && hasFlag(FlagImageProperty)) {
        m_imageAnimationFrame = 0;
        m_imageAnimationStart = g_clock.millis();
    }

    adoptImageTextureSize();
}

// Sizes the widget from its texture. A widget that already has a valid rectangle is changed only
// with auto resize on, and then in both dimensions. Otherwise just the missing dimension is filled
// in: width 50 and height 0 with a 32x32 texture become 50x32. The top left corner stays put.
void UIWidget::adoptImageTextureSize()
{
    const bool autoResize = isImageAutoResize();
    if (!m_imageTexture || (m_rect.isValid() && !autoResize))
        return;

    const int width = autoResize || getWidth() <= 0 ? m_imageTexture->getWidth() : getWidth();
    const int height = autoResize || getHeight() <= 0 ? m_imageTexture->getHeight() : getHeight();
    setRect(Rect(m_rect.left(), m_rect.top(), width, height));
}

// An invalid rectangle means no clip, and drawImage falls back to the whole texture.
void UIWidget::setImageClip(const Rect& clipRect)
{
    m_imageClipRect = clipRect;
    resetImageCache();
}

void UIWidget::setImageOffsetX(int x)
{
    m_imageRect.setLeft(x);
    resetImageCache();
}

void UIWidget::setImageOffsetY(int y)
{
    m_imageRect.setTop(y);
    resetImageCache();
}

// Moves the image rectangle without touching its size, which shares the same field.
void UIWidget::setImageOffset(const Point& pos)
{
    m_imageRect.moveTo(pos);
    resetImageCache();
}

// Width takes effect only once the image rectangle is valid as a whole, so a height is needed too;
// until then drawImage uses the widget's size.
void UIWidget::setImageWidth(int width)
{
    m_imageRect.setWidth(width);
    resetImageCache();
}

void UIWidget::setImageHeight(int height)
{
    m_imageRect.setHeight(height);
    resetImageCache();
}

void UIWidget::setImageSize(const Size& size)
{
    m_imageRect.setWidth(size.width());
    m_imageRect.setHeight(size.height());
    resetImageCache();
}

void UIWidget::setImageRect(const Rect& rect)
{
    m_imageRect = rect;
    resetImageCache();
}

// The color is handed over on each draw and is not part of the buffer; the reset serves here to
// get the widget redrawn.
void UIWidget::setImageColor(const Color& color)
{
    m_imageColor = color;
    resetImageCache();
}

void UIWidget::setImageFixedRatio(bool fixedRatio)
{
    setFlag(FlagImageFixedRatio, fixedRatio);
    resetImageCache();
}

void UIWidget::setImageRepeated(bool repeated)
{
    setFlag(FlagImageRepeated, repeated);
    resetImageCache();
}

// Setting any side switches the widget to nine-piece drawing, even with a value of 0. With all
// four sides at 0, only the centre remains and is tiled over the whole destination.
void UIWidget::setImageBorderTop(int border)
{
    m_imageBorder.top = border;
    setFlag(FlagImageBorder, true);
    resetImageCache();
}

void UIWidget::setImageBorderRight(int border)
{
    m_imageBorder.right = border;
    setFlag(FlagImageBorder, true);
    resetImageCache();
}

void UIWidget::setImageBorderBottom(int border)
{
    m_imageBorder.bottom = border;
    setFlag(FlagImageBorder, true);
    resetImageCache();
}

void UIWidget::setImageBorderLeft(int border)
{
    m_imageBorder.left = border;
    setFlag(FlagImageBorder, true);
    resetImageCache();
}

void UIWidget::setImageBorder(int border)
{
    m_imageBorder = { border, border, border, border };
    setFlag(FlagImageBorder, true);
    resetImageCache();
}

// Defers the load to a dispatcher event, so the icon does not change before that event runs. The
// captured shared pointer keeps the widget's memory alive until then, but the widget may have been
// destroyed meanwhile, hence the check. An empty file name removes the icon.
void UIWidget::setIcon(const std::string& iconFile)
{
    // Throws bad_weak_ptr for a widget that no shared pointer holds.
    const UIWidgetPtr self = asUIWidget();
    g_dispatcher.addEvent([self, iconFile] {
        if (self->isDestroyed())
            return;
        self->m_iconTexture = iconFile.empty() ? nullptr : g_textures.getTexture(iconFile, false);
        // A valid clip is kept; only a missing one defaults to the whole texture, since drawIcon
        // takes both its size and its source area from the clip.
        if (self->m_iconTexture && !self->m_iconClip.isValid())
            self->m_iconClip = Rect(0, 0, self->m_iconTexture->getWidth(), self->m_iconTexture->getHeight());
        repaint();
    });
}

// Requests a redraw and empties the cached screen rectangle, which is enough for the next
// drawImage to see a mismatch and refill the buffer. Any change to a value that goes into the
// geometry must end up here, or the old rectangles stay on screen.
void UIWidget::resetImageCache()
{
    invalidateDrawing();
    if (m_imageCachedScreenCoords.isValid())
        m_imageCachedScreenCoords = Rect();
}

// Gives 0 when no image is loaded, so callers cannot tell that apart from an empty texture.
int UIWidget::getImageTextureWidth() const
{
    return m_imageTexture ? m_imageTexture->getWidth() : 0;
}

int UIWidget::getImageTextureHeight() const
{
    return m_imageTexture ? m_imageTexture->getHeight() : 0;
}
