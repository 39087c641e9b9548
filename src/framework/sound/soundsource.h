#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/point.h"
#include "framework/lua/luaobject.h"
#include "framework/sound/declarations.h"

// One playing voice: an OpenAL source with gain, pitch, position, looping, an optional effect
// send and a time-based fade that the update pass of g_sounds advances. Used only on the
// thread that owns Lua.
class SoundSource : public LuaObject
{
public:
    enum FadeState : int32_t
    {
        FadeNone = 0,
        FadeIn = 1,
        FadeOut = 2
    };

    enum Kind : uint8_t
    {
        KindPlain = 0,
        KindStream = 1,
        KindCombined = 2
    };

    SoundSource();
    ~SoundSource() override;

    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    virtual void play();
    virtual void stop();
    virtual bool isSourceActive();
    virtual bool isPlaying() { return isSourceActive(); }
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    virtual void setRolloffFactor(float rolloff);
    virtual void setFading(FadeState state, float fadeTime);
    virtual void setEffect(const SoundEffectPtr& effect);
    virtual void removeEffect();
    virtual void update();

    // A device that is closed and opened anew takes every OpenAL object with it. Before that,
    // every live source gives up its OpenAL objects; afterwards it makes new ones with the
    // state it had, so that no source keeps a name that a new object may then carry.
    static void releaseAllOpenAl();
    static void restoreAllOpenAl();

    void setName(std::string_view name) { m_name = name; }
    const std::string& getName() const { return m_name; }

    // Attaches a cached buffer; the source keeps it alive until stop() releases it.
    void setBuffer(const SoundBufferPtr& buffer);
    const SoundBufferPtr& getBuffer() const { return m_buffer; }

    void setChannel(uint8_t channel) { m_channel = channel; }
    uint8_t getChannel() const { return m_channel; }

    float getGain() const { return m_gain; }
    float getPitch() const { return m_pitch; }
    bool isLooping() const { return m_looping; }
    bool isRelative() const { return m_relative; }
    const Point& getPosition() const { return m_position; }
    const Point& getVelocity() const { return m_velocity; }
    uint8_t getKind() const { return m_kind; }
    FadeState getFadeState() const { return m_fadeState; }
    uint32_t getEffectSlot() const { return m_effectSlot; }
    uint32_t getSourceId() const { return m_sourceId; }

protected:
    virtual void releaseOpenAl();
    virtual void restoreOpenAl();
    void createOpenAlSource();

    // The fade's step; a finished fade-out stops the source through the virtual stop().
    void updateFade();

    // Seconds since the clock started, read uncached: fades must advance between frames too.
    static float fadeNow();

    float m_fadeStartTime{ 0.0f };
    float m_fadeTime{ 0.0f };
    float m_fadeGain{ 0.0f };
    float m_gain{ 1.0f };
    float m_pitch{ 1.0f };
    uint32_t m_effectSlot{ 0 };
    FadeState m_fadeState{ FadeNone };
    uint32_t m_sourceId{ 0 };
    uint8_t m_channel{ 0 };
    bool m_looping{ false };
    bool m_relative{ false };
    uint8_t m_kind{ KindPlain };
    Point m_position;
    Point m_velocity;
    std::string m_name;
    SoundBufferPtr m_buffer;
    // What a new OpenAL source needs besides the values above.
    float m_referenceDistance{ 128.0f };
    float m_rolloffFactor{ 1.0f };
    std::weak_ptr<SoundEffect> m_effect;
    bool m_lostBuffer{ false };
};
