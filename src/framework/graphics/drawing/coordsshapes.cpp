#include "framework/graphics/drawing/coordsshapes.h"

#include <algorithm>

namespace coords {

namespace {

// A rectangle from its edges, right and bottom exclusive.
Rect spanning(int x1, int y1, int x2, int y2)
{
    return Rect(x1, y1, x2 - x1, y2 - y1);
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
    for (int y = 0; y < height; y += tileHeight) {
        const int h = std::min(tileHeight, height - y);
        for (int x = 0; x < width; x += tileWidth) {
            const int w = std::min(tileWidth, width - x);
            buffer.addTexturedRect(Rect(dest.left() + x, dest.top() + y, w, h), Rect(src.left(), src.top(), w, h));
        }
    }
}

void addBoundingRect(CoordsBuffer& buffer, const Rect& dest, int width)
{
    const int l = dest.left();
    const int t = dest.top();
    const int r = dest.right() + 1;
    const int b = dest.bottom() + 1;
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
