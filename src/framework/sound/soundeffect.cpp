/*
 * Creates a reverb effect and an auxiliary slot through EFX functions looked up at run time, and
 * fills the effect from a named preset. Construction registers the object in a list of live
 * effects and then makes its OpenAL objects; setPreset writes the parameters and loads the effect
 * into the slot. The function pointers are shared by all effects in the process. When the device
 * is re-opened, releaseAllOpenAl has to run before the old context goes and restoreAllOpenAl after
 * the new one is current, and the remembered preset name brings the sound back.
 */
#include "framework/sound/soundeffect.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

#include <vector>

#include "framework/core/logger.h"
#include "framework/sound/alerrors.h"
#include "framework/sound/reverbpresets.h"

namespace {

// The EFX entry points are not linked: every construction looks them up again.
LPALGENEFFECTS alGenEffects = nullptr;
LPALDELETEEFFECTS alDeleteEffects = nullptr;
LPALISEFFECT alIsEffect = nullptr;
LPALEFFECTI alEffecti = nullptr;
LPALEFFECTIV alEffectiv = nullptr;
LPALEFFECTF alEffectf = nullptr;
LPALEFFECTFV alEffectfv = nullptr;
LPALGETEFFECTI alGetEffecti = nullptr;
LPALGETEFFECTIV alGetEffectiv = nullptr;
LPALGETEFFECTF alGetEffectf = nullptr;
LPALGETEFFECTFV alGetEffectfv = nullptr;
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots = nullptr;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot = nullptr;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti = nullptr;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv = nullptr;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf = nullptr;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv = nullptr;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti = nullptr;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv = nullptr;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf = nullptr;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv = nullptr;

// A failed lookup is logged and leaves the pointer null instead of stopping, so code that calls
// through these pointers has to test them first.
template<typename F>
void loadProc(F& target, const char* name)
{
    target = reinterpret_cast<F>(alGetProcAddress(name));
    if (!target)
        g_logger.error("Failed to Load Proc Address during SoundEffect ctor for preset : {}", name);
}

// Runs on each createOpenAl, so the pointers are also refreshed after the device has been
// re-opened.
void loadEfxProcs()
{
    loadProc(alGenEffects, "alGenEffects");
    loadProc(alDeleteEffects, "alDeleteEffects");
    loadProc(alIsEffect, "alIsEffect");
    loadProc(alEffecti, "alEffecti");
    loadProc(alEffectiv, "alEffectiv");
    loadProc(alEffectf, "alEffectf");
    loadProc(alEffectfv, "alEffectfv");
    loadProc(alGetEffecti, "alGetEffecti");
    loadProc(alGetEffectiv, "alGetEffectiv");
    loadProc(alGetEffectf, "alGetEffectf");
    loadProc(alGetEffectfv, "alGetEffectfv");
    loadProc(alGenAuxiliaryEffectSlots, "alGenAuxiliaryEffectSlots");
    loadProc(alDeleteAuxiliaryEffectSlots, "alDeleteAuxiliaryEffectSlots");
    loadProc(alIsAuxiliaryEffectSlot, "alIsAuxiliaryEffectSlot");
    loadProc(alAuxiliaryEffectSloti, "alAuxiliaryEffectSloti");
    loadProc(alAuxiliaryEffectSlotiv, "alAuxiliaryEffectSlotiv");
    loadProc(alAuxiliaryEffectSlotf, "alAuxiliaryEffectSlotf");
    loadProc(alAuxiliaryEffectSlotfv, "alAuxiliaryEffectSlotfv");
    loadProc(alGetAuxiliaryEffectSloti, "alGetAuxiliaryEffectSloti");
    loadProc(alGetAuxiliaryEffectSlotiv, "alGetAuxiliaryEffectSlotiv");
    loadProc(alGetAuxiliaryEffectSlotf, "alGetAuxiliaryEffectSlotf");
    loadProc(alGetAuxiliaryEffectSlotfv, "alGetAuxiliaryEffectSlotfv");
}

} // namespace

namespace {

// Never destroyed: effects held by static objects may end after every static of this file.
std::vector<SoundEffect*>& liveEffects()
{
    // The list holds plain pointers and owns nothing; the constructor and destructor keep it
    // matched to the objects that exist.
    static auto* effects = new std::vector<SoundEffect*>();
    return *effects;
}

} // namespace

SoundEffect::SoundEffect(ALCdevice_struct* device) :
    m_device(device)
{
    // Registered before creation is tried, so an effect that ends up inert gets another attempt in
    // restoreAllOpenAl.
    liveEffects().push_back(this);
    createOpenAl();
}

SoundEffect::~SoundEffect()
{
    // Without this removal, a later release or restore pass would follow a pointer to a destroyed
    // effect.
    std::erase(liveEffects(), this);
    deleteOpenAl();
}

// Makes the effect and slot as a pair. Every early return leaves both ids as they were, which is 0
// after construction or after deleteOpenAl, so it must not run on an effect that still holds its
// objects.
void SoundEffect::createOpenAl()
{
    loadEfxProcs();

    if (!alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
        g_logger.error("Unable to locate OpenAl EFX extension");
        return;
    }
    if (!alGenEffects || !alDeleteEffects || !alGenAuxiliaryEffectSlots || !alDeleteAuxiliaryEffectSlots) {
        g_logger.error("Unable to load OpenAl EFX extension");
        return;
    }

    // OpenAL keeps an error until it is read; an old one left here would be taken for a failure of
    // the two calls below.
    alGetError();
    ALuint effect = 0;
    ALuint slot = 0;
    alGenEffects(1, &effect);
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) {
        g_logger.error("Failed to generate effects or slots");
        // Whichever of the two was made would otherwise be left behind with no owner.
        if (effect != 0)
            alDeleteEffects(1, &effect);
        if (slot != 0)
            alDeleteAuxiliaryEffectSlots(1, &slot);
        // Discards an error raised by the clean-up, so that it does not show up in somebody else's
        // check.
        alGetError();
        return;
    }
    // The ids are stored only once both objects exist, so they are either both 0 or both set. That
    // is why setPreset can test the effect id alone.
    m_effectId = effect;
    m_slotId = slot;
}

// Deletes whatever the effect holds and zeroes the ids, even if OpenAL reports an error. A second
// call does nothing, as when the destructor runs after releaseAllOpenAl. The device pointer and
// preset name stay for a later restore.
void SoundEffect::deleteOpenAl()
{
    if (m_effectId != 0 && alDeleteEffects) {
        alGetError();
        ALuint effect = m_effectId;
        alDeleteEffects(1, &effect);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound effect: {}", alErrorText(error));
    }
    // OpenAL refuses to delete a slot that a source still sends to, so sources have to let go of
    // it first.
    if (m_slotId != 0 && alDeleteAuxiliaryEffectSlots) {
        alGetError();
        ALuint slot = m_slotId;
        alDeleteAuxiliaryEffectSlots(1, &slot);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("Error while deleting sound aux effect slot: {}", alErrorText(error));
    }
    m_effectId = 0;
    m_slotId = 0;
}

// Needs the old context to be current still. The objects stay registered, which lets
// restoreAllOpenAl find them again.
void SoundEffect::releaseAllOpenAl()
{
    for (SoundEffect* effect : liveEffects())
        effect->deleteOpenAl();
}

// Gives each live effect the new device, new ids and its last accepted preset. Slot ids can differ
// from before, so an id read earlier through getSlotId is out of date afterwards. An effect that
// never had a preset gets objects but no reverb settings.
void SoundEffect::restoreAllOpenAl(ALCdevice_struct* device)
{
    for (SoundEffect* effect : liveEffects()) {
        effect->m_device = device;
        effect->createOpenAl();
        if (!effect->m_presetName.empty())
            effect->setPreset(effect->m_presetName);
    }
}

// Looks the name up first, so an unknown name is logged and leaves both the remembered preset and
// the current sound unchanged. For a known name it sets the type, then the parameters, then loads
// the slot, and that order matters.
void SoundEffect::setPreset(const std::string& presetName)
{
    const ReverbPreset* preset = findReverbPreset(presetName);
    if (!preset) {
        g_logger.error("Failed to find preset: {}", presetName);
        return;
    }
    // Stored before the inert check, so a preset chosen while the effect has no OpenAL objects is
    // applied once a restore succeeds.
    m_presetName = presetName;
    // An inert effect has no entry points to call.
    if (m_effectId == 0 || !alEffecti || !alEffectf || !alEffectfv || !alAuxiliaryEffectSloti)
        return;

    const ALuint effect = m_effectId;
    // The enum lookup gives 0 when the library does not know the EAX reverb; the standard reverb
    // is used then.
    if (alGetEnumValue("AL_EFFECT_EAXREVERB") != 0) {
        g_logger.debug("Using EAX Reverb");
        // The type comes first because setting it resets the parameters to that type's defaults,
        // which would wipe out values written earlier.
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alEffectf(effect, AL_EAXREVERB_DENSITY, preset->density);
        alEffectf(effect, AL_EAXREVERB_DIFFUSION, preset->diffusion);
        alEffectf(effect, AL_EAXREVERB_GAIN, preset->gain);
        alEffectf(effect, AL_EAXREVERB_GAINHF, preset->gainHF);
        alEffectf(effect, AL_EAXREVERB_GAINLF, preset->gainLF);
        alEffectf(effect, AL_EAXREVERB_DECAY_TIME, preset->decayTime);
        alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, preset->decayHFRatio);
        alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, preset->decayLFRatio);
        alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, preset->reflectionsGain);
        alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, preset->reflectionsDelay);
        alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, preset->reflectionsPan);
        alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, preset->lateReverbGain);
        alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, preset->lateReverbDelay);
        alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, preset->lateReverbPan);
        alEffectf(effect, AL_EAXREVERB_ECHO_TIME, preset->echoTime);
        alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, preset->echoDepth);
        alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, preset->modulationTime);
        alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, preset->modulationDepth);
        alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, preset->airAbsorptionGainHF);
        alEffectf(effect, AL_EAXREVERB_HFREFERENCE, preset->HFReference);
        alEffectf(effect, AL_EAXREVERB_LFREFERENCE, preset->LFReference);
        alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, preset->roomRolloffFactor);
        alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, preset->decayHFLimit);
    } else {
        g_logger.debug("Using Standard Reverb");
        // The standard reverb takes 13 of the preset's 23 values. It has no counterpart for the
        // low-frequency gain and decay ratio, the two pans, echo, modulation and the two reference
        // frequencies, so those are dropped.
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        alEffectf(effect, AL_REVERB_DENSITY, preset->density);
        alEffectf(effect, AL_REVERB_DIFFUSION, preset->diffusion);
        alEffectf(effect, AL_REVERB_GAIN, preset->gain);
        alEffectf(effect, AL_REVERB_GAINHF, preset->gainHF);
        alEffectf(effect, AL_REVERB_DECAY_TIME, preset->decayTime);
        alEffectf(effect, AL_REVERB_DECAY_HFRATIO, preset->decayHFRatio);
        alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, preset->reflectionsGain);
        alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, preset->reflectionsDelay);
        alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, preset->lateReverbGain);
        alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, preset->lateReverbDelay);
        alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, preset->airAbsorptionGainHF);
        alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, preset->roomRolloffFactor);
        alEffecti(effect, AL_REVERB_DECAY_HFLIMIT, preset->decayHFLimit);
    }
    // The slot takes a copy of the effect's parameters at this moment. It has to come last, and
    // any later change to the effect needs this call again to be heard.
    alAuxiliaryEffectSloti(m_slotId, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}
