/*
 * Holds the RGBA bytes of a grid of glyph cells, lets single pixels be set or blended, and finally
 * makes an image of them.
 */
#include "framework/graphics/text/glyphatlas.h"

#include <algorithm>

#include "framework/graphics/images/image.h"

// m_pixels is sized from m_size, so m_size must stay declared before it. Cells of 20 × 24 give 320
// × 384 pixels and 491520 bytes.
GlyphAtlas::GlyphAtlas(const Size& cellSize) :
    m_cellSize(cellSize),
    m_size(cellSize.width() * CELLS_PER_SIDE, cellSize.height() * CELLS_PER_SIDE),
    m_pixels(size_t(m_size.width()) * size_t(m_size.height()) * 4, 0)
{ }

void GlyphAtlas::set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!contains(x, y))
        return;
    uint8_t* p = &m_pixels[offset(x, y)];
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

void GlyphAtlas::composite(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (a == 0 || !contains(x, y))
        return;
    uint8_t* p = &m_pixels[offset(x, y)];
    const double sa = a / 255.0;
    const double da = p[3] / 255.0;
    const double out = sa + da * (1.0 - sa);
    if (out <= 0.0) {
        std::fill(p, p + 4, uint8_t(0));
        return;
    }
    // Weights the colours by alpha, then divides by the resulting alpha to stay unpremultiplied:
    // 200 at alpha 128 over an opaque 100 gives 150.2, cut to 150.
    const auto channel = [&](uint8_t destination, uint8_t source) {
        const double value = (destination / 255.0 * da * (1.0 - sa) + source / 255.0 * sa) / out * 255.0;
        return static_cast<uint8_t>(std::clamp(value, 0.0, 255.0));
    };
    p[0] = channel(p[0], r);
    p[1] = channel(p[1], g);
    p[2] = channel(p[2], b);
    p[3] = static_cast<uint8_t>(std::clamp(out * 255.0, 0.0, 255.0));
}

ImagePtr GlyphAtlas::toImage() const { return std::make_shared<Image>(m_size, 4, m_pixels.data()); }
