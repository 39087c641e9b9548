/*
 * Wraps one zlib stream whose state lives from construction to destruction, so consecutive inflate
 * calls continue the same data until reset starts a new stream.
 */
#include "framework/net/rawinflater.h"

#include <new>

RawInflater::RawInflater()
{
    // Negative window bits select raw deflate.
    if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
        throw std::bad_alloc();
}

RawInflater::~RawInflater() { inflateEnd(&m_stream); }

int RawInflater::inflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, int flush, size_t& produced)
{
    m_stream.next_in = const_cast<Bytef*>(input);
    m_stream.avail_in = static_cast<uInt>(inputSize);
    m_stream.next_out = output;
    m_stream.avail_out = static_cast<uInt>(outputSize);
    m_stream.total_out = 0;
    // Cleared so that errorText cannot report a message left by an earlier call.
    m_stream.msg = nullptr;
    const int result = ::inflate(&m_stream, flush);
    // With room for 1000 bytes and 300 left over, 700 were produced.
    produced = outputSize - m_stream.avail_out;
    return result;
}

void RawInflater::reset() { inflateReset(&m_stream); }

std::string RawInflater::errorText(int code) const
{
    if (m_stream.msg)
        return m_stream.msg;
    if (code == Z_STREAM_END)
        return "empty stream";
    if (code == Z_OK)
        return "incomplete stream";
    return zError(code);
}
