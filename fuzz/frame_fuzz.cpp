// Received frames: the input's first byte picks the framing (checksum, sequence numbers with
// compression, XTEA, block framing of newer clients); the rest arrives from a loopback peer and
// is unframed frame by frame until the peer's end of stream.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "framework/services/eventdispatcher.h"
#include "framework/net/connection.h"
#include "framework/net/gamesessionhooks.h"
#include "framework/net/inputmessage.h"
#include "framework/net/protocol.h"
#include "fuzzsupport.h"

namespace {

// The provider set in LLVMFuzzerInitialize reads this on each call, so an input changes the
// version just by assigning it.
uint16_t s_clientVersion = 0;

// Keeps one receive outstanding: onConnect asks for the first message and onRecv for the next,
// until an error sets `ended`.
class FuzzProtocol : public Protocol
{
public:
    bool ended{ false };

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        // Reading byte by byte up to eof touches the whole unframed message.
        while (!message->eof())
            message->getU8();
        recv();
    }
    void onError(const std::error_code&) override { ended = true; }
};

void pump()
{
    Connection::poll();
    g_dispatcher.poll();
}

}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    GameSessionHooks::setClientVersionProvider([] { return s_clientVersion; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    // Set before the protocol exists, so that its whole life sees one version. An options byte of
    // 13 (8 + 4 + 1) gives version 1405 with checksum and XTEA, without sequence numbers.
    s_clientVersion = (options & 8) ? 1405 : 1098;

    auto protocol = std::make_shared<FuzzProtocol>();
    if (options & 1)
        protocol->enableChecksum();
    if (options & 2)
        protocol->enabledSequencedPackets();
    if (options & 4) {
        protocol->setXteaKey(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
        protocol->enableXteaEncryption();
    }
    const fuzzsupport::LoopbackListener& listener = fuzzsupport::LoopbackListener::instance();
    protocol->connect("127.0.0.1", listener.port());

    // One deadline covers both the accept and the receive loop, so an input spends at most about
    // five seconds waiting in them.
    const auto deadline = fuzzsupport::Clock::now() + std::chrono::seconds(5);
    const int peer = fuzzsupport::acceptPeer(deadline, pump);
    if (peer < 0)
        std::abort();
    fuzzsupport::sendAll(peer, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    ::shutdown(peer, SHUT_WR);
    // The half-close above gives the client its end of stream, which normally ends this loop
    // through onError; the deadline covers a connection that never reports one.
    while (!protocol->ended && fuzzsupport::Clock::now() < deadline)
        pump();
    ::close(peer);
    protocol->disconnect();
    // One more turn runs handlers the disconnect left ready, before the next input starts.
    pump();
    return 0;
}
