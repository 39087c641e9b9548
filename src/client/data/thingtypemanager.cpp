/*
 * Fills the registry of thing types from a binary file and answers questions about it. loadDat
 * builds a list per category and swaps them in together; loadZtml then edits types that are
 * already loaded. Ids without a record share m_nullThingType, so init has to create it before a
 * load. The list of items with a proficiency is derived from the item list on demand, once a load
 * has marked it stale.
 */
#include "client/data/thingtypemanager.h"

#include <algorithm>

#include "client/data/thingtype.h"
#include "client/inputfaults.h"
#include "client/protocolsettings.h"
#include "framework/core/cast.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/lua/luacalls.h"
#include "framework/lua/luainterface.h"
#include "framework/resources/filestream.h"
#include "framework/resources/resourcemanager.h"
#include "framework/ztml/ztmldocument.h"
#include "framework/ztml/ztmlexception.h"

ThingTypeManager g_things;

namespace {

constexpr uint16_t FIRST_ITEM_ID = 100;

// The least bytes a record can take: the end code and a frame group of one-byte fields (a
// creature with a frame-group count may have none, which takes the count byte alone).
constexpr size_t MIN_RECORD_SIZE = 2;

uint16_t firstId(int category) { return category == ThingCategoryItem ? FIRST_ITEM_ID : 1; }

ThingCategory categoryOfTag(const ZTMLNode& node)
{
    const std::string& tag = node.tag();
    if (tag == "items")
        return ThingCategoryItem;
    if (tag == "creatures")
        return ThingCategoryCreature;
    if (tag == "effects")
        return ThingCategoryEffect;
    if (tag == "missiles")
        return ThingCategoryMissile;
    throw ZTMLException(node, "not a valid thing category");
}

// Parsed wider than the result so that a tag such as 70000 meets the range check; cut straight to
// 16 bits it would pass as 4464.
uint16_t idOfTag(const std::string& tag)
{
    const auto id = stdext::cast<uint32_t>(tag);
    if (id > UINT16_MAX)
        stdext::throwCastException();
    return static_cast<uint16_t>(id);
}

}

void ThingTypeManager::init()
{
    m_nullThingType = std::make_shared<ThingType>();
    for (ThingTypeList& list : m_thingTypes) {
        // With slot 0 filled, a lookup of id 0 finds the null thing type even before a load. Lists
        // that already have entries are kept.
        if (list.empty())
            list.resize(1, m_nullThingType);
    }
}

void ThingTypeManager::terminate()
{
    for (ThingTypeList& list : m_thingTypes)
        list.clear();
    m_nullThingType.reset();
    m_proficienciesFile.clear();
    m_catalog.reset();
    m_catalogPath.clear();
    m_proficiencyThings.clear();
    m_proficiencyListStale = true;
}

bool ThingTypeManager::loadDat(std::string file)
{
    try {
        file = g_resources.guessFilePath(file, "dat");
        const FileStreamPtr fin = g_resources.openFile(file);
        fin->cache();

        const uint32_t signature = fin->getU32();
        // Each count is the highest id of its category, not a number of records, and they are
        // stored in category order.
        std::array<uint16_t, ThingLastCategory> counts{};
        for (uint16_t& count : counts)
            count = fin->getU16();

        // The counts size the lists: a corrupt count must not allocate past what the file holds.
        size_t records = 0;
        for (int category = 0; category < ThingLastCategory; ++category) {
            // Item ids start at 100, so an item count of 105 means the 6 records 100 to 105. A
            // count below the first id means no records and must be skipped, or the unsigned sum
            // would go wrong.
            if (counts[category] >= firstId(category))
                records += counts[category] - firstId(category) + 1u;
        }
        if (records * MIN_RECORD_SIZE > fin->size() - fin->tell())
            throw stdext::exception("thing counts ({} records) exceed the file size", records);

        // Read apart and swapped in at the end: a failed load leaves the registry as it was.
        std::array<ThingTypeList, ThingLastCategory> lists;
        // One slot more than the highest id, so that the id is the index. With 105 there are 106
        // item slots, and 0 to 99 keep the null thing type.
        for (int category = 0; category < ThingLastCategory; ++category)
            lists[category].assign(counts[category] + 1u, m_nullThingType);

        for (int category = 0; category < ThingLastCategory; ++category) {
            // The counter is wider than an id: at a count of 65535 a 16-bit one would wrap to 0
            // and the loop would not end.
            for (uint32_t id = firstId(category); id <= counts[category]; ++id) {
                auto type = std::make_shared<ThingType>();
                // The id comes from the position in the file, so the entries have to be read in
                // exactly this order from the one stream.
                type->readDatEntry(static_cast<uint16_t>(id), static_cast<ThingCategory>(category), fin);
                lists[category][id] = std::move(type);
            }
        }

        m_thingTypes = std::move(lists);
        m_datSignature = signature;
        // The low 16 bits of the signature: 0x12345678 gives 0x5678.
        m_contentRevision = static_cast<uint16_t>(signature);
        m_proficiencyThings.clear();
        m_proficiencyListStale = true;
        m_datLoaded = true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat '{}': {}'", file, e.what());
        return false;
    }

    // Called after the swap, so a Lua handler that asks g_things sees the new types.
    g_lua.callGlobalField("g_things", "onLoadDat", file);
    return true;
}

// Changes types in place and so needs them loaded first. Attributes set before a bad entry stay
// set when this returns false.
bool ThingTypeManager::loadZtml(const std::string& file)
{
    try {
        const ZTMLDocumentPtr doc = ZTMLDocument::parse(g_resources.guessFilePath(file, "ztml"));
        for (const ZTMLNodePtr& categoryNode : doc->children()) {
            const ThingCategory category = categoryOfTag(*categoryNode);
            const ThingTypeList& list = m_thingTypes[category];
            for (const ZTMLNodePtr& thingNode : categoryNode->children()) {
                const uint16_t id = idOfTag(thingNode->tag());
                // The null thing type is shared by the empty slots; an attribute set on it would
                // show on every missing id.
                if (id >= list.size() || list[id] == m_nullThingType)
                    throw ZTMLException(*thingNode, "thing not found");
                const ThingTypePtr& type = list[id];
                for (const ZTMLNodePtr& attr : thingNode->children()) {
                    // Other attribute tags are passed over, whereas an unknown category or thing
                    // id ends the load.
                    const std::string& tag = attr->tag();
                    if (tag == "opacity")
                        type->setOpacity(attr->value<float>());
                    else if (tag == "image")
                        type->setCustomImage(attr->value());
                    else if (tag == "full-ground") {
                        // The value states whether the type should stop being a full ground.
                        if (attr->value<bool>())
                            type->clearFlag(ThingFlagFullGround);
                        else
                            type->setFlag(ThingFlagFullGround);
                    }
                }
            }
        }
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to read dat ztml '{}': {}'", file, e.what());
        return false;
    }
}

const ThingTypePtr& ThingTypeManager::invalidThingType(uint16_t id, ThingCategory category) const
{
    // Readers of a message may look up each entry's type.
    if (firstInputFault(InputFault::InvalidThingType))
        g_logger.error("Invalid thing type client id {} in category {}", id, static_cast<int>(category));
    return m_nullThingType;
}

// Refers to the live list, whose contents the next load replaces; empty slots appear in it as the
// null thing type.
const ThingTypeList& ThingTypeManager::getThingTypes(ThingCategory category)
{
    if (category >= ThingLastCategory)
        throw stdext::exception("invalid thing type category {}", static_cast<int>(category));
    return m_thingTypes[category];
}

ThingTypeList ThingTypeManager::findThingTypeByAttr(uint8_t attr, ThingCategory category)
{
    ThingTypeList found;
    for (const ThingTypePtr& type : getThingTypes(category)) {
        if (type->hasAttribute(attr))
            found.push_back(type);
    }
    return found;
}

const ThingTypeList& ThingTypeManager::getProficiencyThings()
{
    // The loaders only set the flag, and the list is rebuilt at the next request. Code that
    // changes an item's proficiency id later has to set it too.
    if (m_proficiencyListStale) {
        m_proficiencyThings.clear();
        for (const ThingTypePtr& type : m_thingTypes[ThingCategoryItem]) {
            if (type->getProficiencyId() != 0)
                m_proficiencyThings.push_back(type);
        }
        m_proficiencyListStale = false;
    }
    return m_proficiencyThings;
}

std::string ThingTypeManager::getCyclopediaItemName(uint16_t id)
{
    const ThingTypePtr& type = getThingType(id, ThingCategoryItem);
    // The pointer itself is empty before init and after terminate, when there is no null thing
    // type to return.
    if (!type || type->isNull())
        return {};
    const std::string& marketName = type->getMarketData().name;
    return marketName.empty() ? type->getName() : marketName;
}

RaceType ThingTypeManager::getRaceData(uint32_t raceId) const
{
    const auto it = std::find_if(m_races.begin(), m_races.end(), [raceId](const RaceType& race) { return race.raceId == raceId; });
    if (it != m_races.end())
        return *it;
    // An unknown race gives a default one with raceId 0, which differs from any non-zero id asked
    // for.
    RaceType empty;
    empty.outfit.headColor = empty.outfit.bodyColor = empty.outfit.legsColor = empty.outfit.feetColor = Color(0u);
    return empty;
}

std::vector<RaceType> ThingTypeManager::getRacesByName(const std::string& text) const
{
    std::vector<RaceType> found;
    for (const RaceType& race : m_races) {
        // Matches any part of the name and minds case: "rat" finds "pirate" but not "Rat". An
        // empty text finds every race.
        if (race.name.find(text) != std::string::npos)
            found.push_back(race);
    }
    return found;
}

std::string ThingTypeManager::getProficienciesFile() const
{
    // Asked again on each call, since the feature or the file may have gone after the path was
    // stored.
    if (!g_protocolSettings.has(GameFeature::Proficiency) || m_proficienciesFile.empty() || !g_resources.fileExists(m_proficienciesFile))
        return {};
    return m_proficienciesFile;
}
