/*
 * Loads the sound catalogue and answers lookups on it. loadClientFiles reads the catalogue's JSON
 * and hands the entries of type "sounds" to loadSoundsFile, which adds one bank and asks for a new
 * item-ambient state. Both turn exceptions into a false result. Most lookups pass straight through
 * to the catalogue, while soundFilePath keeps the folder it built for the current protocol
 * version.
 */
#include <sstream>

#include <nlohmann/json.hpp>

#include "client/sound/gamesounds.h"
#include "client/sound/soundgamehooks.h"
#include "framework/core/logger.h"
#include "framework/resources/resourcemanager.h"
#include "framework/sound/soundmanager.h"

namespace {
constexpr int LOGGED_CATALOGUE_VERSION = 1300;
}

bool GameSounds::loadClientFiles(const std::string& directory)
{
    try {
        const std::string path = g_resources.resolvePath(ResourceManager::guessFilePath(directory + "catalog-sound", "json"));
        // Malformed JSON throws here, before beginCatalogue() and reset(), so the banks loaded
        // earlier stay in use.
        const auto document = nlohmann::ordered_json::parse(g_resources.readFileContents(path));

        std::vector<nlohmann::ordered_json> entries;
        if (document.is_object()) {
            for (const auto& [key, value] : document.items())
                entries.push_back(value);
        } else if (document.is_array()) {
            entries.assign(document.begin(), document.end());
        }

        // One catalogue's banks add up; a load of another catalogue replaces them.
        m_game.catalogue.beginCatalogue();
        reset();
        for (const auto& entry : entries) {
            if (!entry.is_object())
                throw std::runtime_error("a catalogue entry is not an object");
            const auto type = entry.find("type");
            if (type == entry.end() || !type->is_string() || type->get<std::string>() != "sounds")
                continue;
            // The result is not looked at: loadSoundsFile logs a bank that fails and the remaining
            // banks still load. An entry without "file" throws instead and ends the whole load
            // with false.
            loadSoundsFile(directory, entry.at("file").get<std::string>());
        }
        return true;
    } catch (const std::exception& e) {
        if (SoundGameHooks::getClientVersion() >= LOGGED_CATALOGUE_VERSION)
            g_logger.error("Failed to load '{}' (Sounds): {}", directory, e.what());
        return false;
    }
}

bool GameSounds::loadSoundsFile(const std::string& directory, const std::string& file)
{
    try {
        std::stringstream stream;
        g_resources.readFileStream(g_resources.resolvePath(fmt::format("{}{}", directory, file)), stream);
        m_game.catalogue.loadBank(stream.str());
        reset();
        // Has to follow reset(), which lowers this flag; the next polled() then rebuilds with the
        // new bank.
        m_positionalResetPending = true;
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load soundbank '{}': {}", file, e.what());
        return false;
    }
}

std::string GameSounds::getAudioFileNameById(int id) const
{
    return id < 0 ? std::string() : m_game.catalogue.getAudioFileNameById(static_cast<uint32_t>(id));
}

std::vector<uint32_t> GameSounds::getRandomSoundIds(uint32_t effectId) const { return m_game.catalogue.getRandomSoundIds(effectId); }

int GameSounds::getSoundEffectType(uint32_t effectId) const { return m_game.catalogue.getSoundEffectType(effectId); }

std::optional<uint32_t> GameSounds::pickSoundId(uint32_t effectId) { return m_game.catalogue.pickSoundId(effectId, m_game.random); }

std::string GameSounds::soundFilePath(const std::string& fileName)
{
    const int version = SoundGameHooks::getProtocolVersion();
    // An empty optional differs from every int, so the first call builds the folder and later ones
    // do so only when the version changes. Version 1300 gives "/sounds/1300/"; version 0 gives no
    // folder, and the file name is returned as it came.
    if (m_game.soundsDirectoryVersion != version) {
        m_game.soundsDirectory = version != 0 ? fmt::format("/sounds/{}/", version) : std::string();
        m_game.soundsDirectoryVersion = version;
    }
    return m_game.soundsDirectory.empty() ? fileName : m_game.soundsDirectory + fileName;
}

std::string GameSounds::soundTypeName(int type)
{
    static constexpr const char* names[] = { "Music", "Ambient", "Effect", "Spells", "Item", "Event",
        "Own", "Others", "Creature", "UI", "Bot", "Secondary" };
    // Type 1 is names[0] and type 12 is names[11]; a type outside that range, such as 0 or 13, is
    // "Direct".
    return type >= 1 && type <= 12 ? names[type - 1] : "Direct";
}
