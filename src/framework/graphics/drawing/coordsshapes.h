#pragma once

#include "framework/core/coordsbuffer.h"
#include "framework/core/point.h"
#include "framework/core/rect.h"
#include "framework/graphics/drawing/drawmethod.h"

// The renderer's shapes as vertices: two triangles per rectangle, in the rectangle rule of
// CoordsBuffer::addTexturedRect.
namespace coords {

void addRect(CoordsBuffer& buffer, const Rect& rect);
// Tiles `src` over `dest` row by row; the last column and row are cut, not scaled.
void addRepeatedRects(CoordsBuffer& buffer, const Rect& dest, const Rect& src);
// Four strips that never overlap, each `width` pixels thick inside `dest`.
void addBoundingRect(CoordsBuffer& buffer, const Rect& dest, int width);
void addTriangle(CoordsBuffer& buffer, const Point& a, const Point& b, const Point& c);
void add(CoordsBuffer& buffer, const DrawMethod& method);

}
