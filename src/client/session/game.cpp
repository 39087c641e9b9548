#include "client/session/game.h"

#include "client/data/gameconfig.h"
#include "client/session/container.h"
#include "client/session/protocolgame.h"
#include "client/world/localplayer.h"
#include "framework/core/exception.h"
#include "framework/core/services/scheduledevent.h"

Game g_game;

Game::Game() = default;
Game::~Game() = default;

void Game::checkVersion(uint16_t version, std::string_view what, std::string_view What) const
{
    if (isOnline())
        throw stdext::exception("Unable to change {} version while online", what);
    if (version != 0 && (version < 740 || version > g_gameConfig.getLastSupportedVersion()))
        throw stdext::exception("{} version {} not supported", What, version);
}

void Game::setClientVersion(uint16_t version)
{
    checkVersion(version, "client", "Client");
    m_clientVersion = version;
}

void Game::setProtocolVersion(uint16_t version)
{
    checkVersion(version, "protocol", "Protocol");
    m_protocolVersion = version;
}

ContainerPtr Game::getContainer(int id)
{
    return m_containers[id];
}
