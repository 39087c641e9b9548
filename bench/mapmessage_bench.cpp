// One full map description (18 x 14 squares on floors 7 to 0, the asset set's grounds, items and
// a crowd of 30 creatures) parsed into the world model, beside two floors beneath it: a reader of
// the same bytes into flat tile records, and inflating the bytes from raw deflate, as the protocol
// receives them compressed.
// Both the parse and the flat reader read the same bytes each pass and keep the creatures they
// know by id: an unknown-creature record forgets the creature its remove id names and reuses the
// one its id names, or makes it. Each pass makes every item anew, one make_shared each on the
// flat side. With new:1 each pass renumbers the creatures, whose records drop those of the pass
// before (a player walking into a crowd, the known list full): both sides make and destroy 30
// creatures a pass, one make_shared each on the flat side. With new:0 the ids stay and both
// sides reuse the creatures of the first pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "benchwire.h"
#include "benchworld.h"
#include "client/protocolsettings.h"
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

constexpr uint32_t FIRST_CREATURE_ID = 0x40000000;

// The fields of message 0x64 behind its opcode; `creatureIds` gets where each creature record's
// remove id lies (its id follows).
std::string buildMapDescription(std::vector<size_t>& creatureIds)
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
                    record.id = FIRST_CREATURE_ID + static_cast<uint32_t>(creature);
                    record.removeId = record.id;
                    record.name = "Creature " + std::to_string(creature);
                    record.lookType = 1 + creature % 2;
                    creatureIds.push_back(w.bytes().size() + 2);
                    w.creature(record);
                    ++creature;
                }
            }
        }
    }
    w.tileEnd(static_cast<uint8_t>(skip));
    return w.bytes();
}

// What the reader below keeps of a thing: the fields a client needs to place and draw it.
struct ThingRecord
{
    uint32_t id{ 0 };
    uint16_t count{ 0 };
    std::string name;
    uint16_t lookType{ 0 };
    uint8_t health{ 0 };
    uint8_t direction{ 0 };
};

struct TileRecord
{
    Position position;
    uint32_t firstThing{ 0 };
    uint32_t things{ 0 };
};

// The description read into flat records, one shared object per item and per creature it does
// not know yet: the cost of the bytes and of the allocations, with none of the world model's work.
class FlatMapReader
{
public:
    void read(InputMessage& msg)
    {
        m_tiles.clear();
        m_things.clear();
        const Position center(msg.getU16(), msg.getU16(), msg.getU8());
        const AwarenessRange& range = g_map.getAwareRange();
        int skip = 0;
        for (int z = 7; z >= 0; --z) {
            const int offset = center.z - z;
            for (int x = 0; x < WIDTH; ++x) {
                for (int y = 0; y < HEIGHT; ++y) {
                    if (skip > 0) {
                        --skip;
                        continue;
                    }
                    const Position pos(center.x - range.left + x + offset, center.y - range.top + y + offset, static_cast<uint8_t>(z));
                    skip = readTile(msg, pos);
                }
            }
        }
    }

    size_t thingCount() const { return m_things.size(); }

private:
    int readTile(InputMessage& msg, const Position& pos)
    {
        TileRecord tile{ pos, static_cast<uint32_t>(m_things.size()), 0 };
        for (;;) {
            const uint16_t marker = msg.peekU16();
            if (marker >= 0xFF00) {
                msg.getU16();
                m_tiles.push_back(tile);
                return marker & 0xFF;
            }
            m_things.push_back(marker == 97 || marker == 98 ? readCreature(msg, m_creatures) : readItem(msg));
            ++tile.things;
        }
    }

    static std::shared_ptr<ThingRecord> readItem(InputMessage& msg)
    {
        auto item = std::make_shared<ThingRecord>();
        item->id = msg.getU16();
        const ThingTypePtr& type = g_things.getThingType(static_cast<uint16_t>(item->id), ThingCategoryItem);
        if (g_game.getClientVersion() < 1281 && g_game.getFeature(41))
            msg.getU8();
        if (type && (type->isStackable() || type->isFluidContainer() || type->isSplash() || type->isChargeable()))
            item->count = g_game.getFeature(104) ? msg.getU16() : msg.getU8();
        if (type && g_game.getFeature(15) && type->getAnimationPhases() > 1)
            msg.getU8();
        return item;
    }

    using KnownCreatures = std::unordered_map<uint32_t, std::shared_ptr<ThingRecord>>;

    // The fields WorldMessageWriter::creature writes, in its order.
    static std::shared_ptr<ThingRecord> readCreature(InputMessage& msg, KnownCreatures& knownCreatures)
    {
        std::shared_ptr<ThingRecord> creature;
        const uint16_t version = g_game.getClientVersion();
        const bool known = msg.getU16() == 98;
        if (known)
            creature = knownCreatures.at(msg.getU32());
        else {
            const uint32_t removeId = msg.getU32();
            const uint32_t id = msg.getU32();
            if (removeId != id)
                knownCreatures.erase(removeId);
            std::shared_ptr<ThingRecord>& slot = knownCreatures[id];
            if (!slot)
                slot = std::make_shared<ThingRecord>();
            creature = slot;
            creature->id = id;
            if (version >= 910)
                msg.getU8();
            creature->name = msg.getString();
        }
        creature->health = msg.getU8();
        creature->direction = msg.getU8();
        creature->lookType = g_game.getFeature(42) ? msg.getU16() : msg.getU8();
        if (creature->lookType != 0) {
            msg.skipBytes(4);
            if (g_game.getFeature(44))
                msg.getU8();
        } else
            msg.getU16();
        if (g_game.getFeature(12))
            msg.getU16();
        msg.skipBytes(4); // light and speed
        if (version >= 1281)
            msg.getU8();
        msg.skipBytes(2); // skull, shield
        if (g_game.getFeature(14) && !known)
            msg.getU8();
        if (g_game.getFeature(41))
            msg.getU8();
        if (g_game.getFeature(54))
            msg.getU8();
        if (g_game.getFeature(41)) {
            msg.getU8();
            if (version < 1281)
                msg.getU16();
        }
        if (version >= 854)
            msg.getU8();
        return creature;
    }

    std::vector<TileRecord> m_tiles;
    std::vector<std::shared_ptr<ThingRecord>> m_things;
    KnownCreatures m_creatures;
};

struct MapMessage
{
    std::string plain;
    std::string compressed;
    // Where each creature record's remove id lies in `plain`.
    std::vector<size_t> creatureIds;
};

const MapMessage& mapMessage()
{
    static const MapMessage message = [] {
        if (!loadBenchWorld(CENTER))
            throw std::runtime_error("the asset set did not load");
        MapMessage m;
        m.plain = buildMapDescription(m.creatureIds);
        const benchwire::Bytes compressed = benchwire::rawDeflate(m.plain);
        m.compressed.assign(compressed.begin(), compressed.end());
        return m;
    }();
    return message;
}

// The dispatcher's row of the map description, as the session runs it after the opcode.
const MessageRow& mapDescriptionRow()
{
    for (const MessageRows rows : ProtocolGame::messageRows())
        for (const MessageRow& row : rows)
            if (row.opcode == ServerOpcode::MapDescription && (!row.when || row.when(g_protocolSettings.context())))
                return row;
    throw std::runtime_error("no row reads the map description");
}

// The message's bytes for each pass: with new creatures each pass gives its creatures ids of
// their own and has their records drop those of the pass before.
class MapMessagePasses
{
public:
    MapMessagePasses(const MapMessage& message, bool newCreatures) :
        m_message(message), m_bytes(message.plain), m_newCreatures(newCreatures) { }

    const std::string& next()
    {
        if (!m_newCreatures)
            return m_bytes;
        // Counted across the runs of a benchmark: a run never meets the creatures of the last one.
        static uint32_t pass = 0;
        ++pass;
        const auto count = static_cast<uint32_t>(m_message.creatureIds.size());
        for (uint32_t i = 0; i < count; ++i) {
            char* at = m_bytes.data() + m_message.creatureIds[i];
            writeU32(at, FIRST_CREATURE_ID + (pass - 1) * count + i);
            writeU32(at + 4, FIRST_CREATURE_ID + pass * count + i);
        }
        return m_bytes;
    }

private:
    static void writeU32(char* at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<char>(value >> (8 * i));
    }

    const MapMessage& m_message;
    std::string m_bytes;
    bool m_newCreatures;
};

void BM_ParseMapDescription(benchmark::State& state)
{
    const MapMessage& message = mapMessage();
    const auto protocol = std::make_shared<ProtocolGame>();
    const auto msg = std::make_shared<InputMessage>();
    const MessageRow& row = mapDescriptionRow();
    MapMessagePasses passes(message, state.range(0) != 0);
    for (auto _ : state) {
        msg->setBuffer(passes.next());
        row.run(*protocol, msg, g_protocolSettings.context(), row);
        if (!msg->eof())
            state.SkipWithError("the map description was not read to its end");
        drainDispatchers();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.plain.size()));
    state.counters["bytes"] = static_cast<double>(message.plain.size());
    state.counters["tiles"] = static_cast<double>(g_map.getTiles().size());
    state.counters["creatures"] = static_cast<double>(g_map.getKnownCreatures().size());
}
BENCHMARK(BM_ParseMapDescription)->ArgName("new")->Arg(1)->Arg(0);

void BM_ReadMapDescriptionFlat(benchmark::State& state)
{
    const MapMessage& message = mapMessage();
    const auto msg = std::make_shared<InputMessage>();
    FlatMapReader reader;
    MapMessagePasses passes(message, state.range(0) != 0);
    for (auto _ : state) {
        msg->setBuffer(passes.next());
        reader.read(*msg);
        if (!msg->eof())
            state.SkipWithError("the map description was not read to its end");
        benchmark::DoNotOptimize(reader.thingCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message.plain.size()));
    state.counters["things"] = static_cast<double>(reader.thingCount());
}
BENCHMARK(BM_ReadMapDescriptionFlat)->ArgName("new")->Arg(1)->Arg(0);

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
