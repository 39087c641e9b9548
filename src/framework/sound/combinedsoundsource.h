#pragma once

#include "framework/sound/soundsource.h"

// A Lua class that scripts and the debug snapshot know; nothing in the program creates one.
class CombinedSoundSource : public SoundSource
{
public:
    CombinedSoundSource() { m_kind = KindCombined; }
};
