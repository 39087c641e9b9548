#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "framework/net/connection.h"
#include "framework/net/xtea.h"

// A connected pair for the network benchmarks: a protocol of type P (sequence numbers and XTEA
// on) on the network poll, the peer a plain socket of this thread that the benchmark writes into.
template<typename P>
struct Loopback
{
    explicit Loopback(const xtea::Key& key)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback listener failed");

        protocol = std::make_shared<P>();
        protocol->enabledSequencedPackets();
        protocol->enableXteaEncryption();
        protocol->setXteaKey(key[0], key[1], key[2], key[3]);
        protocol->connect("127.0.0.1", ntohs(address.sin_port));
        for (int i = 0; i < 100000 && !protocol->isConnected(); ++i)
            Connection::poll();
        peer = ::accept(listener, nullptr, nullptr);
        int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        if (!protocol->isConnected() || peer < 0)
            throw std::runtime_error("loopback connect failed");
    }

    ~Loopback()
    {
        protocol->disconnect();
        Connection::poll();
        ::close(peer);
        ::close(listener);
    }

    int listener{ -1 };
    int peer{ -1 };
    std::shared_ptr<P> protocol;
};
