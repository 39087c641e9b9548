/*
 * Offers the OpenAL EFX reverb presets under the names scripts use. A constant array pairs each
 * name with its values from efx-presets.h, toPreset copies those values into a ReverbPreset, and
 * presetTable gathers the results in a hash map. Lookup and count both go through presetTable, so
 * whichever is called first builds the map. Nothing changes the map afterwards, so a pointer from
 * findReverbPreset stays good until static objects are destroyed at exit.
 */
#include "framework/sound/reverbpresets.h"

#include <string>
#include <unordered_map>

#include <AL/efx-presets.h>

#include "framework/core/hash.h"

namespace {

// One row of the array below. The EFX_REVERB_PRESET macros expand to braced value lists, so this
// must stay a plain aggregate with the name first; a constructor or another member order would
// break the rows.
struct NamedPreset
{
    // Points to a string literal. The map compares names exactly, so "paddedCell" is found and
    // "PaddedCell" is not.
    const char* name;
    EFXEAXREVERBPROPERTIES properties;
};

// The published presets under the names scripts use; the rest of the published table is not offered.
const NamedPreset NAMED_PRESETS[] = {
    { "generic", EFX_REVERB_PRESET_GENERIC },
    { "paddedCell", EFX_REVERB_PRESET_PADDEDCELL },
    { "room", EFX_REVERB_PRESET_ROOM },
    { "bathroom", EFX_REVERB_PRESET_BATHROOM },
    { "livingRoom", EFX_REVERB_PRESET_LIVINGROOM },
    { "stoneRoom", EFX_REVERB_PRESET_STONEROOM },
    { "auditorium", EFX_REVERB_PRESET_AUDITORIUM },
    { "concertHall", EFX_REVERB_PRESET_CONCERTHALL },
    { "cave", EFX_REVERB_PRESET_CAVE },
    { "arena", EFX_REVERB_PRESET_ARENA },
    { "hangar", EFX_REVERB_PRESET_HANGAR },
    { "carpetedHallway", EFX_REVERB_PRESET_CARPETEDHALLWAY },
    { "hallway", EFX_REVERB_PRESET_HALLWAY },
    { "stoneCorridor", EFX_REVERB_PRESET_STONECORRIDOR },
    { "alley", EFX_REVERB_PRESET_ALLEY },
    { "forest", EFX_REVERB_PRESET_FOREST },
    { "city", EFX_REVERB_PRESET_CITY },
    { "mountains", EFX_REVERB_PRESET_MOUNTAINS },
    { "quarry", EFX_REVERB_PRESET_QUARRY },
    { "plain", EFX_REVERB_PRESET_PLAIN },
    { "parkingLot", EFX_REVERB_PRESET_PARKINGLOT },
    { "sewerPipe", EFX_REVERB_PRESET_SEWERPIPE },
    { "underWater", EFX_REVERB_PRESET_UNDERWATER },
    { "drugged", EFX_REVERB_PRESET_DRUGGED },
    { "dizzy", EFX_REVERB_PRESET_DIZZY },
    { "psychotic", EFX_REVERB_PRESET_PSYCHOTIC },
    { "castleSmallRoom", EFX_REVERB_PRESET_CASTLE_SMALLROOM },
    { "castleMediumRoom", EFX_REVERB_PRESET_CASTLE_MEDIUMROOM },
    { "castleLargeRoom", EFX_REVERB_PRESET_CASTLE_LARGEROOM },
    { "castleHall", EFX_REVERB_PRESET_CASTLE_HALL },
    { "castleCupboard", EFX_REVERB_PRESET_CASTLE_CUPBOARD },
    { "castleCourtyard", EFX_REVERB_PRESET_CASTLE_COURTYARD },
    { "castleAlcove", EFX_REVERB_PRESET_CASTLE_ALCOVE },
    { "factoryHall", EFX_REVERB_PRESET_FACTORY_HALL },
    { "factoryShortPassage", EFX_REVERB_PRESET_FACTORY_SHORTPASSAGE },
    { "factoryLongPassage", EFX_REVERB_PRESET_FACTORY_LONGPASSAGE },
    { "factorySmallRoom", EFX_REVERB_PRESET_FACTORY_SMALLROOM },
    { "factoryMediumRoom", EFX_REVERB_PRESET_FACTORY_MEDIUMROOM },
    { "factoryLargeRoom", EFX_REVERB_PRESET_FACTORY_LARGEROOM },
    { "icePalaceAlcove", EFX_REVERB_PRESET_ICEPALACE_ALCOVE },
    { "icePalaceHall", EFX_REVERB_PRESET_ICEPALACE_HALL },
    { "icePalaceLargeRoom", EFX_REVERB_PRESET_ICEPALACE_LARGEROOM },
    { "icePalaceMediumRoom", EFX_REVERB_PRESET_ICEPALACE_MEDIUMROOM },
    { "icePalaceSmallRoom", EFX_REVERB_PRESET_ICEPALACE_SMALLROOM },
    { "spaceStationSmallRoom", EFX_REVERB_PRESET_SPACESTATION_SMALLROOM },
    { "spaceStationMediumRoom", EFX_REVERB_PRESET_SPACESTATION_MEDIUMROOM },
    { "spaceStationLargeRoom", EFX_REVERB_PRESET_SPACESTATION_LARGEROOM },
    { "spaceStationHall", EFX_REVERB_PRESET_SPACESTATION_HALL },
    { "spaceStationCupboard", EFX_REVERB_PRESET_SPACESTATION_CUPBOARD },
    { "spaceStationAlcove", EFX_REVERB_PRESET_SPACESTATION_ALCOVE },
    { "woodenAlcove", EFX_REVERB_PRESET_WOODEN_ALCOVE },
    { "woodenHall", EFX_REVERB_PRESET_WOODEN_HALL },
    { "woodenCupboard", EFX_REVERB_PRESET_WOODEN_CUPBOARD },
    { "woodenSmallRoom", EFX_REVERB_PRESET_WOODEN_SMALLROOM },
    { "woodenMediumRoom", EFX_REVERB_PRESET_WOODEN_MEDIUMROOM },
    { "woodenLargeRoom", EFX_REVERB_PRESET_WOODEN_LARGEROOM },
    { "sportsEmptyStadium", EFX_REVERB_PRESET_SPORT_EMPTYSTADIUM },
    { "sportsSquashCourt", EFX_REVERB_PRESET_SPORT_SQUASHCOURT },
    { "sportsSmallSwimmingPool", EFX_REVERB_PRESET_SPORT_SMALLSWIMMINGPOOL },
    { "sportsLargeSwimmingPool", EFX_REVERB_PRESET_SPORT_LARGESWIMMINGPOOL },
    { "sportsGymnasium", EFX_REVERB_PRESET_SPORT_GYMNASIUM },
    { "sportsFullStadium", EFX_REVERB_PRESET_SPORT_FULLSTADIUM },
    { "sportsStadiumTannoy", EFX_REVERB_PRESET_SPORT_STADIUMTANNOY },
    { "prefabWorkshop", EFX_REVERB_PRESET_PREFAB_WORKSHOP },
    { "prefabSchoolroom", EFX_REVERB_PRESET_PREFAB_SCHOOLROOM },
    { "prefabOutHouse", EFX_REVERB_PRESET_PREFAB_OUTHOUSE },
    { "prefabCaravan", EFX_REVERB_PRESET_PREFAB_CARAVAN },
    { "prefabPractiseRoom", EFX_REVERB_PRESET_PREFAB_PRACTISEROOM },
    { "domeTomb", EFX_REVERB_PRESET_DOME_TOMB },
    { "pipeSmall", EFX_REVERB_PRESET_PIPE_SMALL },
    { "domedSaintPauls", EFX_REVERB_PRESET_DOME_SAINTPAULS },
    { "pipeLongThin", EFX_REVERB_PRESET_PIPE_LONGTHIN },
    { "pipeLarge", EFX_REVERB_PRESET_PIPE_LARGE },
    { "pipeResonant", EFX_REVERB_PRESET_PIPE_RESONANT },
    { "outdoorsBackyard", EFX_REVERB_PRESET_OUTDOORS_BACKYARD },
    { "outdoorsRollingPlains", EFX_REVERB_PRESET_OUTDOORS_ROLLINGPLAINS },
    { "outdoorsDeepCanyon", EFX_REVERB_PRESET_OUTDOORS_DEEPCANYON },
    { "outdoorsCreek", EFX_REVERB_PRESET_OUTDOORS_CREEK },
    { "outdoorsValley", EFX_REVERB_PRESET_OUTDOORS_VALLEY },
    { "moodHeaven", EFX_REVERB_PRESET_MOOD_HEAVEN },
    { "moodHell", EFX_REVERB_PRESET_MOOD_HELL },
    { "moodMemory", EFX_REVERB_PRESET_MOOD_MEMORY },
    { "drivingCommentator", EFX_REVERB_PRESET_DRIVING_COMMENTATOR },
    { "drivingPitGarage", EFX_REVERB_PRESET_DRIVING_PITGARAGE },
    { "drivingFullGrandstand", EFX_REVERB_PRESET_DRIVING_FULLGRANDSTAND },
    { "drivingEmptyGrandstand", EFX_REVERB_PRESET_DRIVING_EMPTYGRANDSTAND },
    { "drivingTunnel", EFX_REVERB_PRESET_DRIVING_TUNNEL },
    { "cityStreets", EFX_REVERB_PRESET_CITY_STREETS },
    { "citySubway", EFX_REVERB_PRESET_CITY_SUBWAY },
    { "cityMuseum", EFX_REVERB_PRESET_CITY_MUSEUM },
    { "cityLibrary", EFX_REVERB_PRESET_CITY_LIBRARY },
    { "cityUnderpass", EFX_REVERB_PRESET_CITY_UNDERPASS },
    { "dustyRoom", EFX_REVERB_PRESET_DUSTYROOM },
    { "chapel", EFX_REVERB_PRESET_CHAPEL },
    { "smallWaterRoom", EFX_REVERB_PRESET_SMALLWATERROOM },
};

// Copies the values by position, so their order here must follow the order ReverbPreset expects.
// Every source value but the last is a float, so two swapped entries would still compile and only
// change the sound.
ReverbPreset toPreset(const EFXEAXREVERBPROPERTIES& p)
{
    // The two pan vectors are C arrays, which cannot initialise another array as a whole, so their
    // three elements are listed one by one.
    return ReverbPreset{ p.flDensity, p.flDiffusion, p.flGain, p.flGainHF, p.flGainLF, p.flDecayTime, p.flDecayHFRatio,
        p.flDecayLFRatio, p.flReflectionsGain, p.flReflectionsDelay,
        { p.flReflectionsPan[0], p.flReflectionsPan[1], p.flReflectionsPan[2] }, p.flLateReverbGain,
        p.flLateReverbDelay, { p.flLateReverbPan[0], p.flLateReverbPan[1], p.flLateReverbPan[2] }, p.flEchoTime,
        p.flEchoDepth, p.flModulationTime, p.flModulationDepth, p.flAirAbsorptionGainHF, p.flHFReference,
        p.flLFReference, p.flRoomRolloffFactor, p.iDecayHFLimit };
}

using PresetTable = std::unordered_map<std::string, ReverbPreset, stdext::string_hash, std::equal_to<>>;

// Builds the map on the first call and returns the same one from then on. The language makes the
// initialisation of a local static run once even when threads race to it, and it also works when
// another static object's constructor makes the first call.
const PresetTable& presetTable()
{
    // The lambda is called on the spot, which lets the table be const although a loop fills it.
    static const PresetTable table = [] {
        PresetTable presets;
        // emplace keeps the first entry for a key, so a new row that repeats a name would be
        // ignored without notice. Names in the array must therefore be unique.
        for (const auto& named : NAMED_PRESETS)
            presets.emplace(named.name, toPreset(named.properties));
        return presets;
    }();
    return table;
}

} // namespace

// Returns null for an unknown name, so callers must check the result. The preset still belongs to
// the table: callers must not delete it and should copy it if they want to change values.
const ReverbPreset* findReverbPreset(std::string_view name)
{
    const auto& table = presetTable();
    // Looks up the string_view directly, without building a std::string. That needs both the hash
    // and std::equal_to<> to accept other key types; with an ordinary string hash or comparison
    // this call would not compile.
    const auto it = table.find(name);
    return it == table.end() ? nullptr : &it->second;
}

// Counts the entries of the map and not the rows of the array, so the two agree only while the
// names are unique. Calling this first builds the table.
size_t reverbPresetCount() { return presetTable().size(); }
