#pragma once

#include <optional>
#include <random>
#include <string>

#include "client/sound/itemambient.h"
#include "client/sound/protocolsoundsettings.h"
#include "client/sound/soundcatalogue.h"
#include "client/sound/sounddebuglog.h"
#include "client/sound/sounddebugsnapshot.h"
#include "client/sound/soundrepeatguard.h"
#include "framework/core/position.h"

// The game's share of g_sounds: the catalogue, the protocol sound settings and repeat guard, the
// item-ambient state and the debugging state.
struct SoundGameState
{
    SoundCatalogue catalogue;
    ProtocolSoundSettings protocolSettings;
    SoundRepeatGuard repeatGuard;
    ItemAmbient itemAmbient{ catalogue };
    SoundDebugLog debugLog;
    bool debugMode{ false };
    // The folder of the catalogue's files and the protocol version it was built for.
    std::string soundsDirectory;
    std::optional<int> soundsDirectoryVersion;
    std::mt19937 random{ std::random_device{}() };
};
