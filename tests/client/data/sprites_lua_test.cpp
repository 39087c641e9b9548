/*
 * Checks the sprite bindings from the script side: each test writes a small asset file, runs a Lua
 * chunk against the global sprite objects and compares the single string it returns. The fixture
 * starts scripting on top of the sprite data fixture and ends it after every test. Load callbacks
 * are observed by assigning Lua functions to fields of g_sprites, while saved images are read back
 * in C++.
 */
#include <string>

#include <lua.hpp>

#include "bindings/luaapi.h"
#include "framework/services/eventdispatcher.h"
#include "framework/lua/luainterface.h"
#include "sprite_file_writers.h"
#include "sprite_fixture.h"
#include "sprite_sheet_writer.h"
#include "support/logcapture.h"
#include "support/luarun.h"

namespace {

// g_sprites and g_spriteAppearances as scripts get them from the game registration.
class SpritesLuaTest : public SpriteDataTest
{
protected:
    // The Lua state has to exist before the two registration calls can add their globals to it.
    void SetUp() override
    {
        SpriteDataTest::SetUp();
        testlog::startDispatcherOnce();
        g_lua.init();
        registerFrameworkLuaApi();
        registerGameLuaApi();
    }

    // Reverses SetUp, so scripting ends while the sprite data fixture is still in place.
    void TearDown() override
    {
        g_lua.terminate();
        SpriteDataTest::TearDown();
    }

    // Runs a chunk and gives its one result as text, or the error prefixed with "error: ".
    static std::string run(const std::string& code)
    {
        return runLuaChunk(code);
    }
};

TEST_F(SpritesLuaTest, LoadsAndUnloadsTheSpriteFile)
{
    sprite_files::SprFile file;
    file.signature = 0x12345678;
    // Neither sprite has data, yet both slots count, hence the 2 in the expected text.
    file.sprites = { std::nullopt, std::nullopt };
    writeFile("things.spr", file.bytes());

    // Table fields are evaluated in order, so the signature and count are read before the failing
    // load of "/missing". That load returns false and fires no callback; the two events come from
    // "/things", reported with its extension added, and "/things.spr".
    EXPECT_EQ(run(R"(
        local events = {}
        g_sprites.onLoadSpr = function(name) table.insert(events, name) end
        local results = { tostring(g_sprites.loadSpr("/things")), tostring(g_sprites.isLoaded()),
                          string.format("%x", g_sprites.getSprSignature()), tostring(g_sprites.getSpritesCount()),
                          tostring(g_sprites.loadSpr("/missing")) }
        g_sprites.loadSpr("/things.spr")
        g_sprites.unload()
        table.insert(results, tostring(g_sprites.isLoaded()))
        table.insert(results, tostring(g_sprites.getSpritesCount()))
        return table.concat(results, " ") .. " | " .. table.concat(events, " ")
    )"),
        "true true 12345678 2 false false 0 | /things.spr /things.spr");
}

TEST_F(SpritesLuaTest, TellsScriptsOfALoadedCwmFile)
{
    GameConfigTestAccess::setSpriteSize(64);
    writeFile("hd.cwm", sprite_files::CwmFile{ .entries = { { "1", pngBytes(Image(Size(64, 64))) } } }.bytes());
    EXPECT_EQ(run(R"(
        local loaded
        g_sprites.onLoadCWMSpr = function(name) loaded = name end
        return tostring(g_sprites.loadSpr("/hd")) .. " " .. tostring(loaded)
    )"),
        "true /hd.cwm");
}

TEST_F(SpritesLuaTest, SavesSheetSpritesAsPng)
{
    writeFile("sheets/a.bmp.lzma", sprite_files::SheetFile{}.bytes());
    g_spriteAppearances.setPath("/sheets/");
    // Ids 1 to 144 fill a 384x384 sheet with 12 rows of 12 sprites of 32x32.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, 0, "a.bmp.lzma"));
    EXPECT_EQ(run(R"(
        g_spriteAppearances.saveSpriteToFile(2, "/sprite.png")
        g_spriteAppearances.saveSheetToFileBySprite(2, "/sheet.png")
        g_spriteAppearances.saveSpriteToFile(145, "/none.png")
        return "done"
    )"),
        "done");
    const ImagePtr sprite = Image::load("/sprite.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getSize(), Size(32, 32));
    // Sprite 2 is the second in the top row, so its pixel (0, 0) is sheet pixel (32, 0).
    EXPECT_EQ(pixelAt(*sprite, 0, 0), sprite_files::sheetPattern(32, 0));
    const ImagePtr sheet = Image::load("/sheet.png");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->getSize(), Size(384, 384));
    EXPECT_FALSE(std::filesystem::exists(realPath("none.png")));
}

}
