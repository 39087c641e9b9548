#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// The game's sound catalogue: sound file names by sound id, the numeric sound effects that the
// game protocol plays, and the ambience object streams that items on nearby tiles produce. Filled
// from the banks that the "catalog-sound" file lists. Logic thread only.
class SoundCatalogue
{
public:
    // The farthest an ambience stream may be heard. The item-ambient scan visits a square of this
    // radius around the player on every rebuild, so a bank cannot ask for more.
    static constexpr uint32_t MAX_SOUND_DISTANCE = 64;
    // The hearing distance of a stream whose own is 0.
    static constexpr uint32_t DEFAULT_SOUND_DISTANCE = 8;

    struct NumericSoundEffect
    {
        uint32_t id{ 0 };
        int32_t type{ 0 };
        uint32_t simpleSoundId{ 0 };
        std::vector<uint32_t> randomSoundIds;
    };

    struct AmbienceSoundEffect
    {
        uint32_t loopingSoundId{ 0 };
        uint32_t count{ 0 };
    };

    struct AmbienceObjectStream
    {
        uint32_t id{ 0 };
        std::vector<uint32_t> countedAppearanceTypes;
        std::vector<AmbienceSoundEffect> soundEffects;
        uint32_t maxSoundDistance{ 0 };

        uint32_t effectiveDistance() const { return maxSoundDistance == 0 ? DEFAULT_SOUND_DISTANCE : maxSoundDistance; }
        // The looping sound for `count` counted items: the entry with the largest count not above
        // it, the later one among equal counts; 0 when none fits.
        uint32_t loopingSoundFor(int32_t count) const;
    };

    // Empties the effect and stream tables before a catalogue's banks are read, so that the banks
    // of one catalogue add up instead of each replacing the one before. Sound file names stay.
    void beginCatalogue();
    // Reads one serialized sounds message into the tables; throws stdext::exception when it does
    // not parse. Effects and streams whose id is present already are ignored.
    void loadBank(const std::string& data);
    // Everything, also the sound file names (shut-down).
    void clear();

    std::string getAudioFileNameById(uint32_t id) const;
    std::vector<uint32_t> getRandomSoundIds(uint32_t effectId) const;
    int32_t getSoundEffectType(uint32_t effectId) const;
    // The sound that an effect plays now: one of its random ids when it has any, else its simple id.
    std::optional<uint32_t> pickSoundId(uint32_t effectId, std::mt19937& random) const;

    const NumericSoundEffect* findEffect(uint32_t effectId) const;
    const AmbienceObjectStream* findStream(uint32_t streamId) const;
    // The ids of the streams that count an appearance; null when none does.
    const std::vector<uint32_t>* streamsCounting(uint32_t appearanceId) const;

    bool hasAmbienceStreams() const { return !m_streams.empty(); }
    bool hasAppearanceIndex() const { return !m_appearanceIndex.empty(); }
    uint32_t getMaxAmbientDistance() const { return m_maxAmbientDistance; }
    const std::map<uint32_t, std::string>& getSoundFiles() const { return m_soundFiles; }

private:
    std::map<uint32_t, std::string> m_soundFiles;
    std::map<uint32_t, NumericSoundEffect> m_effects;
    std::map<uint32_t, AmbienceObjectStream> m_streams;
    std::unordered_map<uint32_t, std::vector<uint32_t>> m_appearanceIndex;
    uint32_t m_maxAmbientDistance{ 0 };
};
