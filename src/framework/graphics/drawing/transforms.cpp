#include "framework/graphics/drawing/transforms.h"

#include <cmath>

namespace transforms {

Matrix3 translation(float x, float y)
{
    return Matrix3(1.f, 0.f, 0.f, 0.f, 1.f, 0.f, x, y, 1.f);
}

Matrix3 rotation(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return Matrix3(c, s, 0.f, -s, c, 0.f, 0.f, 0.f, 1.f);
}

Matrix3 scale(float factor)
{
    return Matrix3(factor, 0.f, 0.f, 0.f, factor, 0.f, 0.f, 0.f, 1.f);
}

uint64_t identityHash()
{
    static const uint64_t hash = Matrix3().hash();
    return hash;
}

}

Matrix3 makeOrthoProjection(const Size& size)
{
    return Matrix3(2.f / static_cast<float>(size.width()), 0.f, 0.f, 0.f, -2.f / static_cast<float>(size.height()),
        0.f, -1.f, 1.f, 1.f);
}
