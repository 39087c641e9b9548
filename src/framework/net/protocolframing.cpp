// The framing half of Protocol: sending and receiving frames.

#include <array>
#include <string>

#include <asio/error.hpp>
#include <fmt/format.h>
#include <zlib.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/net/connection.h"
#include "framework/net/frameerror.h"
#include "framework/net/inputmessage.h"
#include "framework/net/messagelayout.h"
#include "framework/net/outputmessage.h"
#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "framework/net/protocol.h"
#include "framework/net/proxymanager.h"

namespace {

constexpr uint8_t LOGOUT_OPCODE = 0x14;
constexpr uint32_t COMPRESSED_FLAG = 1u << 31;
constexpr uint32_t MAX_FRAME_SIZE = 0xFFFF;
constexpr std::array<uint8_t, 4> SYNC_FLUSH_MARK{ 0x00, 0x00, 0xFF, 0xFF };

// One decompression area for every protocol: all of them run on the logic thread.
std::array<uint8_t, messagelayout::BUFFER_SIZE> s_inflateArea;

uint32_t adler(const uint8_t* bytes, size_t size) { return adler32(1, bytes, static_cast<uInt>(size)); }

} // namespace

int Protocol::headerLength() const
{
    int length = 2;
    if (m_checksumEnabled || m_sequencedPackets)
        length += 4;
    if (messagelayout::usesBlockFraming())
        length += 1;
    else if (m_xteaEncryptionEnabled)
        length += 2;
    return length;
}

void Protocol::send(const OutputMessagePtr& outputMessage, bool rawPacket)
{
    if (!outputMessage)
        return;

    if (m_player) {
        if (outputMessage->getMessageSize() > 0 && outputMessage->getHeaderBuffer()[0] == LOGOUT_OPCODE)
            m_player->finish(asio::error::make_error_code(asio::error::eof));
        return;
    }

    if (m_recorder)
        m_recorder->addOutputPacket(outputMessage);

    if (!rawPacket)
        frame(*outputMessage);

    onFramed();

    if (m_relaySessionId != 0) {
        if (const auto session = g_proxy.findSession(m_relaySessionId)) {
            const uint8_t* bytes = outputMessage->getHeaderBuffer();
            session->send(std::make_shared<Session::Frame>(bytes, bytes + outputMessage->getMessageSize()));
        }
    } else if (m_connection && m_connection->isConnected()) {
        m_connection->write(outputMessage->getHeaderBuffer(), outputMessage->getMessageSize());
    }

    outputMessage->reset();
}

void Protocol::frame(OutputMessage& message)
{
    const bool blocks = messagelayout::usesBlockFraming();

    // Every byte appended below is checked at once, so a message too big to frame is refused
    // before any of it changes.
    int padding = 0;
    int fill = 0;
    if (blocks) {
        padding = 7 - message.getMessageSize() % 8;
    } else if (m_xteaEncryptionEnabled) {
        fill = (8 - (message.getMessageSize() + 2) % 8) % 8;
    }
    message.checkWrite(padding + fill);

    if (blocks) {
        message.addPaddingBytes(padding, 0);
        message.prependU8(static_cast<uint8_t>(padding));
    }

    if (m_xteaEncryptionEnabled) {
        if (!blocks) {
            message.prependU16(message.getMessageSize());
            message.addPaddingBytes(fill, 0);
        }
        xtea::encrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);
    }

    if (m_sequencedPackets) {
        message.prependU32(m_packetNumber++);
    } else if (m_checksumEnabled) {
        message.prependU32(adler(message.getHeaderBuffer(), message.getMessageSize()));
    }

    if (blocks)
        message.prependU16(static_cast<uint16_t>((message.getMessageSize() - 4) / 8));
    else
        message.prependU16(message.getMessageSize());
}

void Protocol::recv()
{
    // A frame that waits for its delivery answers this call already.
    if (m_relaySessionId != 0 || !m_connection || m_connection->isReading() || !m_waiting.empty())
        return;

    m_inputMessage->reset();
    m_inputMessage->setHeaderPosition(static_cast<uint16_t>(m_inputMessage->getHeaderReserve() - headerLength()));

    const std::weak_ptr<Protocol> weakSelf = asProtocol();
    m_connection->read(2, [weakSelf](const uint8_t* buffer, uint16_t size) {
        if (const auto self = weakSelf.lock())
            self->internalRecvHeader(buffer, size);
    });
}

void Protocol::internalRecvHeader(const uint8_t* buffer, uint16_t size)
{
    m_inputMessage->fillBuffer(buffer, size);
    uint32_t frameSize = m_inputMessage->getU16();
    if (messagelayout::usesBlockFraming())
        frameSize = frameSize * 8 + 4;

    // The body must fit behind the size field: its size is checked before it sizes any read.
    const bool fits = m_inputMessage->getReadPos() + frameSize <= InputMessage::BUFFER_MAXSIZE && m_inputMessage->getMessageSize() + frameSize <= MAX_FRAME_SIZE;
    if (frameSize == 0 || frameSize > MAX_FRAME_SIZE || !fits) {
        g_logger.error("invalid packet size = {}", frameSize);
        failStream(asio::error::make_error_code(asio::error::message_size));
        return;
    }

    const std::weak_ptr<Protocol> weakSelf = asProtocol();
    m_connection->read(static_cast<uint16_t>(frameSize), [weakSelf](const uint8_t* body, uint16_t bodySize) {
        if (const auto self = weakSelf.lock())
            self->internalRecvData(body, bodySize);
    });
}

void Protocol::failStream(const std::error_code& error)
{
    if (m_connection)
        m_connection->close();
    onError(error);
}

void Protocol::internalRecvRelay(const std::vector<uint8_t>& frame)
{
    // The session hands over whole frames of at least the size field; the field's value is
    // not needed, the frame's length says it.
    if (frame.size() < 2)
        return;
    m_inputMessage->reset();
    m_inputMessage->setHeaderPosition(static_cast<uint16_t>(m_inputMessage->getHeaderReserve() - headerLength()));
    try {
        m_inputMessage->fillBuffer(frame.data(), 2);
        m_inputMessage->skipBytes(2);
    } catch (const stdext::exception& e) {
        g_logger.traceError(e.what());
        return;
    }
    // Already paid for: relay frames wait for the budget before they are decoded.
    if (takeFrame(frame.data() + 2, static_cast<uint16_t>(frame.size() - 2)))
        onRecv(m_inputMessage);
}

void Protocol::internalRecvData(const uint8_t* buffer, uint16_t size)
{
    if (!takeFrame(buffer, size))
        return;
    // Until it is delivered the frame stays in the input message and nothing more is read.
    deliver([this] { onRecv(m_inputMessage); });
}

bool Protocol::takeFrame(const uint8_t* buffer, uint16_t size)
{
    const bool open = m_relaySessionId != 0 ? !m_disconnected : m_connection && m_connection->isConnected();
    if (!open) {
        g_logger.traceError("received data while disconnected");
        return false;
    }

    std::error_code failure;
    try {
        m_inputMessage->fillBuffer(buffer, size);
        failure = decodeFrame();
    } catch (const stdext::exception& e) {
        g_logger.traceError(e.what());
        failure = FrameError::Unreadable;
    }
    m_frameFaults.writeDue();

    if (failure == FrameError::NotInflated) {
        // The frame was dropped but the stream is still in step: the caller's recv is not
        // answered yet, so read on instead of waiting for a frame that was never delivered.
        // On the relay route the next frame comes anyway.
        recv();
        return false;
    }
    if (failure) {
        // A frame that does not check or decrypt means another key or a stream out of step:
        // what follows would decrypt to garbage and be acted on.
        failStream(failure);
        return false;
    }

    if (m_recorder)
        m_recorder->addInputPacket(m_inputMessage);
    return true;
}

std::error_code Protocol::decodeFrame()
{
    InputMessage& message = *m_inputMessage;
    bool compressed = false;

    if (m_sequencedPackets) {
        compressed = (message.getU32() & COMPRESSED_FLAG) != 0;
    } else if (m_checksumEnabled) {
        const uint32_t checksum = message.getU32();
        if (checksum != adler(message.getReadBuffer(), message.getUnreadSize())) {
            std::string header;
            const uint8_t* bytes = message.getHeaderBuffer();
            const uint32_t count = message.getHeaderReserve() - message.getHeaderPos();
            for (uint32_t i = 0; i < count; ++i)
                header += fmt::format("{:02X} ", bytes[i]);
            g_logger.traceError("got a network message with invalid checksum, header: {}, size: {}", header, message.getMessageSize());
            return FrameError::BadChecksum;
        }
    }

    if (m_xteaEncryptionEnabled && !xteaDecrypt(message)) {
        g_logger.traceError("failed to decrypt message");
        return FrameError::NotDecrypted;
    }

    if (compressed) {
        const RepeatLimiter::Hold faults(m_frameFaults, 0, 0);
        if (!decompress(message))
            return FrameError::NotInflated;
    }
    return {};
}

bool Protocol::xteaDecrypt(InputMessage& message)
{
    const int length = message.getUnreadSize();
    if (length % 8 != 0) {
        g_logger.traceError("invalid encrypted network message");
        return false;
    }

    xtea::decrypt(message.getReadBuffer(), static_cast<size_t>(length), m_xteaKey);

    if (messagelayout::usesBlockFraming()) {
        const int padding = message.getU8();
        if (padding > length - 1) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        message.setMessageSize(static_cast<uint16_t>(message.getHeaderReserve() - message.getHeaderPos() + length - 1 - padding));
    } else {
        const int innerLength = message.getU16();
        if (innerLength + 2 > length) {
            g_logger.traceError("invalid decrypted network message");
            return false;
        }
        message.setMessageSize(static_cast<uint16_t>(message.getMessageSize() - (length - (innerLength + 2))));
    }
    return true;
}

bool Protocol::decompress(InputMessage& message)
{
    size_t produced = 0;
    int result = Z_OK;

    if (m_inflateMode != InflateMode::Streaming) {
        result = m_inflater.inflate(message.getReadBuffer(), static_cast<size_t>(message.getUnreadSize()), s_inflateArea.data(),
            s_inflateArea.size(), Z_FINISH, produced);
        if (result == Z_STREAM_END && produced > 0) {
            m_inflateMode = InflateMode::WholeMessage;
            m_inflater.reset();
        } else if (m_inflateMode == InflateMode::WholeMessage) {
            g_logger.traceError("failed to decompress message - {}", m_inflater.errorText(result));
            // Every frame is a stream of its own: the next one must not start from this one's failure.
            m_inflater.reset();
            return false;
        } else {
            m_inflater.reset();
            m_inflateMode = InflateMode::Streaming;
        }
    }

    if (m_inflateMode == InflateMode::Streaming) {
        const int unread = message.getUnreadSize();
        if (unread < 4 || !std::equal(SYNC_FLUSH_MARK.begin(), SYNC_FLUSH_MARK.end(), message.getReadBuffer() + unread - 4))
            message.appendBytes(SYNC_FLUSH_MARK.data(), SYNC_FLUSH_MARK.size());

        result = m_inflater.inflate(message.getReadBuffer(), static_cast<size_t>(message.getUnreadSize()), s_inflateArea.data(),
            s_inflateArea.size(), Z_SYNC_FLUSH, produced);
        if (result != Z_OK && result != Z_STREAM_END) {
            g_logger.traceError("failed to decompress message - {}", m_inflater.errorText(result));
            // A broken stream answers every later call with the same error; a fresh one can
            // at least decode what the peer sends without back-references.
            m_inflater.reset();
            return false;
        }
    }

    if (produced == 0) {
        g_logger.traceError("invalid size of decompressed message - {}", produced);
        return false;
    }

    message.setMessageSize(static_cast<uint16_t>(message.getReadPos() - message.getHeaderPos()));
    if (produced > MAX_FRAME_SIZE)
        throw stdext::exception("InputMessage max buffer size reached");
    message.fillBuffer(s_inflateArea.data(), static_cast<uint16_t>(produced));
    return true;
}
