#pragma once

#include "framework/core/matrix.h"
#include "framework/core/size.h"

// Matrices built by the renderer, in the stored (row) order that the shaders read transposed.
namespace transforms {

Matrix3 translation(float x, float y);
// Radians.
Matrix3 rotation(float angle);
Matrix3 scale(float factor);
// The identity's hash, computed once.
uint64_t identityHash();

}

// Pixel coordinates with the origin at the top-left corner to clip space.
Matrix3 makeOrthoProjection(const Size& size);
