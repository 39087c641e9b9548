#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The player's sound settings for the sounds that the game protocol announces: volumes in percent
// and the switches of the sub-channels, read from the settings document. Logic thread only.
class ProtocolSoundSettings
{
public:
    // Reads one setting's text; empty when the key is missing.
    using SettingReader = std::function<std::string(const std::string& key)>;

    // 100 when the text is empty, has no leading number or the number leaves int32.
    static int32_t readVolume(std::string_view text);
    // "true"/"1" and "false"/"0" in any letter case, blanks around allowed; else the default.
    static bool readFlag(std::string_view text, bool defaultValue);

    // Reads every volume and switch again; the default reader takes the settings of g_configs.
    void refresh();
    void refresh(const SettingReader& read);

    // The volume percent that applies to a sound of this source and effect type.
    int32_t optionVolumeFor(uint8_t sourceType, int32_t effectType) const;
    // The switches of the settings for a sound of this source and effect type (volume aside).
    bool isEnabledFor(uint8_t sourceType, int32_t effectType) const;

private:
    int32_t m_ownBattleVolume{ 100 };
    int32_t m_otherPlayersVolume{ 100 };
    int32_t m_creatureVolume{ 100 };
    int32_t m_itemsVolume{ 100 };
    int32_t m_eventVolume{ 100 };
    int32_t m_uiVolume{ 100 };
    int32_t m_ambienceVolume{ 100 };

    bool m_ownAttack{ true };
    bool m_ownHealing{ true };
    bool m_ownSupport{ true };
    bool m_ownWeapons{ true };
    bool m_othersAttack{ true };
    bool m_othersHealing{ true };
    bool m_othersSupport{ true };
    bool m_othersWeapons{ true };
    bool m_creatureNoises{ true };
    bool m_creatureDeath{ true };
    bool m_creatureAttacksAndSpells{ true };
    bool m_foodAndBeverages{ true };
    bool m_moveItem{ true };
    bool m_uiInteractions{ true };
    bool m_vipLoginLogout{ true };
    bool m_consoleMessages{ true };
    bool m_party{ true };
    bool m_localChat{ true };
    bool m_privateMessages{ true };
    bool m_raidAnnouncements{ true };
    bool m_systemAnnouncements{ true };
};
