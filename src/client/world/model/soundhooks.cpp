/*
 * Connects the sound code to the game at run time through an observer and a set of callbacks. The
 * lambdas capture nothing and read the globals when they are called, so a change of version,
 * player or map shows in the next answer without installing them again.
 */
#include "client/world/model/soundhooks.h"

#include "client/data/gameconfig.h"
#include "client/protocolsettings.h"
#include "client/sound/gamesounds.h"
#include "client/sound/soundgamehooks.h"
#include "client/world/model/localplayer.h"
#include "client/world/model/map.h"
#include "client/world/model/tile.h"
#include "client/world/model/worldsession.h"
#include "framework/sound/soundmanager.h"
#include "framework/ui/uiwidget.h"

void installSoundHooks()
{
    g_sounds.setObserver(&g_gameSounds);
    // Widgets name catalogue sounds for their events; the UI library knows nothing of sound.
    UIWidget::setSoundPlayer([](int soundId) { g_gameSounds.playWidgetSound(soundId); });
    SoundGameHooks::setClientVersionProvider([] { return static_cast<int>(g_protocolSettings.clientVersion()); });
    SoundGameHooks::setProtocolVersionProvider([] { return static_cast<int>(g_protocolSettings.protocolVersion()); });
    SoundGameHooks::setMaxFloorProvider([] { return g_gameConfig.getMapMaxZ(); });
    // An empty optional tells the sound code that there is no local player, which a default
    // position could not.
    SoundGameHooks::setLocalPlayerPositionProvider([]() -> std::optional<Position> {
        const LocalPlayerPtr& player = worldSession().getLocalPlayer();
        if (!player)
            return std::nullopt;
        return player->getPosition();
    });
    // False means there is no tile; a tile without items gives true with nothing added. Ids are
    // appended, so whatever the caller left in the vector stays.
    SoundGameHooks::setTileItemsProvider([](const Position& position, std::vector<uint32_t>& appearanceIds) {
        const TilePtr tile = g_map.getTile(position);
        if (!tile)
            return false;
        for (const auto& thing : tile->getThings()) {
            if (thing->isItem())
                appearanceIds.push_back(thing->getId());
        }
        return true;
    });
}
