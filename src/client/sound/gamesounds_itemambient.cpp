/*
 * Keeps the item-ambient state in step with the map and the local player. Changed tiles are only
 * noted here and rescanned by the next polled(). A single step is followed at once, and other
 * moves ask for a full rebuild, which also waits for polled().
 */
#include "client/sound/soundgamehooks.h"
#include "client/sound/gamesounds.h"
#include "framework/sound/soundmanager.h"

void GameSounds::markItemAmbientTile(const Position& position)
{
    // A pending rebuild scans anew and empties the waiting tiles, so marking one now would be
    // wasted.
    if (m_positionalResetPending || !g_sounds.isAudioSwitchedOn()
        || !ItemAmbient::isValid(position, SoundGameHooks::getMaxFloor()))
        return;
    m_game.itemAmbient.markTile(position);
    m_tilesPending = true;
}

void GameSounds::playItemAmbient() { m_game.itemAmbient.refreshSources(*this, g_sounds.isAudioSwitchedOn()); }

void GameSounds::onLocalPlayerMove(const Position& oldPosition, const Position& newPosition)
{
    const auto& catalogue = m_game.catalogue;
    if (m_positionalResetPending || !g_sounds.isAudioSwitchedOn() || !catalogue.hasAmbienceStreams() || !catalogue.hasAppearanceIndex())
        return;

    const uint8_t maxFloor = SoundGameHooks::getMaxFloor();
    if (!ItemAmbient::isValid(newPosition, maxFloor)) {
        // Also lowers both pending flags, so no rebuild is queued for a position that is not
        // valid.
        reset();
        return;
    }

    auto& ambient = m_game.itemAmbient;
    // The state can be carried forward only if it was built for the square the player is leaving.
    const bool current = ambient.isActive() && ItemAmbient::isValid(ambient.getPlayerPosition(), maxFloor)
        && ambient.getPlayerPosition() == oldPosition;
    if (current && newPosition == oldPosition)
        return;
    // Only a single step from the state's own position can be followed; anything else rebuilds.
    if (current && ambient.moveIncrementally(oldPosition, newPosition)) {
        playItemAmbient();
        return;
    }
    // Left to polled(), so several such moves before the next poll cost one rebuild.
    m_positionalResetPending = true;
}
