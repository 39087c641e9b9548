// Game messages through the dispatcher. The first byte picks the session: its low five bits the
// client and protocol version (VERSIONS, counted round), its next two bits the features: 0 those
// a server of that version speaks, 1 none, 2 all, 3 the mask in the next FEATURE_MASK_BYTES bytes
// (bit i of byte i / 8 turns feature i on). The rest is one game message of server messages, as
// long as a message buffer holds. The session must survive every message: a broken one is logged
// and dropped, and the next parse starts clean.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>
#include <string_view>
#include <vector>

#include "bindings/luaapi.h"
#include "client/data/gameconfig.h"
#include "client/data/thingtypemanager.h"
#include "client/protocolsettings.h"
#include "client/session/game.h"
#include "client/session/clientopcodes.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"
#include "framework/net/messagelayout.h"
#include "framework/net/outputmessage.h"
#include "fuzzsupport.h"

namespace {

// Every version on both sides of each threshold the message readers test from 1098 on; 1098,
// 1310 and 1513 are those of the test world, whose messages the seeds are.
constexpr uint16_t VERSIONS[] = { 1098, 1310, 1412, 1521, 1200, 1291, 1311, 1316, 1320, 1332, 1334, 1340, 1405, 1410, 1510, 1523, 1513 };
constexpr size_t VERSION_COUNT = std::size(VERSIONS);
constexpr size_t FEATURE_MASK_BYTES = (GAME_FEATURE_COUNT + 7) / 8;
const Position PLAYER_POS{ 100, 100, 7 };

enum FeatureChoice : uint8_t
{
    VersionFeatures = 0,
    NoFeatures = 1,
    AllFeatures = 2,
    MaskedFeatures = 3,
};

// What public servers of each version write, as the test world writes it (tests/gameworld
// versions.py); versions from the protobuf assets to 15.13 take those of 1310, later ones those
// of 1513.
std::bitset<GAME_FEATURE_COUNT> featuresOf(uint16_t version)
{
    static constexpr uint8_t LEGACY[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43, 44,
        45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 69, 70, 73, 76, 78, 79, 98, 109, 124 };
    static constexpr uint8_t PROTOBUF[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 20, 22, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43, 44,
        45, 46, 47, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 67, 69, 70, 73, 76, 78, 79, 82, 83, 84, 85, 86, 87, 88, 91, 92,
        94, 95, 96, 109, 123, 124, 126 };
    static constexpr uint8_t FROM_1513[] = { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 20, 22, 24, 28, 29, 32, 35, 36, 39, 40, 41, 42, 43,
        44, 45, 46, 47, 49, 50, 51, 52, 53, 54, 57, 58, 61, 62, 63, 64, 65, 66, 67, 69, 70, 73, 74, 78, 79, 82, 85, 86, 87, 88, 89, 91, 93,
        94, 95, 96, 97, 101, 102, 103, 105, 106, 108, 110, 111, 112, 113, 118, 119, 123, 124, 127, 130, 131 };
    constexpr uint16_t VERSION_1513 = 1513;
    std::bitset<GAME_FEATURE_COUNT> features;
    const auto turnOn = [&features](const auto& list) {
        for (const uint8_t feature : list)
            features.set(feature);
    };
    if (version >= VERSION_1513)
        turnOn(FROM_1513);
    else if (version >= ProtocolContext::PROTOBUF_PROTOCOL_VERSION)
        turnOn(PROTOBUF);
    else
        turnOn(LEGACY);
    return features;
}

// The test world's thing types, which its messages (the seeds) name.
void copyWorldThings()
{
    std::ifstream file(VEMRIX_WORLD_THINGS, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    fuzzsupport::VirtualFolder::instance().write("things.dat", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Every feature is set as asked: a version left unchanged keeps the last input's features.
void useSession(uint16_t version, const std::bitset<GAME_FEATURE_COUNT>& features)
{
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    for (size_t feature = 0; feature < features.size(); ++feature) {
        if (g_game.getFeature(static_cast<uint8_t>(feature)) != features.test(feature))
            g_game.setFeature(static_cast<uint8_t>(feature), features.test(feature));
    }
}

// The login packet went out before the game: no server message may send it again, since its new
// XTEA keys would put the connection out of step.
class InGameProtocol : public ProtocolGame
{
public:
    void send(const OutputMessagePtr& message, bool rawPacket = false) override
    {
        if (message && message->getMessageSize() > 0 && message->getHeaderBuffer()[0] == ClientOpcode::Login)
            std::abort();
        ProtocolGame::send(message, rawPacket);
    }
};

// Reads the session the input asks for and moves `data` past its bytes; false when the input
// is too short for them.
bool chooseSession(const uint8_t*& data, size_t& size)
{
    const uint8_t choice = *data++;
    --size;
    const uint16_t version = VERSIONS[(choice & 0x1F) % VERSION_COUNT];
    std::bitset<GAME_FEATURE_COUNT> features;
    switch ((choice >> 5) & 0x03) {
    case VersionFeatures:
        features = featuresOf(version);
        break;
    case NoFeatures:
        break;
    case AllFeatures:
        features.set();
        break;
    case MaskedFeatures:
        if (size < FEATURE_MASK_BYTES)
            return false;
        for (size_t feature = 0; feature < features.size(); ++feature)
            features[feature] = (data[feature / 8] >> (feature % 8)) & 1;
        data += FEATURE_MASK_BYTES;
        size -= FEATURE_MASK_BYTES;
        break;
    }
    useSession(version, features);
    return true;
}

}

// The scripting API registered once below lives in LuaJIT's own memory, which the leak check
// cannot scan: what the registration allocated would read as leaked. Inputs are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:LLVMFuzzerInitialize\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::quietLog();
    fuzzsupport::absoluteArguments(argc, argv);
    fuzzsupport::VirtualFolder::instance();
    // "packet.log" goes to the current directory: keep it in the run's own folder.
    std::filesystem::current_path(fuzzsupport::VirtualFolder::instance().root());
    g_dispatcher.init(1);
    g_mapDispatcher.init(1);
    g_lua.init();
    registerFrameworkLuaApi();
    registerGameLuaApi();
    g_lua.declareClass<InGameProtocol, ProtocolGame>();
    g_gameConfig.setLastSupportedVersion(*std::max_element(std::begin(VERSIONS), std::end(VERSIONS)));
    g_things.init();
    copyWorldThings();
    useSession(1098, featuresOf(1098));
    if (!g_things.loadDat("/things"))
        std::abort();
    g_map.init();
    std::atexit([] {
        g_game.setProtocolGame(nullptr);
        g_game.resetSession();
        g_map.clean();
        g_dispatcher.shutdown();
        g_mapDispatcher.shutdown();
        g_things.terminate();
        g_lua.terminate();
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;

    g_game.setProtocolGame(nullptr);
    g_game.resetSession();
    g_map.clean();
    // A received message never holds more than the buffer behind its header reserve, which the
    // version sets.
    if (!chooseSession(data, size) || size == 0 || size > InputMessage::BUFFER_MAXSIZE - messagelayout::headerReserve())
        return 0;
    g_map.setCentralPosition(PLAYER_POS);

    const auto player = std::make_shared<LocalPlayer>();
    player->setId(0x10000001);
    g_game.setLocalPlayer(player);
    g_map.addThing(player, PLAYER_POS, -1);
    // Not connected: what the handlers send is framed and dropped.
    const auto protocol = std::make_shared<InGameProtocol>();
    g_game.setProtocolGame(protocol);
    g_game.processGameStart();
    protocol->setGameInitialized(true);
    // In the game the login packet has gone out: a challenge now is refused.
    protocol->setLoginPacketSent();

    const auto message = std::make_shared<InputMessage>();
    message->setBuffer(std::string_view(reinterpret_cast<const char*>(data), size));
    protocol->parseMessage(message);
    g_dispatcher.poll();
    g_mapDispatcher.poll();
    // A challenge in the game is refused like any message that cannot be read: the session goes on.
    if (data[0] == ServerOpcode::Challenge && g_game.getProtocolGame() != protocol)
        std::abort();
    // Objects pushed to Lua are held in LuaJIT's memory, which the leak check cannot see into,
    // until the collector releases them.
    g_lua.collectGarbage();

    std::error_code ignored;
    std::filesystem::remove("packet.log", ignored);
    return 0;
}
