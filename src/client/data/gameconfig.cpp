#include "client/data/gameconfig.h"

#include "framework/graphics/text/bitmapfont.h"

GameConfig g_gameConfig;
