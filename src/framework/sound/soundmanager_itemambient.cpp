/*
 * Keeps the ambient item sounds in step with tile changes and player moves: single steps are
 * followed at once, while tile rescans and full rebuilds are only flagged for later.
 */
#include "framework/sound/soundgamehooks.h"
#include "framework/sound/soundmanager.h"

void SoundManager::markItemAmbientTile(const Position& position)
{
    if (m_positionalResetPending || !m_audioEnabled
        || !ItemAmbient::isValid(position, SoundGameHooks::getMaxFloor()))
        return;
    // Only records the tile; rescanItemAmbientTiles() later handles the marked ones together, with
    // one refresh of the sources.
    m_game.itemAmbient.markTile(position);
    m_tilesPending = true;
}

void SoundManager::playItemAmbient() { m_game.itemAmbient.refreshSources(*this, m_audioEnabled); }

void SoundManager::onLocalPlayerMove(const Position& oldPosition, const Position& newPosition)
{
    const auto& catalogue = m_game.catalogue;
    if (m_positionalResetPending || !m_audioEnabled || !catalogue.hasAmbienceStreams() || !catalogue.hasAppearanceIndex())
        return;

    const uint8_t maxFloor = SoundGameHooks::getMaxFloor();
    if (!ItemAmbient::isValid(newPosition, maxFloor)) {
        // This also clears both pending flags, dropping work requested for an earlier position.
        reset();
        return;
    }

    auto& ambient = m_game.itemAmbient;
    const bool current = ambient.isActive() && ItemAmbient::isValid(ambient.getPlayerPosition(), maxFloor)
        && ambient.getPlayerPosition() == oldPosition;
    // With stale state, even an unchanged position goes on to request a rebuild.
    if (current && newPosition == oldPosition)
        return;
    // Only a single step from the state's own position can be followed; anything else rebuilds.
    if (current && ambient.moveIncrementally(oldPosition, newPosition)) {
        playItemAmbient();
        return;
    }
    // Until reset() clears this flag, further moves and tile marks return early.
    m_positionalResetPending = true;
}
