#pragma once

#include "framework/core/matrix.h"
#include "framework/core/rect.h"
#include "framework/core/size.h"

// Matrices built by the renderer, in the stored (row) order that the shaders read transposed.
namespace transforms {

Matrix3 translation(float x, float y);
// Radians.
Matrix3 rotation(float angle);
Matrix3 scale(float factor);
// The identity's hash, computed once.
uint64_t identityHash();
// The box of the plane that `transform` (a move, turn or scale: the pool builds no other) maps
// into `area`: the bounding box of its preimage, widened by the rounding of single precision,
// held at int's range. Invalid when the transform flattens the plane or is not finite.
Rect preimageBox(const Matrix3& transform, const Rect& area);

}

// Pixel coordinates with the origin at the top-left corner to clip space.
Matrix3 makeOrthoProjection(const Size& size);
