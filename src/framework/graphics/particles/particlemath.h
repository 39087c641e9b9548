#pragma once

namespace particles {

// One simulation step in seconds; every effect advances by whole steps of this length.
inline constexpr float STEP_SECONDS = 0.0166f;

// Documents give angles in degrees; the simulation works in radians (single precision).
float degreesToRadians(float degrees);

// Truncation toward zero, saturated to int's range (NaN gives 0): sizes, rectangles and
// burst numbers come from document values that may be extreme.
int truncate(double value);

} // namespace particles
