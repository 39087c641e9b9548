/*
 * Turns the text of the settings into cached volumes and switches and answers from them whether
 * and how loud an announced sound plays. refresh fills the fields; both queries read nothing but
 * these, so a changed setting has no effect until refresh runs again. The queries look at the
 * effect type first and turn to the source type where the effect has no setting of its own, which
 * for the switches means the types 1 to 7.
 */
#include "client/sound/protocolsoundsettings.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "framework/services/config.h"
#include "framework/services/configmanager.h"

namespace {

constexpr int32_t DEFAULT_VOLUME = 100;

// Returns a view into the caller's text, so it must not outlive that text. The cast to unsigned
// char is needed because std::isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text)
{
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The numeric sound types of the catalogue that the settings tell apart.
enum EffectType : int32_t
{
    // The numbers matter beyond their names: the queries test the ranges SpellAttack to
    // CreatureAttack (1 to 7) and UI to ServerMessage (12 to 18), so a new value inside either
    // range falls under its rules.
    SpellAttack = 1,
    SpellHealing = 2,
    SpellSupport = 3,
    WeaponAttack = 4,
    CreatureNoise = 5,
    CreatureDeath = 6,
    CreatureAttack = 7,
    AmbienceStream = 8,
    FoodAndDrink = 9,
    ItemMovement = 10,
    Event = 11,
    UI = 12,
    WhisperWithoutOpenChat = 13,
    ChatMessage = 14,
    Party = 15,
    VipList = 16,
    RaidAnnouncement = 17,
    ServerMessage = 18,
};

// Source 0 has no name here. For the types 1 to 7 optionVolumeFor treats it like OwnBattle, while
// isEnabledFor has no switch for it and returns true.
enum SourceType : uint8_t
{
    OwnBattle = 1,
    OtherPlayers = 2,
    Creature = 3,
};

}

// Takes the leading number and ignores what follows: "80%" gives 80 and "75.5" gives 75, while
// "loud" gives 100. The result is not limited to 0 to 100, so "-5" comes back as -5.
int32_t ProtocolSoundSettings::readVolume(std::string_view text)
{
    // Copied into a string because strtoll needs a terminating null, which a view does not
    // promise.
    const std::string value(trimmed(text));
    if (value.empty())
        return DEFAULT_VOLUME;
    // strtoll sets errno on overflow but does not reset it on success; a leftover ERANGE would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    // An unmoved end pointer means no digits were found. The int32 limits are checked separately,
    // since a number such as 3000000000 fits long long without ERANGE.
    if (end == value.c_str() || errno == ERANGE || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max())
        return DEFAULT_VOLUME;
    return static_cast<int32_t>(number);
}

// Other words, such as "yes", count as unset and give the default, as does empty text.
bool ProtocolSoundSettings::readFlag(std::string_view text, bool defaultValue)
{
    std::string value(trimmed(text));
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    return defaultValue;
}

void ProtocolSoundSettings::refresh()
{
    const ConfigPtr settings = g_configs.getSettings();
    // Without a settings document each key reads as empty, which puts the volumes at 100 and the
    // switches on. The capture by reference holds because the reader is used up before this call
    // returns.
    refresh([&settings](const std::string& key) { return settings ? settings->getValue(key) : std::string(); });
}

// Each field is assigned anew, so a key that was removed falls back to its default instead of
// keeping the last value.
void ProtocolSoundSettings::refresh(const SettingReader& read)
{
    m_ownBattleVolume = readVolume(read("battleSoundOwnBattle"));
    m_otherPlayersVolume = readVolume(read("battleSoundOtherPlayers"));
    m_creatureVolume = readVolume(read("battleSoundCreature"));
    m_itemsVolume = readVolume(read("soundItems"));
    m_eventVolume = readVolume(read("soundEventVolume"));
    m_uiVolume = readVolume(read("soundUI"));
    m_ambienceVolume = readVolume(read("soundAmbience"));

    // Switches default to on; a sub-channel is silenced only by an explicit "false" or "0".
    const auto flag = [&read](const char* key, bool defaultValue = true) { return readFlag(read(key), defaultValue); };
    m_ownAttack = flag("battleSoundOwnBattleSubChannelsAttack");
    m_ownHealing = flag("battleSoundOwnBattleSoundSubChannelsHealing");
    m_ownSupport = flag("battleSoundOwnBattleSoundSubChannelsSupport");
    m_ownWeapons = flag("battleSoundOwnBattleSoundSubChannelsWeapons");
    m_othersAttack = flag("battleSoundOtherPlayersSubChannelsAttack");
    m_othersHealing = flag("battleSoundOtherPlayersSubChannelsHealing");
    m_othersSupport = flag("battleSoundOtherPlayersSubChannelsSupport");
    m_othersWeapons = flag("battleSoundOtherPlayersSubChannelsWeapons");
    m_creatureNoises = flag("battleSoundCreatureSubChannelsNoises");
    m_creatureDeath = flag("battleSoundCreatureSubChannelsNoisesDeath");
    m_creatureAttacksAndSpells = flag("battleSoundCreatureSubChannelsAttacksAndSpells");
    m_foodAndBeverages = flag("soundFoodAndBeverages");
    m_moveItem = flag("soundMoveItem");
    m_uiInteractions = flag("soundUIsubChannelsInteractions");
    m_vipLoginLogout = flag("soundUIsubChannelsVipLoginLogout");
    // The second key supplies the default for the first. With the first missing and the second
    // "false" the switch is off; with the first "true" the second does not matter.
    m_consoleMessages = flag("soundNotificationConsoleMessages", flag("soundNotificationUIInteractions"));
    m_party = flag("soundNotificationsubChannelsParty");
    m_localChat = flag("soundNotificationsubChannelsLocalChat");
    m_privateMessages = flag("soundNotificationsubChannelsPrivateMessages");
    m_raidAnnouncements = flag("soundNotificationsubChannelsRaidAnnouncements");
    m_systemAnnouncements = flag("soundNotificationsubChannelsSystemAnnouncements");
}

// Effect types 8 to 18 have a volume of their own whoever causes them: type 14 from a creature
// still uses the UI volume. The remaining types go by source, and an unknown source gets 100.
int32_t ProtocolSoundSettings::optionVolumeFor(uint8_t sourceType, int32_t effectType) const
{
    switch (effectType) {
    case AmbienceStream:
        return m_ambienceVolume;
    case FoodAndDrink:
    case ItemMovement:
        return m_itemsVolume;
    case Event:
        return m_eventVolume;
    default:
        break;
    }
    // Event and the types before it were handled above, so this range covers the interface and
    // message sounds, 12 to 18.
    if (effectType >= UI && effectType <= ServerMessage)
        return m_uiVolume;
    switch (sourceType) {
    case 0:
    case OwnBattle:
        return m_ownBattleVolume;
    case OtherPlayers:
        return m_otherPlayersVolume;
    case Creature:
        return m_creatureVolume;
    default:
        return DEFAULT_VOLUME;
    }
}

bool ProtocolSoundSettings::isEnabledFor(uint8_t sourceType, int32_t effectType) const
{
    switch (effectType) {
    case FoodAndDrink:
        return m_foodAndBeverages;
    case ItemMovement:
        return m_moveItem;
    case UI:
        return m_uiInteractions;
    case VipList:
        return m_vipLoginLogout;
    case WhisperWithoutOpenChat:
        // m_consoleMessages is a master switch for this and the four message types below: each
        // needs its own switch and this one.
        return m_privateMessages && m_consoleMessages;
    case ChatMessage:
        return m_localChat && m_consoleMessages;
    case Party:
        return m_party && m_consoleMessages;
    case RaidAnnouncement:
        return m_raidAnnouncements && m_consoleMessages;
    case ServerMessage:
        return m_systemAnnouncements && m_consoleMessages;
    default:
        break;
    }
    // Types outside 1 to 7 that were not handled above, such as AmbienceStream and Event, have no
    // switch here and are governed by their volume alone.
    if (effectType < SpellAttack || effectType > CreatureAttack)
        return true;

    const bool creatureAttacks = m_creatureAttacksAndSpells;
    switch (sourceType) {
    case OwnBattle:
        switch (effectType) {
        case SpellAttack:
            return m_ownAttack;
        case SpellHealing:
            return m_ownHealing;
        case SpellSupport:
            return m_ownSupport;
        case WeaponAttack:
        // A CreatureAttack from the player's own side goes by the weapon switch, not the creature
        // one.
        case CreatureAttack:
            return m_ownWeapons;
        // Leaves CreatureNoise and CreatureDeath, which have no switch for the player's own battle
        // sounds.
        default:
            return true;
        }
    case OtherPlayers:
        switch (effectType) {
        case SpellAttack:
            return m_othersAttack;
        case SpellHealing:
            return m_othersHealing;
        case SpellSupport:
            return m_othersSupport;
        case WeaponAttack:
        case CreatureAttack:
            return m_othersWeapons;
        case CreatureNoise:
            return m_creatureNoises;
        // Only CreatureDeath can get here: the range check above leaves 1 to 7, and the other six
        // have cases.
        default:
            return m_creatureDeath;
        }
    case Creature:
        switch (effectType) {
        case CreatureNoise:
            return m_creatureNoises;
        case CreatureDeath:
            return m_creatureDeath;
        // Covers spells, weapon attacks and creature attacks together, as a creature has one
        // switch for them.
        default:
            return creatureAttacks;
        }
    default:
        return true;
    }
}
