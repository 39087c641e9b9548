// The game session: versions and features, game start and end, pings, the connection watch,
// the session messages and the dispatcher with its failure path.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "client/session/container.h"
#include "framework/core/exception.h"
#include "sessionfixture.h"

using sessiontest::contains;
using sessiontest::bytes;
using sessiontest::ServerMessage;

namespace {

// Runs each test in the fixture's own directory m_root, so that the relative path "packet.log"
// leads to a file which packetLog() can read back and no other test shares.
class SessionTest : public SessionFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because m_root and the running game session come from it. A
        // fatal failure there ends only the base function, so it has to be asked for here before
        // going on.
        SessionFixture::SetUp();
        if (HasFatalFailure())
            return;
        // "packet.log" lands in the current directory: give each test its own.
        m_oldDir = std::filesystem::current_path();
        std::filesystem::current_path(m_root);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order: the process leaves m_root before the fixture is torn
        // down.
        std::filesystem::current_path(m_oldDir);
        SessionFixture::TearDown();
    }

    // Returns the whole log, or an empty string when there is no file, so a test can also use it
    // to show that nothing was logged.
    std::string packetLog() const
    {
        std::ifstream file(m_root / "packet.log");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    // Ends the session, lets the deferred work run, and throws away the events this caused, so the
    // next takeEvents() starts clean. Calling it when already offline does no harm, which lets
    // loops begin each round with it.
    void goOffline()
    {
        g_game.processGameEnd();
        poll();
        takeEvents();
    }

    std::filesystem::path m_oldDir;
};


TEST_F(SessionTest, VersionsAreCheckedAndANewClientVersionClearsTheFeatures)
{
    recordGameEvents({ "onClientVersionChange", "onProtocolVersionChange" });
    // Online, no version changes.
    EXPECT_THROW(
        {
            try {
                g_game.setClientVersion(1100);
            } catch (const stdext::exception& e) {
                EXPECT_STREQ(e.what(), "Unable to change client version while online");
                throw;
            }
        },
        stdext::exception);
    // The same version is no change, online or not.
    EXPECT_NO_THROW(g_game.setClientVersion(1098));
    // Feature 12 was on before both calls. Neither the refused version nor the repeated one has
    // cleared it.
    EXPECT_TRUE(g_game.getFeature(12));

    goOffline();
    struct Case
    {
        uint16_t lastSupported;
        uint16_t version;
        const char* error;
    };
    // The limits are 740 below and the configured last supported version above, both inclusive at
    // the low end and checked just past the high one. Version 0 means none and passes even when
    // the last supported version is 0, where 1098 is refused.
    const Case cases[] = {
        { 1500, 739, "Client version 739 not supported" },
        { 1500, 740, nullptr },
        { 1500, 1501, "Client version 1501 not supported" },
        { 0, 1098, "Client version 1098 not supported" },
        { 0, 0, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        g_gameConfig.setLastSupportedVersion(c.lastSupported);
        // A refused version must leave the old one in place, so it is kept for the comparison in
        // the catch branch.
        const uint16_t before = g_game.getClientVersion();
        try {
            g_game.setClientVersion(c.version);
            EXPECT_EQ(c.error, nullptr);
            EXPECT_EQ(g_game.getClientVersion(), c.version);
        } catch (const stdext::exception& e) {
            ASSERT_NE(c.error, nullptr);
            EXPECT_STREQ(e.what(), c.error);
            EXPECT_EQ(g_game.getClientVersion(), before);
        }
    }
    g_gameConfig.setLastSupportedVersion(1500);
    // Of the five cases only 740 and 0 were accepted, and refused ones fire nothing.
    // onProtocolVersionChange is recorded too and is missing here: changing the client version
    // does not report a protocol change.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onClientVersionChange(740)", "onClientVersionChange(0)" }));

    // The previous version is 0 at this point, so 1098 is a real change. Feature 12 is switched on
    // after it and has to be gone after the step to 1100.
    g_game.setClientVersion(1098);
    g_game.enableFeature(12);
    g_game.setClientVersion(1100);
    EXPECT_FALSE(g_game.getFeature(12));

    EXPECT_THROW(g_game.setProtocolVersion(700), stdext::exception);
    // Protobuf begins between these two neighbouring protocol versions, and feature 100 turns it
    // off again even at 1281.
    g_game.setProtocolVersion(1280);
    EXPECT_FALSE(g_game.isUsingProtobuf());
    g_game.setProtocolVersion(1281);
    EXPECT_TRUE(g_game.isUsingProtobuf());
    g_game.enableFeature(100);
    EXPECT_FALSE(g_game.isUsingProtobuf());
    // Feature number 138 lies past the end of the feature set; asking for it raises an error
    // instead of answering false.
    EXPECT_THROW(g_game.getFeature(138), std::out_of_range);
}

TEST_F(SessionTest, ServerFeaturesAreAppliedInOrderAndUnknownNumbersChangeNothing)
{
    g_game.disableFeature(100);
    // The message is opcode 0x43, a 16-bit count of 4, then pairs of feature number and state: 100
    // on, 200 on, 12 off, 100 with state 7. A state other than 0 or 1 counts as on, and the
    // unknown 200 is skipped with its state byte, or the pairs behind it would be read out of
    // step.
    feed(ServerMessage().u8(0x43).u16(4).u8(100).u8(1).u8(200).u8(1).u8(12).u8(0).u8(100).u8(7).u8(0x1A).u8(1));
    EXPECT_TRUE(g_game.getFeature(100));
    EXPECT_FALSE(g_game.getFeature(12));
    EXPECT_TRUE(contains(errors(), "invalid game feature 200"));
    // The message after it was parsed: the session goes on.
    EXPECT_TRUE(g_game.canReportBugs());

    // A count the message cannot hold is refused before anything is read or reserved.
    g_game.enableFeature(12);
    // The count claims 65535 pairs and one follows. Had reading begun, feature 12 would be off and
    // fewer than 2 bytes would be left unread; both are checked below.
    feed(ServerMessage().u8(0x43).u16(0xFFFF).u8(12).u8(0));
    EXPECT_TRUE(g_game.getFeature(12));
    EXPECT_NE(packetLog().find("[EXCEPTION] 2 unread bytes at pos:"), std::string::npos);
    // A count of zero is valid and leaves the features as they are.
    feed(ServerMessage().u8(0x43).u16(0));
    EXPECT_TRUE(g_game.getFeature(12));
}

// One message gives a few lines however often its fault repeats: the first case and the count of
// the rest, and of a failure's unread bytes only the first ones with the number left out.
TEST_F(SessionTest, OneMessageLogsAFewLinesHoweverLargeItsFault)
{
    const auto linesWith = [this](const std::string& text) {
        return std::count_if(errors().begin(), errors().end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };

    // The numbers run through 200 to 249, all unknown, so the fault is the same kind with changing
    // details. The log must group them by kind: one line for the first, 200, and later one count
    // for the other 29999.
    ServerMessage features;
    features.u8(0x43).u16(30000);
    for (int i = 0; i < 30000; ++i)
        features.u8(static_cast<uint8_t>(200 + i % 50)).u8(1);
    features.u8(0x1A).u8(1);
    feed(features);
    EXPECT_EQ(errors().size(), 1u);
    EXPECT_EQ(linesWith("ProtocolGame::parseFeatures: invalid game feature 200"), 1);
    EXPECT_TRUE(g_game.canReportBugs()) << "the message behind was read";
    // The count comes when it is due, or when the session ends.
    advance(RepeatLimiter::DEFAULT_INTERVAL_MS);
    feed(ServerMessage().u8(0x1A).u8(1));
    EXPECT_EQ(linesWith("ProtocolGame::parseFeatures: 29999 more invalid game features"), 1);
    EXPECT_EQ(errors().size(), 2u);

    // A text whose length runs past the end of the message: 20,000 unread bytes behind it.
    errors().clear();
    // One opcode byte, two length bytes and 20000 letters make the 20003 bytes of the error line.
    // The length of 60000 is read before the failure, which leaves exactly the letters unread.
    feed(ServerMessage().u8(0x16).u16(60000).raw(std::string(20000, 'a')));
    ASSERT_EQ(errors().size(), 1u);
    std::string shown;
    // The letter 'a' is byte 0x61. The dump shows the first 32 unread bytes and counts the others:
    // 20000 - 32 = 19968.
    for (int i = 0; i < 32; ++i)
        shown += "61 ";
    shown += "... (19968 more bytes)";
    // Each dumped byte takes three characters, so all 20000 would need 60000. The limit of 600
    // leaves room for the 32 shown and the text around them.
    EXPECT_LT(errors().front().size(), 600u) << errors().front();
    EXPECT_NE(errors().front().find("(20003 bytes, 20000 unread at pos "), std::string::npos) << errors().front();
    EXPECT_NE(errors().front().find("Next unread bytes: " + shown + "\n"), std::string::npos) << errors().front();
    const std::string log = packetLog();
    EXPECT_LT(log.size(), 600u);
    EXPECT_NE(log.find("[EXCEPTION] 20000 unread bytes at pos: "), std::string::npos) << log;
    EXPECT_NE(log.find("Bytes: " + shown + "\n"), std::string::npos) << log;
}

TEST_F(SessionTest, DispatcherParsesEveryMessageAndDropsTheRestAfterAnUnknownOpcode)
{
    recordGameEvents({ "onLoginAdvice", "onSessionEnd" });
    // Three messages share one buffer with no separator. Each handler must read exactly its own
    // fields, because the next opcode is taken from where it stops.
    feed(ServerMessage().u8(0x15).string("a").u8(0x9A).u8(0x18).u8(3));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onLoginAdvice(a)", "onSessionEnd(3)" }));

    ServerMessage unknown;
    // The length of a message with an unknown opcode can't be known, so parsing can't resume
    // behind it. Here 40 filler bytes and the 2 of the last session end make the 42 unread bytes
    // of the warning, of which 32 are listed.
    unknown.u8(0x18).u8(1).u8(0x02);
    for (int i = 0; i < 40; ++i)
        unknown.u8(0xAB);
    unknown.u8(0x18).u8(2);
    feed(unknown);
    // The second session end is in the dropped rest.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onSessionEnd(1)" }));
    const std::string shown(32 * 3, ' ');
    std::string expectedBytes;
    for (int i = 0; i < 32; ++i)
        expectedBytes += "AB ";
    EXPECT_TRUE(contains(warnings(), "[1098] Unhandled opcode 0x02 (2) with 42 unread bytes; previous opcode: 0x18 (24); next bytes: " + expectedBytes));

    // The first opcode of a message reports the previous opcode as -1.
    feed(bytes({ 0x03 }));
    EXPECT_TRUE(contains(warnings(), "Unhandled opcode 0x03 (3) with 0 unread bytes; previous opcode: 0xFF (-1); next bytes: "));
}

TEST_F(SessionTest, ShortMessageIsLoggedToPacketLogAndTheNextMessageParses)
{
    recordGameEvents({ "onSessionEnd", "onLoginWait" });
    // The buffer holds 8 bytes: two for the session end, one opcode, two for the text length and
    // three letters. The text claims 10 letters, so the read fails with those three unread.
    feed(ServerMessage().u8(0x18).u8(5).u8(0x16).u16(10).raw("abc"));
    EXPECT_TRUE(contains(errors(), "ProtocolGame parse message exception (8 bytes, 3 unread at pos"));
    EXPECT_TRUE(contains(errors(), "last opcode: 0x16 (22), prev opcode: 0x18 (24), protocol: 1098): InputMessage eof reached"));
    EXPECT_NE(packetLog().find("[EXCEPTION] 3 unread bytes at pos: "), std::string::npos);
    EXPECT_NE(packetLog().find("current: 0x16 (22), prev: 0x18 (24), error: InputMessage eof reached\nBytes: 61 62 63 \n"), std::string::npos);

    feed(ServerMessage().u8(0x16).string("wait").u8(9));
    // The first event comes from the message that failed: what was parsed before the fault has
    // taken effect. The second shows that the failure did not stop later messages.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onSessionEnd(5)", "onLoginWait(wait 9)" }));
}

// The count a count line of one of the dispatcher's kinds tells; -1 for any other line.
int64_t countIn(const std::string& line, InputFault fault)
{
    // The format has two "{}" places, the first for the count. The fixed text before and between
    // them identifies the line. For a format "a {} b {} c" the first place is at 2 and the second
    // at 7, so before is "a " and between is " b ", 7 - 2 - 2 = 3 characters long.
    const std::string_view format = inputFaultKind(fault).countLine;
    const size_t hole = format.find("{}");
    const std::string_view before = format.substr(0, hole);
    const std::string_view between = format.substr(hole + 2, format.find("{}", hole + 2) - hole - 2);
    if (!line.starts_with(before) || !line.ends_with(")"))
        return -1;
    // The count ends at the first character that is no digit. If that is where it should start,
    // the line has no count and belongs to something else.
    const size_t digits = line.find_first_not_of("0123456789", before.size());
    if (digits == before.size() || digits == std::string::npos || line.compare(digits, between.size(), between) != 0)
        return -1;
    return std::stoll(line.substr(before.size(), digits - before.size()));
}

// Every kind of failure of a server message that ends no session, repeated by each of hundreds
// and of thousands of messages over a minute: per opcode and shape of failure its first case is
// logged (a failed parse with its "packet.log" entry) once, the rest are counted in at most one
// line per interval and one when the session ends, and the counts add up, however many messages
// there were; a new session logs its first case again.
TEST_F(SessionTest, EveryKindOfMessageFailureLogsABoundedNumberOfLines)
{
    constexpr int64_t SPAN = 60'000;
    constexpr int64_t INTERVAL = RepeatLimiter::DEFAULT_INTERVAL_MS;
    // Opcodes found in no row of the dispatcher's tables are the unhandled ones. Taking them from
    // the tables keeps the test right when a handler is added.
    std::array<bool, 256> read{};
    for (const MessageRows rows : ProtocolGame::messageRows())
        for (const MessageRow& row : rows)
            read[row.opcode] = true;
    std::vector<uint8_t> unhandled;
    for (int opcode = 0; opcode < 256; ++opcode)
        if (!read[opcode])
            unhandled.push_back(static_cast<uint8_t>(opcode));
    ASSERT_GT(unhandled.size(), 10u);

    // The number passed to message is the index in the flood. Most messages use it to vary their
    // content, since changed details must not pass for a new kind of failure.
    struct Case
    {
        const char* what;
        InputFault fault;
        std::function<ServerMessage(int)> message;
        // What a first case's first line begins with, how many lines a case logs, and how many
        // first cases a flood of such messages has.
        std::string first;
        size_t linesPerCase;
        size_t firsts;
        // Runs after enterGame(), because a hook set on a protocol is lost when the game end drops
        // that protocol.
        std::function<void()> prepare{ [] {} };
    };
    // The text claims 100 to 199 letters but has three, so the reader of the text fails.
    const auto cutWait = [](int i) { return ServerMessage().u8(0x16).u16(static_cast<uint16_t>(100 + i % 100)).raw("abc"); };
    // The text is complete but its mode, 200 to 249, is unknown, so the handler itself raises the
    // error.
    const auto unknownMode = [](int i) { return ServerMessage().u8(0xB4).u8(static_cast<uint8_t>(200 + i % 50)).string("x"); };
    // Same opcode as unknownMode with a known mode, but the text is cut off. Sent in turn, the two
    // make one opcode fail in two ways, which must give two first cases and not hide one behind
    // the other.
    const auto cutText = [](int i) { return ServerMessage().u8(0xB4).u8(0x11).u16(static_cast<uint16_t>(100 + i % 100)); };
    // The two numbers at the end are linesPerCase and firsts. Handler errors and hook errors take
    // two lines for a first case; an opcode's first case is its own, so the round through the
    // unhandled ones expects one for each.
    const Case cases[] = {
        { "an unhandled opcode", InputFault::UnhandledOpcode, [](int i) { return ServerMessage().u8(0x02).u16(static_cast<uint16_t>(i)); },
            "[1098] Unhandled opcode 0x02 (2) with 2 unread bytes", 1, 1 },
        { "every unhandled opcode in turn", InputFault::UnhandledOpcode,
            [&](int i) { return ServerMessage().u8(unhandled[static_cast<size_t>(i) % unhandled.size()]).u8(1); }, "[1098] Unhandled opcode 0x", 1,
            unhandled.size() },
        { "a reader's parse error", InputFault::FailedParse, cutWait, "ProtocolGame parse message exception (", 1, 1 },
        { "a handler's own error", InputFault::FailedParse, unknownMode, "ProtocolGame parse message exception (", 1, 1 },
        { "two failures of one opcode in turn", InputFault::FailedParse, [&](int i) { return i % 2 ? unknownMode(i) : cutText(i); },
            "ProtocolGame parse message exception (", 1, 2 },
        { "a handler's error lines", InputFault::HandlerLog,
            [](int i) { return ServerMessage().u8(0x6C).position(PLAYER_POS).u8(static_cast<uint8_t>(100 + i % 100)); },
            "no thing at pos:100,100,7, stackpos:", 2, 1 },
        { "an onOpcode hook error", InputFault::OpcodeHookLog, [](int) { return ServerMessage().u8(0x9A); }, "Lua exception: ", 2, 1,
            [] { runLuaChunk("g_game.getProtocolGame().onOpcode = function(protocol, opcode) error('hook failed at ' .. opcode) end"); } },
    };
    // Walks through the dispatcher's own table of fault kinds, so that adding a kind with details
    // but no case above makes the test fail.
    for (size_t kind = 0; kind < INPUT_FAULT_KINDS.size(); ++kind) {
        const auto fault = static_cast<InputFault>(kind);
        if (inputFaultKind(fault).details > 0) {
            EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return c.fault == fault; }))
                << "no case of " << inputFaultKind(fault).countLine;
        }
    }
    const auto startsWith = [](const std::vector<std::string>& lines, const std::string& text) {
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(text); }));
    };
    // Counts the entries of "packet.log" by their opening mark; the search resumes one character
    // further on to find the next.
    const auto dumps = [this] {
        const std::string log = packetLog();
        size_t entries = 0;
        for (size_t at = log.find("[EXCEPTION] "); at != std::string::npos; at = log.find("[EXCEPTION] ", at + 1))
            ++entries;
        return entries;
    };

    for (const int messages : { 300, 3000 }) {
        // Both floods last the same 60 seconds: 300 messages come 200 ms apart, 3000 come 20 ms
        // apart. The number of lines may depend on the time and not on the number of messages.
        const int64_t step = SPAN / messages;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << messages << " messages");
            // Ending the session first makes the previous case tell its last counts now, before
            // the lines and the log file are cleared below. The order keeps them out of this
            // case's sums.
            goOffline();
            enterGame();
            c.prepare();
            std::filesystem::remove(m_root / "packet.log");
            warnings().clear();
            for (int i = 0; i < messages; ++i) {
                feed(c.message(i));
                advance(step);
            }
            // The lines are taken in two parts, during the flood and at the game end, because the
            // last count is told only when the session closes.
            const std::vector<std::string> during = std::exchange(warnings(), {});
            goOffline();
            const std::vector<std::string> atEnd = std::exchange(warnings(), {});

            // First cases must all appear while the flood runs, not at its end.
            EXPECT_EQ(startsWith(during, c.first), c.firsts);
            // A failed parse writes one dump for each first case; its repeats write none, and the
            // other kinds write none at all.
            EXPECT_EQ(dumps(), c.fault == InputFault::FailedParse ? c.firsts : 0u);
            size_t countLines = 0;
            size_t countLinesDuring = 0;
            uint64_t counted = 0;
            for (const auto* part : { &during, &atEnd }) {
                for (const std::string& line : *part) {
                    if (const int64_t count = countIn(line, c.fault); count >= 0) {
                        ++countLines;
                        countLinesDuring += part == &during ? 1 : 0;
                        counted += static_cast<uint64_t>(count);
                    }
                }
            }
            // Every message is either a first case or part of a count. With 300 messages and one
            // first case, the counts must add up to 299, so a lost or doubled repeat shows here.
            EXPECT_EQ(counted + c.firsts, static_cast<uint64_t>(messages)) << "the first cases and the counts tell every message";
            // One line for each full interval of the span, and one more from the game end.
            EXPECT_LE(countLines, static_cast<size_t>(SPAN / INTERVAL + 1));
            // Repeats begin once every first case is in.
            const int64_t repeating = SPAN - static_cast<int64_t>(c.firsts) * step;
            EXPECT_GE(countLinesDuring, static_cast<size_t>(repeating / INTERVAL - 1)) << "counts are told while the failures go on";
            // Accounts for every line: the first cases and the counts, and nothing besides. On a
            // mismatch up to six lines are printed, enough to see the stray one without dumping a
            // flood.
            EXPECT_EQ(during.size() + atEnd.size(), c.firsts * c.linesPerCase + countLines)
                << ::testing::PrintToString(std::vector<std::string>(during.begin(), during.begin() + std::min<size_t>(during.size(), 6)));

            // The session was ended above, so this is a new one. If the limiter kept its state
            // across sessions, the same message would be counted and not logged.
            enterGame();
            c.prepare();
            feed(c.message(0));
            EXPECT_EQ(startsWith(warnings(), c.first), 1u) << "a new session logs its first case";
            warnings().clear();
        }
    }
}

TEST_F(SessionTest, OpcodeHookHandlesMessagesBeforeTheirHandlers)
{
    recordGameEvents({ "onSessionEnd" });
    // The hook reads from the same message as the handlers. Returning true claims the message and
    // leaves the position where the script stopped; returning false must put the position back, or
    // the handler would miss the byte the script read.
    runLuaChunk(R"lua(
        seen = {}
        g_game.getProtocolGame().onOpcode = function(protocol, opcode, msg)
            seen[#seen + 1] = opcode
            if opcode == 0x18 then return msg:getU8() == 7 end
            if opcode == 0x19 then return true end
            msg:getU8()
            return false
        end
    )lua");
    // 0x18 with 7: the script took it; with 8 the handler reads the byte again.
    feed(ServerMessage().u8(0x18).u8(7).u8(0x18).u8(8));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onSessionEnd(8)" }));
    // A script that claims a message without reading it makes its first field the next opcode.
    feed(ServerMessage().u8(0x19).u8(0x18).u8(4));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onSessionEnd(4)" }));
    // These are decimal opcodes: 0x18 is 24 and 0x19 is 25. The hook saw each message once,
    // including the ones it passed on.
    EXPECT_EQ(runLuaChunk("return table.concat(seen, ',')"), "24,24,25,24");
}

TEST_F(SessionTest, FirstMessageAboveTheLoginRangeStartsTheGameWithoutEnterGame)
{
    recordGameEvents({ "onGameStart", "onEnterGame", "onPendingGame", "onLogin" });
    m_protocol->setGameInitialized(false);
    g_game.disableFeature(35);
    // 0x1A still belongs to the login range, so it must not start the game.
    feed(ServerMessage().u8(0x1A).u8(0));
    EXPECT_TRUE(takeEvents().empty());
    // Two messages above the range in a row give one start: the first marks the protocol
    // initialized.
    feed(ServerMessage().u8(0x9A).u8(0x9A));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onGameStart()" }));
    EXPECT_TRUE(m_protocol->isGameInitialized());

    // With the enter-game step: 0x0A asks for it, 0x0F enters and starts once per protocol.
    goOffline();
    enterGame();
    m_protocol->setGameInitialized(false);
    g_game.enableFeature(35);
    feed(bytes({ 0x0A }));
    EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x0F }) }));
    EXPECT_TRUE(g_game.isPendingGame());
    // With feature 35 on, 0x9A no longer starts the game; the first 0x0F does. The second 0x0F
    // fires onEnterGame again but no second onGameStart.
    feed(bytes({ 0x9A, 0x0F, 0x0F }));
    EXPECT_FALSE(g_game.isPendingGame());
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onPendingGame()", "onEnterGame()", "onGameStart()", "onEnterGame()" }));
}

TEST_F(SessionTest, LoginSuccessStoresTheSessionValuesThenFiresOnLogin)
{
    recordGameEvents({ "onLogin", "onStoreInit", "onGameStart" });
    g_game.enableFeature(36);
    g_game.enableFeature(73);
    // With feature 35 on, 0x0A would ask for the enter-game step; off, it carries the login data
    // tested here.
    g_game.disableFeature(35);
    m_protocol->setGameInitialized(true);
    // Each speed factor is sent as a number of decimals and an integer shifted up by 0x7FFFFFFF to
    // allow negative values. With 3 decimals, an offset of 857 gives 857 / 1000 = 0.857, and -261
    // gives -0.261.
    feed(ServerMessage()
             .u8(0x0A)
             .u32(0x10000042)
             .u16(75)
             .doubleValue(3, 0x7FFFFFFFu + 857)
             .doubleValue(3, 0x7FFFFFFFu - 261)
             .doubleValue(3, 0x7FFFFFFFu + 72)
             .u8(1)
             .u8(0)
             .u8(0)
             .string("store")
             .u16(25));
    // The store event comes before onLogin, so scripts handling the login already have the store's
    // data.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onStoreInit(store 25)", "onLogin()" }));
    EXPECT_EQ(m_player->getId(), 0x10000042u);
    EXPECT_EQ(g_game.getServerBeat(), 75);
    EXPECT_TRUE(g_game.canReportBugs());
    EXPECT_DOUBLE_EQ(g_game.getSpeedFactorK1(), 0.857);
    EXPECT_DOUBLE_EQ(g_game.getSpeedFactorK2(), -0.261);
    EXPECT_DOUBLE_EQ(g_game.getSpeedFactorK3(), 0.072);

    // 1310: no bug flag with feature 111, the exiva flag and one more ignored byte with 92.
    goOffline();
    useVersion(1310);
    enterGame();
    g_game.enableFeature(111);
    g_game.disableFeature(36);
    g_game.disableFeature(73);
    // With features 36 and 73 off, the flags follow the server beat directly: the message has
    // neither speed factors nor the store's text and number.
    feed(ServerMessage().u8(0x17).u32(7).u16(50).u8(0).u8(0).u8(1).u8(9));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onLogin()" }));
    EXPECT_FALSE(g_game.canReportBugs());
    EXPECT_TRUE(g_game.canExivaOptions());
}

TEST_F(SessionTest, SessionMessagesFireTheirEvents)
{
    recordGameEvents({ "onUpdateNeeded", "onLoginError", "onLoginAdvice", "onLoginWait", "onSessionEnd", "onServerError", "onDeath",
        "onNpcChatWindow", "onNpcChatWindowClose", "onGMActions" });
    struct Case
    {
        uint16_t version;
        std::vector<uint8_t> features;
        sessiontest::Bytes message;
        std::string event;
    };
    // show() lists the keys in text order.
    std::vector<std::string> keys;
    for (int i = 1; i <= 23; ++i)
        keys.push_back(std::to_string(i));
    // Text order puts 10 before 2, so the expected string must be sorted in the same way. It
    // begins "1=1,10=1,11=2", each value being the key modulo 3, as in the message built below.
    std::sort(keys.begin(), keys.end());
    std::string gm23;
    for (const auto& key : keys)
        gm23 += (gm23.empty() ? "" : ",") + key + "=" + std::to_string(std::stoi(key) % 3);
    ServerMessage gmActions845;
    gmActions845.u8(0x0B);
    for (int i = 1; i <= 23; ++i)
        gmActions845.u8(static_cast<uint8_t>(i % 3));
    // The death rows show which fields are read. Without features the result is type 0 and penalty
    // 100. Feature 4 adds a penalty byte; feature 70 adds a type byte before it, and type 1 then
    // has no penalty byte. At 1310 one more byte follows the penalty. The id 4000000000 doesn't
    // fit a signed 32-bit number and must reach Lua unchanged.
    const Case cases[] = {
        { 1098, {}, ServerMessage().u8(0x11).string("sig"), "onUpdateNeeded(sig)" },
        { 1098, {}, ServerMessage().u8(0x14).string("bad"), "onLoginError(bad)" },
        { 1500, {}, ServerMessage().u8(0x14).string("bad").u8(1), "onLoginError(bad)" },
        { 1098, {}, ServerMessage().u8(0xED).u8(3).string("oops"), "onServerError(3 oops)" },
        { 1098, {}, ServerMessage().u8(0x28), "onDeath(0 100)" },
        { 1098, { 4 }, ServerMessage().u8(0x28).u8(30), "onDeath(0 30)" },
        { 1098, { 4, 70 }, ServerMessage().u8(0x28).u8(1), "onDeath(1 100)" },
        { 1310, { 4, 70 }, ServerMessage().u8(0x28).u8(0).u8(20).u8(9), "onDeath(0 20)" },
        { 1098, {}, ServerMessage().u8(0x1C).u8(1), "onNpcChatWindowClose()" },
        { 1098, {}, ServerMessage().u8(0x1C).u8(0).u8(2).u32(5).u32(4000000000u).u8(1).u8(9).string("bye"),
            "onNpcChatWindow({buttons={1={id=9,text=bye}},npcIds={1=5,2=4000000000}})" },
        { 845, {}, gmActions845, "onGMActions({" + gm23 + "})" },
        { 1200, {}, ServerMessage().u8(0x0B).string("x"), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        goOffline();
        // The version can change only offline and clears the features, so it comes between the
        // two. Repeating the previous row's version clears nothing: a row needing a feature off
        // must not directly follow one of the same version that turned it on.
        g_game.setClientVersion(c.version);
        for (const uint8_t feature : c.features)
            g_game.enableFeature(feature);
        enterGame();
        feed(c.message);
        EXPECT_EQ(takeEvents(), c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{ c.event });
    }
    EXPECT_TRUE(g_game.isDead() == false);
}

TEST_F(SessionTest, DeathMarksTheSessionDeadUntilTheReset)
{
    feed(bytes({ 0x28, 0x01 }));
    EXPECT_TRUE(g_game.isDead());
    // A dead player is still online but must not act until the session is reset.
    EXPECT_FALSE(g_game.isReadyForAction());
    g_game.resetSession();
    EXPECT_FALSE(g_game.isDead());
}

TEST_F(SessionTest, ExtendedOpcodes)
{
    runLuaChunk(R"lua(
        got = ''
        g_game.getProtocolGame().onExtendedOpcode = function(protocol, opcode, buffer) got = got .. opcode .. ':' .. buffer .. ';' end
    )lua");
    // Sending is refused until the server has enabled extended opcodes: nothing goes out and an
    // error is logged.
    m_protocol->sendExtendedOpcode(5, "x");
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(contains(errors(), "Unable to send extended opcode 5, extended opcodes are not enabled"));

    // Extended opcode 0 enables the feature and is not passed to the script, so the script has
    // only 7 in its record.
    feed(ServerMessage().u8(0x32).u8(0).string("").u8(0x32).u8(7).string("hello"));
    EXPECT_EQ(runLuaChunk("return got"), "7:hello;");
    EXPECT_TRUE(m_protocol->isExtendedOpcodesEnabled());
    EXPECT_EQ(runLuaChunk("g_game.getProtocolGame():sendExtendedOpcode(9, 'ab') return ''"), "");
    EXPECT_EQ(sent(), (std::vector<std::string>{ ServerMessage().u8(0x32).u8(9).string("ab") }));
}

TEST_F(SessionTest, PingRolesFollowFeature24)
{
    recordGameEvents({ "onPing", "onPingBack" });
    struct Case
    {
        bool feature24;
        uint8_t serverPing;
        uint8_t answer;
    };
    // The feature swaps the two opcodes the server sends, its own ping and its answer to ours.
    // What the client sends stays the same in both cases: 0x1E to answer, 0x1D to ask.
    for (const Case c : { Case{ false, 0x1E, 0x1D }, Case{ true, 0x1D, 0x1E } }) {
        SCOPED_TRACE(c.feature24);
        goOffline();
        g_game.setFeature(24, c.feature24);
        // With feature 25 on, pings would travel as extended opcodes.
        g_game.disableFeature(25);
        enterGame();
        feed(bytes({ c.serverPing }));
        EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x1E }) }));
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onPing()" }));
        clearSent();

        g_game.ping();
        EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x1D }) }));
        // A second ping waits for the answer.
        g_game.ping();
        EXPECT_EQ(sent().size(), 1u);
        // The measured ping is the time between our ping and its answer, here 120 ms.
        advance(120);
        feed(bytes({ c.answer }));
        EXPECT_EQ(g_game.getPing(), 120);
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onPingBack(120)" }));
    }
}

TEST_F(SessionTest, PingAnswersScheduleTheNextPingAndAStrayAnswerStopsPinging)
{
    goOffline();
    g_game.disableFeature(24);
    g_game.enableFeature(25);
    enterGame();
    g_game.setPingDelay(1000);
    // Extended opcodes have to be enabled first, because with feature 25 the ping goes out as one.
    feed(ServerMessage().u8(0x32).u8(0).string(""));
    // The game start scheduled the first ping, as extended opcode 2.
    advance(1000);
    EXPECT_EQ(sent(), (std::vector<std::string>{ ServerMessage().u8(0x32).u8(2).string("") }));
    clearSent();
    advance(30);
    feed(ServerMessage().u8(0x32).u8(2).string(""));
    EXPECT_EQ(g_game.getPing(), 30);
    // The delay of 1000 ms runs from the answer, not from the last ping: 999 ms after it nothing
    // is sent, and one more millisecond sends the next.
    advance(999);
    EXPECT_TRUE(sent().empty());
    advance(1);
    EXPECT_EQ(sent().size(), 1u);
    clearSent();

    // Two answers to one ping: the second is invalid and no ping goes out any more.
    feed(ServerMessage().u8(0x32).u8(2).string("").u8(0x32).u8(2).string(""));
    EXPECT_TRUE(contains(errors(), "Got an invalid ping from server"));
    // After an invalid answer neither the schedule nor a direct call to ping() sends anything.
    advance(5000);
    g_game.ping();
    EXPECT_TRUE(sent().empty());
}

TEST_F(SessionTest, ConnectionWatchReportsFailingAndRecoveryOnce)
{
    recordGameEvents({ "onConnectionFailing", "onGameEnd" });
    // The fixture's connection delivered nothing yet: its silence counts from the game start.
    advance(4000);
    EXPECT_EQ(takeEvents(), std::vector<std::string>{});
    EXPECT_TRUE(g_game.isConnectionOk());
    advance(1000);
    EXPECT_FALSE(g_game.isConnectionOk());
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onConnectionFailing(true)" }));
    advance(1000);
    EXPECT_TRUE(takeEvents().empty());

    const auto message = std::make_shared<InputMessage>();
    message->setBuffer(bytes({ 0x9A }));
    // Goes through receive(), the way a connection delivers, so the silence ends and the packet
    // counters move. isConnectionOk() changes at once, while the event waits for the next check.
    m_protocol->receive(message);
    EXPECT_TRUE(g_game.isConnectionOk());
    advance(1000);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onConnectionFailing(false)" }));
    EXPECT_EQ(g_game.getRecivedPacketsCount(), 1u);
    EXPECT_EQ(g_game.getRecivedPacketsSize(), 1u);

    // Game end withdraws a reported failure.
    advance(6000);
    g_game.processGameEnd();
    // A script showing a connection warning would keep it for good if the game ended during the
    // failure, so the end takes the report back after onGameEnd.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onConnectionFailing(true)", "onGameEnd()", "onConnectionFailing(false)" }));
}

TEST_F(SessionTest, GameEndResetsTheSessionAndDropsTheProtocol)
{
    recordGameEvents({ "onGameEnd" });
    runLuaChunk("closed = 0");
    const auto container = std::make_shared<Container>(3);
    g_game.setContainer(3, container);
    // The container's own callback shows that the game end closes containers, and closes each
    // once, instead of just forgetting them.
    runLuaChunk("g_game.getContainer(3).onClose = function() closed = closed + 1 end");
    g_game.forceLogout();
    EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x14 }) }));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{ "onGameEnd()" }));
    EXPECT_EQ(runLuaChunk("return closed"), "1");
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
    EXPECT_EQ(g_game.getLocalPlayer(), nullptr);
    EXPECT_TRUE(g_game.getContainers().empty());
    EXPECT_EQ(g_game.getWorldName(), "");
    // The map's range is back at its default, so a range used in one session does not reach the
    // next.
    const AwarenessRange expected{ 8, 6, 9, 7 };
    EXPECT_EQ(g_map.getAwareRange(), expected);

    // Offline, the end only drops a protocol; cancelLogin still says goodbye.
    const auto protocol = std::make_shared<TestProtocolGame>();
    // A protocol without a running game is the state during a login.
    g_game.setProtocolGame(protocol);
    EXPECT_TRUE(g_game.isLogging());
    g_game.cancelLogin();
    EXPECT_EQ(protocol->sentMessages, (std::vector<std::string>{ bytes({ 0x14 }) }));
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
}

TEST_F(SessionTest, SafeLogoutOnlyAsksTheServer)
{
    g_game.safeLogout();
    EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x14 }) }));
    EXPECT_TRUE(g_game.isOnline());
    // The protocol still exists: a new login is refused.
    EXPECT_THROW(g_game.loginWorld("a", "b", "w", "127.0.0.1", 1, "c", "", "", ""), stdext::exception);
    g_game.processGameEnd();
    // Version 0 means none is set. The login must be refused before a protocol is created, or the
    // leftover one would block the next attempt.
    g_game.setProtocolVersion(0);
    try {
        g_game.loginWorld("a", "b", "w", "127.0.0.1", 1, "c", "", "", "");
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Must set a valid game protocol version before logging.");
    }
    EXPECT_EQ(g_game.getProtocolGame(), nullptr);
}

TEST_F(SessionTest, MapAwareRangeIsSentOnlyWithItsFeature)
{
    g_game.disableFeature(30);
    // Without feature 30 the request is dropped silently; with it, opcode 0x33 carries width and
    // height as single bytes.
    g_game.changeMapAwareRange(9, 7);
    EXPECT_TRUE(sent().empty());
    g_game.enableFeature(30);
    g_game.changeMapAwareRange(9, 7);
    EXPECT_EQ(sent(), (std::vector<std::string>{ bytes({ 0x33, 9, 7 }) }));
}

TEST_F(SessionTest, CreatureNamesAndContainerIds)
{
    struct Case
    {
        bool feature22;
        const char* name;
        const char* expected;
    };
    // With feature 22 each word gets a capital, and the double space is kept. The empty name
    // checks that no first letter is assumed.
    for (const Case& c : { Case{ true, "old  man joe", "Old  Man Joe" }, Case{ true, "", "" }, Case{ false, "old man", "old man" } }) {
        g_game.setFeature(22, c.feature22);
        EXPECT_EQ(g_game.formatCreatureName(c.name), c.expected);
    }

    g_game.setContainer(0, std::make_shared<Container>(0));
    g_game.setContainer(2, std::make_shared<Container>(2));
    EXPECT_EQ(g_game.findEmptyContainerId(), 1);
    // Looking up a free id must not create an entry for it. If it did, the second search would no
    // longer return 1.
    EXPECT_EQ(g_game.getContainer(1), nullptr);
    EXPECT_EQ(g_game.findEmptyContainerId(), 1);
}

TEST_F(SessionTest, SessionFunctionsFromLua)
{
    // Scripts must use the spelling that is bound, "Recived"; the other name does not exist. The
    // next call also shows that surplus arguments are ignored.
    EXPECT_EQ(runLuaChunk("return tostring(g_game.getReceivedPacketsCount)"), "nil");
    EXPECT_EQ(runLuaChunk("return g_game.getRecivedPacketsCount(1, 2)"), "0");
    EXPECT_EQ(runLuaChunk("return type(g_game.getContainers()) .. type(g_game.getVips()) .. #g_game.getGMActions()"), "tabletable0");
    // The ping is -1 until a first answer has been measured.
    EXPECT_EQ(runLuaChunk("return tostring(g_game.isOnline()) .. tostring(g_game.isLogging()) .. g_game.getPing()"), "truefalse-1");
    EXPECT_EQ(runLuaChunk("return g_game.getLocalPlayer():getId()"), std::to_string(PLAYER_ID));
    EXPECT_EQ(runLuaChunk("return g_game.getProtocolGame():isConnected() and 'yes' or 'no'"), "yes");
    EXPECT_EQ(runLuaChunk("g_game.setCustomOs(2) return g_game.getOs()"), "2");
    // Setting 0 removes the custom value, and the built-in one is returned again.
    EXPECT_EQ(runLuaChunk("g_game.setCustomOs(0) return g_game.getOs()"), "10");
    // pcall returns false and the error text, and select(2, ...) picks the text. C++ exceptions
    // thus reach scripts as Lua errors they can catch.
    EXPECT_EQ(runLuaChunk("return select(2, pcall(g_game.getFeature, 138)):find('invalid bitset position', 1, true) and 'raised' or 'no'"), "raised");
    EXPECT_EQ(runLuaChunk("return select(2, pcall(g_game.setClientVersion, 1100)):find('Unable to change client version while online', 1, true) and 'raised' or 'no'"), "raised");
    EXPECT_EQ(runLuaChunk("return ProtocolGame.create():isConnected() and 'yes' or 'no'"), "no");
    EXPECT_EQ(runLuaChunk("return tostring(g_game.isUsingProtobuf()) .. tostring(g_game.isTileThingLuaCallbackEnabled())"), "falsefalse");
}

} // namespace
