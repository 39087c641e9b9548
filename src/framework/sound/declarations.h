/*
 * Forward-declares the sound classes and gives seven of them shared_ptr aliases, so headers can
 * name and pass handles without including the class definitions; SoundManager, OggSoundFile and
 * SoundObserver have no alias.
 */
#pragma once

#include <memory>

class SoundManager;
class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundSource;
class StreamSoundSource;
class CombinedSoundSource;
class SoundEffect;
class SoundChannel;
class SoundObserver;

using SoundFilePtr = std::shared_ptr<SoundFile>;
using SoundBufferPtr = std::shared_ptr<SoundBuffer>;
using SoundSourcePtr = std::shared_ptr<SoundSource>;
using StreamSoundSourcePtr = std::shared_ptr<StreamSoundSource>;
using CombinedSoundSourcePtr = std::shared_ptr<CombinedSoundSource>;
using SoundEffectPtr = std::shared_ptr<SoundEffect>;
using SoundChannelPtr = std::shared_ptr<SoundChannel>;
