// The login over a real loopback connection: the world-name line, the login packet with its RSA
// block for 1098 (checksums) and 1310 (sequence numbers, compressed server messages), the
// refusal of credentials that do not fit the RSA block, and what a recording keeps of a login.
#include <poll.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>

#include "framework/core/crypt.h"
#include "framework/net/gamesessionhooks.h"
#include "framework/net/peerframing.h"
#include "framework/net/rsatestkey.h"
#include "sessionfixture.h"

using sessiontest::contains;
using sessiontest::MessageReader;
using sessiontest::ServerMessage;

namespace {

using ByteVector = std::vector<uint8_t>;

// The server end: accepts the client's connection and reads and writes raw bytes, pumping the
// client's network and dispatcher while it waits. Waits are hang guards only.
class WirePeer
{
public:
    WirePeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(m_listen, 1) == 0
            && ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~WirePeer()
    {
        if (m_client >= 0)
            ::close(m_client);
        ::close(m_listen);
    }

    uint16_t port() const { return m_port; }

    bool accept()
    {
        if (!waitFor(m_listen))
            return false;
        m_client = ::accept(m_listen, nullptr, nullptr);
        return m_client >= 0;
    }

    // Exactly `count` bytes; empty when they did not come.
    ByteVector read(size_t count)
    {
        ByteVector data;
        while (data.size() < count) {
            if (!waitFor(m_client))
                return {};
            uint8_t buffer[4096];
            const ssize_t n = ::recv(m_client, buffer, std::min(sizeof(buffer), count - data.size()), 0);
            if (n <= 0)
                return {};
            data.insert(data.end(), buffer, buffer + n);
        }
        return data;
    }
    // One frame without block framing: the size field, then what it counts.
    ByteVector readFrame()
    {
        const ByteVector size = read(2);
        if (size.size() != 2)
            return {};
        return read(size_t(size[0] | size[1] << 8));
    }
    // True when the client sent nothing within a few passes (a closed connection is quiet).
    bool quiet()
    {
        for (int i = 0; i < 20; ++i)
            pass();
        uint8_t byte = 0;
        return ::recv(m_client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }

    void send(const ByteVector& data) { ::send(m_client, data.data(), data.size(), MSG_NOSIGNAL); }
    // The server's end of the connection goes away: the client reads the end of the stream.
    void close()
    {
        ::close(m_client);
        m_client = -1;
    }

    static void pass()
    {
        Connection::poll();
        g_dispatcher.poll();
        Connection::poll();
    }

private:
    static bool waitFor(int fd)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pass();
            pollfd entry{ fd, POLLIN, 0 };
            if (::poll(&entry, 1, 1) > 0)
                return true;
        }
        return false;
    }

    int m_listen{ -1 };
    int m_client{ -1 };
    uint16_t m_port{ 0 };
};

ByteVector toBytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }
std::string toText(const ByteVector& data) { return std::string(data.begin(), data.end()); }

ByteVector rawDeflate(const ByteVector& data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    ByteVector out(deflateBound(&stream, static_cast<uLong>(data.size())) + 16);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class LoginTest : public SessionFixture
{
protected:
    static void SetUpTestSuite() { s_key = RsaTestKey::generate(1024); }
    static void TearDownTestSuite() { s_key.reset(); }

    void SetUp() override
    {
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(s_key) << "no test key";
        g_game.processGameEnd();
        poll();
        Game::installSessionHooks();
        g_crypt.rsaSetPublicKey(s_key->parts().n, s_key->parts().e);
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root);
        recordGameEvents({ "onLogin", "onConnectionError", "onGameEnd" });
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_oldDir);
        GameSessionHooks::setClientVersionProvider(nullptr);
        GameSessionHooks::setWorldNameProvider(nullptr);
        SessionFixture::TearDown();
    }

    void login(WirePeer& peer, const std::string& account, const std::string& password, const std::string& recordTo = "")
    {
        g_game.loginWorld(account, password, "Antica", "127.0.0.1", peer.port(), "Knight", "123456", "", recordTo);
        ASSERT_TRUE(peer.accept());
    }

    // The RSA block decrypted with the test key.
    static ByteVector decryptBlock(const ByteVector& block) { return s_key->oracleDecrypt(block); }

    // Checks the plain text of the RSA block: zero, the XTEA key, zero, the credentials, the
    // challenge, zero padding to the key's size.
    static void expectRsaPlaintext(const ByteVector& plain, const std::string& account, const std::string& password, uint32_t timestamp, uint8_t random)
    {
        ASSERT_EQ(plain.size(), 128u);
        MessageReader block(toText(plain));
        EXPECT_EQ(block.u8(), 0);
        const std::vector<uint32_t> key = g_game.getProtocolGame()->getXteaKey();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(block.u32(), key[i]);
        EXPECT_EQ(block.u8(), 0);
        EXPECT_EQ(block.string(), account);
        EXPECT_EQ(block.string(), "Knight");
        EXPECT_EQ(block.string(), password);
        EXPECT_EQ(block.string(), "123456");
        EXPECT_EQ(block.u32(), timestamp);
        EXPECT_EQ(block.u8(), random);
        while (block.left() > 0)
            EXPECT_EQ(block.u8(), 0) << "padding at " << block.pos();
    }

    // Logs in at 1098 through the server's challenge; the XTEA key that the login packet carried.
    peerframing::Key loginThroughChallenge(WirePeer& peer)
    {
        login(peer, "acc", "pw");
        peer.send(peerframing::buildFrame(toBytes(ServerMessage().u8(0x1F).u32(7).u8(8)), { .field = peerframing::Field::Checksum }));
        const ByteVector frame = peer.readFrame();
        peerframing::Key key{};
        if (frame.size() < 128) {
            ADD_FAILURE() << "no login packet";
            return key;
        }
        const ByteVector plain = decryptBlock(ByteVector(frame.end() - 128, frame.end()));
        for (size_t i = 0; i < 4; ++i)
            key[i] = peerframing::wordAt(plain, 1 + 4 * i);
        return key;
    }

    // The login success of 1098 for player id 0x10000009.
    static ByteVector loginSuccess()
    {
        ServerMessage success;
        success.u8(0x17).u32(0x10000009).u16(50).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF);
        success.u8(1).u8(0).u8(0).string("store").u16(1);
        return toBytes(success);
    }

    static inline std::optional<RsaTestKey> s_key;
    std::filesystem::path m_oldDir;
};

TEST_F(LoginTest, Login1098WaitsForTheChallengeAndSendsAChecksummedPacket)
{
    WirePeer peer;
    login(peer, "acc", "pw");
    // The challenge comes first; nothing is sent before it.
    EXPECT_TRUE(peer.quiet());

    const ByteVector challenge = toBytes(ServerMessage().u8(0x1F).u32(0x01020304).u8(0x77));
    peer.send(peerframing::buildFrame(challenge, { .field = peerframing::Field::Checksum }));
    const ByteVector frame = peer.readFrame();
    ASSERT_GE(frame.size(), 4u);
    const ByteVector body(frame.begin() + 4, frame.end());
    EXPECT_EQ(peerframing::wordAt(frame, 0), peerframing::adler(body));

    MessageReader packet(toText(body));
    EXPECT_EQ(packet.u8(), 0x0A);
    EXPECT_EQ(packet.u16(), 10); // the OS code
    EXPECT_EQ(packet.u16(), 1098);
    EXPECT_EQ(packet.u32(), 1098u);
    EXPECT_EQ(packet.u16(), g_things.getContentRevision());
    EXPECT_EQ(packet.u8(), 0);
    ASSERT_EQ(packet.left(), 128u);
    const ByteVector block(body.end() - 128, body.end());
    expectRsaPlaintext(decryptBlock(block), "acc", "pw", 0x01020304, 0x77);
    EXPECT_TRUE(g_game.isLogging());
}

TEST_F(LoginTest, Login1310SendsTheWorldNameThenSequencedMessagesAndReadsCompressedOnes)
{
    g_game.setClientVersion(1310);
    g_game.setProtocolVersion(1310);
    for (const uint8_t feature : sessiontest::featuresOf(1310))
        g_game.enableFeature(feature);
    WirePeer peer;
    login(peer, "acc", "pw");
    EXPECT_EQ(toText(peer.read(7)), "Antica\n");
    EXPECT_TRUE(peer.quiet());

    const ByteVector challenge = toBytes(ServerMessage().u8(0x1F).u32(99).u8(5));
    peer.send(peerframing::buildFrame(rawDeflate(challenge), { .field = peerframing::Field::Sequence, .sequence = 0, .compressed = true }));
    const ByteVector frame = peer.readFrame();
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(peerframing::wordAt(frame, 0), 0u); // the first sequence number
    MessageReader packet(toText(ByteVector(frame.begin() + 4, frame.end())));
    EXPECT_EQ(packet.u8(), 0x0A);
    EXPECT_EQ(packet.u16(), 10);
    EXPECT_EQ(packet.u16(), 1310);
    EXPECT_EQ(packet.u32(), 1310u);
    EXPECT_EQ(packet.string(), "1310");
    EXPECT_EQ(packet.u8(), 0);
    ASSERT_EQ(packet.left(), 128u);
    const ByteVector block(frame.end() - 128, frame.end());
    const ByteVector plain = decryptBlock(block);
    expectRsaPlaintext(plain, "acc", "pw", 99, 5);

    // From now on both directions are XTEA-encrypted with the key of the block.
    peerframing::Key key;
    for (size_t i = 0; i < 4; ++i)
        key[i] = peerframing::wordAt(plain, 1 + 4 * i);
    ServerMessage success;
    success.u8(0x17).u32(0x10000009).u16(50).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).doubleValue(0, 0x7FFFFFFF).u8(1).u8(0).u8(0);
    success.string("store").u16(1).u8(1).u8(0);
    peer.send(peerframing::buildFrame(rawDeflate(toBytes(success)), { .field = peerframing::Field::Sequence, .sequence = 1, .compressed = true, .xtea = &key }));
    for (int i = 0; i < 200 && takeEvents().empty() && g_game.getLocalPlayer()->getId() != 0x10000009; ++i)
        WirePeer::pass();
    EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x10000009u);
    EXPECT_EQ(g_game.getRecivedPacketsCount(), 2u);
    EXPECT_TRUE(g_game.canExivaOptions());

    g_game.cancelLogin();
    // The logout leaves sequenced and encrypted: sequence number 1.
    const ByteVector logout = peer.readFrame();
    ASSERT_EQ(logout.size(), 4u + 8u);
    EXPECT_EQ(peerframing::wordAt(logout, 0), 1u);
    ByteVector sealed(logout.begin() + 4, logout.end());
    peerframing::xteaDecrypt(sealed, key);
    EXPECT_EQ(sealed[0] | sealed[1] << 8, 1);
    EXPECT_EQ(sealed[2], 0x14);
}

TEST_F(LoginTest, AServerThatClosesTheConnectionIsAnErrorTheScriptsHearUnlessALogoutWentOut)
{
    const std::string closedBy = "onConnectionError(" + std::string(ProtocolGame::CONNECTION_CLOSED_TEXT) + " 2)";
    // Closed on accept, before the challenge; and closed after reading the login packet.
    for (const bool afterLoginPacket : { false, true }) {
        SCOPED_TRACE(afterLoginPacket ? "after the login packet" : "on accept");
        WirePeer peer;
        login(peer, "acc", "pw");
        if (afterLoginPacket) {
            peer.send(peerframing::buildFrame(toBytes(ServerMessage().u8(0x1F).u32(1).u8(2)), { .field = peerframing::Field::Checksum }));
            ASSERT_FALSE(peer.readFrame().empty());
        }
        peer.close();
        for (int i = 0; i < 200 && g_game.getProtocolGame(); ++i)
            WirePeer::pass();
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{ closedBy });
        EXPECT_TRUE(contains(warnings(), "Game server connection: The server closed the connection (2)"));
    }

    // The close that answers a logout ends the game quietly.
    WirePeer peer;
    login(peer, "acc", "pw");
    g_game.processGameStart();
    takeEvents();
    g_game.safeLogout();
    peer.close();
    for (int i = 0; i < 200 && g_game.getProtocolGame(); ++i)
        WirePeer::pass();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(takeEvents(), std::vector<std::string>{ "onGameEnd()" });
}

// The challenge belongs to the login: one after the login packet is refused like a message that
// cannot be read, instead of sending a second login packet with new keys that the server never
// takes. The session stays in step with the keys it sent.
TEST_F(LoginTest, AChallengeAfterTheLoginPacketIsRefused)
{
    WirePeer peer;
    const peerframing::Key key = loginThroughChallenge(peer);
    ASSERT_TRUE(g_game.getProtocolGame());
    const std::vector<uint32_t> sentKey = g_game.getProtocolGame()->getXteaKey();
    const peerframing::FrameOptions sealed{ .field = peerframing::Field::Checksum, .xtea = &key };

    // The challenge with a message behind it in the same frame, which goes with it.
    peer.send(peerframing::buildFrame(toBytes(ServerMessage().u8(0x1F).u32(0).u8(0xAA).u8(0x1A).u8(1)), sealed));
    EXPECT_TRUE(peer.quiet()) << "a second login packet went out";
    ASSERT_TRUE(g_game.getProtocolGame());
    EXPECT_EQ(g_game.getProtocolGame()->getXteaKey(), sentKey);
    EXPECT_TRUE(contains(errors(), "a challenge after the login packet was sent"));
    EXPECT_FALSE(g_game.canReportBugs());

    // The next frame, sealed with the key that went out, is read.
    peer.send(peerframing::buildFrame(loginSuccess(), sealed));
    // A hang guard only.
    for (int i = 0; i < 3000 && g_game.getLocalPlayer()->getId() != 0x10000009; ++i) {
        WirePeer::pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x10000009u);
    EXPECT_TRUE(g_game.canReportBugs());
    EXPECT_TRUE(g_game.getProtocolGame());
}

// A frame that fails its checksum or does not decrypt is not parsed: what follows could not be
// trusted either, so the session ends with the reason that the login window shows.
TEST_F(LoginTest, AFrameThatDoesNotCheckOrDecryptEndsTheSession)
{
    const peerframing::Key otherKey{ 1, 2, 3, 4 };
    const struct
    {
        const char* what;
        std::function<ByteVector(const peerframing::Key&)> frame;
        std::string event;
    } cases[] = {
        { "checksum mismatch",
            [](const peerframing::Key& key) {
                ByteVector frame = peerframing::buildFrame(loginSuccess(), { .field = peerframing::Field::Checksum, .xtea = &key });
                frame[2] ^= 0xFF;
                return frame;
            },
            "onConnectionError(A message from the server failed its checksum 1)" },
        { "sealed with another key",
            [&otherKey](const peerframing::Key&) { return peerframing::buildFrame(loginSuccess(), { .field = peerframing::Field::Checksum, .xtea = &otherKey }); },
            "onConnectionError(A message from the server could not be decrypted 2)" },
        { "not whole blocks",
            [](const peerframing::Key&) {
                const ByteVector twelve(12, 0x42);
                ByteVector frame;
                peerframing::putU16(frame, 16);
                peerframing::putU32(frame, peerframing::adler(twelve));
                frame.insert(frame.end(), twelve.begin(), twelve.end());
                return frame;
            },
            "onConnectionError(A message from the server could not be decrypted 2)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WirePeer peer;
        const peerframing::Key key = loginThroughChallenge(peer);
        takeEvents();
        peer.send(c.frame(key));
        for (int i = 0; i < 200 && g_game.getProtocolGame(); ++i)
            WirePeer::pass();
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
        EXPECT_EQ(takeEvents(), std::vector<std::string>{ c.event });
        EXPECT_NE(g_game.getLocalPlayer() ? g_game.getLocalPlayer()->getId() : 0u, 0x10000009u) << "the frame was parsed";
    }
}

TEST_F(LoginTest, CredentialsThatDoNotFitTheRsaBlockAreNotSent)
{
    WirePeer peer;
    g_game.disableFeature(3);
    const std::string longPassword(120, 'p');
    login(peer, "acc", longPassword);
    // The packet is refused whole: nothing of the credentials or the XTEA key leaves.
    EXPECT_TRUE(peer.quiet());
    EXPECT_NE(std::find_if(errors().begin(), errors().end(),
                  [](const std::string& line) { return line.find("Login failed: Unable to send the login packet: the credentials do not fit the RSA block") != std::string::npos; }),
        errors().end());
    for (int i = 0; i < 5; ++i)
        WirePeer::pass();
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    for (const auto& line : warnings())
        EXPECT_EQ(line.find(longPassword), std::string::npos);

    // Without a key the block cannot be sealed either.
    g_crypt.rsaSetPublicKey("", "");
    if (g_crypt.rsaGetSize() <= 0) {
        WirePeer second;
        login(second, "acc", "pw");
        EXPECT_TRUE(second.quiet());
        EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    }
}

TEST_F(LoginTest, RecordingKeepsNoCredentials)
{
    // Version 1310 without RSA: the login packet carries the password in clear.
    g_game.setClientVersion(1310);
    g_game.setProtocolVersion(1310);
    for (const uint8_t feature : sessiontest::featuresOf(1310))
        g_game.enableFeature(feature);
    g_game.disableFeature(3);
    g_game.disableFeature(63);
    g_game.disableFeature(90);
    WirePeer peer;
    const std::string password = "hunter2-secret";
    login(peer, "acc", password, "login.rec");
    EXPECT_EQ(toText(peer.read(7)), "Antica\n");
    const ByteVector frame = peer.readFrame();
    EXPECT_NE(toText(frame).find(password), std::string::npos); // it did go out
    g_game.getProtocolGame()->sendPing();
    for (int i = 0; i < 5; ++i)
        WirePeer::pass();
    g_game.processGameEnd();
    // The scripts' references to the protocol go with the collection; the recording closes.
    runLuaChunk("collectgarbage()");
    for (int i = 0; i < 5; ++i)
        WirePeer::pass();

    std::ifstream file(m_root / "records" / "login.rec");
    std::stringstream text;
    text << file.rdbuf();
    std::string hexPassword;
    for (const char c : password)
        hexPassword += fmt::format("{:02x}", static_cast<uint8_t>(c));
    EXPECT_EQ(text.str().find(password), std::string::npos);
    EXPECT_EQ(text.str().find(hexPassword), std::string::npos);
    EXPECT_EQ(text.str().find("123456"), std::string::npos);
    EXPECT_EQ(text.str().find("313233343536"), std::string::npos);
    // The recorder does record: the ping after the login.
    EXPECT_NE(text.str().find("> "), std::string::npos);
    EXPECT_NE(text.str().find("1d"), std::string::npos);
}

} // namespace
