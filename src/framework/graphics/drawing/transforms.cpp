#include "framework/graphics/drawing/transforms.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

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

Rect preimageBox(const Matrix3& transform, const Rect& area)
{
    if (!area.isValid())
        return Rect();
    // The shaders read the stored rows transposed: x' = a x + c y + e, y' = b x + d y + f.
    const double a = transform(0, 0), b = transform(0, 1), c = transform(1, 0), d = transform(1, 1);
    const double e = transform(2, 0), f = transform(2, 1);
    // A finite determinant leaves every element finite, and so every sum below.
    const double det = a * d - b * c;
    if (!std::isfinite(det) || det == 0 || !std::isfinite(e) || !std::isfinite(f))
        return Rect();

    // The corners of the area's pixels, right and bottom edges past its last column and row.
    const double left = area.left(), top = area.top();
    const double right = double(area.right()) + 1, bottom = double(area.bottom()) + 1;
    const std::array<std::array<double, 2>, 4> corners{ { { left, top }, { right, top }, { left, bottom }, { right, bottom } } };
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    // The largest term the shaders sum at a corner: their single-precision sums are off by a few
    // units in its last place.
    double magnitude = 0;
    for (const auto& [px, py] : corners) {
        const double x = (d * (px - e) - c * (py - f)) / det;
        const double y = (a * (py - f) - b * (px - e)) / det;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
        magnitude = std::max({ magnitude, std::abs(a * x) + std::abs(c * y) + std::abs(e), std::abs(b * x) + std::abs(d * y) + std::abs(f) });
    }
    const double margin = 1 + std::ceil(std::ldexp(magnitude, -21));
    const auto held = [](double value) { return static_cast<int64_t>(std::clamp(value, double(INT_MIN), double(INT_MAX))); };
    return Rect::fromEdgesClamped(held(std::floor(minX) - margin), held(std::floor(minY) - margin), held(std::ceil(maxX) - 1 + margin),
        held(std::ceil(maxY) - 1 + margin));
}

}

Matrix3 makeOrthoProjection(const Size& size)
{
    return Matrix3(2.f / static_cast<float>(size.width()), 0.f, 0.f, 0.f, -2.f / static_cast<float>(size.height()),
        0.f, -1.f, 1.f, 1.f);
}
