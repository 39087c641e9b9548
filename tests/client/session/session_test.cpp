// The game session: versions and features, game start and end, pings, the connection watch,
// the session messages and the dispatcher.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sessionfixture.h"
#include "support/luarun.h"

using sessiontest::bytes;
using sessiontest::ServerMessage;

namespace {

class SessionTest : public SessionFixture
{
};

TEST_F(SessionTest, FixtureSessionIsReadyForAction)
{
    EXPECT_TRUE(g_game.isOnline());
    EXPECT_TRUE(g_game.isReadyForAction());
    EXPECT_EQ(g_game.getLocalPlayer(), m_player);
    feed(ServerMessage().u8(0x1A).u8(1));
    EXPECT_TRUE(g_game.canReportBugs());
    g_game.forceLogout();
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.isReadyForAction());
}

} // namespace
