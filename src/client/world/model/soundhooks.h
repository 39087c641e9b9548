#pragma once

// Gives the sound subsystem what it reads of the game: the versions, the highest floor, the local
// player's position and the items of a tile. Main thread, once at start-up.
void installSoundHooks();
