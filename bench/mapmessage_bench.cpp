// One full map description (18 x 14 squares on floors 7 to 0, the asset set's grounds, items and
// a crowd of creatures) parsed into the world model, beside inflating the same bytes from raw
// deflate, as the protocol receives them compressed. The parse should take at most twice as long.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "benchwire.h"
#include "benchworld.h"
#include "client/session/protocolgame.h"
#include "client/session/worldmessagewriter.h"
#include "framework/net/inputmessage.h"

namespace {

const Position CENTER{ 100, 100, 7 };
constexpr int WIDTH = 18;
constexpr int HEIGHT = 14;
constexpr int CREATURES = 30;

// Items of the asset set that lie on a ground.
constexpr uint16_t GROUNDS[] = { 100, 101, 102, 103 };
constexpr uint16_t ITEMS[] = { 113, 115, 116, 120, 121 };

// The fields of message 0x64 behind its opcode.
std::string buildMapDescription()
{
    WorldMessageWriter w;
    w.position(CENTER);
    int creature = 0;
    // The terminator of a tile waits until the empty tiles after it are counted.
    bool open = false;
    int skip = 0;
    auto beginTile = [&](bool empty) {
        if (empty && open && skip < 255) {
            ++skip;
            return false;
        }
        if (open)
            w.tileEnd(static_cast<uint8_t>(skip));
        open = true;
        skip = 0;
        return !empty;
    };
    for (int z = 7; z >= 0; --z) {
        for (int x = 0; x < WIDTH; ++x) {
            for (int y = 0; y < HEIGHT; ++y) {
                const int n = x * HEIGHT + y;
                const bool filled = z == 7 || (z == 6 && n % 3 == 0);
                if (!beginTile(!filled))
                    continue;
                w.item(GROUNDS[n % 4]);
                if (n % 2 == 0)
                    w.item(ITEMS[n % 5], 7);
                if (z == 7 && n % 8 == 3 && creature < CREATURES) {
                    WorldMessageWriter::CreatureRecord record;
                    record.id = 0x40000000 + static_cast<uint32_t>(creature);
                    record.removeId = record.id;
                    record.name = "Creature " + std::to_string(creature);
                    record.lookType = 1 + creature % 2;
                    w.creature(record);
                    ++creature;
                }
            }
        }
    }
    w.tileEnd(static_cast<uint8_t>(skip));
    return w.bytes();
}

struct MapMessage
{
    std::string plain;
    std::string compressed;
};

const MapMessage& mapMessage()
{
    static const MapMessage message = [] {
        if (!loadBenchWorld(CENTER))
            throw std::runtime_error("the asset set did not load");
        MapMessage m;
        m.plain = buildMapDescription();
        const benchwire::Bytes compressed = benchwire::rawDeflate(m.plain);
        m.compressed.assign(compressed.begin(), compressed.end());
        return m;
    }();
    return message;
}

void BM_ParseMapDescription(benchmark::State& state)
{
    const MapMessage& message = mapMessage();
    const auto protocol = std::make_shared<ProtocolGame>();
    const auto msg = std::make_shared<InputMessage>();
    for (auto _ : state) {
        msg->setBuffer(message.plain);
        protocol->parseMapDescription(msg);
        if (!msg->eof())
            state.SkipWithError("the map description was not read to its end");
        drainDispatchers();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.plain.size()));
    state.counters["bytes"] = static_cast<double>(message.plain.size());
    state.counters["tiles"] = static_cast<double>(g_map.getTiles().size());
}
BENCHMARK(BM_ParseMapDescription);

void BM_InflateMapDescription(benchmark::State& state)
{
    const MapMessage& message = mapMessage();
    std::string out(message.plain.size(), '\0');
    for (auto _ : state) {
        z_stream stream{};
        inflateInit2(&stream, -15);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.compressed.data()));
        stream.avail_in = static_cast<uInt>(message.compressed.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.plain.size()));
    state.counters["compressed"] = static_cast<double>(message.compressed.size());
}
BENCHMARK(BM_InflateMapDescription);

}
