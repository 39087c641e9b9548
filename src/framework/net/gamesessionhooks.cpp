/*
 * Holds the providers that the game installs and calls them on each query.
 */
#include "framework/net/gamesessionhooks.h"

namespace {
GameSessionHooks::ClientVersionProvider s_clientVersion;
GameSessionHooks::WorldNameProvider s_worldName;
}

void GameSessionHooks::setClientVersionProvider(ClientVersionProvider provider) { s_clientVersion = std::move(provider); }

void GameSessionHooks::setWorldNameProvider(WorldNameProvider provider) { s_worldName = std::move(provider); }

// Calling an empty std::function throws, so the provider is tested first; getWorldName does the
// same.
uint16_t GameSessionHooks::getClientVersion() { return s_clientVersion ? s_clientVersion() : 0; }

std::string GameSessionHooks::getWorldName() { return s_worldName ? s_worldName() : std::string(); }
