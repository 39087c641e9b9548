/*
 * Parses serialized sound banks into tables keyed by id and answers lookups from them. A catalogue
 * is loaded by one beginCatalogue followed by loadBank for each bank; within it the first effect
 * or stream with an id wins, whereas a later file name replaces an earlier one. Streams are also
 * indexed by the appearances they count, so that a tile scan can go from an item straight to its
 * streams. The find methods hand out pointers into the tables, which beginCatalogue and clear
 * invalidate.
 */
#include "client/sound/soundcatalogue.h"

#include <sounds.pb.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"

namespace pb = lumecast::protobuf::sounds;

// The entries need not be sorted, as each is compared with the best so far. With entries for
// counts 5 and 1, a count of 3 selects the entry for 1, and a count of 0 selects none.
uint32_t SoundCatalogue::AmbienceObjectStream::loopingSoundFor(int32_t count) const
{
    const AmbienceSoundEffect* chosen = nullptr;
    for (const auto& effect : soundEffects) {
        // Widened to 64 bits because comparing unsigned with signed directly would turn a negative
        // count into a huge one that fits each entry.
        if (static_cast<int64_t>(effect.count) > count)
            continue;
        if (!chosen || effect.count >= chosen->count)
            chosen = &effect;
    }
    return chosen ? chosen->loopingSoundId : 0;
}

void SoundCatalogue::beginCatalogue()
{
    m_effects.clear();
    m_streams.clear();
    // The index holds stream ids and the maximum derives from the streams, so both must be emptied
    // together with them.
    m_appearanceIndex.clear();
    m_maxAmbientDistance = 0;
}

void SoundCatalogue::loadBank(const std::string& data)
{
    // Parsing finishes before any table is touched, so a bank that throws leaves the catalogue as
    // it was.
    pb::Sounds bank;
    if (!bank.ParseFromString(data))
        throw stdext::exception("the sound bank does not parse");

    for (const auto& sound : bank.sound())
        m_soundFiles[sound.id()] = sound.filename();

    for (const auto& message : bank.numeric_sound_effect()) {
        if (m_effects.contains(message.id()))
            continue;
        NumericSoundEffect effect;
        effect.id = message.id();
        effect.type = message.numeric_sound_type();
        // A message may fill both the simple id and the random list; the lookups then prefer the
        // list. A simple id of 0 means none.
        if (message.has_simple_sound_effect())
            effect.simpleSoundId = message.simple_sound_effect().sound_id();
        if (message.has_random_sound_effect()) {
            const auto& ids = message.random_sound_effect().random_sound_id();
            effect.randomSoundIds.assign(ids.begin(), ids.end());
        }
        m_effects.emplace(effect.id, std::move(effect));
    }

    for (const auto& message : bank.ambience_object_stream()) {
        if (m_streams.contains(message.id()))
            continue;
        // A distance of 64 is accepted, 65 is logged and skipped while the rest of the bank still
        // loads. The refused id stays free, so a later stream may use it.
        if (message.max_sound_distance() > MAX_SOUND_DISTANCE) {
            g_logger.error("Ambience object stream {} refused: max sound distance {} exceeds {}", message.id(),
                message.max_sound_distance(), MAX_SOUND_DISTANCE);
            continue;
        }
        AmbienceObjectStream stream;
        stream.id = message.id();
        stream.countedAppearanceTypes.assign(message.counted_appearance_types().begin(), message.counted_appearance_types().end());
        stream.soundEffects.reserve(message.sound_effects_size());
        for (const auto& effect : message.sound_effects())
            stream.soundEffects.push_back({ effect.looping_sound_id(), effect.count() });
        stream.maxSoundDistance = message.max_sound_distance();

        // The local stream has been moved from, so the code below reads the stored one; references
        // into a std::map survive later insertions.
        const auto& stored = m_streams.emplace(stream.id, std::move(stream)).first->second;
        // Uses the raw distance, so a stream with 0 adds nothing here although it is heard up to
        // 8. ItemAmbient's minimum scan radius of 8 covers that case.
        m_maxAmbientDistance = std::max(m_maxAmbientDistance, stored.maxSoundDistance);
        for (const uint32_t appearanceId : stored.countedAppearanceTypes)
            m_appearanceIndex[appearanceId].push_back(stored.id);
    }
}

void SoundCatalogue::clear()
{
    beginCatalogue();
    m_soundFiles.clear();
}

// An unknown id gives an empty name, which ItemAmbient::selectedSoundId takes as no sound.
std::string SoundCatalogue::getAudioFileNameById(uint32_t id) const
{
    const auto it = m_soundFiles.find(id);
    return it != m_soundFiles.end() ? it->second : std::string();
}

std::vector<uint32_t> SoundCatalogue::getRandomSoundIds(uint32_t effectId) const
{
    const auto* effect = findEffect(effectId);
    if (!effect)
        return {};
    if (!effect->randomSoundIds.empty())
        return effect->randomSoundIds;
    if (effect->simpleSoundId != 0)
        return { effect->simpleSoundId };
    return {};
}

// An unknown effect gives 0, the same as a stored type of 0; use findEffect to tell them apart.
int32_t SoundCatalogue::getSoundEffectType(uint32_t effectId) const
{
    const auto* effect = findEffect(effectId);
    return effect ? effect->type : 0;
}

// The generator advances only when there are at least two ids to choose from.
std::optional<uint32_t> SoundCatalogue::pickSoundId(uint32_t effectId, std::mt19937& random) const
{
    const auto* effect = findEffect(effectId);
    if (!effect)
        return std::nullopt;
    const auto& ids = effect->randomSoundIds;
    if (ids.empty())
        return effect->simpleSoundId != 0 ? std::optional<uint32_t>(effect->simpleSoundId) : std::nullopt;
    if (ids.size() == 1)
        return ids.front();
    // Both bounds are inclusive, hence size minus 1; the early returns keep an empty list from
    // wrapping it.
    std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
    return ids[pick(random)];
}

const SoundCatalogue::NumericSoundEffect* SoundCatalogue::findEffect(uint32_t effectId) const
{
    const auto it = m_effects.find(effectId);
    return it != m_effects.end() ? &it->second : nullptr;
}

const SoundCatalogue::AmbienceObjectStream* SoundCatalogue::findStream(uint32_t streamId) const
{
    const auto it = m_streams.find(streamId);
    return it != m_streams.end() ? &it->second : nullptr;
}

// The list may still grow while further banks load, so do not walk it across a loadBank call.
const std::vector<uint32_t>* SoundCatalogue::streamsCounting(uint32_t appearanceId) const
{
    const auto it = m_appearanceIndex.find(appearanceId);
    return it != m_appearanceIndex.end() ? &it->second : nullptr;
}
