// Sprite sheet files: the input is the sheet file; a sprite is cut from each corner of the sheet
// and the whole sheet read, as the loader and scripts do.
#include <cstdint>
#include <memory>

#include "client/data/spriteappearances.h"
#include "framework/graphics/images/image.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::quietLog(), fuzzsupport::VirtualFolder::instance(), true);
    (void)ready;

    fuzzsupport::VirtualFolder::instance().write("sheets/sheet.bmp.lzma", data, size);
    g_spriteAppearances.unload();
    g_spriteAppearances.setPath("/sheets/");
    const auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "sheet.bmp.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);

    for (const int id : { 1, 12, 133, 144 }) {
        bool busy = false;
        const ImagePtr image = g_spriteAppearances.fetchSpriteImage(id, busy);
        // A load either gives the whole sheet or leaves it unloaded and free.
        if (busy || (image && sheet->state.load() != 2) || (!image && sheet->state.load() != 0))
            __builtin_trap();
    }
    if (sheet->pixels) {
        uint32_t sum = 0;
        for (size_t i = 0; i < SpriteSheet::PIXEL_BYTES; i += 4096)
            sum += sheet->pixels[i];
        (void)sum;
    }
    return 0;
}
