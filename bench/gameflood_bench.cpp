// A game server flooding a 1098 session at 10,000 messages per second along the whole road: a
// loopback socket, the framing (size, Adler-32, XTEA), ProtocolGame's dispatch, the world model
// and the Lua events. The session is the sample's: its game setup (features, RSA key, the test
// world's thing types) and a login through g_game.loginWorld answered as the test world answers
// it. 200 creatures stand on the map; each in turn steps (0x6D), shows an effect (0x83), takes
// damage shown as an animated number (0xB4, as 1098 sends animated texts) and says something
// (0xAA). Lua handlers count, check the order and keep a short chat log.
//
// Reported per run: the longest logic pass (the logic thread's work between two frame
// opportunities) and the longest frame-side map dispatcher poll, resident memory before, at the
// peak and after the flood (and after a forced heap trim), messages sent and received, lost and
// out of order (both must be 0), and the one-minute load average. A budget of 0 switches the
// receive budget off; a rate of 0 lets the server write as fast as the client's socket takes it.
//
// BM_GameFloodMemory floods ten seconds at 30,000 messages per second, and with bubbles on the
// handlers show each talk over its speaker as the sample does (a static text on the map, which
// lives a few seconds after its words); the client then runs on for SETTLE_AFTER_FLOOD, as a
// client does once a flood is over. Reported beside the above: the heap's bytes in use before
// and after (what lives) next to the resident memory (what the process holds).

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <physfs.h>

#include "benchflood.h"
#include "benchwire.h"
#include "bindings/luaapi.h"
#include "client/data/thingtypemanager.h"
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/session/worldmessagewriter.h"
#include "client/world/model/creature.h"
#include "client/world/model/map.h"
#include "framework/core/clock.h"
#include "framework/services/eventdispatcher.h"
#include "framework/core/stats.h"
#include "framework/lua/luainterface.h"
#include "framework/net/connection.h"
#include "framework/net/receivebudget.h"
#include "framework/platform/systeminfo.h"
#include "framework/resources/resourcemanager.h"
#include "support/luarun.h"

namespace {

using benchwire::Bytes;
using Clock = benchflood::Clock;

constexpr uint16_t VERSION = 1098;
const Position CENTER{ 100, 100, 7 };
constexpr uint32_t PLAYER_ID = 0x10000001;
constexpr int CREATURES = 200;
// Two creatures share each home; homes are on even columns and each creature steps between its
// home and the square east of it.
constexpr int HOMES = CREATURES / 2;
constexpr int HOMES_PER_ROW = 9;
constexpr int MESSAGES_PER_SECOND = 10'000;
constexpr int FLOOD_SECONDS = 3;
constexpr uint32_t TOTAL = MESSAGES_PER_SECOND * FLOOD_SECONDS;
constexpr int MEMORY_MESSAGES_PER_SECOND = 30'000;
constexpr uint32_t MEMORY_TOTAL = MEMORY_MESSAGES_PER_SECOND * 10;
// Step, effect, damage, talk: each creature's turn.
constexpr int KINDS = 4;
constexpr auto PASS_PERIOD = std::chrono::microseconds(2000);
// GraphicalApplication gives freed heap pages back at a burst's end at most this often.
constexpr auto BURST_RELEASE_INTERVAL = std::chrono::milliseconds(5000);
// The client keeps running after the flood: effects, texts and steps end meanwhile.
constexpr auto SETTLE = std::chrono::milliseconds(2000);
// Long enough for the speech bubbles to end and for the first quiet point after the flood.
constexpr auto SETTLE_AFTER_FLOOD = std::chrono::milliseconds(ReceiveBudget::QUIET_POINTS_MS[0] + 3000);
// Hang guard of the login steps.
constexpr auto STEP_LIMIT = std::chrono::seconds(20);

// The test world's thing types (sample/worldthings): grass, the person and rat outfits, effect 1.
constexpr uint16_t GRASS = 100;
constexpr uint16_t PERSON = 1;
constexpr uint16_t RAT = 2;
constexpr uint8_t EFFECT = 1;
// Message modes of the talk and the damage, and their wire codes from version 1055 on.
constexpr uint8_t MONSTER_SAY = 34;
constexpr uint8_t MONSTER_SAY_CODE = 36;
constexpr uint8_t DAMAGE_OTHERS = 25;
constexpr uint8_t DAMAGE_OTHERS_CODE = 27;
constexpr uint8_t DAMAGE_COLOR = 180;

uint32_t creatureId(int i) { return 0x40000000u + static_cast<uint32_t>(i); }
std::string creatureName(int i) { return fmt::format("Rat {}", i); }
Position homeOf(int i)
{
    const int home = i % HOMES;
    return { CENTER.x - 8 + 2 * (home % HOMES_PER_ROW), CENTER.y - 6 + home / HOMES_PER_ROW, CENTER.z };
}
int creatureOf(uint32_t n) { return static_cast<int>(n / KINDS % CREATURES); }
// The creature's step count once message n (of any kind) is written: odd counts stand east.
uint32_t stepsAfter(uint32_t n) { return n / (KINDS * CREATURES) + 1; }
Position placeAfter(uint32_t n)
{
    const int creature = creatureOf(n);
    return stepsAfter(n) % 2 == 1 ? homeOf(creature).translated(1, 0) : homeOf(creature);
}

// Server message n of the flood; talk and damage texts end with "[n]" for the order check.
void writeFloodMessage(WorldMessageWriter& w, uint32_t n)
{
    const int creature = creatureOf(n);
    const Position place = placeAfter(n);
    switch (n % KINDS) {
    case 0:
        w.u8(0x6D).mappedCreature(creatureId(creature)).position(place);
        break;
    case 1:
        w.u8(0x83).position(place).u8(EFFECT);
        break;
    case 2: {
        const uint32_t damage = 1 + n % 97;
        const int attacker = (creature + 1) % CREATURES;
        w.u8(0xB4).u8(DAMAGE_OTHERS_CODE).position(place).u32(damage).u8(DAMAGE_COLOR).u32(0).u8(0);
        w.string(fmt::format("{} loses {} hitpoints due to an attack by {}. [{}]", creatureName(creature), damage, creatureName(attacker), n));
        break;
    }
    default:
        w.u8(0xAA).u32(n + 1).string(creatureName(creature)).u16(0).u8(MONSTER_SAY_CODE).position(place);
        w.string(fmt::format("Squeak! [{}]", n));
        break;
    }
}

std::vector<Bytes> floodFrames(uint32_t total, int messagesPerFrame, const xtea::Key& key)
{
    std::vector<Bytes> frames;
    WorldMessageWriter w;
    for (uint32_t first = 0; first < total; first += static_cast<uint32_t>(messagesPerFrame)) {
        w.clear();
        for (uint32_t n = first; n < first + static_cast<uint32_t>(messagesPerFrame) && n < total; ++n)
            writeFloodMessage(w, n);
        frames.push_back(benchwire::checksumFrameOf(w.bytes(), &key));
    }
    return frames;
}

// The floors a description of floor CENTER.z holds, tile by tile as the client reads them;
// runs of empty tiles are skipped with the end marker's count.
void writeMapDescription(WorldMessageWriter& w)
{
    const AwarenessRange& range = g_map.getAwareRange();
    const int x = CENTER.x - range.left;
    const int y = CENTER.y - range.top;
    const int width = range.left + range.right + 1;
    const int height = range.top + range.bottom + 1;

    WorldMessageWriter::CreatureRecord player;
    player.id = PLAYER_ID;
    player.name = "Tester";
    player.type = 0;
    player.lookType = PERSON;

    w.u8(0x64).position(CENTER);
    int skip = -1;
    for (int z = CENTER.z; z >= 0; --z) {
        const int offset = CENTER.z - z;
        for (int nx = 0; nx < width; ++nx) {
            for (int ny = 0; ny < height; ++ny) {
                const Position position(x + nx + offset, y + ny + offset, static_cast<uint8_t>(z));
                if (z != CENTER.z) {
                    if (++skip == 0xFF) {
                        w.tileEnd(0xFF);
                        skip = -1;
                    }
                    continue;
                }
                if (skip >= 0)
                    w.tileEnd(static_cast<uint8_t>(skip));
                skip = 0;
                w.u16(0).item(GRASS); // no environment effect, then the ground
                if (position == CENTER)
                    w.creature(player);
                for (int i = 0; i < CREATURES; ++i) {
                    if (homeOf(i) != position)
                        continue;
                    WorldMessageWriter::CreatureRecord rat;
                    rat.id = creatureId(i);
                    rat.name = creatureName(i);
                    rat.type = 1;
                    rat.lookType = RAT;
                    w.creature(rat);
                }
            }
        }
    }
    if (skip >= 0)
        w.tileEnd(static_cast<uint8_t>(skip));
}

// Counts, order checks and a short chat log, as a game module's handlers would keep them.
constexpr const char* LUA_HANDLERS = R"(
flood = {}
function floodReset(bubbles)
  flood.counting, flood.talks, flood.texts, flood.moves, flood.disorder, flood.last = true, 0, 0, 0, 0, -1
  flood.bubbles = bubbles
  flood.steps, flood.chat = {}, {}
end
local function keep(line)
  local chat = flood.chat
  chat[#chat + 1] = line
  if #chat > 100 then
    table.remove(chat, 1)
  end
end
local function inSequence(text)
  local n = tonumber(text:match("%[(%d+)%]$"))
  if not n or n <= flood.last then
    flood.disorder = flood.disorder + 1
  else
    flood.last = n
  end
end
GameSetup.on("onTalk", function(name, level, mode, text, channelId, position)
  if not flood.counting then return end
  flood.talks = flood.talks + 1
  inSequence(text)
  keep(name .. ": " .. text)
  if flood.bubbles then
    local bubble = StaticText.create()
    bubble:addMessage(name, mode, text)
    g_map.addStaticText(bubble, position)
  end
end)
GameSetup.on("onTextMessage", function(mode, text)
  if not flood.counting then return end
  flood.texts = flood.texts + 1
  inSequence(text)
  keep(text)
end)
-- Homes are on even columns: a creature's odd steps end on an odd column.
function Creature:onPositionChange(newPos, oldPos)
  if not flood.counting or self:isLocalPlayer() then return end
  local id = self:getId()
  local steps = (flood.steps[id] or 0) + 1
  flood.steps[id] = steps
  flood.moves = flood.moves + 1
  if (newPos.x % 2 == 1) ~= (steps % 2 == 1) or math.abs(newPos.x - oldPos.x) ~= 1 then
    flood.disorder = flood.disorder + 1
  end
end
)";

uint64_t luaCount(const std::string& expression) { return std::stoull(runLuaChunk("return " + expression)); }

// The sample's setup of a 1098 session, once per program; the reason when it failed.
std::string loadSampleGame()
{
    static const std::string failure = []() -> std::string {
        PHYSFS_init(program_invocation_name);
        if (!g_resources.addSearchPath(VEMRIX_SAMPLE_DIR))
            return "the sample folder is missing";
        g_dispatcher.init(1);
        g_mapDispatcher.init(1);
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
        g_things.init();
        g_map.init();
        if (!g_lua.runScriptFile("/login/gamesetup.lua"))
            return "the sample's game setup did not load";
        const std::string applied = runLuaChunk(fmt::format("return GameSetup.apply({}) or ''", VERSION));
        if (!applied.empty())
            return "the sample's game setup failed: " + applied;
        if (ProtocolGame::translateMessageModeFromServer(MONSTER_SAY_CODE) != MONSTER_SAY
            || ProtocolGame::translateMessageModeFromServer(DAMAGE_OTHERS_CODE) != DAMAGE_OTHERS)
            return "the message mode codes do not fit this version";
        const std::string handlers = runLuaChunk(LUA_HANDLERS);
        if (!handlers.empty())
            return "the Lua handlers did not load: " + handlers;
        return {};
    }();
    return failure;
}

void pollOnce()
{
    g_clock.update();
    Connection::poll();
    g_dispatcher.poll();
    g_mapDispatcher.poll();
}

void pollUntil(const std::function<bool()>& done, const char* step)
{
    const auto deadline = Clock::now() + STEP_LIMIT;
    while (!done()) {
        if (Clock::now() > deadline)
            throw std::runtime_error(std::string("the session did not get past ") + step);
        pollOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A logged-in session with the crowd on the map: the client logs in through g_game.loginWorld
// and the peer end answers as the test world does (challenge, login and pending game, then the
// game entry with the map). The peer reads the XTEA key from the client instead of decrypting
// the login packet.
class FloodSession
{
public:
    FloodSession()
    {
        try {
            start();
        } catch (...) {
            end();
            throw;
        }
    }
    ~FloodSession() { end(); }
    FloodSession(const FloodSession&) = delete;
    FloodSession& operator=(const FloodSession&) = delete;

    int peer() const { return m_peer; }
    const xtea::Key& key() const { return m_key; }
    bool connected() const { return g_game.getProtocolGame() == m_protocol && m_protocol->isConnected(); }

private:
    void start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("loopback listener failed");

        g_game.loginWorld("tester", "secret", "Testworld", "127.0.0.1", ntohs(address.sin_port), "Tester", "", "session", "");
        m_protocol = g_game.getProtocolGame();
        pollUntil([this] { return m_protocol->isConnected(); }, "connecting");
        m_peer = ::accept(m_listener, nullptr, nullptr);
        if (m_peer < 0)
            throw std::runtime_error("accept failed");
        int on = 1;
        ::setsockopt(m_peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        m_reader = std::make_unique<benchflood::PeerReader>(m_peer);

        // The first message carries its own size word.
        WorldMessageWriter challenge;
        challenge.u16(6).u8(0x1F).u32(0x5A5A5A5A).u8(0x17);
        send(benchwire::checksumFrameOf(challenge.bytes(), nullptr));
        pollUntil([this] { return m_reader->bytes() > 0; }, "the login packet");
        const std::vector<uint32_t> key = m_protocol->getXteaKey();
        m_key = { key[0], key[1], key[2], key[3] };

        WorldMessageWriter login;
        login.u8(0x17).u32(PLAYER_ID).u16(50);
        for (const double coefficient : { 857.36, 261.29, -4795.01 })
            login.u8(3).u32(static_cast<uint32_t>(static_cast<int32_t>(coefficient * 1000)) + 0x7FFFFFFFu);
        login.u8(0).u8(0).u8(0).string("https://testworld.invalid/store/").u16(25);
        login.u8(0x0A);
        const uint64_t loginBytes = m_reader->bytes();
        send(benchwire::checksumFrameOf(login.bytes(), &m_key));
        pollUntil([&] { return m_reader->bytes() > loginBytes; }, "entering the game");

        WorldMessageWriter entry;
        entry.u8(0x0F);
        writeMapDescription(entry);
        send(benchwire::checksumFrameOf(entry.bytes(), &m_key));
        pollUntil([] { return g_game.isOnline() && g_map.getCreatureById(creatureId(CREATURES - 1)); }, "the map description");
    }

    void end()
    {
        // A session that never started the game still holds its protocol.
        g_game.forceLogout();
        g_game.processGameEnd();
        for (int i = 0; i < 10; ++i)
            pollOnce();
        if (m_peer >= 0)
            ::shutdown(m_peer, SHUT_RDWR);
        m_reader.reset();
        if (m_peer >= 0)
            ::close(m_peer);
        if (m_listener >= 0)
            ::close(m_listener);
    }

    void send(const Bytes& frame) const
    {
        if (::send(m_peer, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size()))
            throw std::runtime_error("send failed");
    }

    int m_listener{ -1 };
    int m_peer{ -1 };
    ProtocolGamePtr m_protocol;
    std::unique_ptr<benchflood::PeerReader> m_reader;
    xtea::Key m_key{};
};

// Creatures not where their last step put them.
int misplacedCreatures(uint32_t total)
{
    const uint32_t TURNS = total / KINDS;
    int misplaced = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(CREATURES); ++i) {
        const uint32_t lastTurn = i + (TURNS - 1 - i) / CREATURES * CREATURES;
        const CreaturePtr creature = g_map.getCreatureById(creatureId(static_cast<int>(i)));
        if (!creature || creature->getPosition() != placeAfter(lastTurn * KINDS))
            ++misplaced;
    }
    return misplaced;
}

double loadAverage()
{
    std::ifstream file("/proc/loadavg");
    double oneMinute = 0;
    file >> oneMinute;
    return oneMinute;
}

// What reached Lua and the map, kind by kind, since floodReset().
struct Arrivals
{
    uint64_t moves{ 0 };
    uint64_t effects{ 0 };
    uint64_t texts{ 0 };
    uint64_t talks{ 0 };

    uint64_t total() const { return moves + effects + texts + talks; }
    // Messages of a kind that did not arrive; a kind that arrived too often cannot hide another's loss.
    uint64_t lost(uint32_t sent) const
    {
        const uint64_t PER_KIND = sent / KINDS;
        uint64_t missing = 0;
        for (const uint64_t count : { moves, effects, texts, talks })
            missing += count < PER_KIND ? PER_KIND - count : 0;
        return missing;
    }
};

// How much a run floods, what its handlers make of the talk, and how long the client runs on.
struct FloodRun
{
    uint32_t total;
    bool bubbles;
    std::chrono::milliseconds settle;
};

void runGameFlood(benchmark::State& state, const FloodRun& run)
{
    if (const std::string failure = loadSampleGame(); !failure.empty()) {
        state.SkipWithError(failure.c_str());
        return;
    }
    const auto budget = static_cast<uint32_t>(state.range(0));
    const auto messagesPerFrame = static_cast<int>(state.range(1));
    // 0: the server writes as fast as the socket takes it, and TCP alone holds it back.
    const int rate = state.range(2) == 0 ? std::numeric_limits<int>::max() : static_cast<int>(state.range(2));

    benchflood::LoopReport report;
    Arrivals arrived;
    uint64_t sent = 0;
    uint64_t disorder = 0;
    int misplaced = 0;
    uint64_t rssTrimmed = 0;
    double catchUpMs = 0;
    for (auto _ : state) {
        try {
            FloodSession session;
            const std::vector<Bytes> frames = floodFrames(run.total, messagesPerFrame, session.key());
            ReceiveBudget::setUnitsPerPoll(budget == 0 ? UINT32_MAX : budget);
            runLuaChunk(run.bubbles ? "floodReset(true)" : "floodReset(false)");
            // Effects are the only things the flood creates.
            const uint32_t thingsBefore = g_stats.getCounter(Stats::ThingsCreated);
            const auto countArrivals = [&] {
                return Arrivals{ luaCount("flood.moves"), g_stats.getCounter(Stats::ThingsCreated) - thingsBefore, luaCount("flood.texts"),
                    luaCount("flood.talks") };
            };

            benchflood::FloodWriter writer(session.peer(), frames, messagesPerFrame, rate);
            std::optional<Clock::time_point> writerDone;
            benchflood::LoopOptions options;
            options.passPeriod = PASS_PERIOD;
            options.burstReleaseInterval = BURST_RELEASE_INTERVAL;
            options.settle = run.settle;
            options.frame = [] { g_mapDispatcher.poll(); };
            writer.start();
            report = benchflood::runLogicPasses(
                [&] {
                    if (writer.done() && !writerDone)
                        writerDone = Clock::now();
                    if (!session.connected() || writer.failed())
                        return true;
                    if (!writer.done() || countArrivals().total() < run.total)
                        return false;
                    catchUpMs = std::chrono::duration<double, std::milli>(Clock::now() - *writerDone).count();
                    return true;
                },
                options);
            // A client that stopped reading must not leave the writer blocked.
            if (!writer.done())
                ::shutdown(session.peer(), SHUT_WR);
            writer.join();
            sent = writer.messagesSent();
            arrived = countArrivals();
            disorder = luaCount("flood.disorder");
            misplaced = misplacedCreatures(run.total);
            runLuaChunk("flood.counting = false");
            malloc_trim(0);
            rssTrimmed = os::processMemory();
            if (!session.connected() || writer.failed() || report.timedOut)
                state.SkipWithError("the flood did not arrive whole");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
        }
        ReceiveBudget::setUnitsPerPoll(ReceiveBudget::DEFAULT_UNITS_PER_POLL);
    }

    state.counters["longest_pass_ms"] = report.longestPassMs;
    state.counters["longest_frame_ms"] = report.longestFrameMs;
    state.counters["passes"] = static_cast<double>(report.passes);
    state.counters["catch_up_ms"] = catchUpMs;
    state.counters["rss_before_mib"] = benchflood::mebibytes(report.rssBefore);
    state.counters["rss_peak_mib"] = benchflood::mebibytes(report.rssPeak);
    state.counters["rss_after_mib"] = benchflood::mebibytes(report.rssAfter);
    state.counters["rss_after_minus_before_mib"] = benchflood::mebibytes(report.rssAfter) - benchflood::mebibytes(report.rssBefore);
    state.counters["rss_after_trim_mib"] = benchflood::mebibytes(rssTrimmed);
    state.counters["heap_in_use_before_mib"] = benchflood::mebibytes(report.heapBefore);
    state.counters["heap_in_use_after_mib"] = benchflood::mebibytes(report.heapAfter);
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["received"] = static_cast<double>(arrived.total());
    state.counters["lost"] = static_cast<double>(arrived.lost(run.total));
    state.counters["out_of_order"] = static_cast<double>(disorder);
    state.counters["misplaced_creatures"] = misplaced;
    state.counters["loadavg_1m"] = loadAverage();
}

void BM_GameFlood(benchmark::State& state) { runGameFlood(state, { TOTAL, false, SETTLE }); }

void BM_GameFloodMemory(benchmark::State& state) { runGameFlood(state, { MEMORY_TOTAL, state.range(3) != 0, SETTLE_AFTER_FLOOD }); }

} // namespace

// Arguments: receive budget per network poll (0 = none), server messages per frame, server
// messages per second (0 = as fast as the socket takes them). The budgets are compared on the
// backlog a server writing without pause builds.
BENCHMARK(BM_GameFlood)
    ->ArgNames({ "budget", "per_frame", "rate" })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 10, MESSAGES_PER_SECOND })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 100, MESSAGES_PER_SECOND })
    ->Args({ 0, 10, MESSAGES_PER_SECOND })
    ->Args({ 0, 100, MESSAGES_PER_SECOND })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 10, 0 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 100, 0 })
    ->Args({ 0, 10, 0 })
    ->Args({ 0, 100, 0 })
    ->Args({ 50, 10, 0 })
    ->Args({ 100, 10, 0 })
    ->Args({ 400, 10, 0 })
    ->Args({ 1000, 10, 0 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Arguments as above, then whether the talk shows as speech bubbles (1) or not (0).
BENCHMARK(BM_GameFloodMemory)
    ->ArgNames({ "budget", "per_frame", "rate", "bubbles" })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 10, MEMORY_MESSAGES_PER_SECOND, 1 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 100, MEMORY_MESSAGES_PER_SECOND, 1 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 100, 0, 0 })
    ->Args({ ReceiveBudget::DEFAULT_UNITS_PER_POLL, 100, 0, 1 })
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
