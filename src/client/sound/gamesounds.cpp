/*
 * Ties the sound manager's life cycle to the game's own sound state. Opening a device or switching
 * audio on only raises a flag and the next polled() does the rebuild, so several requests between
 * two polls cost one. Stopping and shutting down clear the state at once, the latter together with
 * the catalogue.
 */
#include "client/sound/gamesounds.h"

#include "client/sound/soundgamehooks.h"
#include "framework/sound/soundmanager.h"

GameSounds g_gameSounds;

// The steps of the manager's own operations (init, poll, stopAll, device switches, shut-down)
// that reach the game's share of the state.

void GameSounds::deviceOpened()
{
    refreshProtocolSoundSettings();
    m_positionalResetPending = true;
}

void GameSounds::audioEnabled() { m_positionalResetPending = true; }

void GameSounds::soundsStopped()
{
    resetItemAmbient();
    clearProtocolSoundHistory();
}

void GameSounds::terminated()
{
    resetItemAmbient();
    clearGameSoundTables();
    clearProtocolSoundHistory();
}

void GameSounds::polled()
{
    if (m_positionalResetPending) {
        rebuildItemAmbient();
        m_positionalResetPending = false;
        // The rebuild has emptied the set of waiting tiles, so a rescan is no longer due.
        m_tilesPending = false;
    } else if (m_tilesPending) {
        rescanItemAmbientTiles();
        m_tilesPending = false;
    }
}

void GameSounds::refreshProtocolSoundSettings() { m_game.protocolSettings.refresh(); }

void GameSounds::resetItemAmbient() { reset(); }

void GameSounds::reset()
{
    m_game.itemAmbient.reset();
    // Both requests are dropped here, so a caller that wants a rebuild has to raise
    // m_positionalResetPending after reset(), as loadSoundsFile does.
    m_positionalResetPending = false;
    m_tilesPending = false;
}

void GameSounds::rebuildItemAmbient()
{
    if (m_game.itemAmbient.rebuild(g_sounds.isAudioSwitchedOn(), SoundGameHooks::getLocalPlayerPosition()))
        playItemAmbient();
}

void GameSounds::rescanItemAmbientTiles()
{
    m_game.itemAmbient.rescanPendingTiles();
    m_tilesPending = false;
    playItemAmbient();
}

void GameSounds::clearProtocolSoundHistory()
{
    m_game.repeatGuard.clear();
    m_game.debugLog.clear();
}

void GameSounds::clearGameSoundTables()
{
    m_game.itemAmbient.reset();
    m_game.catalogue.clear();
    m_game.soundsDirectory.clear();
    m_game.soundsDirectoryVersion.reset();
}
