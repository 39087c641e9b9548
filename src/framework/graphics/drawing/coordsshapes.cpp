#include "framework/graphics/drawing/coordsshapes.h"

#include <algorithm>
#include <cstdint>

namespace coords {

namespace {

// A rectangle from its edges, right and bottom exclusive; edges past the last pixel of int's
// range are worked out in 64 bits.
Rect spanning(int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    return Rect::fromEdgesClamped(x1, y1, x2 - 1, y2 - 1);
}

}

void addRect(CoordsBuffer& buffer, const Rect& rect)
{
    buffer.addTexturedRect(rect, Rect());
}

void addRepeatedRects(CoordsBuffer& buffer, const Rect& dest, const Rect& src, const Rect& view)
{
    if (!dest.isValid() || !src.isValid())
        return;
    const Rect seen = dest.intersection(view);
    if (!seen.isValid())
        return;
    // Extents in 64 bits: a destination may span the whole of int's range.
    const int64_t width = int64_t{ dest.right() } - dest.left() + 1;
    const int64_t height = int64_t{ dest.bottom() } - dest.top() + 1;
    const int64_t tileWidth = src.width();
    const int64_t tileHeight = src.height();
    // The grid stays laid from dest's top-left; only its rows and columns that meet the seen
    // part are walked, so the work follows what can be seen, not the destination's size.
    const int64_t firstX = (int64_t{ seen.left() } - dest.left()) / tileWidth * tileWidth;
    const int64_t firstY = (int64_t{ seen.top() } - dest.top()) / tileHeight * tileHeight;
    const int64_t endX = int64_t{ seen.right() } - dest.left() + 1;
    const int64_t endY = int64_t{ seen.bottom() } - dest.top() + 1;
    for (int64_t y = firstY; y < endY; y += tileHeight) {
        const auto h = static_cast<int>(std::min(tileHeight, height - y));
        for (int64_t x = firstX; x < endX; x += tileWidth) {
            const auto w = static_cast<int>(std::min(tileWidth, width - x));
            buffer.addTexturedRect(Rect(static_cast<int>(dest.left() + x), static_cast<int>(dest.top() + y), w, h), Rect(src.left(), src.top(), w, h));
        }
    }
}

void addBoundingRect(CoordsBuffer& buffer, const Rect& dest, int width)
{
    const int64_t l = dest.left();
    const int64_t t = dest.top();
    const int64_t r = int64_t{ dest.right() } + 1;
    const int64_t b = int64_t{ dest.bottom() } + 1;
    addRect(buffer, spanning(l, t, r - width, t + width));
    addRect(buffer, spanning(r - width, t, r, b - width));
    addRect(buffer, spanning(l + width, b - width, r, b));
    addRect(buffer, spanning(l, t + width, l + width, b));
}

void addTriangle(CoordsBuffer& buffer, const Point& a, const Point& b, const Point& c)
{
    for (const Point& p : { a, b, c })
        buffer.addVertex(static_cast<float>(p.x), static_cast<float>(p.y));
}

void add(CoordsBuffer& buffer, const DrawMethod& method)
{
    switch (method.type) {
    case DrawMethod::RECT:
        buffer.addTexturedRect(method.dest, method.src);
        break;
    case DrawMethod::TRIANGLE:
        addTriangle(buffer, method.a, method.b, method.c);
        break;
    case DrawMethod::REPEATED_RECT:
        addRepeatedRects(buffer, method.dest, method.src, method.view);
        break;
    case DrawMethod::BOUNDING_RECT:
        addBoundingRect(buffer, method.dest, method.lineWidth);
        break;
    }
}

}
