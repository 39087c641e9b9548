/*
 * Reads numbers from document nodes for the particle loaders and refuses infinities and NaN on the
 * spot, while the error can still name the node.
 */
#include "framework/graphics/particles/particlereader.h"

#include <cmath>

#include "framework/core/exception.h"
#include "framework/graphics/particles/particlemath.h"
#include "framework/ztml/ztmlexception.h"
#include "framework/ztml/ztmlnode.h"

namespace particles {

float readFloat(const ZTMLNode& node)
{
    const float value = node.value<float>();
    if (!std::isfinite(value))
        throw ZTMLException(node, stdext::format("node value '{}' is not a finite number", node.rawValue()));
    return value;
}

float readDegrees(const ZTMLNode& node)
{
    // The finite check applies to the degrees, before the conversion.
    return degreesToRadians(readFloat(node));
}

} // namespace particles
