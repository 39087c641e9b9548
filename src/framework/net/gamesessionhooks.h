#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the networking core reads of the game session, which lives in a layer above it: the
// game installs its providers at start-up. Without them the client version reads 0 and the
// world name is empty. Logic thread only.
class GameSessionHooks
{
public:
    using ClientVersionProvider = std::function<uint16_t()>;
    using WorldNameProvider = std::function<std::string()>;

    static void setClientVersionProvider(ClientVersionProvider provider);
    static void setWorldNameProvider(WorldNameProvider provider);

    static uint16_t getClientVersion();
    static std::string getWorldName();
};
