#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/data/thingtypemanagertestaccess.h"
#include "client/data/thingtypetestaccess.h"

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
