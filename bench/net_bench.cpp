// Receive throughput of the protocol's frame pipeline (size field, sequence number with the
// compressed bit, XTEA, raw inflate) against zlib's inflate alone on the same compressed bytes.
//
// BM_ProtocolReceive runs the real pipeline: a frame is written to a loopback socket and the
// logic thread's network poll reads it (one socket read takes the size field and the body), undoes
// the layers and delivers it.
// BM_LoopbackAnchor is what lies beneath it: the same frame through a plain blocking loopback
// socket (size field, then body), XTEA and one reused inflate stream, without any framework.
// BM_InflateOnly inflates the same compressed payload with a reused stream.
// BM_XteaDecrypt shows the share of the cipher alone. Each reports frames per second.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "benchloopback.h"
#include "benchwire.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/protocol.h"
#include "framework/net/xtea.h"

namespace {

using benchwire::Bytes;

const xtea::Key KEY{ 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00 };

// Bytes shaped like game messages: opcodes, coordinates, counts and names.
Bytes gameLikePayload(size_t size)
{
    static const char* const NAMES[] = { "Rat", "Cave Rat", "Dragon Lord", "Demon", "Orc Warlord", "Wolf", "Amulet of Loss", "Gold Coin" };
    std::mt19937 random(1234);
    Bytes payload;
    while (payload.size() < size) {
        payload.push_back(static_cast<uint8_t>(0x60 + random() % 32));
        const uint16_t x = static_cast<uint16_t>(32000 + random() % 200);
        const uint16_t y = static_cast<uint16_t>(31000 + random() % 200);
        payload.insert(payload.end(), { uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8), 7 });
        const std::string name = NAMES[random() % 8];
        payload.insert(payload.end(), { uint8_t(name.size()), 0 });
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(static_cast<uint8_t>(random() % 100));
    }
    payload.resize(size);
    return payload;
}

// Reads frame after frame, as the game protocol does.
class CountingProtocol : public Protocol
{
public:
    uint64_t received{ 0 };
    size_t lastSize{ 0 };
    bool failed{ false };

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        ++received;
        lastSize = static_cast<size_t>(message->getUnreadSize());
        recv();
    }
    void onError(const std::error_code&) override { failed = true; }
};

void BM_ProtocolReceive(benchmark::State& state)
{
    const Bytes payload = gameLikePayload(static_cast<size_t>(state.range(0)));
    const Bytes frame = benchwire::frameOf(benchwire::rawDeflate(payload), KEY);
    Loopback<CountingProtocol> loopback(KEY);
    auto& protocol = *loopback.protocol;

    for (auto _ : state) {
        const uint64_t target = protocol.received + 1;
        if (::send(loopback.peer, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            state.SkipWithError("send failed");
            break;
        }
        while (protocol.received < target && !protocol.failed)
            Connection::poll();
    }
    if (protocol.failed || protocol.lastSize != payload.size())
        state.SkipWithError("the pipeline did not deliver the payload");
    state.SetItemsProcessed(state.iterations());
    state.counters["wire_bytes"] = static_cast<double>(frame.size());
}

// Reads exactly `size` bytes from a blocking socket.
bool receiveAll(int socket, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t got = ::recv(socket, bytes, size, MSG_WAITALL);
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void BM_LoopbackAnchor(benchmark::State& state)
{
    const Bytes payload = gameLikePayload(static_cast<size_t>(state.range(0)));
    const Bytes frame = benchwire::frameOf(benchwire::rawDeflate(payload), KEY);

    int pair[2] = { -1, -1 };
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        pair[0] = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(pair[0], reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            state.SkipWithError("loopback connect failed");
            return;
        }
        pair[1] = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        int on = 1;
        for (const int socket : pair)
            ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    const int reader = pair[0];
    const int peer = pair[1];

    static std::array<uint8_t, 65536> body;
    static std::array<uint8_t, 65536> output;
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);
    size_t delivered = 0;

    for (auto _ : state) {
        if (::send(peer, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            state.SkipWithError("send failed");
            break;
        }
        uint8_t size[2];
        if (!receiveAll(reader, size, 2) || !receiveAll(reader, body.data(), size[0] | size[1] << 8)) {
            state.SkipWithError("receive failed");
            break;
        }
        const size_t bodySize = size[0] | size[1] << 8;
        // Sequence word with the compressed bit, then the encrypted inner length and payload.
        xtea::decrypt(body.data() + 4, bodySize - 4, KEY);
        const size_t inner = body[4] | body[5] << 8;
        stream.next_in = body.data() + 6;
        stream.avail_in = static_cast<uInt>(inner);
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            break;
        }
        delivered = stream.total_out;
        inflateReset(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    if (delivered != payload.size())
        state.SkipWithError("the anchor did not deliver the payload");
    inflateEnd(&stream);
    ::close(reader);
    ::close(peer);
    state.SetItemsProcessed(state.iterations());
}

void BM_InflateOnly(benchmark::State& state)
{
    const Bytes payload = gameLikePayload(static_cast<size_t>(state.range(0)));
    const Bytes compressed = benchwire::rawDeflate(payload);
    static std::array<uint8_t, 65536> output;
    z_stream stream{};
    inflateInit2(&stream, -MAX_WBITS);

    for (auto _ : state) {
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = output.data();
        stream.avail_out = static_cast<uInt>(output.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != payload.size()) {
            state.SkipWithError("inflate failed");
            break;
        }
        inflateReset(&stream);
        benchmark::DoNotOptimize(output.data());
    }
    inflateEnd(&stream);
    state.SetItemsProcessed(state.iterations());
}

void BM_XteaDecrypt(benchmark::State& state)
{
    const Bytes compressed = benchwire::rawDeflate(gameLikePayload(static_cast<size_t>(state.range(0))));
    Bytes block(compressed.begin(), compressed.end());
    block.resize((block.size() + 2 + 7) / 8 * 8, 0);
    for (auto _ : state) {
        xtea::decrypt(block.data(), block.size(), KEY);
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ProtocolReceive)->Arg(1024)->Arg(16384);
BENCHMARK(BM_LoopbackAnchor)->Arg(1024)->Arg(16384);
BENCHMARK(BM_InflateOnly)->Arg(1024)->Arg(16384);
BENCHMARK(BM_XteaDecrypt)->Arg(1024)->Arg(16384);
