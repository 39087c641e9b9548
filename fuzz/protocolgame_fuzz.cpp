// Game messages through the dispatcher: the first byte picks the session (client and protocol
// version 1098 or 1310 with the features a server of that version speaks), the rest is one game
// message of server messages. The session must survive every message: a broken one is logged
// and dropped, and the next parse starts clean.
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
#include "client/session/game.h"
#include "client/session/protocolgame.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "framework/core/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "framework/net/inputmessage.h"
#include "fuzzsupport.h"

namespace {

constexpr uint16_t VERSIONS[2] = { 1098, 1310 };
const Position PLAYER_POS{ 100, 100, 7 };

// What public servers of each version speak, as the sample and the test world turn them on.
std::vector<uint8_t> featuresOf(uint16_t version)
{
    if (version >= 1310)
        return { 1, 2, 3, 6, 7, 9, 10, 12, 14, 20, 22, 24, 28, 29, 35, 36, 40, 41, 42, 43, 44, 45, 46, 50, 53, 54, 57, 61, 62, 63, 64, 65, 66,
            67, 69, 73, 76, 78, 79, 82, 83, 84, 85, 86, 87, 88, 91, 92, 94, 95, 109, 124, 126 };
    return { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 22, 24, 29, 32, 35, 36, 40, 41, 42, 43, 44, 45, 46, 48, 49, 50, 52, 53,
        54, 57, 61, 62, 63, 64, 65, 66, 69, 70, 73, 76, 78, 79, 98, 109, 124 };
}

// The test world's thing types, which its messages (the seeds) name.
void copyWorldThings()
{
    std::ifstream file(VEMRIX_WORLD_THINGS, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    fuzzsupport::VirtualFolder::instance().write("things.dat", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void useVersion(uint16_t version)
{
    g_game.setProtocolVersion(0);
    g_game.setClientVersion(version);
    g_game.setProtocolVersion(version);
    for (const uint8_t feature : featuresOf(version))
        g_game.enableFeature(feature);
}

}

// The scripting API registered once below lives in LuaJIT's own memory, which the leak check
// cannot scan: what the registration allocated would read as leaked. Inputs are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:LLVMFuzzerInitialize\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quietLog();
    fuzzsupport::VirtualFolder::instance();
    // "packet.log" goes to the current directory: keep it in the run's own folder.
    std::filesystem::current_path(fuzzsupport::VirtualFolder::instance().root());
    g_dispatcher.init(1);
    g_mapDispatcher.init(1);
    g_lua.init();
    registerFrameworkLuaApi();
    registerGameLuaApi();
    g_gameConfig.setLastSupportedVersion(1500);
    g_things.init();
    copyWorldThings();
    useVersion(1098);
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
    if (size < 2 || size > 0xFFFF)
        return 0;

    g_game.setProtocolGame(nullptr);
    g_game.resetSession();
    g_map.clean();
    useVersion(VERSIONS[data[0] & 1]);
    g_map.setCentralPosition(PLAYER_POS);

    const auto player = std::make_shared<LocalPlayer>();
    player->setId(0x10000001);
    g_game.setLocalPlayer(player);
    g_map.addThing(player, PLAYER_POS, -1);
    // Not connected: what the handlers send is framed and dropped.
    const auto protocol = std::make_shared<ProtocolGame>();
    g_game.setProtocolGame(protocol);
    g_game.processGameStart();
    protocol->setGameInitialized(true);

    const auto message = std::make_shared<InputMessage>();
    message->setBuffer(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    protocol->parseMessage(message);
    g_dispatcher.poll();
    g_mapDispatcher.poll();
    // Objects pushed to Lua are held in LuaJIT's memory, which the leak check cannot see into,
    // until the collector releases them.
    g_lua.collectGarbage();

    std::error_code ignored;
    std::filesystem::remove("packet.log", ignored);
    return 0;
}
