/*
 * Hands tests references to the registry's own members, so a write takes effect at once and
 * bypasses whatever a loader would update alongside it.
 */
#pragma once

#include <string>
#include <vector>

#include "client/data/thingtypemanager.h"

// Reaches the registry's lists and caches that only the loaders fill.
class ThingTypeManagerTestAccess
{
public:
    // The category is used directly as an index, so it must be a real one.
    static ThingTypeList& types(ThingTypeManager& things, ThingCategory category) { return things.m_thingTypes[category]; }
    static std::vector<RaceType>& raceList(ThingTypeManager& things) { return things.m_races; }
    static std::string& proficienciesFileField(ThingTypeManager& things) { return things.m_proficienciesFile; }
    static ThingTypeList& proficiencyCache(ThingTypeManager& things) { return things.m_proficiencyThings; }
    static bool& proficiencyStaleField(ThingTypeManager& things) { return things.m_proficiencyListStale; }
};
