#pragma once

#include "framework/core/coordsbuffer.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/graphics/drawing/drawmethod.h"

// The renderer's shapes as vertices: two triangles per rectangle, in the rectangle rule of
// CoordsBuffer::addTexturedRect.
namespace coords {

void addRect(CoordsBuffer& buffer, const Rect& rect);
// Tiles `src` over `dest` row by row from dest's top-left; the last column and row are cut, not
// scaled. Only the tiles that meet `view`, the part of the plane that can be seen, are added:
// they are those that tiling all of `dest` gives there, in the same order.
void addRepeatedRects(CoordsBuffer& buffer, const Rect& dest, const Rect& src, const Rect& view);
// Four strips that never overlap, each `width` pixels thick inside `dest`.
void addBoundingRect(CoordsBuffer& buffer, const Rect& dest, int width);
void addTriangle(CoordsBuffer& buffer, const Point& a, const Point& b, const Point& c);
void add(CoordsBuffer& buffer, const DrawMethod& method);

}
