#pragma once

#include <cstdint>

#include "framework/core/clock.h"
#include "framework/core/position.h"

// Values many world tests share: a frame clock start well past zero, a square away from the
// map's edges, and item ids of the test assets.
constexpr int64_t T0 = 4'000'000;
const Position HERE{ 100, 100, 7 };
constexpr uint16_t GROUND = 100;
constexpr uint16_t WALL = 108;
constexpr uint16_t COINS = 113;
constexpr uint16_t TORCH = 115;
constexpr uint16_t SWORD = 120;

inline void setClock(int64_t millis) { g_clock.setFrameMicros(millis * 1000); }
