#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "framework/lua/luaobject.h"
#include "framework/sound/declarations.h"

// A numbered lane of sound with its own gain and switch, playing a shuffled circular playlist;
// sources tagged with its number are stopped and muted with it. Used only on the thread that
// owns Lua.
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int id) :
        m_id(id)
    { }

    SoundSourcePtr play(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void stop(float fadeTime = 0.0f);
    void enqueue(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f, float pitch = 1.0f);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    void setGain(float gain);
    float getGain() const { return m_gain; }
    int getId() const { return m_id; }

    // Run by the update pass of g_sounds: forgets a finished current source, starts the next entry.
    void update();

    struct QueueEntry
    {
        std::string file;
        float fadeTime;
        float gain;
        float pitch;
    };
    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_current; }

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_current;
    bool m_enabled{ true };
    int m_id;
    float m_gain{ 1.0f };
};
