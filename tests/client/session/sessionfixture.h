#pragma once

// A game session without a game server: the real Lua registration, a small thing-type set of
// client version 1098, a map, and g_game online with a local player and a ProtocolGame whose
// connection is a real loopback socket (so that isReadyForAction holds) but whose sends are
// kept instead of written. Server messages go through ProtocolGame::parseMessage.
//
//   feed(ServerMessage().u8(0x1A).u8(1));          // one or more server messages, opcode first
//   EXPECT_EQ(sent().back(), bytes({ 0x14 }));     // what the actions sent, unframed
//
// Items (thing ids): 100 ground (speed 150), 101 container, 102 stackable, 103 fluid container,
// 104 a plain item on bottom; creature outfits 1 and 2; effect 1; missile 1.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/luaapi.h"
#include "client/data/datfixture.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "support/luarun.h"
#include "support/luashow.h"

namespace sessiontest {

using Bytes = std::string;

inline Bytes bytes(std::initializer_list<int> values)
{
    Bytes out;
    for (const int value : values)
        out += static_cast<char>(static_cast<uint8_t>(value));
    return out;
}

// Whether any of the lines holds the text.
inline bool contains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& line : lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Builds message bytes in the game protocol's wire notation (little-endian).
class MessageBuilder
{
public:
    MessageBuilder& u8(uint8_t value)
    {
        m_data += static_cast<char>(value);
        return *this;
    }
    MessageBuilder& u16(uint16_t value) { return u8(static_cast<uint8_t>(value & 0xFF)).u8(static_cast<uint8_t>(value >> 8)); }
    MessageBuilder& u32(uint32_t value) { return u16(static_cast<uint16_t>(value & 0xFFFF)).u16(static_cast<uint16_t>(value >> 16)); }
    MessageBuilder& u64(uint64_t value) { return u32(static_cast<uint32_t>(value & 0xFFFFFFFFu)).u32(static_cast<uint32_t>(value >> 32)); }
    MessageBuilder& string(const std::string& text)
    {
        u16(static_cast<uint16_t>(text.size()));
        m_data += text;
        return *this;
    }
    MessageBuilder& position(uint16_t x, uint16_t y, uint8_t z) { return u16(x).u16(y).u8(z); }
    MessageBuilder& position(const Position& pos) { return position(static_cast<uint16_t>(pos.x), static_cast<uint16_t>(pos.y), pos.z); }
    // (v - 0x7FFFFFFF) / 10^precision
    MessageBuilder& doubleValue(uint8_t precision, uint32_t raw) { return u8(precision).u32(raw); }
    MessageBuilder& raw(const Bytes& data)
    {
        m_data += data;
        return *this;
    }

    const Bytes& data() const { return m_data; }
    operator const Bytes&() const { return m_data; }
    size_t size() const { return m_data.size(); }

private:
    Bytes m_data;
};
using ServerMessage = MessageBuilder;

// Reads back a client message in the same notation; a read past the end fails the test.
class MessageReader
{
public:
    explicit MessageReader(Bytes data) :
        m_data(std::move(data)) { }

    uint8_t u8()
    {
        if (m_pos >= m_data.size()) {
            ADD_FAILURE() << "read past the end of the message";
            return 0;
        }
        return static_cast<uint8_t>(m_data[m_pos++]);
    }
    uint16_t u16()
    {
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | (u8() << 8));
    }
    uint32_t u32()
    {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }
    uint64_t u64()
    {
        const uint64_t low = u32();
        return low | (static_cast<uint64_t>(u32()) << 32);
    }
    std::string string()
    {
        const uint16_t size = u16();
        if (m_pos + size > m_data.size()) {
            ADD_FAILURE() << "string past the end of the message";
            m_pos = m_data.size();
            return {};
        }
        std::string text = m_data.substr(m_pos, size);
        m_pos += size;
        return text;
    }
    size_t left() const { return m_data.size() - m_pos; }
    size_t pos() const { return m_pos; }

private:
    Bytes m_data;
    size_t m_pos{ 0 };
};

// The far end of the loopback connection: a listening socket on 127.0.0.1 and what it accepted.
class LoopbackPeer
{
public:
    LoopbackPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listen, 1) != 0
            || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackPeer()
    {
        if (m_accepted >= 0)
            ::close(m_accepted);
        if (m_listen >= 0)
            ::close(m_listen);
    }
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    uint16_t port() const { return m_port; }
    // A connection to this peer, connected; null when it could not be made in time.
    ConnectionPtr connect()
    {
        auto connection = std::make_shared<Connection>();
        bool connected = false;
        connection->connect("127.0.0.1", m_port, [&connected] { connected = true; });
        // A hang guard only: on loopback this completes within a few polls.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!connected && std::chrono::steady_clock::now() < deadline) {
            Connection::poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!connected)
            return nullptr;
        m_accepted = ::accept(m_listen, nullptr, nullptr);
        return connection;
    }

private:
    int m_listen{ -1 };
    int m_accepted{ -1 };
    uint16_t m_port{ 0 };
};

// The game features a server of that version speaks, as the fixture's sessions use them.
inline std::vector<uint8_t> featuresOf(uint16_t version)
{
    std::vector<uint8_t> features = { 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 14, 18, 20, 22, 28, 29, 30, 31, 32, 35, 36, 38, 39, 40, 41, 42, 43, 44,
        45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 56, 57, 58, 59, 62, 63, 64, 65, 66, 67, 68, 70, 71, 72, 73, 79 };
    if (version >= 1310) {
        for (const uint8_t feature : { 76, 77, 78, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 94, 97, 98, 105 })
            features.push_back(feature);
        std::erase(features, uint8_t{ 65 });
    }
    return features;
}

} // namespace sessiontest

// A ProtocolGame that keeps what it sends (the message body, before framing) instead of
// writing it, and lets tests run its connection callbacks.
class TestProtocolGame : public ProtocolGame
{
public:
    std::vector<sessiontest::Bytes> sentMessages;
    std::vector<bool> sentRaw;

    void send(const OutputMessagePtr& message, bool rawPacket = false) override
    {
        sentMessages.emplace_back(message->getBuffer());
        sentRaw.push_back(rawPacket);
        message->reset();
    }
    // No reads: the tests deliver messages themselves; the requests for the next frame are counted.
    void recv() override { ++recvRequests; }
    int recvRequests{ 0 };

    void connectNow() { onConnect(); }
    // As if the connection had just been made, without the connect steps.
    void markConnected() { stampActivity(); }
    void receive(const InputMessagePtr& message) { onRecv(message); }
    void fail(const std::error_code& error) { onError(error); }
};
using TestProtocolGamePtr = std::shared_ptr<TestProtocolGame>;

class SessionFixture : public DatFixture
{
protected:
    static inline const Position PLAYER_POS{ 100, 100, 7 };
    static constexpr uint32_t PLAYER_ID = 0x10000001;

    void SetUp() override
    {
        DatFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Once per test program.
        static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), true);
        (void)dispatchersReady;
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_lua.declareClass("TestProtocolGame", "ProtocolGame");
        runLuaChunk(LUA_SHOW_FUNCTION);
        runLuaChunk("events = {}");
        setTime(1'000'000);

        ASSERT_TRUE(load(thingSet()));
        g_map.init();
        g_map.setCentralPosition(PLAYER_POS);
        useVersion(1098);
        enterGame();
        poll();
    }

    void TearDown() override
    {
        // Ends the game as a logout would, so that no session state reaches the next test.
        g_game.processGameEnd();
        m_protocol.reset();
        g_game.setProtocolGame(nullptr);
        g_game.resetSession();
        g_map.clean();
        poll();
        m_connection.reset();
        m_peer.reset();
        // Completions of the closed loopback connection run now, not in the next test.
        for (int i = 0; i < 5; ++i)
            Connection::poll();
        DatFixture::TearDown();
    }

    // The session's versions and the features a server of that version speaks. The thing set
    // stays the 1098 one.
    static void useVersions(uint16_t client, uint16_t protocol)
    {
        g_game.setProtocolVersion(0);
        g_game.setClientVersion(client);
        g_game.setProtocolVersion(protocol);
        for (const uint8_t feature : sessiontest::featuresOf(client))
            g_game.enableFeature(feature);
    }
    static void useVersion(uint16_t version) { useVersions(version, version); }

    // Versions change only offline: log out, switch, and enter the game again.
    void switchVersion(uint16_t version)
    {
        if (version == g_game.getClientVersion())
            return;
        g_game.forceLogout();
        useVersion(version);
        enterGame();
    }

    // A fresh protocol and local player, as a login would make them, with the game started:
    // online, the player on the map at PLAYER_POS, and the game-start messages forgotten.
    void enterGame()
    {
        g_game.resetSession();
        m_player = std::make_shared<LocalPlayer>();
        m_player->setId(PLAYER_ID);
        m_player->setName("Player");
        g_game.setLocalPlayer(m_player);
        g_map.addThing(m_player, PLAYER_POS, -1);

        m_protocol = std::make_shared<TestProtocolGame>();
        m_peer = std::make_unique<sessiontest::LoopbackPeer>();
        m_connection = m_peer->connect();
        ASSERT_TRUE(m_connection) << "no loopback connection";
        m_protocol->setConnection(m_connection);
        m_protocol->setLocalPlayer(m_player);
        m_protocol->markConnected();
        g_game.setProtocolGame(m_protocol);
        g_game.processGameStart();
        m_protocol->setGameInitialized(true);
        m_protocol->sentMessages.clear();
        m_protocol->sentRaw.clear();
        poll();
        runLuaChunk("events = {}");
    }

    // Parses the bytes as one game message (one or more server messages), then runs what the
    // handlers queued.
    void feed(const sessiontest::Bytes& data)
    {
        const auto message = std::make_shared<InputMessage>();
        message->setBuffer(data);
        m_protocol->parseMessage(message);
        poll();
    }

    // Feeds each bad message in a session of its own, made by `session` (a session logs the first
    // failure of an opcode and counts the rest): each fires nothing and logs its parse failure.
    // The errors logged, in order.
    std::vector<std::string> feedEachAlone(const std::vector<sessiontest::ServerMessage>& messages, const std::function<void()>& session)
    {
        std::vector<std::string> logged;
        for (size_t i = 0; i < messages.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "message " << i);
            session();
            errors().clear();
            feed(messages[i]);
            EXPECT_TRUE(takeEvents().empty());
            EXPECT_EQ(errors().size(), 1u);
            logged.insert(logged.end(), errors().begin(), errors().end());
        }
        return logged;
    }

    // The client messages sent since the last clear, in order, unframed.
    std::vector<sessiontest::Bytes>& sent() { return m_protocol->sentMessages; }
    void clearSent()
    {
        m_protocol->sentMessages.clear();
        m_protocol->sentRaw.clear();
    }

    // Records each call of g_game.<name> as "name(arguments shown)" in the Lua list `events`.
    static void recordGameEvents(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            runLuaChunk(std::string("g_game.") + name + " = function(...) events[#events + 1] = '" + name + "(' .. show(...) .. ')' end");
    }
    // The recorded events, oldest first; the list is emptied.
    static std::vector<std::string> takeEvents()
    {
        std::vector<std::string> events;
        const int count = std::stoi(runLuaChunk("return #events"));
        for (int i = 1; i <= count; ++i)
            events.push_back(runLuaChunk("return events[" + std::to_string(i) + "]"));
        runLuaChunk("events = {}");
        return events;
    }

    void setTime(int64_t millis)
    {
        m_now = millis;
        g_clock.setFrameMicros(millis * 1000);
    }
    // Moves the clock on and runs what fell due.
    void advance(int64_t millis)
    {
        setTime(m_now + millis);
        poll();
    }
    static void poll()
    {
        g_dispatcher.poll();
        g_mapDispatcher.poll();
    }

    // `effects` effect types, 1 up to it.
    static datwriter::DatFile thingSet(int effects = 1)
    {
        using datwriter::DatFile;
        DatFile file({ .clientVersion = 1098 });
        file.add(DatFile::ITEM).u16(0, 150); // 100 ground
        file.add(DatFile::ITEM).flag(4);     // 101 container
        file.add(DatFile::ITEM).flag(5);     // 102 stackable
        file.add(DatFile::ITEM).flag(10);    // 103 fluid container
        file.add(DatFile::ITEM).flag(2);     // 104 on bottom
        file.add(DatFile::CREATURE);
        file.add(DatFile::CREATURE);
        for (int i = 0; i < effects; ++i)
            file.add(DatFile::EFFECT);
        file.add(DatFile::MISSILE);
        return file;
    }

    TestProtocolGamePtr m_protocol;
    LocalPlayerPtr m_player;
    int64_t m_now{ 0 };

private:
    std::unique_ptr<sessiontest::LoopbackPeer> m_peer;
    ConnectionPtr m_connection;
};
