// Packet recordings of the "records" folder: read, then played from start times near both ends
// of the clock's range.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>

#include "framework/services/eventdispatcher.h"
#include "framework/net/packetplayer.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzzsupport::quietLog();
    fuzzsupport::absoluteArguments(argc, argv);
    // Playback schedules its next tick on the logic dispatcher.
    g_dispatcher.init(1);
    const auto& root = fuzzsupport::VirtualFolder::instance().root();
    std::filesystem::current_path(root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::VirtualFolder::instance().write("records/fuzz.rec", data, size);
    for (const int64_t start : { int64_t{ 0 }, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() }) {
        auto player = std::make_shared<PacketPlayer>("fuzz.rec");
        player->setStartTime(start);
        size_t delivered = 0;
        player->setDeliveryCallback([&](const PacketPlayer::Payload& bytes) { delivered += bytes->size(); });
        player->onTick();
        player->stop();
    }
    return 0;
}
