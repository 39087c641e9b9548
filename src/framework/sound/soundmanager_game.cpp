#include "framework/sound/soundgamehooks.h"
#include "framework/sound/soundmanager.h"

// The steps of the manager's own operations (init, poll, stopAll, device switches, shut-down)
// that reach the game's share of the state.

void SoundManager::refreshProtocolSoundSettings() { m_game.protocolSettings.refresh(); }

void SoundManager::resetItemAmbient() { reset(); }

void SoundManager::reset()
{
    m_game.itemAmbient.reset();
    m_positionalResetPending = false;
    m_tilesPending = false;
}

void SoundManager::rebuildItemAmbient()
{
    if (m_game.itemAmbient.rebuild(m_audioEnabled, SoundGameHooks::getLocalPlayerPosition()))
        playItemAmbient();
}

void SoundManager::rescanItemAmbientTiles()
{
    m_game.itemAmbient.rescanPendingTiles();
    m_tilesPending = false;
    playItemAmbient();
}

void SoundManager::clearProtocolSoundHistory()
{
    m_game.repeatGuard.clear();
    m_game.debugLog.clear();
}

void SoundManager::clearGameSoundTables()
{
    m_game.itemAmbient.reset();
    m_game.catalogue.clear();
    m_game.soundsDirectory.clear();
    m_game.soundsDirectoryVersion.reset();
}
