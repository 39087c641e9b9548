/*
 * Exposes the audio layer to Lua in two forms: one g_sounds table bound to the global
 * SoundManager, and classes whose methods run on the object a script holds. SoundSource is the
 * parent of the combined and stream sources, so what is registered on it serves them as well,
 * while channels and effects stand apart under LuaObject. registerSoundGame adds more names to the
 * same g_sounds table, so registerSound has to run before it.
 */
#include "bindings/luaapi.h"
#include "framework/lua/luabinder.h"
#include "framework/lua/luainterface.h"
#include "framework/sound/combinedsoundsource.h"
#include "framework/sound/soundchannel.h"
#include "framework/sound/soundeffect.h"
#include "framework/sound/soundmanager.h"
#include "framework/sound/soundsource.h"
#include "framework/sound/streamsoundsource.h"

void luaapi::registerSound()
{
    g_lua.declareSingleton("g_sounds");
    g_lua.exposeSingletonMethod("g_sounds", "preload", &SoundManager::preload, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "play", &SoundManager::play, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getChannel", &SoundManager::getChannel, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "stopAll", &SoundManager::stopAll, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "enableAudio", &SoundManager::enableAudio, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "disableAudio", &SoundManager::disableAudio, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getAudioDevices", &SoundManager::getAudioDevices, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "getAudioDevice", &SoundManager::getAudioDevice, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "setAudioDevice", &SoundManager::setAudioDevice, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "setPosition", &SoundManager::setPosition, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "createSoundEffect", &SoundManager::createSoundEffect, &g_sounds);
    g_lua.exposeSingletonMethod("g_sounds", "isEaxEnabled", &SoundManager::isEaxEnabled, &g_sounds);

    // Must stay ahead of CombinedSoundSource and StreamSoundSource, which name this class as their
    // parent.
    g_lua.declareClass<SoundSource, LuaObject>();
    // The lambda keeps no copy of the pointer, so the source lives as long as someone holds the
    // returned one.
    g_lua.exposeClassFunction<SoundSource>("create", [] { return std::make_shared<SoundSource>(); });
    g_lua.exposeClassMethod<SoundSource>("setName", &SoundSource::setName);
    g_lua.exposeClassMethod<SoundSource>("play", &SoundSource::play);
    g_lua.exposeClassMethod<SoundSource>("stop", &SoundSource::stop);
    g_lua.exposeClassMethod<SoundSource>("isPlaying", &SoundSource::isPlaying);
    g_lua.exposeClassMethod<SoundSource>("setGain", &SoundSource::setGain);
    g_lua.exposeClassMethod<SoundSource>("setPosition", &SoundSource::setPosition);
    g_lua.exposeClassMethod<SoundSource>("setVelocity", &SoundSource::setVelocity);
    g_lua.exposeClassMethod<SoundSource>("setFading", &SoundSource::setFading);
    g_lua.exposeClassMethod<SoundSource>("setLooping", &SoundSource::setLooping);
    g_lua.exposeClassMethod<SoundSource>("setRelative", &SoundSource::setRelative);
    g_lua.exposeClassMethod<SoundSource>("setReferenceDistance", &SoundSource::setReferenceDistance);
    g_lua.exposeClassMethod<SoundSource>("setEffect", &SoundSource::setEffect);
    g_lua.exposeClassMethod<SoundSource>("removeEffect", &SoundSource::removeEffect);

    // Neither subclass adds a method or a factory. Declaring them gives their objects a Lua type
    // of their own, with the SoundSource methods as the inherited set.
    g_lua.declareClass<CombinedSoundSource, SoundSource>();
    g_lua.declareClass<StreamSoundSource, SoundSource>();

    // There is no create entry, so a script cannot build an effect through this class and has to
    // be handed one by C++.
    g_lua.declareClass<SoundEffect, LuaObject>();
    g_lua.exposeClassMethod<SoundEffect>("setPreset", &SoundEffect::setPreset);

    // Channels have no create entry either. The names act on the single channel the script holds:
    // play here runs SoundChannel::play, while play on g_sounds goes to the manager.
    g_lua.declareClass<SoundChannel, LuaObject>();
    g_lua.exposeClassMethod<SoundChannel>("play", &SoundChannel::play);
    g_lua.exposeClassMethod<SoundChannel>("stop", &SoundChannel::stop);
    g_lua.exposeClassMethod<SoundChannel>("enqueue", &SoundChannel::enqueue);
    g_lua.exposeClassMethod<SoundChannel>("enable", &SoundChannel::enable);
    g_lua.exposeClassMethod<SoundChannel>("disable", &SoundChannel::disable);
    g_lua.exposeClassMethod<SoundChannel>("setGain", &SoundChannel::setGain);
    g_lua.exposeClassMethod<SoundChannel>("getGain", &SoundChannel::getGain);
    g_lua.exposeClassMethod<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    g_lua.exposeClassMethod<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    g_lua.exposeClassMethod<SoundChannel>("getId", &SoundChannel::getId);
}
