/*
 * Gathers what is needed to inspect sound playback. When a protocol sound has started,
 * recordDebugPlayback adds it to the debug log and logDebugPlayback writes it to the logger.
 * getDebugSnapshot later combines that log with the manager's channels and playing sources and
 * with the item-ambient totals. It fills the channel list first, because the pass over the sources
 * adds their activity to it.
 */
#include <algorithm>

#include "client/sound/gamesounds.h"
#include "client/sound/soundgamehooks.h"
#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/services/config.h"
#include "framework/services/configmanager.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"

namespace {

constexpr int DEBUG_CHANNEL_COUNT = 12;

std::string sourceKind(int channel)
{
    // Finer than soundTypeName for the protocol's two channels, 3 and 12; the channels without a
    // case of their own, such as 4, share the plain "channel".
    switch (channel) {
    case 0:
        return "direct";
    case 1:
        return "music";
    case 2:
        return "ambient";
    case 3:
        return "protocol-main";
    case 10:
        return "ui";
    case 12:
        return "protocol-secondary";
    default:
        return "channel";
    }
}

// Debug positions: on the map, x and y below 0xffff.
bool isDebugPosition(const Position& position)
{
    return position.x >= 0 && position.x < 0xffff && position.y >= 0 && position.y < 0xffff && position.z <= SoundGameHooks::getMaxFloor();
}

}

void GameSounds::recordDebugPlayback(uint8_t sourceType, uint16_t effectId, uint32_t soundId, const Position& position, int channelId,
    float gain, float distance, bool secondary)
{
    // Debug mode is not asked for here, unlike in logDebugPlayback, so a snapshot can show sounds
    // played before the mode was switched on.
    if (!isDebugPosition(position))
        return;
    SoundDebugLog::Entry entry;
    entry.effectId = effectId;
    entry.soundId = soundId;
    entry.sourceType = sourceType;
    entry.channelId = channelId;
    entry.gain = gain;
    entry.distance = distance;
    entry.secondary = secondary;
    entry.position = position;
    // Looked up at playback time, so the entry keeps this name even if another catalogue is loaded
    // before the next snapshot.
    entry.fileName = m_game.catalogue.getAudioFileNameById(soundId);
    m_game.debugLog.record(std::move(entry), g_clock.millis());
}

void GameSounds::logDebugPlayback(uint8_t sourceType, uint16_t effectId, uint32_t soundId, const Position& position, int channelId,
    float gain)
{
    if (!m_game.debugMode)
        return;
    const auto player = SoundGameHooks::getLocalPlayerPosition();
    if (!player)
        return;
    g_logger.warning("============================");
    g_logger.warning("=== Debug Sound Playback ===");
    g_logger.warning("============================");
    g_logger.warning("soundSource={}, soundEffectId={}, audioFileId={}, channelId={}", sourceType, effectId, soundId, channelId);
    g_logger.warning("soundPos=({}, {}, {}), playerPos=({}, {}, {})", position.x, position.y, position.z, player->x, player->y, player->z);
    g_logger.warning("distance={}, gain={}", ItemAmbient::distance(position, *player), gain);
}

SoundDebugSnapshot GameSounds::getDebugSnapshot()
{
    // Read once, so that pruning and the ages of all events refer to the same moment.
    const int64_t now = g_clock.millis();
    SoundDebugSnapshot snapshot;
    snapshot.audioEnabled = g_sounds.isAudioEnabled();
    snapshot.debugMode = m_game.debugMode;
    const ConfigPtr settings = g_configs.getSettings();
    // Without settings an empty text is handed to readVolume; the clamp keeps the result within 0
    // to 100 in either case.
    snapshot.masterVolume = std::clamp(ProtocolSoundSettings::readVolume(settings ? settings->getValue("soundMaster") : std::string()), 0, 100);
    m_game.debugLog.prune(now);

    snapshot.channels.reserve(DEBUG_CHANNEL_COUNT);
    for (int id = 1; id <= DEBUG_CHANNEL_COUNT; ++id) {
        SoundDebugSnapshot::Channel channel;
        channel.id = id;
        channel.name = soundTypeName(id);
        // A channel that the manager does not hold is still listed, with the snapshot's default
        // gain and enabled state, which keeps the list at twelve entries.
        if (const auto it = g_sounds.getChannels().find(id); it != g_sounds.getChannels().end()) {
            channel.gain = it->second->getGain();
            channel.enabled = it->second->isEnabled();
        }
        snapshot.channels.push_back(std::move(channel));
    }

    const auto& ambient = m_game.itemAmbient;
    float masterActivity = 0.0f;
    for (const auto& source : g_sounds.getSources()) {
        if (!source->isPlaying())
            continue;
        SoundDebugSnapshot::Source entry;
        const int channelId = source->getChannel();
        entry.name = source->getName();
        entry.channelName = soundTypeName(channelId);
        // Item-ambient sources are recognised by the source itself, before the channel is
        // considered, so they are told apart from other sounds on the same channel.
        entry.kind = ambient.isAmbientSource(source) ? "item-ambient" : sourceKind(channelId);
        entry.channelId = channelId;
        entry.gain = std::max(source->getGain(), 0.0f);
        entry.position = source->getPosition();
        entry.relative = source->isRelative();
        entry.looping = source->isLooping();
        entry.streaming = source->getKind() == SoundSource::KindStream;
        entry.combined = source->getKind() == SoundSource::KindCombined;

        // Activity counts a source with at most 1, while the listed gain above is only kept from
        // going below 0: a gain of 1.5 is listed as 1.5 but adds 1.0.
        const float limited = std::clamp(source->getGain(), 0.0f, 1.0f);
        if (channelId >= 1 && channelId <= DEBUG_CHANNEL_COUNT) {
            // The channels were added in id order from 1, so channel 3 is at index 2. Sources
            // outside 1 to 12, such as direct ones, have no entry and count only towards the
            // master activity.
            auto& channel = snapshot.channels[channelId - 1];
            ++channel.activeSources;
            // Capped after each addition: sources of 0.7 and 0.6 give 1.0, not 1.3. The master sum
            // is capped once, after the loop.
            channel.activity = std::min(channel.activity + limited, 1.0f);
        }
        masterActivity += limited;
        snapshot.sources.push_back(std::move(entry));
    }
    // Loudest first; equal gains are ordered by channel and then by name.
    std::sort(snapshot.sources.begin(), snapshot.sources.end(), [](const auto& a, const auto& b) {
        if (a.gain != b.gain)
            return a.gain > b.gain;
        if (a.channelId != b.channelId)
            return a.channelId < b.channelId;
        return a.name < b.name;
    });
    snapshot.totalSources = static_cast<int32_t>(snapshot.sources.size());
    snapshot.masterActivity = std::min(masterActivity, 1.0f);

    std::vector<uint32_t> items;
    for (const auto& [streamId, total] : ambient.getTotals()) {
        if (total.count <= 0 || !isDebugPosition(total.nearestPosition))
            continue;
        SoundDebugSnapshot::Item entry;
        entry.effectId = static_cast<int32_t>(streamId);
        // The choice depends on how many items are counted, so the sound shown can change with the
        // count. An id of 0 leaves the file name empty.
        const uint32_t soundId = ambient.selectedSoundId(streamId, total.count);
        entry.audioFileId = static_cast<int32_t>(soundId);
        entry.itemCount = total.count;
        entry.distance = static_cast<float>(total.nearestDistance);
        entry.position = total.nearestPosition;
        entry.fileName = soundId != 0 ? m_game.catalogue.getAudioFileNameById(soundId) : std::string();
        // A total does not say which item it came from, so the nearest tile is searched for the
        // first item whose appearance counts towards this stream. If there is none, itemId keeps
        // its default.
        if (SoundGameHooks::getTileItems(total.nearestPosition, items)) {
            for (const uint32_t appearanceId : items) {
                const auto* streams = m_game.catalogue.streamsCounting(appearanceId);
                if (streams && std::find(streams->begin(), streams->end(), streamId) != streams->end()) {
                    entry.itemId = static_cast<uint16_t>(appearanceId);
                    break;
                }
            }
        }
        snapshot.items.push_back(std::move(entry));
    }
    // Nearest first; at equal distance the larger item count leads.
    std::sort(snapshot.items.begin(), snapshot.items.end(), [](const auto& a, const auto& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        return a.itemCount > b.itemCount;
    });

    const auto& log = m_game.debugLog.entries();
    snapshot.events.reserve(log.size());
    // Walked from the back, so the entry at the end of the log becomes the first event.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        SoundDebugSnapshot::Event event;
        event.soundEffectId = it->effectId;
        event.audioFileId = static_cast<int32_t>(it->soundId);
        event.soundSource = it->sourceType;
        event.channelId = it->channelId;
        event.gain = it->gain;
        event.distance = it->distance;
        // A negative time would turn into a huge value in the unsigned cast, so it is raised to 0
        // first.
        event.timestamp = static_cast<uint64_t>(std::max<int64_t>(it->timestamp, 0));
        // With now at 5000 and a timestamp of 4200 the age is 800; a timestamp later than now
        // gives 0.
        event.ageMs = static_cast<int32_t>(std::max<int64_t>(now - it->timestamp, 0));
        event.secondary = it->secondary;
        event.position = it->position;
        event.fileName = it->fileName;
        snapshot.events.push_back(std::move(event));
    }
    return snapshot;
}
