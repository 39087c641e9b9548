/*
 * Tests how g_spriteAppearances cuts sprites out of compressed sheets. A test writes a sheet file,
 * registers a SpriteSheet with an id range and a layout, and the first fetch of an id in that
 * range loads the pixels and cuts the sprite. The sheet's state records progress: 0 is not loaded,
 * 1 is being loaded by some thread, 2 is loaded, and a failed load goes back to 0. The default
 * pattern gives each position of the sheet its own colour, so a wrong origin shows as a wrong
 * pixel. Later tests fetch from several threads and replace the sheet list meanwhile.
 */
#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>

#include "sprite_fixture.h"
#include "sprite_sheet_writer.h"

namespace {

using sprite_files::SheetFile;
using sprite_files::sheetPattern;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class SpriteSheetTest : public SpriteDataTest
{
protected:
    void SetUp() override
    {
        SpriteDataTest::SetUp();
        // This matches the folder addSheet() writes to. The base fixture's tear-down clears the
        // path again.
        g_spriteAppearances.setPath("/sheets/");
    }

    // Writes the file and registers the sheet without loading it. The returned pointer shares
    // ownership, so a caller that keeps it can still read the sheet's state after unload().
    SpriteSheetPtr addSheet(const std::string& name, int first, int last, int layout, const SheetFile& file = {})
    {
        writeFile("sheets/" + name, file.bytes());
        auto sheet = std::make_shared<SpriteSheet>(first, last, layout, name);
        g_spriteAppearances.addSpriteSheet(sheet);
        return sheet;
    }

    // For use when no other thread is fetching: a busy answer is then a failure. A null image is
    // passed on for the caller to judge. Tests with threads call fetchSpriteImage() directly,
    // since busy is a valid answer there.
    static ImagePtr fetchSheetSprite(int id)
    {
        bool busy = false;
        ImagePtr image = g_spriteAppearances.fetchSpriteImage(id, busy);
        EXPECT_FALSE(busy) << "sprite " << id;
        return image;
    }

    // Every pixel of the image equals the pattern of the sheet from (left, top) on.
    static void expectPatternAt(const Image& image, int left, int top)
    {
        int mismatches = 0;
        for (int y = 0; y < image.getHeight(); ++y) {
            for (int x = 0; x < image.getWidth(); ++x) {
                // The counter rises on mismatches alone and stops the reports after three, because
                // a shifted full sheet could otherwise report up to 147456 pixels.
                if (pixelAt(image, x, y) != sheetPattern(left + x, top + y) && ++mismatches <= 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " of the sprite at " << left << "," << top;
            }
        }
    }
};

TEST_F(SpriteSheetTest, CutsSpritesByLayout)
{
    struct Case
    {
        int layout;
        int offset;
        Size size;
        Point origin;
    };
    // 64 x 32 sprites lie 6 a row: offset 7 is row 1, column 1.
    for (const Case& c : { Case{ 2, 7, { 64, 32 }, { 64, 32 } }, Case{ 2, 71, { 64, 32 }, { 320, 352 } }, Case{ 35, 0, { 384, 384 }, { 0, 0 } },
             Case{ 40, 143, { 32, 32 }, { 352, 352 } }, Case{ 0, 13, { 32, 32 }, { 32, 32 } } }) {
        SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " offset " << c.offset);
        // Sheets from the previous round cover the same ids and would answer first.
        g_spriteAppearances.unload();
        addSheet("a.bmp.lzma", 1000, 2000, c.layout);
        // The id minus the sheet's first id is the offset. For 64 x 32 sprites offset 71 is row
        // 11, column 5, so its origin is (320, 352). For 32 x 32 sprites, 12 a row, offset 13 is
        // row 1, column 1.
        const ImagePtr image = fetchSheetSprite(1000 + c.offset);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getSize(), c.size);
        expectPatternAt(*image, c.origin.x, c.origin.y);
        EXPECT_FALSE(image->hasTransparentPixel());
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteSheetTest, IdsOutsideTheSheetsCapacityAreRefused)
{
    // The sheet claims more ids than the layout holds (an unknown layout holds 144).
    addSheet("a.bmp.lzma", 100, 400, 40);
    // Id 243 is offset 143, the last of 144 places. Id 244 lies in the claimed range but past the
    // capacity, which is logged as an error.
    EXPECT_TRUE(fetchSheetSprite(243));
    EXPECT_FALSE(fetchSheetSprite(244));
    EXPECT_THAT(errors(), ElementsAre("Sprite id 244 is out of bounds for sheet a.bmp.lzma (offset 144, max 144)"));

    clearErrors();
    // No sheet claims these ids, so they give no image and, unlike the case above, no error.
    EXPECT_FALSE(fetchSheetSprite(0));
    EXPECT_FALSE(fetchSheetSprite(99));
    EXPECT_FALSE(fetchSheetSprite(401));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteSheetTest, ConvertsColoursAndMarksTransparency)
{
    // Sprite 0 (32 x 32 at the top left): magenta at (0, 0) becomes clear, red 254 keeps its
    // colour and alpha; sprite 1 holds 4 clear pixels, sprite 2 five.
    SheetFile file;
    file.pixel = [](int x, int y) -> sprite_files::Rgba {
        if (x == 0 && y == 0)
            return { 255, 0, 255, 255 };
        if (x == 1 && y == 0)
            return { 254, 0, 255, 77 };
        // Row 31 is the bottom row of the first row of sprites. Columns 32 to 35 lie in offset 1
        // and columns 64 to 68 in offset 2, which are ids 2 and 3 because the sheet starts at id
        // 1.
        if (y == 31 && ((x >= 32 && x < 36) || (x >= 64 && x < 69)))
            return { 9, 9, 9, 0 };
        return sheetPattern(x, y);
    };
    addSheet("a.bmp.lzma", 1, 144, 0, file);

    const ImagePtr first = fetchSheetSprite(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(pixelAt(*first, 0, 0), (sprite_files::Rgba{ 0, 0, 0, 0 }));
    EXPECT_EQ(pixelAt(*first, 1, 0), (sprite_files::Rgba{ 254, 0, 255, 77 }));
    EXPECT_EQ(pixelAt(*first, 5, 31), sheetPattern(5, 31));
    // One clear pixel is not enough for the flag. Together with the checks below this fixes the
    // limit: four clear pixels leave it unset, five set it.
    EXPECT_FALSE(first->hasTransparentPixel());

    const ImagePtr four = fetchSheetSprite(2);
    ASSERT_TRUE(four);
    // A pixel stored with alpha 0 keeps its colour, while magenta is zeroed in all four channels.
    EXPECT_EQ(pixelAt(*four, 0, 31), (sprite_files::Rgba{ 9, 9, 9, 0 }));
    EXPECT_FALSE(four->hasTransparentPixel());
    const ImagePtr five = fetchSheetSprite(3);
    ASSERT_TRUE(five);
    EXPECT_TRUE(five->hasTransparentPixel());
}

TEST_F(SpriteSheetTest, TheFirstOfOverlappingSheetsAnswers)
{
    SheetFile shifted;
    // The mirrored pattern tells the two sheets apart.
    shifted.pixel = [](int x, int y) { return sheetPattern(383 - x, y); };
    addSheet("first.bmp.lzma", 10, 20, 0, shifted);
    addSheet("second.bmp.lzma", 1, 144, 0);
    const ImagePtr overlapping = fetchSheetSprite(10);
    ASSERT_TRUE(overlapping);
    // Id 10 is offset 0 in the first sheet, whose corner holds the colour of column 383. The
    // second sheet would give the colour of column 288.
    EXPECT_EQ(pixelAt(*overlapping, 0, 0), sheetPattern(383, 0));
    const ImagePtr other = fetchSheetSprite(9);
    ASSERT_TRUE(other);
    // Id 9 lies outside the first sheet's range. In the second it is offset 8, so its left edge is
    // at 8 * 32 = 256.
    EXPECT_EQ(pixelAt(*other, 0, 0), sheetPattern(256, 0));
}

TEST_F(SpriteSheetTest, AMissingFileIsTriedAgain)
{
    const auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "late.bmp.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);
    // A file that isn't there yet is no error: the sheet goes back to state 0, so the next fetch
    // looks for it again without a new registration.
    EXPECT_FALSE(fetchSheetSprite(1));
    EXPECT_EQ(sheet->state.load(), 0);
    EXPECT_THAT(errors(), IsEmpty());

    writeFile("sheets/late.bmp.lzma", SheetFile{}.bytes());
    EXPECT_TRUE(fetchSheetSprite(1));
    EXPECT_EQ(sheet->state.load(), 2);
}

TEST_F(SpriteSheetTest, AcceptsEveryHeaderShape)
{
    struct Case
    {
        size_t padding;
        size_t lengthBytes;
        uint8_t lc, lp, pb;
        uint32_t dictionary;
        uint32_t pixelOffset;
        std::optional<uint64_t> declaredSize;
    };
    for (const Case& c : { Case{ 0, 1, 3, 0, 2, 1 << 20, 122, std::nullopt }, Case{ 7, 4, 0, 2, 0, 4096, 54, std::nullopt },
             Case{ 1, 2, 0, 4, 4, 1 << 24, 14, std::nullopt }, Case{ 0, 1, 3, 0, 2, 1 << 20, 122, 589946 } }) {
        SCOPED_TRACE(::testing::Message() << "padding " << c.padding << " offset " << c.pixelOffset);
        g_spriteAppearances.unload();
        SheetFile file;
        file.padding = c.padding;
        file.lengthBytes = c.lengthBytes;
        file.lc = c.lc;
        file.lp = c.lp;
        file.pb = c.pb;
        file.dictionary = c.dictionary;
        file.pixelOffset = c.pixelOffset;
        // Without a value the size field stays all ones, which in LZMA means an unknown size, and
        // the end marker closes the stream. The given size, 589946, is the 122 bytes before the
        // pixels plus 384 * 384 * 4.
        if (c.declaredSize)
            file.declaredSize = *c.declaredSize;
        addSheet("a.bmp.lzma", 1, 144, 0, file);
        // The last sprite lies at the bottom right, so its rows come first in the bitmap, right
        // after the pixel offset.
        const ImagePtr image = fetchSheetSprite(144);
        ASSERT_TRUE(image);
        expectPatternAt(*image, 352, 352);
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteSheetTest, CorruptFilesFailCleanlyAndAreRetried)
{
    const std::string good = SheetFile{}.bytes();
    const std::string header = SheetFile{}.header();
    // The message is the text expected after the fixed start of the error. Where it is empty, the
    // reason is not checked.
    struct Case
    {
        const char* what;
        std::string bytes;
        std::string message;
    };
    // Several cases sit just past a limit. 225 is one above the largest valid properties byte, (4
    // * 5 + 4) * 9 + 8 = 224. An offset of 123 plus 589824 pixel bytes passes the 589946 bytes of
    // a full sheet by one. A bitmap of 12 bytes ends inside the offset field, which takes bytes 10
    // to 13.
    const std::vector<Case> cases = {
        { "empty file", "", "" },
        { "only padding", std::string(40, '\0'), "" },
        { "header cut inside the sizes", header.substr(0, 12), "" },
        { "no stream", header, "LZMA decompression failed" },
        { "stream cut short", good.substr(0, good.size() / 2), "LZMA decompression failed" },
        { "stream of noise", header + std::string(5000, '\x5A'), "LZMA decompression failed" },
        { "bad properties", [] { SheetFile f; f.properties = 225; return f.bytes(); }(), "failed to initialize lzma raw decoder result: " },
        { "pixel offset past 122", [] { SheetFile f; f.pixelOffset = 123; f.bitmapSize = 589946; return f.bytes(); }(), "sprite sheet image offset out of bounds" },
        { "bitmap larger than a sheet", [] { SheetFile f; f.bitmapSize = 589947; return f.bytes(); }(), "LZMA decompression failed" },
        { "bitmap larger than declared", [] { SheetFile f; f.declaredSize = 589945; return f.bytes(); }(), "LZMA decompression failed" },
        { "bitmap too short for the offset", [] { SheetFile f; f.bitmapSize = 12; return f.bytes(); }(), "sprite sheet image offset out of bounds" },
        { "pixels end early", [] { SheetFile f; f.bitmapSize = 589000; return f.bytes(); }(), "sprite sheet image data incomplete" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_spriteAppearances.unload();
        // The sheet of the previous round logged its failure count when it went, so the list is
        // emptied before this round counts errors.
        clearErrors();
        writeFile("sheets/bad.bmp.lzma", c.bytes);
        auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "bad.bmp.lzma");
        g_spriteAppearances.addSpriteSheet(sheet);

        // Every fetch fails again; the sheet says so once, and its count when it goes.
        for (int fetch = 0; fetch < 3; ++fetch)
            EXPECT_FALSE(fetchSheetSprite(1 + fetch));
        // The failed load must give up its claim and keep no pixels. A sheet left in state 1 would
        // answer busy from then on.
        EXPECT_EQ(sheet->state.load(), 0);
        EXPECT_FALSE(sheet->pixels);
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to load single sprite sheet 'bad.bmp.lzma': " + c.message));

        writeFile("sheets/bad.bmp.lzma", good);
        EXPECT_TRUE(fetchSheetSprite(1)) << "the next fetch loads the repaired file";
        // This drops the manager's reference. The count is logged when the last reference goes,
        // which is the reset() below, and it still stands at 3 after the successful fetch.
        g_spriteAppearances.unload();
        EXPECT_EQ(errors().size(), 1u) << "the test still holds the sheet";
        sheet.reset();
        EXPECT_THAT(errors(), ElementsAre(_, "Sprite sheet 'bad.bmp.lzma' could not be loaded for 3 sprite fetches"));
    }
}

// The first thread stays inside the load while the download store it asks for the sheet holds it:
// the second thread asking for a sprite of the same sheet is answered busy.
TEST_F(SpriteSheetTest, ASecondThreadOnASheetBeingLoadedIsBusy)
{
    // Sheets below "/downloads" are looked up in the download store before they are opened.
    g_spriteAppearances.setPath("/downloads/sheets/");
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> asked = false;
    // Setting the flag before waiting lets the test see that the loader has arrived. The lambda
    // uses local variables by reference, so it is removed before the test ends.
    g_resources.setDownloadLookup([&](const std::string&) {
        asked = true;
        released.wait();
        return std::make_shared<const std::string>();
    });
    const auto sheet = std::make_shared<SpriteSheet>(1, 144, 0, "held.bmp.lzma");
    g_spriteAppearances.addSpriteSheet(sheet);

    // Starts as true so that the check at the end shows that the fetch cleared it.
    bool loaderBusy = true;
    ImagePtr loaded;
    std::thread loader([&] { loaded = g_spriteAppearances.fetchSpriteImage(1, loaderBusy); });
    // Hang guard only: the loader claims the sheet before it asks the store.
    bool claimed = false;
    for (int i = 0; i < 1000000 && !claimed; ++i) {
        claimed = sheet->state.load() == 1 && asked;
        std::this_thread::yield();
    }
    // An ASSERT would return from the test while the loader thread is still joinable, and
    // destroying such a thread ends the process.
    EXPECT_TRUE(claimed);

    bool busy = false;
    ImagePtr image;
    // Asks for another sprite than the loader does, because the claim covers the whole sheet. The
    // join returns while the loader is still held, so a busy answer must come without waiting.
    std::thread other([&] { image = g_spriteAppearances.fetchSpriteImage(2, busy); });
    other.join();
    EXPECT_TRUE(busy);
    EXPECT_FALSE(image);
    EXPECT_FALSE(g_spriteAppearances.loadSheetPixels(sheet));

    // Release the loader: the store has the name, but there is no such file to open, so this load
    // fails and frees the sheet.
    release.set_value();
    // The loader writes plain variables, so they may be read after this join and not before.
    loader.join();
    g_resources.setDownloadLookup(nullptr);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(loaderBusy);
    EXPECT_EQ(sheet->state.load(), 0);

    g_spriteAppearances.setPath("/sheets/");
    writeFile("sheets/held.bmp.lzma", SheetFile{}.bytes());
    // The same sheet object now loads, which shows that the failed load left it usable.
    EXPECT_TRUE(fetchSheetSprite(2));
}

// Many threads on many unloaded sheets: each sheet loads once and every image is right.
TEST_F(SpriteSheetTest, ConcurrentFetchesGiveRightImages)
{
    for (int s = 0; s < 4; ++s)
        addSheet("s" + std::to_string(s) + ".bmp.lzma", 1 + s * 144, 144 + s * 144, 0);

    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 400; ++round) {
                // The four sheets hold 576 ids together. 37 shares no factor with 576, so a
                // thread's 400 rounds ask for 400 different ids spread over all the sheets. Round
                // 4 of thread 1 gives id 160, which is offset 15 of the second sheet, at (96, 32).
                const int id = 1 + (round * 37 + t * 11) % 576;
                bool busy = false;
                const ImagePtr image = g_spriteAppearances.fetchSpriteImage(id, busy);
                // No image is a valid answer here, since another thread may be loading the sheet.
                // Images that do arrive are compared by their first pixel.
                if (!image)
                    continue;
                const int offset = (id - 1) % 144;
                const uint8_t* p = image->getPixelData();
                const sprite_files::Rgba expected = sheetPattern(offset % 12 * 32, offset / 12 * 32);
                if (!std::equal(expected.begin(), expected.end(), p))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    // With all threads joined, a sheet still in state 1 would have a claim that nobody releases.
    for (const auto& sheet : *g_spriteAppearances.getSheets())
        EXPECT_NE(sheet->state.load(), 1);
    EXPECT_THAT(errors(), IsEmpty());
}

// The catalogue loader replaces the list while fetches scan it on other threads.
TEST_F(SpriteSheetTest, FetchesSurviveCatalogueReloads)
{
    writeFile("sheets/a.bmp.lzma", SheetFile{}.bytes());
    std::atomic<bool> stop{ false };
    std::atomic<int> wrong{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; !stop; ++round) {
                bool busy = false;
                const int id = 1 + (round + t) % 144;
                const ImagePtr image = g_spriteAppearances.fetchSpriteImage(id, busy);
                const sprite_files::Rgba expected = sheetPattern((id - 1) % 12 * 32, (id - 1) / 12 * 32);
                // Between unload() and the last add of a reload no sheet covers the id, so a
                // missing image is expected and just a wrong pixel counts.
                if (image && !std::equal(expected.begin(), expected.end(), image->getPixelData()))
                    ++wrong;
            }
        });
    }
    for (int reload = 0; reload < 300; ++reload) {
        g_spriteAppearances.unload();
        // The fillers cover ids that no thread asks for, so their file is not opened. They make
        // the list grow many times per reload while fetches scan it.
        for (int filler = 0; filler < 20; ++filler)
            g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1000 + filler, 1000 + filler, 0, "none"));
        g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, 0, "a.bmp.lzma"));
    }
    stop = true;
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteSheetTest, SavesSpritesAndSheetsAsPng)
{
    addSheet("a.bmp.lzma", 1, 72, 1); // 32 x 64 sprites
    // Sprites of 32 x 64 lie 12 a row, so id 14 is offset 13, row 1, column 1, with its origin at
    // (32, 64).
    g_spriteAppearances.saveSpriteToFile(14, "/sprite.png");
    g_spriteAppearances.saveSheetToFileBySprite(14, "/sheet.png");

    // Reading the PNG back through Image::load compares the saved pixels with the pattern,
    // including row order and channel order.
    const ImagePtr sprite = Image::load("/sprite.png");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->getSize(), Size(32, 64));
    expectPatternAt(*sprite, 32, 64);
    const ImagePtr sheet = Image::load("/sheet.png");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->getSize(), Size(384, 384));
    expectPatternAt(*sheet, 0, 0);

    // Nothing is written without a sprite or sheet.
    g_spriteAppearances.saveSpriteToFile(500, "/none.png");
    g_spriteAppearances.saveSheetToFileBySprite(500, "/none.png");
    EXPECT_FALSE(std::filesystem::exists(realPath("none.png")));
}

}
