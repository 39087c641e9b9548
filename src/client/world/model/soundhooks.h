#pragma once

// Puts the game's sounds on g_sounds and gives them what they read of the game: the versions, the
// highest floor, the local player's position and the items of a tile; widgets play catalogue
// sounds through them. Main thread, once at start-up.
void installSoundHooks();
