#pragma once

#include <bitset>
#include <cstdint>
#include <stdexcept>
#include <string_view>

// Game features that the client reads; feature n is bit n of the session's feature set.
enum GameFeature : uint8_t
{
    GameMounts = 12,
    GameSpritesU32 = 18,
    GamePlayerAddons = 44,
    GameSpritesAlphaChannel = 56,
    GameAnimationBlock = 59,
    GameCreatureFrameGroups = 71,
    GameLegacyAssets = 100,
    GameSignedDisplacement = 116,
    GameWingsAurasEffectsShaders = 118,
    GameFamiliars = 123,
    GameProficiency = 135,
};

// The game session. For now only what the game data reads of it: the versions that decide the
// file layouts and the game-feature bits. Login, the world and the protocol come later.
class Game
{
public:
    static constexpr int LAST_FEATURE = 138;

    // Protobuf assets are used from this protocol version on, unless the legacy assets are on.
    static constexpr uint16_t PROTOBUF_PROTOCOL_VERSION = 1281;

    uint16_t getClientVersion() const { return m_clientVersion; }
    uint16_t getProtocolVersion() const { return m_protocolVersion; }
    // Throw stdext::exception: while online, or for a version other than 0 outside
    // 740 .. the setup's last supported version.
    void setClientVersion(uint16_t version);
    void setProtocolVersion(uint16_t version);

    // Out of range numbers throw std::out_of_range("invalid bitset position").
    bool getFeature(uint8_t feature) const { return m_features[checkedFeature(feature)]; }
    void enableFeature(uint8_t feature) { m_features[checkedFeature(feature)] = true; }
    void disableFeature(uint8_t feature) { m_features[checkedFeature(feature)] = false; }
    void setFeature(uint8_t feature, bool enabled) { m_features[checkedFeature(feature)] = enabled; }

    bool isUsingProtobuf() const
    {
        return m_protocolVersion >= PROTOBUF_PROTOCOL_VERSION && !getFeature(GameLegacyAssets);
    }

    bool isOnline() const { return false; }

private:
    static size_t checkedFeature(uint8_t feature)
    {
        if (feature >= LAST_FEATURE)
            throw std::out_of_range("invalid bitset position");
        return feature;
    }
    void checkVersion(uint16_t version, std::string_view what, std::string_view What) const;

    std::bitset<LAST_FEATURE> m_features;
    uint16_t m_clientVersion{ 0 };
    uint16_t m_protocolVersion{ 0 };
};

extern Game g_game;
