#pragma once

#include "framework/ztml/declarations.h"

namespace particles {

// A node's float value; throws ZTMLException when it does not convert or is not finite
// (values beyond float's range would poison every later computation).
float readFloat(const ZTMLNode& node);
// The same, given in degrees and returned in radians.
float readDegrees(const ZTMLNode& node);

} // namespace particles
