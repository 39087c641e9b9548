#pragma once

#include <cstdint>
#include <string>

#include "framework/lua/luaobject.h"

struct ALCdevice_struct;

// One reverb on OpenAL's effects extension: an effect object in an auxiliary slot, configured
// from a named preset. Every failure is logged and leaves the effect inert (ids 0). Used only
// on the thread that owns Lua.
class SoundEffect : public LuaObject
{
public:
    explicit SoundEffect(ALCdevice_struct* device);
    ~SoundEffect() override;

    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    void setPreset(const std::string& presetName);

    uint32_t getSlotId() const { return m_slotId; }
    uint32_t getEffectId() const { return m_effectId; }
    ALCdevice_struct* getDevice() const { return m_device; }

    // Around closing and re-opening the device: every live effect deletes its OpenAL objects,
    // then makes new ones on `device` and applies its preset again.
    static void releaseAllOpenAl();
    static void restoreAllOpenAl(ALCdevice_struct* device);

private:
    void createOpenAl();
    void deleteOpenAl();

    ALCdevice_struct* m_device{ nullptr };
    std::string m_presetName;
    uint32_t m_slotId{ 0 };
    uint32_t m_effectId{ 0 };
};
