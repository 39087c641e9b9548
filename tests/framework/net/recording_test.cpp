/*
 * Checks that sessions are written to text recordings and played back at the recorded times. A
 * recording line holds a mark for incoming or outgoing, a time in milliseconds and the payload as
 * hex; PacketRecorder writes such lines while a protocol runs, and PacketPlayer reads them and
 * feeds a protocol that has no peer. The timing tests step the frame clock through playThrough, so
 * a delivery is judged by frame time and can be compared exactly. The recorder is released before
 * its file is read.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include "framework/net/packetplayer.h"
#include "framework/net/packetrecorder.h"
#include "protocolfixture.h"
#include "support/frameclock.h"

namespace {

using namespace std::chrono_literals;
using peerframing::Bytes;
using peerframing::Field;

// Recordings live in "records" of the current directory: each test runs in a folder of its own.
class Recording : public NetFixture
{
protected:
    void SetUp() override
    {
        NetFixture::SetUp();
        // Relative paths such as records resolve against the current directory, which belongs to
        // the whole process, so it is kept here and TearDown puts it back.
        m_previous = std::filesystem::current_path();
        // mkdtemp writes the name it chose over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/vemrix-records-XXXXXX";
        ASSERT_TRUE(::mkdtemp(pattern));
        m_folder = pattern;
        std::filesystem::current_path(m_folder);
    }

    void TearDown() override
    {
        // Leaves the folder before deleting it; removal errors go into a code that is ignored, so
        // they do not throw out of the teardown.
        std::filesystem::current_path(m_previous);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
        NetFixture::TearDown();
    }

    static std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream stream(path);
        std::stringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    static void writeRecord(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories("records");
        // The temporary stream closes at the end of this statement, so a player can open the file
        // right after. An existing file of that name is replaced, which the test of extreme times
        // needs on each pass.
        std::ofstream("records/" + name) << text;
    }

    // Runs one logic pass at each millisecond of frame time from `start` on, until the protocol
    // reports an error or the frame time passes `last`: every delivery is seen at the frame time
    // of the tick that made it, however late this thread runs. Gives the frame time of each
    // payload and of the end.
    struct Timeline
    {
        std::vector<int64_t> deliveredAt;
        int64_t endedAt{ -1 };
    };
    static Timeline playThrough(const RecordingProtocol& protocol, int64_t start, int64_t last)
    {
        Timeline timeline;
        for (int64_t t = 0; t <= last && timeline.endedAt < 0; ++t) {
            if (!stepFrameClockTo(start + t)) {
                ADD_FAILURE() << "real time did not reach " << start + t;
                break;
            }
            // Playback hands its messages over in a dispatcher tick and they wait for a poll. The
            // second poll delivers them within the same millisecond; without it a message due at
            // 100 would be noted at 101.
            Connection::poll();
            g_dispatcher.poll();
            Connection::poll();
            while (timeline.deliveredAt.size() < protocol.payloads.size())
                timeline.deliveredAt.push_back(t);
            if (!protocol.errors.empty())
                timeline.endedAt = t;
        }
        return timeline;
    }

    // Lines of a recording with their times replaced by "T", which depend on the clock.
    static std::vector<std::string> linesWithoutTimes(const std::string& text)
    {
        std::vector<std::string> lines;
        std::istringstream stream(text);
        std::string kind, time, bytes, line;
        while (std::getline(stream, line)) {
            std::istringstream fields(line);
            // Extraction at the end of a line leaves its string untouched, so without clearing, a
            // line that has no payload would show the bytes of the line before it.
            kind.clear();
            bytes.clear();
            fields >> kind >> time >> bytes;
            lines.push_back(kind + " T" + (bytes.empty() ? "" : " " + bytes));
        }
        return lines;
    }

    std::filesystem::path m_previous;
    std::filesystem::path m_folder;
    nettest::LogCapture log;
};

TEST_F(Recording, RecorderWritesDecodedPayloadsAndSkipsTheFirstOutgoing)
{
    nettest::SessionScope session(1100);
    const peerframing::FrameOptions options{ false, Field::Checksum, 0, false, nullptr };
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& s) {
        s.send(peerframing::buildFrame({ 0x0F, 0x0A, 0x32 }, options));
        s.send(peerframing::buildFrame({ 0xFF }, options));
        s.receiveUntilClosed();
    });

    auto protocol = makeProtocol();
    protocol->enableChecksum();
    protocol->setRecorder(std::make_shared<PacketRecorder>("session.rec"));
    protocol->connect("127.0.0.1", peer.port());
    ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 2; })) << log.all();
    // Both incoming payloads have arrived by now, which fixes the order of the lines in the file.
    for (const Bytes& payload : { Bytes{ 1 }, Bytes{ 2, 0xAB }, Bytes{ 3 } })
        protocol->send(messageOf(payload));
    protocol->disconnect();
    // The test kept no reference to the recorder, but Lua may still hold the protocol since
    // onConnect. After the reset and the collection both are gone and the file can be read.
    protocol.reset();
    g_lua.collectGarbage();

    ASSERT_TRUE(std::filesystem::exists("records/session.rec"));
    EXPECT_EQ(linesWithoutTimes(readFile("records/session.rec")),
        (std::vector<std::string>{ "< T 0f0a32", "< T ff", "> T 02ab", "> T 03" }));
    EXPECT_TRUE(log.lines().empty()) << log.all();
}

TEST_F(Recording, NamesThatLeaveTheRecordsFolderAreRefused)
{
    for (const char* name : { "../escape.rec", "/tmp/absolute.rec", "sub/dir.rec", "..", "", "back\\slash" }) {
        SCOPED_TRACE(name);
        auto recorder = std::make_shared<PacketRecorder>(name);
        auto message = std::make_shared<OutputMessage>();
        message->addU8(1);
        // Added twice because the recorder skips the first outgoing message; a single call would
        // write nothing even under a good name.
        recorder->addOutputPacket(message);
        recorder->addOutputPacket(message);
        EXPECT_TRUE(log.contains("invalid record file name")) << log.all();
        EXPECT_EQ(std::make_shared<PacketPlayer>(name)->getIncomingCount(), 0u);
    }
    EXPECT_FALSE(std::filesystem::exists("escape.rec"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.rec"));
    EXPECT_FALSE(std::filesystem::exists("records/sub"));
}

TEST_F(Recording, PlayerReadsBothKindsAndSkipsOthers)
{
    // The three incoming messages are the one at 100, with mixed case and a carriage return, and
    // both at 250, one with an odd number of digits and one with none. The X line is skipped, and
    // the last line is not reached.
    writeRecord("mixed.rec", "< 100 0F0a32\r\n> 5 01\nX 10 00\n< 250 abc\n< 250\n< oops 11\n< 300 22\n");
    PacketPlayer player("mixed.rec");
    EXPECT_EQ(player.getIncomingCount(), 3u) << "reading stops at the line whose time cannot be read";
    EXPECT_EQ(player.getOutgoingCount(), 1u);
}

TEST_F(Recording, PlaybackDeliversAtTheRecordedTimesThenEnds)
{
    // The outgoing line and the Z line are not delivered and do not hold up the end, which comes
    // at 250 and not at 260.
    writeRecord("play.rec", "< 100 0F0A32\n> 120 0102\n< 250 aa\n< 250 BB\nZ 260 cc\n");
    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    const int64_t start = g_clock.millis();
    protocol->playRecord(std::make_shared<PacketPlayer>("play.rec"));
    EXPECT_EQ(protocol->connects, 1) << "a playback connects at once";
    const Timeline timeline = playThrough(*protocol, start, 1000);

    EXPECT_EQ(protocol->payloads, (std::vector<Bytes>{ { 0x0F, 0x0A, 0x32 }, { 0xAA }, { 0xBB } }));
    // The first tick (at 50) finds nothing due and waits for the first message; messages of one
    // time arrive in one tick, and the tick that delivers the last one ends the playback.
    EXPECT_EQ(timeline.deliveredAt, (std::vector<int64_t>{ 100, 250, 250 }));
    EXPECT_EQ(timeline.endedAt, 250);
    EXPECT_EQ(protocol->errors, std::vector<std::error_code>{ asio::error::make_error_code(asio::error::eof) });
}

TEST_F(Recording, ExtremeTimesSaturateInsteadOfOverflowing)
{
    constexpr int64_t MAX = std::numeric_limits<int64_t>::max();
    constexpr int64_t MIN = std::numeric_limits<int64_t>::min();
    struct Case
    {
        int64_t start;
        const char* line;
        bool due;
    };
    // 1000 plus the largest int64_t does not fit; a wrapped sum would be negative and look long
    // past, so the first two cases must not be due. In the last case start plus time still fits,
    // but the distance from a positive current time back to it does not.
    const Case cases[] = {
        { 1000, "< 9223372036854775807 01\n", false },
        { MAX, "< 9223372036854775807 01\n", false },
        { MIN, "< -9223372036854775808 01\n", true },
        { 0, "< -9223372036854775808 01\n", true },
    };
    for (const Case& c : cases) {
        writeRecord("extreme.rec", c.line);
        auto player = std::make_shared<PacketPlayer>("extreme.rec");
        player->setStartTime(c.start);
        int delivered = 0;
        player->setDeliveryCallback([&](const PacketPlayer::Payload&) { ++delivered; });
        player->onTick();
        EXPECT_EQ(delivered, c.due ? 1 : 0) << c.start << " " << c.line;
        // The callback refers to delivered, a local of this pass, so it must be let go before the
        // pass ends.
        player->stop();
    }
}

// Stopping lets go of each callback once, also when it keeps the last reference to an owner (a
// protocol) that stops the player again when it goes.
TEST_F(Recording, StopLetsGoOfACallbackWhoseOwnerStopsThePlayerAgain)
{
    struct Owner
    {
        std::shared_ptr<PacketPlayer> player;
        int* destroyed;
        ~Owner()
        {
            player->stop();
            ++*destroyed;
        }
    };
    for (const bool delivery : { true, false }) {
        SCOPED_TRACE(delivery ? "delivery callback" : "end callback");
        auto player = std::make_shared<PacketPlayer>("missing.rec");
        int destroyed = 0;
        auto owner = std::make_shared<Owner>(player, &destroyed);
        if (delivery)
            player->setDeliveryCallback([owner](const PacketPlayer::Payload&) {});
        else
            player->setEndCallback([owner](const std::error_code&) {});
        // Player and owner hold each other through the callback, which now has the last reference
        // to the owner. The stop() below therefore destroys the owner, whose destructor calls
        // stop() again while the first call is still running.
        owner.reset();
        player->stop();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(player.use_count(), 1);
    }
}

TEST_F(Recording, PlaybackOfAMissingFileEndsAtTheFirstTick)
{
    auto protocol = makeProtocol();
    const int64_t start = g_clock.millis();
    protocol->playRecord(std::make_shared<PacketPlayer>("missing.rec"));
    const Timeline timeline = playThrough(*protocol, start, 1000);
    // The end is reported from the first tick at 50; an error raised inside playRecord() would be
    // noted at 0.
    EXPECT_EQ(timeline.endedAt, 50);
    EXPECT_TRUE(protocol->payloads.empty());
    EXPECT_EQ(protocol->errors.size(), 1u);
}

TEST_F(Recording, SendingDuringPlaybackSendsNothingAndALogoutEndsIt)
{
    writeRecord("long.rec", "< 60000 01\n");
    auto protocol = makeProtocol();
    protocol->plainConnect = true;
    auto player = std::make_shared<PacketPlayer>("long.rec");
    protocol->playRecord(player);

    auto message = messageOf({ 0x0A, 0x01 });
    // A playback leaves the message as it was, unlike a send with no connection, which empties it.
    protocol->send(message);
    EXPECT_EQ(message->getMessageSize(), 2) << "nothing is framed or reset";
    nettest::pumpFor(100ms);
    EXPECT_TRUE(protocol->errors.empty());

    protocol->send(messageOf({ 0x14 }));
    ASSERT_TRUE(nettest::pumpUntil([&] { return !protocol->errors.empty(); }));
    EXPECT_EQ(protocol->errors, std::vector<std::error_code>{ asio::error::make_error_code(asio::error::eof) });
    EXPECT_TRUE(protocol->payloads.empty());
    EXPECT_EQ(player->getIncomingCount(), 1u);

    // The player let go of the protocol when it stopped.
    const std::weak_ptr<RecordingProtocol> weak = protocol;
    // player is still alive in this scope, so the weak pointer can only expire if its callbacks no
    // longer hold the protocol.
    protocol.reset();
    g_lua.collectGarbage();
    EXPECT_TRUE(weak.expired());
}

TEST_F(Recording, EmptyMessagesSurviveARecordingRoundTrip)
{
    nettest::SessionScope session(1100);
    const peerframing::FrameOptions options{ false, Field::Sequence, 0, false, nullptr };
    testpeer::TestPeer peer;
    peer.serve([&](testpeer::PeerSocket& s) {
        s.send(peerframing::buildFrame({}, options));
        s.send(peerframing::buildFrame({ 0x33 }, options));
        s.receiveUntilClosed();
    });
    auto recorder = std::make_shared<PacketRecorder>("empty.rec");
    {
        auto protocol = makeProtocol();
        protocol->enabledSequencedPackets();
        protocol->setRecorder(recorder);
        protocol->connect("127.0.0.1", peer.port());
        ASSERT_TRUE(nettest::pumpUntil([&] { return protocol->payloads.size() == 2; })) << log.all();
        protocol->disconnect();
    }
    // Drops the test's own reference and then what Lua keeps, so the recorder is finished before
    // the replay opens its file.
    recorder.reset();
    g_lua.collectGarbage();

    auto replay = makeProtocol();
    replay->plainConnect = true;
    replay->playRecord(std::make_shared<PacketPlayer>("empty.rec"));
    // The end comes behind the last message, so once it is seen both payloads have arrived; the
    // empty one must be a delivery of its own.
    ASSERT_TRUE(nettest::pumpUntil([&] { return !replay->errors.empty(); }));
    EXPECT_EQ(replay->payloads, (std::vector<Bytes>{ {}, { 0x33 } }));
}

} // namespace
