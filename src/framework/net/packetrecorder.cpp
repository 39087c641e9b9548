/*
 * Writes each message as one text line: direction mark, milliseconds since creation and the
 * payload in hexadecimal, the form PacketPlayer reads back. Both packet methods end in writeLine,
 * which does nothing when the constructor opened no file.
 */
#include "framework/net/packetrecorder.h"

#include <system_error>

#include "framework/core/clock.h"
#include "framework/core/logger.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "framework/net/recordfile.h"

PacketRecorder::PacketRecorder(std::string_view file) :
    m_startTime(g_clock.millis())
{
    const auto path = recordfile::pathOf(file);
    if (!path)
        return;
    std::error_code error;
    // A failure here is not reported by itself; it shows when the file cannot be opened. An
    // earlier recording of the same name is emptied.
    std::filesystem::create_directories(recordfile::FOLDER, error);
    m_stream.open(*path, std::ios::out | std::ios::trunc);
    if (!m_stream.is_open())
        g_logger.error("unable to open record file '{}' for writing", path->string());
}

void PacketRecorder::addInputPacket(const InputMessagePtr& message)
{
    // The payload: everything behind the header fields, already decoded.
    const int unread = message->getUnreadSize();
    // A negative count becomes 0 instead of a huge size_t.
    writeLine('<', message->getReadBuffer(), unread > 0 ? static_cast<size_t>(unread) : 0);
}

void PacketRecorder::addOutputPacket(const OutputMessagePtr& message)
{
    if (m_skipNextOutgoing) {
        m_skipNextOutgoing = false;
        return;
    }
    // Starts at the header position, so fields already prepended would be recorded too.
    writeLine('>', message->getHeaderBuffer(), message->getMessageSize());
}

void PacketRecorder::writeLine(char kind, const uint8_t* bytes, size_t size)
{
    if (!m_stream.is_open())
        return;

    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string line;
    // Mark, two spaces, line break and up to 20 characters of time make 24.
    line.reserve(24 + size * 2);
    line += kind;
    line += ' ';
    line += std::to_string(g_clock.millis() - m_startTime);
    // An empty payload has no bytes field; the reader takes each line on its own.
    if (size > 0)
        line += ' ';
    for (size_t i = 0; i < size; ++i) {
        line += DIGITS[bytes[i] >> 4];
        line += DIGITS[bytes[i] & 0x0F];
    }
    line += '\n';
    m_stream << line;
}
