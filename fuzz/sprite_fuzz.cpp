// Sprite files: the input's first byte picks .spr or CWM, the sprite size and the game features
// that change the layout; the rest is the file. After loading, a few ids are fetched.
#include <cstdint>
#include <string>

#include "client/data/gameconfig.h"
#include "client/data/spritemanager.h"
#include "client/session/game.h"
#include "framework/app/graphicalapplication.h"
#include "framework/graphics/images/image.h"
#include "fuzzsupport.h"

class GameConfigTestAccess
{
public:
    static void setSpriteSize(uint8_t size) { g_gameConfig.m_spriteSize = size; }
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::quietLog(), fuzzsupport::VirtualFolder::instance(), true);
    (void)ready;
    if (size < 1)
        return 0;

    const uint8_t mode = data[0];
    const bool cwm = mode & 1;
    g_game.setFeature(18, mode & 2);
    g_game.setFeature(56, mode & 4);
    g_app.setLoadingAsyncTexture(mode & 8);
    GameConfigTestAccess::setSpriteSize(mode & 16 ? 64 : 32);

    fuzzsupport::VirtualFolder::instance().write(cwm ? "c.cwm" : "s.spr", data + 1, size - 1);
    if (!g_sprites.loadSpr(cwm ? "/c" : "/s"))
        return 0;

    const uint32_t count = static_cast<uint32_t>(g_sprites.getSpritesCount());
    for (const uint32_t id : { 0u, 1u, 2u, 3u, count, count + 1, 0xFFFFFFFFu }) {
        bool busy = false;
        const ImagePtr image = g_sprites.fetchSpriteImage(id, busy);
        // One thread: the handle is never found in use, and an image holds all its pixels.
        if (busy || (image && image->getPixels().size() != static_cast<size_t>(image->getWidth()) * image->getHeight() * image->getBpp()))
            __builtin_trap();
    }
    g_sprites.unload();
    return 0;
}
