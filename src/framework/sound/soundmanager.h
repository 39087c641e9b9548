#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/hash.h"
#include "framework/core/point.h"
#include "framework/sound/declarations.h"
#include "framework/sound/soundgamestate.h"

struct ALCdevice_struct;
struct ALCcontext_struct;

// The sound subsystem's one object (g_sounds): the OpenAL device and context, the registry of
// sources started through play, the buffer cache, the channels and the pending stream loads.
// It has no thread of its own and takes no lock: everything runs on the thread that owns Lua
// (the main thread during start-up and shut-down), except the opening of streamed files, which
// runs on g_workerPool and comes back through futures that poll() tests without waiting.
class SoundManager
{
public:
    // Pass of the update (poll) that the application runs at most this often.
    static constexpr int64_t POLL_INTERVAL_MS = 100;
    // Files whose decoded samples take more than this are streamed instead of cached.
    static constexpr int32_t MAX_PRELOAD_SIZE = 100000;
    // Finished sources removed before Lua's collector is forced to drop its references to them.
    static constexpr int MAX_REMOVED_BEFORE_COLLECT = 25;

    void init();
    void terminate();
    void poll();

    // Decodes a short file into the buffer cache; file errors reach the caller.
    void preload(const std::string& file);
    SoundSourcePtr play(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    // play() without the rule that a gain or pitch of 0 means 1: channels pass gains scaled
    // by their own, where 0 is silence.
    SoundSourcePtr playExact(const std::string& file, float fadeTime, float gain, float pitch);
    SoundChannelPtr getChannel(int id);
    void stopAll();

    void enableAudio() { setAudioEnabled(true); }
    void disableAudio() { setAudioEnabled(false); }
    void setAudioEnabled(bool enabled);
    bool isAudioEnabled() const { return m_device && m_context && m_audioEnabled; }

    std::vector<std::string> getAudioDevices();
    std::string getAudioDevice() const { return m_audioDevice; }
    bool setAudioDevice(std::string name);

    // The listener, at (x, y, 0).
    void setPosition(const Point& position);
    SoundEffectPtr createSoundEffect();
    bool isEaxEnabled();

    // A cached buffer gives a plain source; anything else a streamed one whose file is opened
    // on the worker pool. None (logged) when no source can be made.
    SoundSourcePtr createSoundSource(const std::string& file);

    // Fire-and-forget playback tagged with a channel number; the channel's current source is
    // not touched.
    SoundSourcePtr playOnChannel(int id, const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void stopChannelSources(int id, const SoundSourcePtr& except = nullptr);

    // Makes the context current when there is one.
    void ensureContext() const;

    ALCdevice_struct* getDevice() const { return m_device; }
    ALCcontext_struct* getContext() const { return m_context; }
    const std::vector<SoundSourcePtr>& getSources() const { return m_sources; }
    const std::unordered_map<int, SoundChannelPtr>& getChannels() const { return m_channels; }
    bool isBufferCached(const std::string& resolvedFile) const;
    size_t getPendingStreamCount() const { return m_streamFiles.size(); }

    // The next update pass rebuilds the item-ambient state / rescans the waiting tiles.
    void setPositionalResetPending(bool pending) { m_positionalResetPending = pending; }
    bool isPositionalResetPending() const { return m_positionalResetPending; }
    void setTilesPending(bool pending) { m_tilesPending = pending; }
    bool isTilesPending() const { return m_tilesPending; }

    // ---- catalogue, protocol sounds, item ambience and debugging (helper "soundgame") ----
    // The steps of the manager's own operations that reach that state; defined in
    // soundmanager_game.cpp, which belongs to that work.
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
    // ---- end of "soundgame" section ----

private:
    // Opens the device named by m_audioDevice, falling back to the default one; `failure` is
    // the error logged when no device opens.
    bool openDevice(std::string_view failure);
    // `resolve` false: the name is what resolveSoundFileName made of it already.
    SoundSourcePtr createSoundSource(const std::string& file, bool resolve);
    // Creates the context on the open device and makes it current; false (device closed) on failure.
    bool createContext();
    // Waits for every pending stream load and drops them.
    void dropStreamLoads();
    void closeDevice();
    // insertItemAmbient's work once item sounds are playing.
    void markItemAmbientTile(const Position& position);

    ALCdevice_struct* m_device{ nullptr };
    ALCcontext_struct* m_context{ nullptr };
    std::string m_audioDevice;
    std::unordered_map<StreamSoundSourcePtr, std::future<SoundFilePtr>> m_streamFiles;
    std::unordered_map<std::string, SoundBufferPtr, stdext::string_hash, std::equal_to<>> m_buffers;
    std::unordered_map<int, SoundChannelPtr> m_channels;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled{ true };
    bool m_positionalResetPending{ false };
    bool m_tilesPending{ false };
    int m_removedSinceCollect{ 0 };

    // ---- state of the "soundgame" section ----
    bool playProtocolSoundOn(int channel, uint8_t sourceType, uint16_t effectId, const Position& position);
    SoundGameState m_game;
    // ---- end of "soundgame" state ----
};

extern SoundManager g_sounds;
