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
    // The switch alone, whether or not a device is open.
    bool isAudioSwitchedOn() const { return m_audioEnabled; }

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

    // The state a layer above keeps beside the sources (the game's sounds), told of the
    // manager's operations; none by default.
    void setObserver(SoundObserver* observer) { m_observer = observer; }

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
    ALCdevice_struct* m_device{ nullptr };
    ALCcontext_struct* m_context{ nullptr };
    std::string m_audioDevice;
    std::unordered_map<StreamSoundSourcePtr, std::future<SoundFilePtr>> m_streamFiles;
    std::unordered_map<std::string, SoundBufferPtr, stdext::string_hash, std::equal_to<>> m_buffers;
    std::unordered_map<int, SoundChannelPtr> m_channels;
    std::vector<SoundSourcePtr> m_sources;
    bool m_audioEnabled{ true };
    int m_removedSinceCollect{ 0 };

    SoundObserver* m_observer{ nullptr };
};

extern SoundManager g_sounds;
