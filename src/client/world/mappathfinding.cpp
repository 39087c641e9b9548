/*
 * Gives fixed answers without reading the map: no route with PathFindResultNoWay, an empty set of
 * paths and minimap colour 255; findPathAsync returns without calling its callback.
 */
#include "client/world/map.h"

std::tuple<std::vector<Lmc::Direction>, Lmc::PathFindResult> Map::findPath(const Position&, const Position&, int, int)
{
    return { std::vector<Lmc::Direction>{}, Lmc::PathFindResultNoWay };
}

void Map::findPathAsync(const Position&, const Position&, std::function<void(const PathFindResultPtr&)>) { }

Map::EveryPathResult Map::findEveryPath(const Position&, int, const std::map<std::string, std::string>&) { return {}; }

int Map::getMinimapColor(const Position&) { return 255; }
