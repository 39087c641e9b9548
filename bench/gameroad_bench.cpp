// Server messages per second along the whole road: a frame written to a loopback socket, read by
// the logic thread's network poll, its layers undone (size, sequence number, XTEA, raw inflate),
// the game message dispatched opcode by opcode and the world model updated. The stream is
// creature-heavy: a crowd of creatures on the asset set's grounds walking back and forth, with
// health and outfit updates between the steps.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include "benchloopback.h"
#include "benchwire.h"
#include "benchworld.h"
#include "client/session/protocolgame.h"
#include "client/session/worldmessagewriter.h"
#include "client/world/model/item.h"
#include "client/world/model/monster.h"
#include "client/world/model/tile.h"
#include "framework/net/connection.h"
#include "framework/net/inputmessage.h"
#include "framework/net/xtea.h"

// The game protocol with its own dispatcher, counting what it parsed. Outside the anonymous
// namespace: scripts know it by this name.
class RoadProtocol : public ProtocolGame
{
public:
    uint64_t received{ 0 };
    bool failed{ false };

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        parseMessage(message);
        ++received;
        recv();
    }
    void onError(const std::error_code&) override { failed = true; }
};

namespace {

using benchwire::Bytes;

const xtea::Key KEY{ 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10 };
const Position CENTER{ 100, 100, 7 };
constexpr int CREATURES = 60;
// Server messages in one frame: each creature steps, then a health and an outfit update.
constexpr int ROUNDS_PER_FRAME = 2;
constexpr int MESSAGES_PER_FRAME = ROUNDS_PER_FRAME * CREATURES * 3;

uint32_t creatureId(int i) { return 0x40000000u + static_cast<uint32_t>(i); }
Position homeOf(int i) { return { CENTER.x - 8 + (i % 16), CENTER.y - 6 + (i / 16) * 3, 7 }; }

// Two frames: the crowd steps east and back west, each step followed by its updates.
std::vector<Bytes> creatureFrames()
{
    std::vector<Bytes> frames;
    for (int leg = 0; leg < 2; ++leg) {
        WorldMessageWriter w;
        for (int round = 0; round < ROUNDS_PER_FRAME; ++round) {
            const bool east = (leg * ROUNDS_PER_FRAME + round) % 2 == 0;
            for (int i = 0; i < CREATURES; ++i) {
                const Position to = east ? homeOf(i).translated(1, 0) : homeOf(i);
                w.u8(0x6D).mappedCreature(creatureId(i)).position(to);
                w.u8(0x8C).u32(creatureId(i)).u8(static_cast<uint8_t>(50 + (i + round) % 50));
                w.u8(0x8E).u32(creatureId(i)).u8(static_cast<uint8_t>(1 + (i + round) % 2)).u8(1).u8(2).u8(3).u8(4);
            }
        }
        frames.push_back(benchwire::frameOf(benchwire::rawDeflate(w.bytes()), KEY));
    }
    return frames;
}

// The crowd at home on grounds, known to the map.
void placeCrowd()
{
    for (int i = 0; i < CREATURES; ++i) {
        for (int dx = 0; dx < 2; ++dx) {
            const TilePtr& tile = g_map.getOrCreateTile(homeOf(i).translated(dx, 0));
            if (tile->getThingCount() == 0)
                tile->addThing(Item::create(100), 0);
        }
        const auto creature = std::make_shared<Monster>();
        creature->setId(creatureId(i));
        g_map.addCreature(creature);
        g_map.addThing(creature, homeOf(i));
    }
}

void BM_GameRoadCreatureStream(benchmark::State& state)
{
    if (!loadBenchWorld(CENTER)) {
        state.SkipWithError("the asset set did not load");
        return;
    }
    g_game.setProtocolVersion(860);
    placeCrowd();
    drainDispatchers();
    const std::vector<Bytes> frames = creatureFrames();
    g_lua.declareClass("RoadProtocol", "ProtocolGame");
    Loopback<RoadProtocol> loopback(KEY);
    auto& protocol = *loopback.protocol;
    // The dispatcher starts the game at its first world message; that is not what is measured.
    protocol.setGameInitialized(true);

    size_t next = 0;
    for (auto _ : state) {
        const Bytes& frame = frames[next];
        next = (next + 1) % frames.size();
        const uint64_t target = protocol.received + 1;
        if (::send(loopback.peer, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
            state.SkipWithError("send failed");
            break;
        }
        while (protocol.received < target && !protocol.failed)
            Connection::poll();
        drainDispatchers();
    }
    if (protocol.failed)
        state.SkipWithError("the connection failed");
    if (!g_map.getCreatureById(creatureId(0)) || g_map.getCreatureById(creatureId(0))->getPosition().z != 7)
        state.SkipWithError("the crowd did not walk");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * MESSAGES_PER_FRAME);
    state.counters["messages_per_frame"] = MESSAGES_PER_FRAME;
    state.counters["wire_bytes"] = static_cast<double>(frames[0].size());
}
BENCHMARK(BM_GameRoadCreatureStream);

} // namespace
