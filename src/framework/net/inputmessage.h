#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "framework/lua/luaobject.h"
#include "framework/net/declarations.h"
#include "framework/net/messagelayout.h"

// One received message: a fixed buffer with room for the frame's header fields in front of
// the payload, so that decoding never moves bytes. Values are little-endian; strings carry a
// 16-bit length. Every read checks its bytes first and changes nothing when they are missing.
// Logic thread only.
class InputMessage : public LuaObject
{
public:
    static constexpr uint32_t BUFFER_MAXSIZE = messagelayout::BUFFER_SIZE;

    InputMessage();

    // Script surface.
    void setBuffer(std::string_view buffer);
    std::string_view getBuffer() const;
    void skipBytes(uint16_t bytes);
    uint8_t getU8() { return readValue<uint8_t>(); }
    uint16_t getU16() { return readValue<uint16_t>(); }
    uint32_t getU32() { return readValue<uint32_t>(); }
    uint64_t getU64() { return readValue<uint64_t>(); }
    std::string getString();
    uint8_t peekU8() { return peekValue<uint8_t>(); }
    uint16_t peekU16() { return peekValue<uint16_t>(); }
    uint32_t peekU32() { return peekValue<uint32_t>(); }
    uint64_t peekU64() { return peekValue<uint64_t>(); }
    bool decryptRsa(int size);
    int getReadSize() const { return static_cast<int>(m_readPos - m_headerPos); }
    int getUnreadSize() const { return static_cast<int>(m_messageSize) - getReadSize(); }
    uint16_t getMessageSize() const { return static_cast<uint16_t>(m_messageSize); }
    bool eof() const { return getReadSize() >= static_cast<int>(m_messageSize); }

    // Native only.
    double getDouble();
    // The next 8 bytes as they lie in memory; the game parser uses it to skip such fields.
    uint64_t getU64Raw();
    std::vector<uint8_t> peekBytes(int count) const;
    // Appends received bytes at the read position.
    void fillBuffer(const uint8_t* bytes, uint16_t size);
    // Throws "InputMessage eof reached" unless `bytes` more bytes can be read.
    void checkRead(int bytes) const
    {
        if (bytes < 0 || !fits(static_cast<uint32_t>(bytes))) [[unlikely]]
            throwEof();
    }

    // Framing.
    void reset();
    // Places the message: header and read position both at `position`, nothing in it yet.
    void setHeaderPosition(uint16_t position);
    void setMessageSize(uint16_t size);
    // Appends bytes at the end of the message (behind the unread part).
    void appendBytes(const uint8_t* bytes, uint16_t size);
    uint32_t getHeaderPos() const { return m_headerPos; }
    uint32_t getReadPos() const { return m_readPos; }
    void setReadPos(uint32_t position) { m_readPos = position < m_headerPos ? m_headerPos : (position > m_headerPos + m_messageSize ? m_headerPos + m_messageSize : position); }
    uint8_t getHeaderReserve() const { return m_headerReserve; }
    uint8_t* getReadBuffer() { return m_buffer.data() + m_readPos; }
    const uint8_t* getHeaderBuffer() const { return m_buffer.data() + m_headerPos; }

private:
    // The reads are inline because the game parser makes several per thing; only the throw is
    // out of line.
    bool fits(uint32_t bytes) const
    {
        const uint32_t end = m_readPos + bytes;
        return end <= m_headerPos + m_messageSize && end <= BUFFER_MAXSIZE;
    }
    [[noreturn]] static void throwEof();

    template<typename T>
    T peekValue() const
    {
        if (!fits(sizeof(T))) [[unlikely]]
            throwEof();
        T value = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&value, m_buffer.data() + m_readPos, sizeof(T));
        } else {
            for (size_t i = 0; i < sizeof(T); ++i)
                value |= static_cast<T>(m_buffer[m_readPos + i]) << (8 * i);
        }
        return value;
    }
    template<typename T>
    T readValue()
    {
        const T value = peekValue<T>();
        m_readPos += sizeof(T);
        return value;
    }

    // Wider than the 16-bit values they hold, so that the end of a full buffer (65536) and every
    // sum of them stay exact.
    uint8_t m_headerReserve;
    uint32_t m_headerPos;
    uint32_t m_readPos;
    uint32_t m_messageSize{ 0 };
    std::array<uint8_t, BUFFER_MAXSIZE> m_buffer{};
};
