/*
 * Builds a message in a fixed buffer that grows both ways from a reserve: appends move the write
 * position forward, prepends move the header position back, and both add to the size. The payload
 * is written first and the header fields afterwards, the innermost first, since each lands in
 * front of the last. Encryption works in place and changes neither positions nor size.
 */
#include "framework/net/outputmessage.h"

#include <algorithm>
#include <cstring>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"

namespace {

[[noreturn]] void throwOutputFull() { throw stdext::exception("OutputMessage max buffer size reached"); }

} // namespace

OutputMessage::OutputMessage() { reset(); }

void OutputMessage::reset()
{
    // Read again at each reset because it depends on the client version in force: the payload
    // starts at byte 7 or 8.
    m_headerReserve = messagelayout::headerReserve();
    m_headerPos = m_headerReserve;
    m_writePos = m_headerReserve;
    m_messageSize = 0;
}

void OutputMessage::setBuffer(std::string_view buffer)
{
    // The old content is gone even when the new one is too large and addBytes throws.
    reset();
    addBytes(buffer);
}

std::string_view OutputMessage::getBuffer() const
{
    // A view into this object's own buffer, prepended fields included; later writes show through
    // it.
    return { reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), m_messageSize };
}

// The sums are made in 64 bits so that a huge count cannot wrap. From write position 8, 65528
// bytes fit and 65529 do not.
void OutputMessage::checkWrite(int bytes) const
{
    // The second test keeps the message itself inside the buffer when a script has moved the
    // write position or the size apart.
    if (bytes < 0 || int64_t{ m_writePos } + bytes > BUFFER_MAXSIZE || int64_t{ m_headerPos } + m_messageSize + bytes > BUFFER_MAXSIZE)
        throwOutputFull();
}

void OutputMessage::setMessageSize(uint16_t size)
{
    if (m_headerPos + size > BUFFER_MAXSIZE)
        throwOutputFull();
    m_messageSize = size;
}

void OutputMessage::addRaw(const void* bytes, size_t size)
{
    // A size beyond the int range would change its value in the cast. Clamped to 65537 it is still
    // refused from every position.
    checkWrite(static_cast<int>(std::min<size_t>(size, BUFFER_MAXSIZE + 1)));
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (size > 0)
        std::memcpy(m_buffer.data() + m_writePos, bytes, size);
    m_writePos += static_cast<uint32_t>(size);
    m_messageSize += static_cast<uint32_t>(size);
}

template<typename T>
void OutputMessage::addValue(T value)
{
    checkWrite(sizeof(T));
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12.
    for (size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_writePos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_writePos += sizeof(T);
    m_messageSize += sizeof(T);
}

void OutputMessage::addU8(uint8_t value) { addValue(value); }
void OutputMessage::addU16(uint16_t value) { addValue(value); }
void OutputMessage::addU32(uint32_t value) { addValue(value); }
void OutputMessage::addU64(uint64_t value) { addValue(value); }

void OutputMessage::addString(std::string_view text)
{
    if (text.size() > MAX_STRING_LENGTH)
        throw stdext::exception("string length > {}", MAX_STRING_LENGTH);
    // Checks length field and text together, so that no length is left behind without its text. A
    // text of exactly 65536 bytes passes the test above but is refused here, before its length is
    // narrowed to 16 bits.
    checkWrite(static_cast<int>(2 + text.size()));
    addU16(static_cast<uint16_t>(text.size()));
    addRaw(text.data(), text.size());
}

void OutputMessage::addBytes(std::string_view bytes) { addRaw(bytes.data(), bytes.size()); }

void OutputMessage::addPaddingBytes(int count, uint8_t byte)
{
    if (count <= 0)
        return;
    checkWrite(count);
    std::memset(m_buffer.data() + m_writePos, byte, static_cast<size_t>(count));
    m_writePos += static_cast<uint32_t>(count);
    m_messageSize += static_cast<uint32_t>(count);
}

template<typename T>
void OutputMessage::prependValue(T value)
{
    if (m_headerPos < sizeof(T))
        throw stdext::exception("OutputMessage header reserve exhausted");
    // getMessageSize() returns 16 bits, so the size with its headers must stay within 65535.
    if (m_messageSize + sizeof(T) > 0xFFFF)
        throwOutputFull();
    m_headerPos -= sizeof(T);
    for (size_t i = 0; i < sizeof(T); ++i)
        m_buffer[m_headerPos + i] = static_cast<uint8_t>(value >> (8 * i));
    m_messageSize += sizeof(T);
}

void OutputMessage::prependU8(uint8_t value) { prependValue(value); }
void OutputMessage::prependU16(uint16_t value) { prependValue(value); }
void OutputMessage::prependU32(uint32_t value) { prependValue(value); }

void OutputMessage::encryptRsa()
{
    const int size = g_crypt.rsaGetSize();
    // The block is the last `size` bytes before the write position, so it must be filled
    // completely beforehand. The first test keeps it within the message's size, the second keeps
    // the subtraction from wrapping.
    if (m_messageSize < static_cast<uint32_t>(size) || m_writePos < static_cast<uint32_t>(size))
        throw stdext::exception("insufficient bytes in buffer to encrypt");
    if (!g_crypt.rsaEncrypt(m_buffer.data() + m_writePos - size, static_cast<size_t>(size)))
        throw stdext::exception("rsa encryption failed");
}
