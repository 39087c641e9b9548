#pragma once

#include "framework/core/point.h"
#include "framework/graphics/gltestsupport.h"

// What the world's drawing tests draw into: the test context's size, where a thing is put, and
// colours of the test assets' sprites.
constexpr int WIDTH = GlTestContext::WIDTH;
constexpr int HEIGHT = GlTestContext::HEIGHT;
constexpr int TILE = 32;
const Point DEST{ 100, 100 };
const Rgba BLACK{ 0, 0, 0, 255 };
const Rgba SWORD_BLADE{ 200, 200, 220, 255 };
const Rgba EFFECT_CORE{ 255, 240, 200, 255 };
