#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/declarations.h"
#include "client/outfit.h"

// A monster race of the static data.
struct RaceType
{
    uint32_t raceId{ 0 };
    uint32_t category{ 0 };
    std::string name;
    Outfit outfit;
    bool hasCategory{ false };
    bool boss{ false };
};

// Every thing type the client knows, one list per category indexed by client id; ids without a
// type hold the null thing type. Loaders run on the logic thread; lookups from any thread.
class ThingTypeManager
{
public:
    void init();
    void terminate();

    // ---- thing-type file (thingtypemanager.cpp)
    bool loadDat(std::string file);
    bool loadZtml(const std::string& file);

    // ---- protobuf assets (thingtypemanagerappearances.cpp)
    bool loadAppearances(const std::string& dir);
    bool loadStaticData(const std::string& dir);
    bool resolveProficienciesFile(const std::string& dir);

    // ---- lookups; never throw except getThingTypes
    // Every thing asks these for each of its type questions: an id in range costs no call.
    const ThingTypePtr& getThingType(uint16_t id, ThingCategory category)
    {
        if (category < ThingLastCategory && id < m_thingTypes[category].size()) [[likely]]
            return m_thingTypes[category][id];
        return invalidThingType(id, category);
    }
    // Whether getThingType finds the id in range, without the call.
    bool isIdInRange(uint32_t id, ThingCategory category) const
    {
        return category < ThingLastCategory && id < m_thingTypes[category].size();
    }
    ThingType* rawThingType(uint16_t id, ThingCategory category)
    {
        if (category < ThingLastCategory && id < m_thingTypes[category].size()) [[likely]]
            return m_thingTypes[category][id].get();
        invalidThingType(id, category);
        return nullptr;
    }
    const ThingTypeList& getThingTypes(ThingCategory category);
    ThingTypeList findThingTypeByAttr(uint8_t attr, ThingCategory category);
    const ThingTypeList& getProficiencyThings();
    std::string getCyclopediaItemName(uint16_t id);
    RaceType getRaceData(uint32_t raceId) const;
    std::vector<RaceType> getRacesByName(const std::string& text) const;
    std::string getProficienciesFile() const;
    const ThingTypePtr& getNullThingType() const { return m_nullThingType; }

    bool isDatLoaded() const { return m_datLoaded; }
    uint32_t getDatSignature() const { return m_datSignature; }
    uint16_t getContentRevision() const { return m_contentRevision; }
    const std::string& getAppearancesHash() const { return m_appearancesHash; }
    const std::vector<RaceType>& getRaces() const { return m_races; }

    // Releases textures not used for a minute, a slice of one category per call (housekeeping).
    void releaseUnusedTextures(int64_t now);

private:
    friend class ThingTypeManagerTestAccess;

    // Logs the invalid-id error; the null thing type.
    const ThingTypePtr& invalidThingType(uint16_t id, ThingCategory category) const;

    // The parsed asset catalogue; defined with the loaders so that the JSON library stays there.
    struct Catalog;
    // Throws when the catalogue cannot be read or parsed; the cache changes only on success.
    std::shared_ptr<const Catalog> loadCatalog(const std::string& dir);

    std::array<ThingTypeList, ThingLastCategory> m_thingTypes;
    std::vector<RaceType> m_races;
    ThingTypePtr m_nullThingType;
    bool m_datLoaded{ false };
    uint32_t m_datSignature{ 0 };
    uint16_t m_contentRevision{ 0 };
    std::string m_appearancesHash;
    std::string m_proficienciesFile;
    std::string m_catalogPath;
    std::shared_ptr<const Catalog> m_catalog;
    ThingTypeList m_proficiencyThings;
    bool m_proficiencyListStale{ true };
    // Texture release walk: category and index where the last look stopped.
    uint8_t m_releaseCategory{ 0 };
    size_t m_releaseIndex{ 0 };
};

extern ThingTypeManager g_things;
