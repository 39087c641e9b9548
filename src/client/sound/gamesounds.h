#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/sound/gamesoundstate.h"
#include "framework/core/position.h"
#include "framework/sound/soundobserver.h"

// The game's sounds on top of g_sounds (g_gameSounds): the sound catalogue, the sounds that the
// game protocol announces under the player's settings, the looping sounds of items around the
// player and the debugging state. Scripts reach it under the name g_sounds. Logic thread only,
// as g_sounds.
class GameSounds : public SoundObserver
{
public:
    void deviceOpened() override;
    void audioEnabled() override;
    void soundsStopped() override;
    void terminated() override;
    void polled() override;

    // The next update pass rebuilds the item-ambient state / rescans the waiting tiles.
    void setPositionalResetPending(bool pending) { m_positionalResetPending = pending; }
    bool isPositionalResetPending() const { return m_positionalResetPending; }
    void setTilesPending(bool pending) { m_tilesPending = pending; }
    bool isTilesPending() const { return m_tilesPending; }

    void refreshProtocolSoundSettings();
    // Stops the item-ambient sources and forgets the item-ambient state.
    void resetItemAmbient();
    // Builds the item-ambient state anew for the player's position (also empties the set of
    // tiles waiting for a rescan).
    void rebuildItemAmbient();
    // Rescans the waiting tiles and refreshes the item-ambient sources.
    void rescanItemAmbientTiles();
    // Empties the recently played table and the debug playback log.
    void clearProtocolSoundHistory();
    // Shut-down: the ambience-object tables, the appearance index, the pending tile set and the
    // sounds directory cache.
    void clearGameSoundTables();

    // The catalogue ("catalog-sound" and its sound banks).
    bool loadClientFiles(const std::string& directory);
    bool loadSoundsFile(const std::string& directory, const std::string& file);
    std::string getAudioFileNameById(int id) const;
    std::vector<uint32_t> getRandomSoundIds(uint32_t effectId) const;
    int getSoundEffectType(uint32_t effectId) const;
    std::optional<uint32_t> pickSoundId(uint32_t effectId);
    // The virtual-file-system path of a catalogue file: under "/sounds/<protocol version>/".
    std::string soundFilePath(const std::string& fileName);
    static std::string soundTypeName(int type);
    const SoundCatalogue& getCatalogue() const { return m_game.catalogue; }

    // The sounds that the game protocol announces, under the player's settings.
    void playProtocolSound(uint8_t sourceType, uint16_t effectId, const Position& position);
    void playSecondaryProtocolSound(uint8_t sourceType, uint16_t effectId, const Position& position);
    // A catalogue sound for a widget event, on channel 10.
    void playWidgetSound(int32_t soundId);
    bool isProtocolSoundAllowed(uint8_t sourceType, uint16_t effectId) const;
    int32_t optionVolumeFor(uint8_t sourceType, int32_t effectType) const;
    bool wasPlayedRecently(uint16_t effectId);
    bool playPositionalOnChannel(uint16_t effectId, uint32_t soundId, const Position& position, int channel, float volume);

    // The looping sounds of items around the local player. The map reports changed tiles, the
    // world code the local player's steps.
    void insertItemAmbient(const Position& position)
    {
        // The map reports every square it changes; without item sounds playing there is nothing
        // to note, and that is the common case.
        if (m_game.itemAmbient.isActive())
            markItemAmbientTile(position);
    }
    void playItemAmbient();
    void onLocalPlayerMove(const Position& oldPosition, const Position& newPosition);
    // Stops the item-ambient sources and clears their state.
    void reset();
    const ItemAmbient& getItemAmbient() const { return m_game.itemAmbient; }

    bool isDebugMode() const { return m_game.debugMode; }
    void toggleDebugMode() { m_game.debugMode = !m_game.debugMode; }
    SoundDebugSnapshot getDebugSnapshot();
    void recordDebugPlayback(uint8_t sourceType, uint16_t effectId, uint32_t soundId, const Position& position, int channelId, float gain,
        float distance, bool secondary);
    void logDebugPlayback(uint8_t sourceType, uint16_t effectId, uint32_t soundId, const Position& position, int channelId, float gain);
    const SoundDebugLog& getDebugLog() const { return m_game.debugLog; }

private:
    // insertItemAmbient's work once item sounds are playing.
    void markItemAmbientTile(const Position& position);
    bool playProtocolSoundOn(int channel, uint8_t sourceType, uint16_t effectId, const Position& position);

    SoundGameState m_game;
    bool m_positionalResetPending{ false };
    bool m_tilesPending{ false };
};

extern GameSounds g_gameSounds;
