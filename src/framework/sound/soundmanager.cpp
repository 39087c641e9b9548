/*
 * Owns the OpenAL device and context together with the registries of playing sources, cached
 * buffers, channels and pending stream loads. A play request resolves the name, then uses a cached
 * buffer or creates a stream whose file is opened on a worker. poll hands finished loads to their
 * sources, updates and removes sources, and lets channels start their next entry; it has to run
 * regularly, or streams get no file and finished sources pile up. Calls such as poll, preload and
 * playExact select the context first, and the registries are emptied before the device closes.
 */
#include "framework/sound/soundmanager.h"

#include <chrono>

#include <AL/al.h>
#include <AL/alc.h>

#include "framework/core/logger.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/alerrors.h"
#include "framework/sound/soundbuffer.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundfile.h"
#include "framework/sound/soundloadtask.h"
#include "framework/sound/soundobserver.h"
#include "framework/sound/streamsoundsource.h"

SoundManager g_sounds;

namespace {

// Not in the installed headers of every OpenAL version: looked up at run time.
using ReopenDeviceFunction = ALCboolean(ALC_APIENTRY*)(ALCdevice*, const ALCchar*, const ALCint*);

} // namespace

// Does nothing when there is no context, so callers need not check for an open device.
void SoundManager::ensureContext() const
{
    // Making a context current locks the library's device list; asking is a plain read.
    if (m_context && alcGetCurrentContext() != m_context)
        alcMakeContextCurrent(m_context);
}

// An empty m_audioDevice stands for the default device. After a fallback the name is cleared, so
// it reflects what was opened: if "X" is missing, a later request for "X" differs from the empty
// name and is tried again.
bool SoundManager::openDevice(std::string_view failure)
{
    m_device = alcOpenDevice(m_audioDevice.empty() ? nullptr : m_audioDevice.c_str());
    if (!m_device && !m_audioDevice.empty()) {
        g_logger.warning("Unable to open audio device '{}', falling back to default", m_audioDevice);
        m_audioDevice.clear();
        m_device = alcOpenDevice(nullptr);
    }
    if (!m_device) {
        g_logger.error(failure);
        return false;
    }
    return true;
}

// On failure the device is closed as well, so device and context are either both set or both null.
// The error text is read first because it needs the open device. A context that cannot be made
// current is only logged; ensureContext tries again later.
bool SoundManager::createContext()
{
    m_context = alcCreateContext(m_device, nullptr);
    if (!m_context) {
        g_logger.error("unable to create audio context: {}", alcErrorText(m_device));
        alcCloseDevice(m_device);
        m_device = nullptr;
        return false;
    }
    if (alcMakeContextCurrent(m_context) != ALC_TRUE)
        g_logger.error("unable to make context current: {}", alcErrorText(m_device));
    return true;
}

void SoundManager::init()
{
    if (!openDevice("Unable to open audio device") || !createContext())
        return;

    if (m_observer)
        m_observer->deviceOpened();
}

void SoundManager::closeDevice()
{
    // The order is fixed by OpenAL: a context is released from use before it is destroyed, and a
    // device cannot be closed while it still has contexts.
    alcMakeContextCurrent(nullptr);
    if (m_context) {
        alcDestroyContext(m_context);
        m_context = nullptr;
    }
    if (m_device) {
        alcCloseDevice(m_device);
        m_device = nullptr;
    }
}

// Blocks until each pending load has finished, so no worker is still busy with a file for this
// manager once the list is cleared.
void SoundManager::dropStreamLoads()
{
    for (auto& [source, future] : m_streamFiles) {
        if (future.valid())
            future.wait();
    }
    m_streamFiles.clear();
}

void SoundManager::terminate()
{
    ensureContext();
    if (m_observer)
        m_observer->terminated();
    // The registries are emptied while the context is current, because destructors such as
    // SoundBuffer's call OpenAL.
    dropStreamLoads();
    m_sources.clear();
    m_buffers.clear();
    m_channels.clear();
    m_audioEnabled = false;
    closeDevice();
}

// Each step skips a name and its NUL. For "Out1", "Out2" and the empty end mark, the pointer moves
// from offset 0 to 5 to 10, where the NUL ends the loop. Without either enumeration extension the
// result is empty.
std::vector<std::string> SoundManager::getAudioDevices()
{
    const ALCchar* list = nullptr;
    if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATE_ALL_EXT") == ALC_TRUE)
        list = alcGetString(nullptr, ALC_ALL_DEVICES_SPECIFIER);
    else if (alcIsExtensionPresent(nullptr, "ALC_ENUMERATION_EXT") == ALC_TRUE)
        list = alcGetString(nullptr, ALC_DEVICE_SPECIFIER);

    std::vector<std::string> devices;
    // A run of NUL-terminated names ended by an empty one.
    for (const ALCchar* name = list; name && *name; name += devices.back().size() + 1)
        devices.emplace_back(name);
    return devices;
}

// Tries the cheapest way first: nothing to do, a first opening, an in-place switch, then a full
// re-opening. True means that some device is open, which can be the default one if the requested
// device could not be opened.
bool SoundManager::setAudioDevice(std::string name)
{
    const std::string requested = name;
    if (name == "(auto-select)" || name == "auto")
        name.clear();

    if (name == m_audioDevice && m_device && m_context)
        return true;

    if (!m_device) {
        m_audioDevice = name;
        init();
        return m_device && m_context;
    }

    // With this extension the device keeps its context, sources and buffers while the output
    // moves, so nothing has to be rebuilt. The new name is stored only on success; a refusal goes
    // on to the full re-opening.
    if (alcIsExtensionPresent(m_device, "ALC_SOFT_reopen_device") == ALC_TRUE) {
        if (const auto reopen = reinterpret_cast<ReopenDeviceFunction>(alcGetProcAddress(m_device, "alcReopenDeviceSOFT"))) {
            if (reopen(m_device, name.empty() ? nullptr : name.c_str(), nullptr) == ALC_TRUE) {
                m_audioDevice = name;
                return true;
            }
            g_logger.warning("alcReopenDeviceSOFT failed for device '{}'", requested);
        }
    }

    // Full re-opening. The sources, channels and pending loads the manager keeps carry over:
    // every live source and effect gives up its OpenAL objects on the old device and makes new
    // ones on the new device, a stream going on where it was. Only the data of cached buffers
    // lives on the device; those sounds end and must be preloaded again.
    m_audioDevice = name;
    ensureContext();
    if (m_observer)
        m_observer->soundsStopped();
    // Sources go first: OpenAL refuses to delete effect slots and buffers that a source still
    // uses.
    SoundSource::releaseAllOpenAl();
    SoundEffect::releaseAllOpenAl();
    m_buffers.clear();
    closeDevice();

    if (!openDevice("Unable to open fallback audio device") || !createContext())
        return false;

    // Effects come back before sources, so the new slots already exist when the sources are
    // rebuilt.
    SoundEffect::restoreAllOpenAl(m_device);
    SoundSource::restoreAllOpenAl();
    if (m_observer)
        m_observer->deviceOpened();
    return m_device && m_context;
}

// Disabling stops the registered sources but leaves them in the list for poll to remove. Enabling
// restarts nothing itself; it only tells the observer.
void SoundManager::setAudioEnabled(bool enabled)
{
    if (m_audioEnabled == enabled)
        return;

    m_audioEnabled = enabled;
    if (enabled) {
        if (m_observer)
            m_observer->audioEnabled();
        return;
    }
    ensureContext();
    for (const auto& source : m_sources)
        source->stop();
    if (m_observer)
        m_observer->soundsStopped();
}

void SoundManager::setPosition(const Point& position)
{
    alListener3f(AL_POSITION, static_cast<float>(position.x), static_cast<float>(position.y), 0.0f);
}

SoundEffectPtr SoundManager::createSoundEffect() { return std::make_shared<SoundEffect>(m_device); }

bool SoundManager::isEaxEnabled() { return alGetEnumValue("AL_EFFECT_EAXREVERB") != 0; }

bool SoundManager::isBufferCached(const std::string& resolvedFile) const { return m_buffers.contains(resolvedFile); }

// Decodes a short file completely into a buffer stored under its resolved path, the key that later
// play requests look up. A file that cannot be opened raises an exception to the caller, whereas
// the other failures return with nothing cached.
void SoundManager::preload(const std::string& file)
{
    const std::string path = resolveSoundFileName(file);
    if (m_buffers.contains(path))
        return;

    ensureContext();
    const SoundFilePtr soundFile = SoundFile::loadSoundFile(path);
    // Longer files are streamed whenever they play.
    if (!soundFile || soundFile->getSize() > MAX_PRELOAD_SIZE)
        return;

    const auto buffer = std::make_shared<SoundBuffer>();
    const int format = soundFile->getSampleFormat();
    if (format == AL_UNDETERMINED) {
        g_logger.error("Unable to determine sample format for '{}'", soundFile->getName());
        return;
    }

    // The size is bounded above, so it may size the allocation.
    std::vector<char> samples(static_cast<size_t>(soundFile->getSize()), 0);
    // Only an empty read counts as failure. If 900 of 1000 bytes arrive, all 1000 are uploaded and
    // the last 100 stay zero from the allocation.
    if (soundFile->read(samples.data(), soundFile->getSize()) <= 0) {
        g_logger.error("Unable to fill audio buffer data for '{}'", soundFile->getName());
        return;
    }
    if (!buffer->fillBuffer(format, samples.data(), soundFile->getSize(), soundFile->getRate()))
        return;

    m_buffers.emplace(path, buffer);
}

SoundSourcePtr SoundManager::createSoundSource(const std::string& file) { return createSoundSource(file, true); }

// With `resolve` false, `file` must already be a resolved path, since it is used directly as the
// cache key and load path. The source is not added to m_sources here; playExact does that.
SoundSourcePtr SoundManager::createSoundSource(const std::string& file, bool resolve)
{
    try {
        const std::string resolved = resolve ? resolveSoundFileName(file) : std::string();
        const std::string& path = resolve ? resolved : file;
        if (const auto it = m_buffers.find(path); it != m_buffers.end()) {
            auto source = std::make_shared<SoundSource>();
            source->setBuffer(it->second);
            return source;
        }

        auto source = std::make_shared<StreamSoundSource>();
        // The pending entry keeps the source alive until poll delivers its file, even if the
        // caller drops it meanwhile.
        m_streamFiles.emplace(source, startSoundLoadTask(path));
        return source;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sound source: '{}'", e.what());
        return nullptr;
    }
}

SoundSourcePtr SoundManager::play(const std::string& file, float fadeTime, float gain, float pitch)
{
    return playExact(file, fadeTime, gain == 0.0f ? 1.0f : gain, pitch == 0.0f ? 1.0f : pitch);
}

// Takes gain and pitch literally, unlike play: a gain of 0 stays silent. That lets callers
// multiply in a channel gain, so 0.5 on a channel at 0 gives 0 and not the default of 1.
SoundSourcePtr SoundManager::playExact(const std::string& file, float fadeTime, float gain, float pitch)
{
    if (!m_audioEnabled)
        return nullptr;

    ensureContext();
    const std::string path = resolveSoundFileName(file);
    SoundSourcePtr source = createSoundSource(path, false);
    if (!source) {
        g_logger.error("Unable to play '{}'", path);
        return nullptr;
    }

    source->setName(path);
    source->setRelative(true);
    source->setGain(gain);
    source->setPitch(pitch);
    if (fadeTime > 0.0f)
        source->setFading(SoundSource::FadeIn, fadeTime);
    // A streamed source is started before its file has arrived; poll supplies the file later.
    source->play();
    m_sources.push_back(source);
    return source;
}

SoundChannelPtr SoundManager::getChannel(int id)
{
    ensureContext();
    auto& channel = m_channels[id];
    if (!channel)
        channel = std::make_shared<SoundChannel>(id);
    return channel;
}

// Stopping the channels also empties their playlists; otherwise the next poll would start another
// entry.
void SoundManager::stopAll()
{
    ensureContext();
    if (m_observer)
        m_observer->soundsStopped();
    for (const auto& source : m_sources)
        source->stop();
    for (const auto& [id, channel] : m_channels)
        channel->stop(0.0f);
}

// Plays beside the channel's own current source and playlist without replacing either. The tag set
// afterwards is what lets stopChannelSources find the sound.
SoundSourcePtr SoundManager::playOnChannel(int id, const std::string& file, float fadeTime, float gain, float pitch)
{
    const SoundChannelPtr channel = getChannel(id);
    if (!channel->isEnabled())
        return nullptr;

    // The channel gain scales after the default rule, so a muted channel stays silent.
    const float sourceGain = (gain == 0.0f ? 1.0f : gain) * channel->getGain();
    SoundSourcePtr source = playExact(file, fadeTime, sourceGain, pitch == 0.0f ? 1.0f : pitch);
    if (source) {
        source->setChannel(static_cast<uint8_t>(id));
        source->setPosition(Point(0, 0));
    }
    return source;
}

void SoundManager::stopChannelSources(int id, const SoundSourcePtr& except)
{
    ensureContext();
    // The tag keeps the low eight bits of the id, so 257 and 1 give the same tag.
    const auto tag = static_cast<uint8_t>(id);
    for (const auto& source : m_sources) {
        if (source->getChannel() == tag && source != except)
            source->stop();
    }
}

void SoundManager::poll()
{
    ensureContext();
    if (m_observer)
        m_observer->polled();

    for (auto it = m_streamFiles.begin(); it != m_streamFiles.end();) {
        // A wait of zero seconds only asks for the state, so a slow load never holds up the poll.
        if (it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            ++it;
            continue;
        }
        // get may be called once per future, so the entry is erased right after. A failed load
        // yields none, and its source is stopped.
        if (const SoundFilePtr file = it->second.get())
            it->first->setSoundFile(file);
        else
            it->first->stop();
        it = m_streamFiles.erase(it);
    }

    // Updates may start or stop other sources; walk by index, keeping the order. Only this
    // loop removes sources, so the registry keeps each alive through its own update.
    for (size_t i = 0; i < m_sources.size();) {
        SoundSource* const source = m_sources[i].get();
        // An update may append sources, which can move the vector's storage; the raw pointer stays
        // valid, and the new entries are still reached in this pass because the size is read again
        // each time.
        source->update();
        if (source->isPlaying()) {
            ++i;
            continue;
        }
        // The index stays put after a removal: when entry 1 goes, the former entry 2 slides into
        // its place and is updated next.
        m_sources.erase(m_sources.begin() + static_cast<std::ptrdiff_t>(i));
        ++m_removedSinceCollect;
    }

    // Channels run after the sources have been updated, so one whose sound has just ended can
    // start its next entry in the same poll.
    for (const auto& [id, channel] : m_channels)
        channel->update();

    // The count adds up over many polls, which spreads the cost of a full collection over many
    // finished sounds.
    if (m_removedSinceCollect > MAX_REMOVED_BEFORE_COLLECT) {
        m_removedSinceCollect = 0;
        // Lua's references to finished sources hold their OpenAL names until collected.
        if (g_lua.getLuaState())
            g_lua.collectGarbage();
    }
}
