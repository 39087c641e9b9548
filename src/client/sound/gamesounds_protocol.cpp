/*
 * Plays the sounds that the protocol announces and those of widgets. A protocol sound passes the
 * player's settings and the repeat guard, gets a sound id picked for its effect, and is then
 * played with a gain that depends on its distance from the player. Once it has started, it is
 * handed to the debug records. Widget sounds skip all of these checks and play at full gain.
 */
#include <algorithm>

#include "client/sound/gamesounds.h"
#include "client/sound/soundgamehooks.h"
#include "framework/core/clock.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"

namespace {

constexpr int PROTOCOL_MAIN_CHANNEL = 3;
constexpr int PROTOCOL_SECONDARY_CHANNEL = 12;
constexpr int WIDGET_CHANNEL = 10;
// Protocol sounds are heard up to this many tiles from the player; their gain falls linearly.
constexpr float HEARING_RANGE = 8.0f;
// Each tile of distance takes 0.125 off the gain before the volume is applied.
constexpr float HEARING_STEP = 1.0f / HEARING_RANGE;
constexpr float MIN_PROTOCOL_GAIN = 0.001f;
// A volume of this many percent or less is not played at all.
constexpr int32_t SILENT_VOLUME = 1;

float planeDistance(const Position& a, const Position& b) { return static_cast<float>(ItemAmbient::distance(a, b)); }

float positionalGain(float distance, float volume)
{
    // At distance 4 and volume 0.5 this is (1 - 0.5) * 0.5 = 0.25. At distance 8 it is 0 and is
    // raised to 0.001, so the result is never zero or negative.
    const float gain = (1.0f - distance * HEARING_STEP) * volume;
    return gain <= MIN_PROTOCOL_GAIN ? MIN_PROTOCOL_GAIN : gain;
}

}

int32_t GameSounds::optionVolumeFor(uint8_t sourceType, int32_t effectType) const
{
    return m_game.protocolSettings.optionVolumeFor(sourceType, effectType);
}

bool GameSounds::isProtocolSoundAllowed(uint8_t sourceType, uint16_t effectId) const
{
    if (!g_sounds.isAudioEnabled())
        return false;
    const int32_t type = m_game.catalogue.getSoundEffectType(effectId);
    // Tested apart from the enabled switches: a volume of 1 percent already refuses the sound, 2
    // percent lets it go on to them.
    if (optionVolumeFor(sourceType, type) <= SILENT_VOLUME)
        return false;
    return m_game.protocolSettings.isEnabledFor(sourceType, type);
}

bool GameSounds::wasPlayedRecently(uint16_t effectId) { return m_game.repeatGuard.wasPlayedRecently(effectId, g_clock.millis()); }

bool GameSounds::playPositionalOnChannel(uint16_t effectId, uint32_t soundId, const Position& position, int channel, float volume)
{
    const auto player = SoundGameHooks::getLocalPlayerPosition();
    const uint8_t maxFloor = SoundGameHooks::getMaxFloor();
    if (!player || !ItemAmbient::isValid(position, maxFloor) || !ItemAmbient::isValid(*player, maxFloor))
        return false;

    const std::string fileName = m_game.catalogue.getAudioFileNameById(soundId);
    if (fileName.empty())
        return false;

    const float d = planeDistance(position, *player);
    // Exactly 8 tiles away still plays, at the minimum gain.
    if (d > HEARING_RANGE)
        return false;

    const float pan = std::clamp((position.x - player->x) * HEARING_STEP, -1.0f, 1.0f);
    const auto source = g_sounds.playOnChannel(channel, soundFilePath(fileName), 0.0f, positionalGain(d, volume), 1.0f);
    if (!source)
        return false;

    source->setPosition(Point(static_cast<int>(pan), 0));
    // Noted only once a source exists, so an attempt that failed or was out of range does not hold
    // back the next one.
    m_game.repeatGuard.notePlayed(effectId, g_clock.millis());
    return true;
}

bool GameSounds::playProtocolSoundOn(int channel, uint8_t sourceType, uint16_t effectId, const Position& position)
{
    // The repeat guard knows effects, not channels, so an effect just played on the main channel
    // can also be held back on the secondary one. Both tests come before the pick, so a refused
    // sound does not use the random generator.
    if (!isProtocolSoundAllowed(sourceType, effectId) || wasPlayedRecently(effectId))
        return false;
    const auto soundId = pickSoundId(effectId);
    if (!soundId)
        return false;

    const int32_t type = m_game.catalogue.getSoundEffectType(effectId);
    // The option volume is a percentage: 50 becomes 0.5, and values above 100 are held at 1.
    const float volume = std::clamp(optionVolumeFor(sourceType, type) / 100.0f, 0.0f, 1.0f);
    if (!playPositionalOnChannel(effectId, *soundId, position, channel, volume))
        return false;

    // playPositionalOnChannel returns only success, so distance and gain are worked out again with
    // the same formula for the debug records.
    const auto player = SoundGameHooks::getLocalPlayerPosition();
    const uint8_t maxFloor = SoundGameHooks::getMaxFloor();
    if (player && ItemAmbient::isValid(*player, maxFloor) && ItemAmbient::isValid(position, maxFloor)) {
        const float d = planeDistance(position, *player);
        const float gain = positionalGain(d, volume);
        recordDebugPlayback(sourceType, effectId, *soundId, position, channel, gain, d, channel == PROTOCOL_SECONDARY_CHANNEL);
        logDebugPlayback(sourceType, effectId, *soundId, position, channel, gain);
    }
    return true;
}

void GameSounds::playProtocolSound(uint8_t sourceType, uint16_t effectId, const Position& position)
{
    playProtocolSoundOn(PROTOCOL_MAIN_CHANNEL, sourceType, effectId, position);
}

void GameSounds::playSecondaryProtocolSound(uint8_t sourceType, uint16_t effectId, const Position& position)
{
    playProtocolSoundOn(PROTOCOL_SECONDARY_CHANNEL, sourceType, effectId, position);
}

void GameSounds::playWidgetSound(int32_t soundId)
{
    if (soundId <= 0)
        return;
    // The id is tried as an audio file first. If the catalogue has no such file it is taken as an
    // effect id, and the first of that effect's sounds is used, with no random pick.
    std::string file = m_game.catalogue.getAudioFileNameById(static_cast<uint32_t>(soundId));
    if (file.empty()) {
        const auto ids = m_game.catalogue.getRandomSoundIds(static_cast<uint32_t>(soundId));
        if (!ids.empty())
            file = m_game.catalogue.getAudioFileNameById(ids.front());
    }
    // An id that matches neither a file nor an effect is dropped silently.
    if (!file.empty())
        g_sounds.playOnChannel(WIDGET_CHANNEL, soundFilePath(file), 0.0f, 1.0f, 1.0f);
}
