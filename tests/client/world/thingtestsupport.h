#pragma once

// Helpers of the thing, item, effect, missile and text tests.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypemanagertestaccess.h"
#include "client/data/thingtypetestaccess.h"
#include "client/world/model/map.h"
#include "client/world/customtypes.h"
#include "framework/services/eventdispatcher.h"

// The map with its floors, and the dispatchers that the world posts to, ready once per program.
inline void initWorldForTests()
{
    static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), g_mainDispatcher.init(1), true);
    (void)dispatchersReady;
    g_map.init();
}
