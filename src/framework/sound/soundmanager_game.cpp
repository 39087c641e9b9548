#include "framework/sound/soundmanager.h"

// The catalogue, protocol-sound and item-ambient state is not held yet: these steps of the
// manager's operations have nothing to act on until that state exists.

void SoundManager::refreshProtocolSoundSettings() { }

void SoundManager::resetItemAmbient() { }

void SoundManager::rebuildItemAmbient() { }

void SoundManager::rescanItemAmbientTiles() { }

void SoundManager::clearProtocolSoundHistory() { }

void SoundManager::clearGameSoundTables() { }
