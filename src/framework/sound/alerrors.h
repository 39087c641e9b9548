#pragma once

#include <string>

#include <AL/al.h>
#include <AL/alc.h>

// OpenAL's texts for its error codes. Without a current context alGetString answers nothing at
// all, so the code itself stands in then.
inline std::string alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? std::string(text) : "OpenAL error " + std::to_string(error);
}

inline std::string alcErrorText(ALCdevice* device)
{
    const ALCenum error = alcGetError(device);
    const ALCchar* text = alcGetString(device, error);
    return text ? std::string(text) : "ALC error " + std::to_string(error);
}
