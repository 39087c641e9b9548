/*
 * Holds one message in a fixed buffer and decodes it in place. The message runs from `m_headerPos`
 * for `m_messageSize` bytes, and `m_readPos` moves through it as values are read. Framing places
 * the header position first and sets the size afterwards, since placing it empties the message.
 * Writers check their bounds before they copy, and `checkRead` guards the reads against the end of
 * the message.
 */
#include "framework/net/inputmessage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"

namespace {

// `getMessageSize` returns 16 bits, so one byte more (0x10000) would be reported as 0.
constexpr uint32_t MAX_MESSAGE_SIZE = 0xFFFF;

[[noreturn]] void throwInputFull() { throw stdext::exception("InputMessage max buffer size reached"); }

} // namespace

InputMessage::InputMessage() { reset(); }

// Only the positions and the size change. Old bytes stay in the buffer, but with size 0 no read
// can reach them.
void InputMessage::reset()
{
    m_headerReserve = messagelayout::headerReserve();
    m_headerPos = m_headerReserve;
    m_readPos = m_headerReserve;
    m_messageSize = 0;
}

void InputMessage::setHeaderPosition(uint16_t position)
{
    m_headerPos = position;
    m_readPos = position;
    m_messageSize = 0;
}

void InputMessage::setMessageSize(uint16_t size)
{
    if (m_headerPos + size > BUFFER_MAXSIZE)
        throwInputFull();
    m_messageSize = size;
}

// The reset comes before the size check, so a buffer that is refused leaves an empty message.
void InputMessage::setBuffer(std::string_view buffer)
{
    reset();
    if (m_headerReserve + buffer.size() > BUFFER_MAXSIZE || buffer.size() > MAX_MESSAGE_SIZE)
        throwInputFull();
    if (!buffer.empty())
        std::memcpy(m_buffer.data() + m_readPos, buffer.data(), buffer.size());
    m_messageSize = static_cast<uint32_t>(buffer.size());
}

// Starts at the header position, not the read position, so bytes already read are included. The
// view points into this object's buffer and shows later writes to it.
std::string_view InputMessage::getBuffer() const
{
    const size_t size = std::min<size_t>(m_messageSize, BUFFER_MAXSIZE - m_headerPos);
    return { reinterpret_cast<const char*>(m_buffer.data() + m_headerPos), size };
}

void InputMessage::skipBytes(uint16_t bytes)
{
    // Stops at the end of the buffer, so that a skip past the end leaves every further read failing.
    m_readPos = std::min<uint32_t>(m_readPos + bytes, BUFFER_MAXSIZE);
}

void InputMessage::throwEof() { throw stdext::exception("InputMessage eof reached"); }

uint64_t InputMessage::getU64Raw()
{
    checkRead(sizeof(uint64_t));
    uint64_t value;
    std::memcpy(&value, m_buffer.data() + m_readPos, sizeof(value));
    m_readPos += sizeof(value);
    return value;
}

std::string InputMessage::getString()
{
    const uint16_t length = getU16();
    checkRead(length);
    std::string text(reinterpret_cast<const char*>(m_buffer.data() + m_readPos), length);
    m_readPos += length;
    return text;
}

// With precision 2, a raw value of 0x7FFFFFFF + 150 gives 150 / 100 = 1.5, and 0x7FFFFFFF - 150
// wraps to -150 and gives -1.5.
double InputMessage::getDouble()
{
    const uint8_t precision = getU8();
    const uint32_t raw = getU32();
    const auto value = static_cast<int32_t>(raw - 0x7FFFFFFFu);
    return static_cast<double>(value) / std::pow(10.0, precision);
}

std::vector<uint8_t> InputMessage::peekBytes(int count) const
{
    // After a skip past the message the unread size is negative; it counts as 0 here, so this
    // returns fewer bytes instead of throwing.
    const int available = std::max(0, std::min(count, getUnreadSize()));
    const size_t inBuffer = std::min<size_t>(available, BUFFER_MAXSIZE - m_readPos);
    return { m_buffer.begin() + m_readPos, m_buffer.begin() + m_readPos + inBuffer };
}

void InputMessage::fillBuffer(const uint8_t* bytes, uint16_t size)
{
    // Both the bytes written and the message they lengthen stay inside the buffer: with unread
    // bytes behind the read position the message ends beyond the written ones.
    if (m_readPos + size > BUFFER_MAXSIZE || m_headerPos + m_messageSize + size > BUFFER_MAXSIZE || m_messageSize + size > MAX_MESSAGE_SIZE)
        throwInputFull();
    if (size > 0)
        std::memcpy(m_buffer.data() + m_readPos, bytes, size);
    m_messageSize += size;
}

void InputMessage::appendBytes(const uint8_t* bytes, uint16_t size)
{
    const uint32_t end = m_headerPos + m_messageSize;
    if (end + size > BUFFER_MAXSIZE || m_messageSize + size > MAX_MESSAGE_SIZE)
        throwInputFull();
    if (size > 0)
        std::memcpy(m_buffer.data() + end, bytes, size);
    m_messageSize += size;
}

bool InputMessage::decryptRsa(int size)
{
    // Decryption works in place on `size` bytes, so they must all belong to the message.
    checkRead(size);
    if (size == g_crypt.rsaGetSize() && !g_crypt.rsaDecrypt(m_buffer.data() + m_readPos, static_cast<size_t>(size)))
        return false;
    return getU8() == 0;
}
