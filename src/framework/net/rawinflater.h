#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <zlib.h>

// One raw-deflate decompression stream (no zlib header or trailer), kept across calls so that
// a peer's stream can run through many messages. One thread at a time.
class RawInflater
{
public:
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Inflates the input into the output area with the given flush mode (Z_FINISH for a whole
    // stream, Z_SYNC_FLUSH for the next part of a running one). Returns zlib's result code and
    // sets `produced` to the number of bytes written.
    int inflate(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, int flush, size_t& produced);
    void reset();
    // zlib's text for the last failure of this stream, or for the code when it left none.
    std::string errorText(int code) const;

private:
    z_stream m_stream{};
};
