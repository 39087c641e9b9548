#pragma once

#include <cstdint>

// One OpenAL buffer name, generated with the object and deleted with it. Created and destroyed
// on the thread that owns Lua.
class SoundBuffer
{
public:
    SoundBuffer();
    ~SoundBuffer();

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Uploads `size` bytes; false (OpenAL's error logged) when OpenAL refuses them.
    bool fillBuffer(int format, const void* data, int size, int rate);

    uint32_t getBufferId() const { return m_bufferId; }

private:
    uint32_t m_bufferId{ 0 };
};
