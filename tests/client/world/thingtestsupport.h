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
#include "client/world/map.h"
#include "framework/core/services/eventdispatcher.h"

// A thing type made in the test and put into g_things next to the loaded asset set, for shapes
// and flags that the asset set does not have.
inline ThingTypePtr installThingType(ThingCategory category, uint16_t id, const ThingShape& shape,
    std::initializer_list<ThingFlag> flags = {})
{
    ThingShape placed = shape;
    placed.category = category;
    const size_t sprites = size_t(placed.width) * placed.height * placed.layers * placed.patternX * placed.patternY
        * placed.patternZ * placed.phases;
    auto type = ThingTypeTestAccess::make(placed, std::vector<uint32_t>(sprites, 0), id);
    for (const ThingFlag flag : flags)
        type->setFlag(flag);
    auto& list = ThingTypeManagerTestAccess::types(g_things, category);
    if (list.size() <= id)
        list.resize(size_t(id) + 1, g_things.getNullThingType());
    list[id] = type;
    return type;
}

// The map with its floors, and the dispatchers that the world posts to, ready once per program.
inline void initWorldForTests()
{
    static const bool dispatchersReady = (g_dispatcher.init(1), g_mapDispatcher.init(1), g_mainDispatcher.init(1), true);
    (void)dispatchersReady;
    g_map.init();
}
