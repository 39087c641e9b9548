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

void addRepeatedRects(CoordsBuffer& buffer, const Rect& dest, const Rect& src)
{
    if (!dest.isValid() || !src.isValid())
        return;
    const int width = dest.width();
    const int height = dest.height();
    const int tileWidth = src.width();
    const int tileHeight = src.height();
    for (int64_t y = 0; y < height; y += tileHeight) {
        const auto h = static_cast<int>(std::min<int64_t>(tileHeight, height - y));
        for (int64_t x = 0; x < width; x += tileWidth) {
            const auto w = static_cast<int>(std::min<int64_t>(tileWidth, width - x));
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
        addRepeatedRects(buffer, method.dest, method.src);
        break;
    case DrawMethod::BOUNDING_RECT:
        addBoundingRect(buffer, method.dest, method.lineWidth);
        break;
    }
}

}
