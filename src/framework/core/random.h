#pragma once

#include <random>

namespace stdext {

// The calling thread's own engine, seeded from the system's random device on first use.
// Never hand it to another thread.
std::mt19937& randomEngine();

// Uniform in [min(a, b), max(a, b)], both included, without bias.
int random_range(int a, int b);
// min + (max - min) * r / 2^24 with 24 random bits r: lies in [min, max).
float random_range(float a, float b);

} // namespace stdext
