#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"
#include "framework/net/messagelayout.h"

// One message to send: a fixed buffer whose payload starts behind a reserve, so that the
// framing can prepend its header fields in place. Values are little-endian; strings carry a
// 16-bit length. Every append checks its room first and changes nothing when it is missing.
// The header position plus the message size never points past the buffer.
// Logic thread only.
class OutputMessage : public LuaObject
{
public:
    static constexpr uint32_t BUFFER_MAXSIZE = messagelayout::BUFFER_SIZE;
    static constexpr uint32_t MAX_STRING_LENGTH = 65536;

    OutputMessage();

    // Script surface.
    void setBuffer(std::string_view buffer);
    std::string_view getBuffer() const;
    void reset();
    void addU8(uint8_t value);
    void addU16(uint16_t value);
    void addU32(uint32_t value);
    void addU64(uint64_t value);
    void addString(std::string_view text);
    void addBytes(std::string_view bytes);
    void addPaddingBytes(int count, uint8_t byte = 0);
    void encryptRsa();
    uint16_t getMessageSize() const { return static_cast<uint16_t>(m_messageSize); }
    // Refuses a size that would reach past the buffer.
    void setMessageSize(uint16_t size);
    // 65536 once the buffer is full: wider than the 16-bit positions a script sets.
    uint32_t getWritePos() const { return m_writePos; }
    void setWritePos(uint16_t writePos) { m_writePos = writePos; }

    // Native only: throws "OutputMessage max buffer size reached" unless `bytes` more fit.
    void checkWrite(int bytes) const;

    // Framing: each prepends one header field in front of the message.
    void prependU8(uint8_t value);
    void prependU16(uint16_t value);
    void prependU32(uint32_t value);
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint8_t* getHeaderBuffer() { return m_buffer.data() + m_headerPos; }
    const uint8_t* getHeaderBuffer() const { return m_buffer.data() + m_headerPos; }

private:
    template<typename T>
    void addValue(T value);
    template<typename T>
    void prependValue(T value);
    void addRaw(const void* bytes, size_t size);

    // Wider than the 16-bit values they hold, so that the end of a full buffer (65536) and every
    // sum of them stay exact.
    uint8_t m_headerReserve;
    uint32_t m_headerPos;
    uint32_t m_writePos;
    uint32_t m_messageSize{ 0 };
    std::array<uint8_t, BUFFER_MAXSIZE> m_buffer{};
};
