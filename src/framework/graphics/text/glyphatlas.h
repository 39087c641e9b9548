#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/point.h"
#include "framework/core/size.h"
#include "framework/graphics/declarations.h"

// The RGBA pixels of a TrueType font's glyph texture while it is drawn: 16 × 16 cells addressed
// by the character code (column code mod 16, row code div 16), transparent black at the start.
class GlyphAtlas
{
public:
    static constexpr int CELLS_PER_SIDE = 16;

    explicit GlyphAtlas(const Size& cellSize);

    const Size& getCellSize() const { return m_cellSize; }
    const Size& getSize() const { return m_size; }
    Point cellOrigin(uint8_t code) const
    {
        return { (code % CELLS_PER_SIDE) * m_cellSize.width(), (code / CELLS_PER_SIDE) * m_cellSize.height() };
    }

    // Both ignore pixels outside the atlas.
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Straight (not premultiplied) alpha of the source over the pixel.
    void composite(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    const uint8_t* pixel(int x, int y) const { return &m_pixels[offset(x, y)]; }

    ImagePtr toImage() const;

private:
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_size.width() && y < m_size.height(); }
    size_t offset(int x, int y) const { return (size_t(y) * size_t(m_size.width()) + size_t(x)) * 4; }

    Size m_cellSize;
    Size m_size;
    std::vector<uint8_t> m_pixels;
};
