#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One reverb description, in the order of the EAX reverb's parameters.
struct ReverbPreset
{
    float density;
    float diffusion;
    float gain;
    float gainHF;
    float gainLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    float reflectionsGain;
    float reflectionsDelay;
    float reflectionsPan[3];
    float lateReverbGain;
    float lateReverbDelay;
    float lateReverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionGainHF;
    float HFReference;
    float LFReference;
    float roomRolloffFactor;
    int decayHFLimit;
};

// The named reverb presets (case-sensitive); none for an unknown name. Built once, never changed.
const ReverbPreset* findReverbPreset(std::string_view name);

// Number of named presets.
size_t reverbPresetCount();
