#pragma once

// The world tests stand on the repository's small asset set (client version 860): grounds 100 to
// 107, walls, a 2x2 tree, stackable coins 113, a torch with light 115, stairs 118, a table with
// elevation 119, a roof on top 123; creatures 1 and 2; effects 1 and 2; missile 1.
#include <gtest/gtest.h>

#include "client/data/datfixture.h"
#include "client/data/spritemanager.h"
#include "client/world/minimap/minimap.h"
#include "framework/services/eventdispatcher.h"

class WorldFixture : public DatFixture
{
protected:
    void SetUp() override
    {
        DatFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(g_resources.addSearchPath(VEMRIX_ASSETS_DIR));
        g_game.setClientVersion(860);
        ASSERT_TRUE(g_things.loadDat("/things"));
        ASSERT_TRUE(g_sprites.loadSpr("/things"));
    }

    void TearDown() override
    {
        // World objects post their Lua events to the process-wide dispatchers: run them while
        // this test's Lua state is there, not against the next one's.
        g_dispatcher.poll();
        g_mapDispatcher.poll();
        // Map edits are recorded into the process-wide minimap.
        g_minimap.clean();
        g_sprites.unload();
        g_resources.removeSearchPath(VEMRIX_ASSETS_DIR);
        DatFixture::TearDown();
    }
};
