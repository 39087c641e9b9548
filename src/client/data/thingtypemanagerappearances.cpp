/*
 * Loads thing types, sprite sheets and monster races from protobuf files, most of them found
 * through a JSON catalogue that loadCatalog parses once and keeps for the next loader.
 * loadAppearances either adds flags to items that are already loaded or replaces the sheets and
 * all type lists, for which it needs the null thing type from init. loadStaticData fills the
 * races, and resolveProficienciesFile only stores a path. The loaders build their results apart
 * and move them into the manager last, apart from the item flags and the sheet store, which change
 * in place.
 */
#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "appearances.pb.h"
#include "client/data/spriteappearances.h"
#include "client/data/thingtype.h"
#include "client/data/thingtypemanager.h"
#include "client/outfitpalette.h"
#include "client/protocolsettings.h"
#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
#include "staticdata.pb.h"

struct ThingTypeManager::Catalog
{
    nlohmann::json entries;
};

namespace {

// Protobuf ids are wider than the 16-bit ids that the lookups take.
constexpr uint32_t MAX_CLIENT_ID = std::numeric_limits<uint16_t>::max();
// Sprite ids past this would overflow the store's sprite count.
constexpr int64_t MAX_SPRITE_ID = std::numeric_limits<int32_t>::max() - 1;

// The type of an entry, or empty for entries that are no object with a text "type" (skipped).
std::string entryType(const nlohmann::json& entry)
{
    if (!entry.is_object())
        return {};
    const auto type = entry.find("type");
    if (type == entry.end() || !type->is_string())
        return {};
    return type->get<std::string>();
}

// The "file" of the last entry of the type; empty when there is none.
std::string lastFileOfType(const nlohmann::json& entries, std::string_view type)
{
    std::string file;
    for (const auto& entry : entries) {
        // A matching entry without a text "file" makes the call throw, so a damaged entry fails
        // the load instead of being skipped.
        if (entryType(entry) == type)
            file = entry.at("file").get<std::string>();
    }
    return file;
}

// Read as 64 bits so that a value too big for an int is caught here rather than cut down by the
// caller's cast.
int64_t spriteIdOf(const nlohmann::json& entry, const char* key)
{
    const auto id = entry.at(key).get<int64_t>();
    if (id < 0 || id > MAX_SPRITE_ID)
        throw stdext::exception("sprite sheet '{}' has {} {} out of range", entry.at("file").get<std::string>(), key, id);
    return id;
}

template<typename Message>
void parseFile(Message& message, const std::string& path, std::string_view error)
{
    const std::string contents = g_resources.readFileContents(path);
    // The parser reports bad data by its return value; as an exception it reaches the same handler
    // as a file that cannot be read.
    if (!message.ParseFromString(contents))
        throw stdext::exception(error);
}

// The sheet store as it was, put back when a load fails after emptying it.
struct SheetStoreSnapshot
{
    // Sharing the pointer keeps the old list alive after the store has let go of it.
    std::shared_ptr<const std::vector<SpriteSheetPtr>> sheets{ g_spriteAppearances.getSheets() };
    int spritesCount{ g_spriteAppearances.getSpritesCount() };
    std::string path{ g_spriteAppearances.getPath() };

    void restore() const
    {
        g_spriteAppearances.setSheets(sheets);
        g_spriteAppearances.setSpritesCount(spritesCount);
        g_spriteAppearances.setPath(path);
    }
};

} // namespace

std::shared_ptr<const ThingTypeManager::Catalog> ThingTypeManager::loadCatalog(const std::string& dir)
{
    const std::string path = g_resources.resolvePath(g_resources.guessFilePath(dir + "catalog-content", "json"));
    // The resolved path is the key, so loaders given the same directory share one parse. A file
    // changed under the same path is not read again until terminate drops the cache.
    if (m_catalog && path == m_catalogPath)
        return m_catalog;

    auto catalog = std::make_shared<Catalog>();
    catalog->entries = nlohmann::json::parse(g_resources.readFileContents(path));
    // Walking anything but a list would read the values of an object as entries.
    if (!catalog->entries.is_array())
        throw stdext::exception("the asset catalogue '{}' is not a list", path);
    m_catalog = std::move(catalog);
    m_catalogPath = path;
    return m_catalog;
}

bool ThingTypeManager::loadAppearances(const std::string& dir)
{
    // Kept in a local until the load has succeeded, so that a failed load does not pair the new
    // hash with the old types. A missing hash file is only a warning.
    std::string hash;
    try {
        hash = g_resources.readFileContents(g_resources.resolvePath(g_resources.guessFilePath(dir + "assets", "json.sha256")));
    } catch (const std::exception& e) {
        g_logger.warning("Cannot load asset hash identifier from assets.json.sha256: {}", e.what());
        hash = "appearancesHash";
    }

    if (g_protocolSettings.has(GameFeature::LegacyAssets)) {
        // The thing-type file stays the source; the appearances only add flags to its items.
        try {
            lumecast::protobuf::appearances::Appearances appearances;
            // Here dir is itself the name to be completed with the "dat" extension, and no
            // catalogue is read.
            parseFile(appearances, g_resources.resolvePath(g_resources.guessFilePath(dir, "dat")), "Couldn't parse appearances.dat.");
            for (const auto& appearance : appearances.object()) {
                // Cut to 16 bits, id 65636 would put its flags on item 100. Such an entry is
                // skipped and the rest still apply, while the catalogue path below refuses the
                // whole load.
                if (appearance.id() > MAX_CLIENT_ID) {
                    g_logger.error("Invalid thing type client id {} in category {}", appearance.id(), static_cast<int>(ThingCategoryItem));
                    continue;
                }
                // Gives nullptr past the end of the list and the null thing type for a gap, so the
                // item list has to be loaded before this for the flags to land anywhere.
                ThingType* type = rawThingType(static_cast<uint16_t>(appearance.id()), ThingCategoryItem);
                // The null thing type stands in for every missing id: it must keep no flags.
                if (type && !type->isNull())
                    type->applyAppearanceFlags(appearance.flags());
            }
        } catch (const std::exception& e) {
            g_logger.error("Failed to load '{}' (Appearances): {}", dir, e.what());
            return false;
        }
        m_appearancesHash = std::move(hash);
        return true;
    }

    // Has to be taken before unload empties the store.
    const SheetStoreSnapshot previousSheets;
    try {
        g_spriteAppearances.unload();
        const auto catalog = loadCatalog(dir);

        // Registered in one go: each sheet added alone would copy the list again.
        auto sheets = std::make_shared<std::vector<SpriteSheetPtr>>();
        std::string appearancesFile;
        int64_t lastSpriteId = 0;
        for (const auto& entry : catalog->entries) {
            const std::string type = entryType(entry);
            if (type == "appearances") {
                // With several such entries the last one wins, as in lastFileOfType.
                appearancesFile = entry.at("file").get<std::string>();
            } else if (type == "sprite") {
                // Read before the ids, because the error in spriteIdOf names the file.
                const std::string file = entry.at("file").get<std::string>();
                const int64_t first = spriteIdOf(entry, "firstspriteid");
                int64_t last = spriteIdOf(entry, "lastspriteid");
                const int layout = entry.at("spritetype").get<int>();
                auto sheet = std::make_shared<SpriteSheet>(static_cast<int>(first), static_cast<int>(last), layout, file);
                // Both ends are inclusive: a sheet starting at 100 with room for 144 sprites ends
                // at 243, so a stated last id of 300 is cut to 243.
                const int64_t limit = first + sheet->getSpritesCount() - 1;
                if (last > limit) {
                    g_logger.debug("Sprite sheet '{}' lastspriteid {} exceeds capacity {}, clamping to {}", file, last, limit, limit);
                    last = limit;
                    // The sheet was built with the stated id, because its capacity is only known
                    // once it exists, so it needs the correction as well.
                    sheet->lastId = static_cast<int>(last);
                }
                sheets->push_back(std::move(sheet));
                // The highest id over all sheets, so the entries need not be sorted by id.
                lastSpriteId = std::max(lastSpriteId, last);
            }
        }
        g_spriteAppearances.setSheets(std::move(sheets));
        // Ids count from 0, so a highest id of 2999 makes 3000 sprites. MAX_SPRITE_ID leaves room
        // for this one more.
        g_spriteAppearances.setSpritesCount(static_cast<int>(lastSpriteId + 1));
        g_spriteAppearances.setPath(dir);

        lumecast::protobuf::appearances::Appearances appearances;
        // The new sheets are already registered here, so a failure from this point on relies on
        // the snapshot to bring the old ones back.
        parseFile(appearances, g_resources.resolvePath(dir + appearancesFile), "Couldn't parse appearances lib.");

        // The new lists are built apart so that a failure leaves the registry as it was.
        using AppearanceList = google::protobuf::RepeatedPtrField<lumecast::protobuf::appearances::Appearance>;
        // The order must follow ThingCategory, because the loop below uses the position as the
        // category.
        const std::array<const AppearanceList*, ThingLastCategory> sources{
            &appearances.object(), &appearances.outfit(), &appearances.effect(), &appearances.missile()
        };
        std::array<ThingTypeList, ThingLastCategory> lists;
        for (uint8_t category = 0; category < ThingLastCategory; ++category) {
            // The first pass checks the ids and finds the highest, so the second can store by
            // index without growing the list. Ids may have gaps: 100 and 105 alone give 106 slots,
            // and an empty source gives one null slot.
            uint32_t maxId = 0;
            for (const auto& appearance : *sources[category]) {
                if (appearance.id() > MAX_CLIENT_ID)
                    throw stdext::exception("appearance id {} in category {} is out of range", appearance.id(), static_cast<int>(category));
                maxId = std::max(maxId, appearance.id());
            }
            ThingTypeList& list = lists[category];
            list.assign(size_t{ maxId } + 1, m_nullThingType);
            for (const auto& appearance : *sources[category]) {
                auto type = std::make_shared<ThingType>();
                type->readAppearance(appearance, static_cast<ThingCategory>(category));
                // If an id occurs twice, the later entry replaces the earlier one.
                list[appearance.id()] = std::move(type);
            }
        }

        m_thingTypes = std::move(lists);
    } catch (const std::exception& e) {
        // Only the sheets need putting back: the type lists are swapped in by the last statement
        // of the try block.
        previousSheets.restore();
        g_logger.error("Failed to load '{}' (Appearances): {}", dir, e.what());
        return false;
    }

    m_appearancesHash = std::move(hash);
    m_datLoaded = true;
    // The old proficiency list keeps its types alive until getProficiencyThings next clears and
    // refills it.
    m_proficiencyListStale = true;
    return true;
}

bool ThingTypeManager::loadStaticData(const std::string& dir)
{
    try {
        const auto catalog = loadCatalog(dir);
        const std::string file = lastFileOfType(catalog->entries, "staticdata");

        lumecast::protobuf::staticdata::Staticdata staticData;
        parseFile(staticData, g_resources.resolvePath(dir + file), "Couldn't parse staticdata lib.");

        std::vector<RaceType> races;
        races.reserve(static_cast<size_t>(staticData.monsters_size()) + staticData.bosses_size());
        const auto addRace = [&races](const lumecast::protobuf::staticdata::Creature& creature, bool boss) {
            RaceType race;
            race.raceId = creature.raceid();
            race.name = creature.name();
            race.category = creature.category();
            // Tells a category that was left out from one that is really 0.
            race.hasCategory = creature.has_category();
            race.boss = boss;

            const auto& look = creature.outfit();
            // An item look takes precedence: the item id goes into auxId with the outfit id at 0,
            // and look type, addons and colours are ignored.
            if (look.lookitem() != 0) {
                race.outfit.auxId = static_cast<uint16_t>(look.lookitem());
                race.outfit.id = 0;
            } else {
                race.outfit.id = static_cast<uint16_t>(look.looktype());
                race.outfit.addons = static_cast<uint8_t>(look.lookaddons());
                if (look.has_colors()) {
                    const auto setColor = [](int index, uint8_t& slot, Color& color) {
                        // Index 0 leaves both the slot and the colour at the defaults of Outfit.
                        if (index == 0)
                            return;
                        slot = static_cast<uint8_t>(index);
                        color = getOutfitColor(slot);
                    };
                    const auto& colors = look.colors();
                    setColor(colors.head(), race.outfit.head, race.outfit.headColor);
                    setColor(colors.body(), race.outfit.body, race.outfit.bodyColor);
                    setColor(colors.legs(), race.outfit.legs, race.outfit.legsColor);
                    setColor(colors.feet(), race.outfit.feet, race.outfit.feetColor);
                }
            }
            races.push_back(std::move(race));
        };
        // Monsters go in before bosses, and getRaceData returns the first match, so a monster wins
        // over a boss with the same race id.
        for (const auto& creature : staticData.monsters())
            addRace(creature, false);
        for (const auto& creature : staticData.bosses())
            addRace(creature, true);

        m_races = std::move(races);
    } catch (const std::exception& e) {
        g_logger.error("Failed to load '{}' (StaticData): {}", dir, e.what());
        return false;
    }
    return true;
}

bool ThingTypeManager::resolveProficienciesFile(const std::string& dir)
{
    // Cleared first, so that no early return or exception leaves the path of an earlier directory
    // behind.
    m_proficienciesFile.clear();
    if (!g_protocolSettings.has(GameFeature::Proficiency))
        return false;

    // Not inside a try block, unlike in the other loaders: a catalogue that cannot be read or
    // parsed throws to the caller, while false means that the feature, the entry or the file is
    // absent.
    const auto catalog = loadCatalog(dir);
    const std::string file = lastFileOfType(catalog->entries, "proficiencies");
    if (file.empty())
        return false;

    const std::string path = dir + file;
    if (!g_resources.fileExists(path))
        return false;
    m_proficienciesFile = path;
    return true;
}
