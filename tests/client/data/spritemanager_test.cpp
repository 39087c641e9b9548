/*
 * Checks how g_sprites opens .spr and .cwm files and turns one sprite id into an image. The tests
 * build a file in memory with the sprite_files writers, store it under a virtual path, load it
 * with loadSpr, then fetch ids and compare pixels, state and the logged errors. Game features and
 * the sprite size decide how a file is read, so they are set before the load. The later tests run
 * fetches on several threads, where a file handle in use gives a busy answer, and the last one
 * switches to sprite sheets.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>

#include <gmock/gmock.h>

#include "framework/core/thread.h"
#include "framework/core/workerpool.h"
#include "sprite_file_writers.h"
#include "sprite_fixture.h"
#include "sprite_sheet_writer.h"

namespace {

using sprite_files::CwmFile;
using sprite_files::SprFile;
using sprite_files::SprRun;
using sprite_files::sprRuns;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using SpriteManagerTest = SpriteDataTest;

constexpr sprite_files::Rgba RED_RGBA{ 255, 0, 0, 255 };
constexpr sprite_files::Rgba GREEN_RGBA{ 0, 255, 0, 255 };
constexpr sprite_files::Rgba BLUE_RGBA{ 0, 0, 255, 255 };

// Builds the long pixel runs of the decode cases, such as the 1024 pixels that fill a 32x32
// sprite.
std::vector<sprite_files::Rgba> repeat(const sprite_files::Rgba& colour, size_t count) { return std::vector<sprite_files::Rgba>(count, colour); }

// Sprite 1: a red pixel at (2, 0) and a green one at (0, 1); sprite 2 has no data; sprite 3 blue at (0, 0).
SprFile smallFile()
{
    SprFile file;
    // A run is a number of transparent pixels to skip, then its coloured pixels, and each run
    // starts where the one before it ended. Red is pixel 2, so after a skip of 29 green is pixel 2
    // + 1 + 29 = 32, the first of row 1 at width 32.
    file.sprites = {
        sprRuns({ { 2, { RED_RGBA } }, { 29, { GREEN_RGBA } } }, false),
        std::nullopt,
        sprRuns({ { 0, { BLUE_RGBA } } }, false),
    };
    return file;
}

// Feature 18 selects the width of the sprite count. 70000 does not fit in 16 bits, so it can come
// back whole only if all 32 bits are read.
TEST_F(SpriteManagerTest, LoadsTheHeaderWithA16Or32BitCount)
{
    struct Case
    {
        bool feature18;
        uint32_t count;
    };
    for (const Case& c : { Case{ false, 3 }, Case{ true, 70000 } }) {
        SCOPED_TRACE(c.feature18);
        g_game.setFeature(18, c.feature18);
        SprFile file = smallFile();
        file.u32Count = c.feature18;
        // The count in the header is set apart from the three sprites written, so 70000 needs no
        // large file.
        file.count = c.count;
        writeFile("things.spr", file.bytes());

        ASSERT_TRUE(g_sprites.loadSpr("/things"));
        EXPECT_TRUE(g_sprites.isLoaded());
        EXPECT_FALSE(g_sprites.isCwm());
        EXPECT_EQ(g_sprites.getSignature(), 0x4E3A1B2Cu);
        EXPECT_EQ(g_sprites.getSpritesCount(), static_cast<int>(c.count));
        EXPECT_EQ(g_sprites.getFileName(), "/things.spr");

        // The address table is found right after the count.
        const ImagePtr image = fetch(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixelAt(*image, 2, 0), RED_RGBA);
        EXPECT_EQ(pixelAt(*image, 0, 1), GREEN_RGBA);
        const ImagePtr third = fetch(3);
        ASSERT_TRUE(third);
        EXPECT_EQ(pixelAt(*third, 0, 0), BLUE_RGBA);
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteManagerTest, ChoosesTheFileByExtension)
{
    // Without a CWM file, the name with or without ".spr" opens the same file.
    writeFile("a.spr", smallFile().bytes());
    for (const char* name : { "/a", "/a.spr" }) {
        ASSERT_TRUE(g_sprites.loadSpr(name)) << name;
        EXPECT_EQ(g_sprites.getFileName(), "/a.spr");
    }

    // Neither file: false, silently.
    EXPECT_FALSE(g_sprites.loadSpr("/missing"));
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_THAT(errors(), IsEmpty());

    // A CWM file of the same name wins, and its failure (sprite size 32) is final.
    writeFile("a.cwm", CwmFile{ .entries = { { "1", "x" } } }.bytes());
    EXPECT_FALSE(g_sprites.loadSpr("/a"));
    // The flag tells which kind of file was chosen, not that it loaded, so it is true here while
    // isLoaded() is false.
    EXPECT_TRUE(g_sprites.isCwm());
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_FALSE(fetch(1));
    EXPECT_THAT(errors(), ElementsAre("Change your sprite size to 64x64 or larger for CWM support '/a.cwm'"));
}

TEST_F(SpriteManagerTest, ShortFilesFailToLoad)
{
    // No bytes at all, then five: the signature takes four, so the second file ends inside the
    // count whether that has 16 or 32 bits. The explicit length keeps the string independent of
    // its contents.
    for (const std::string& bytes : { std::string(), std::string("\x01\x02\x03\x04\x05", 5) }) {
        clearErrors();
        writeFile("short.spr", bytes);
        EXPECT_FALSE(g_sprites.loadSpr("/short"));
        EXPECT_FALSE(g_sprites.isLoaded());
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to load sprites from '/short.spr': "));
        EXPECT_FALSE(fetch(1));
    }
}

// One sprite to encode and what its image must look like. The runs are written with the same alpha
// setting that the reader is given, since it decides whether a pixel carries its own alpha value.
struct DecodeCase
{
    const char* what;
    int spriteSize;
    bool alpha;
    std::vector<SprRun> runs;
    std::vector<std::tuple<int, int, sprite_files::Rgba>> pixels; // expected (x, y, colour)
    // The expected hasTransparentPixel(). It can be false for an image with a few clear pixels and
    // true for one that has only translucent ones, so it can't be worked out from the pixel list.
    bool transparent;
};

TEST_F(SpriteManagerTest, DecodesRuns)
{
    constexpr sprite_files::Rgba CLEAR{ 0, 0, 0, 0 };
    const sprite_files::Rgba translucent{ 10, 20, 30, 200 };
    // Positions count along the rows. In the first case 31 skipped pixels put red at (31, 0) and
    // green at pixel 32, (0, 1); one more skipped pixel puts blue at 34, (2, 1). At width 128,
    // 4096 pixels are 32 full rows, so the next run's skip of 10 ends at (10, 32). Where a run has
    // a third value, it is the announced pixel count: 1025 with 1023 supplied runs past the data,
    // while 5000 is cut to the 4096 supplied.
    const std::vector<DecodeCase> cases = {
        { "rows fill from the top left", 32, false, { { 31, { RED_RGBA, GREEN_RGBA } }, { 1, { BLUE_RGBA } } }, { { 31, 0, RED_RGBA }, { 0, 1, GREEN_RGBA }, { 1, 1, CLEAR }, { 2, 1, BLUE_RGBA } }, true },
        { "a transparent run past the end clears the rest and ends decoding", 32, false, { { 1, { RED_RGBA } }, { 2000, {} }, { 0, { GREEN_RGBA } } }, { { 1, 0, RED_RGBA }, { 2, 0, CLEAR }, { 31, 31, CLEAR } }, true },
        { "a run of more than 4096 pixels copies 4096 and goes on after them", 128, false, { { 0, repeat(RED_RGBA, 4096), 5000 }, { 10, { GREEN_RGBA } } }, { { 127, 31, RED_RGBA }, { 0, 32, CLEAR }, { 9, 32, CLEAR }, { 10, 32, GREEN_RGBA } }, true },
        { "alpha 200 marks the image without transparent pixels", 32, true, { { 0, repeat(translucent, 1024) } }, { { 0, 0, translucent }, { 31, 31, translucent } }, true },
        { "four transparent pixels do not mark the image", 32, false, { { 4, repeat(RED_RGBA, 1020) } }, { { 3, 0, CLEAR }, { 4, 0, RED_RGBA } }, false },
        { "five do", 32, false, { { 5, repeat(RED_RGBA, 1019) } }, { { 4, 0, CLEAR }, { 5, 0, RED_RGBA } }, true },
        { "a run whose pixels pass the data size is dropped", 32, false, { { 0, repeat(RED_RGBA, 1023), 1025 } }, { { 0, 0, CLEAR } }, true },
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Size and alpha feature must be in place before the load and the fetch, because the file
        // itself holds neither; each case sets both, so nothing carries over from the one before.
        GameConfigTestAccess::setSpriteSize(static_cast<uint8_t>(c.spriteSize));
        g_game.setFeature(56, c.alpha);
        SprFile file;
        file.sprites = { sprRuns(c.runs, c.alpha) };
        writeFile("decode.spr", file.bytes());
        ASSERT_TRUE(g_sprites.loadSpr("/decode"));

        const ImagePtr image = fetch(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), c.spriteSize);
        EXPECT_EQ(image->getHeight(), c.spriteSize);
        for (const auto& [x, y, colour] : c.pixels)
            EXPECT_EQ(pixelAt(*image, x, y), colour) << x << "," << y;
        EXPECT_EQ(image->hasTransparentPixel(), c.transparent);
    }
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteManagerTest, RecordsShorterThanOneRunAreFullyTransparent)
{
    // A run begins with two 16-bit numbers, the skip and the pixel count, so three bytes can't
    // hold even one. An empty string is still a record and gives a clear image, unlike
    // std::nullopt, which gives no image.
    for (const std::string& data : { std::string(), std::string("\x01\x00\x01", 3) }) {
        SprFile file;
        file.sprites = { data };
        writeFile("short.spr", file.bytes());
        ASSERT_TRUE(g_sprites.loadSpr("/short"));
        const ImagePtr image = fetch(1);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getPixels(), std::vector<uint8_t>(32 * 32 * 4, 0));
        EXPECT_TRUE(image->hasTransparentPixel());
    }
}

TEST_F(SpriteManagerTest, ReadsStayInsideTheFile)
{
    SprFile file = smallFile();
    file.sprites.push_back(sprRuns({ { 0, { RED_RGBA } } }, false));
    // Taken before the addresses are replaced. The keys of the address map count from 0, so key 1
    // is sprite 2 and key 2 is sprite 3.
    const uint32_t size = static_cast<uint32_t>(file.bytes().size());
    // Sprite 2 starts at the last byte, sprite 3 far past the end; sprite 4 (the last record, 12
    // bytes) announces 1000 bytes of data; the table entries of ids 1000 and up lie past the end.
    file.addresses = { { 1, size - 1 }, { 2, 0xFFFFFFF0u } };
    std::string bytes = file.bytes();
    // The last record has 3 leading bytes, a 2-byte data size and 7 bytes of data: skip, count and
    // one RGB pixel. Offset 3 is therefore the size, and E8 03 with the low byte first is 0x03E8,
    // or 1000.
    bytes.replace(bytes.size() - 12 + 3, 2, std::string("\xE8\x03", 2));
    writeFile("bounds.spr", bytes);
    ASSERT_TRUE(g_sprites.loadSpr("/bounds"));

    struct Case
    {
        uint32_t id;
        const char* error;
    };
    // Id 0 gives no image and no message, as ids start at 1; each of the others must log exactly
    // one error that names the id.
    for (const Case& c : { Case{ 0, nullptr }, Case{ 2, "Failed to get sprite id 2: " }, Case{ 3, "Failed to get sprite id 3: " },
             Case{ 4, "Failed to get sprite id 4: " }, Case{ 1000, "Failed to get sprite id 1000: " },
             Case{ 0xFFFFFFFFu, "Failed to get sprite id 4294967295: " } }) {
        SCOPED_TRACE(c.id);
        clearErrors();
        EXPECT_FALSE(fetch(c.id));
        if (c.error) {
            ASSERT_EQ(errors().size(), 1u);
            EXPECT_THAT(errors()[0], HasSubstr(c.error));
        } else {
            EXPECT_THAT(errors(), IsEmpty());
        }
    }
    // Failed reads free the handle.
    EXPECT_TRUE(fetch(1));
}

TEST_F(SpriteManagerTest, EmptyAddressesGiveNoImageSilently)
{
    writeFile("s.spr", smallFile().bytes());
    ASSERT_TRUE(g_sprites.loadSpr("/s"));
    EXPECT_FALSE(fetch(2));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteManagerTest, UnloadClosesTheFile)
{
    writeFile("s.spr", smallFile().bytes());
    ASSERT_TRUE(g_sprites.loadSpr("/s"));
    g_sprites.unload();
    EXPECT_FALSE(g_sprites.isLoaded());
    EXPECT_EQ(g_sprites.getSpritesCount(), 0);
    EXPECT_EQ(g_sprites.getSignature(), 0u);
    EXPECT_FALSE(fetch(1));
    // The file name stays for a later reopen.
    EXPECT_EQ(g_sprites.getFileName(), "/s.spr");
}

// Supplies two PNG images for the entries of CWM files. They differ in colour and in size, so a
// test can tell which entry an image came from.
class CwmTest : public SpriteDataTest
{
protected:
    void SetUp() override
    {
        SpriteDataTest::SetUp();
        // CWM files are refused at sprite size 32, so each test here needs the larger size before
        // it loads.
        GameConfigTestAccess::setSpriteSize(64);
        Image red(Size(64, 64));
        // Neither side matches the sprite size of 64, which would show if a fetched image were
        // scaled or cropped to it.
        Image green(Size(80, 40));
        // Four bytes make a pixel: byte 0 is red, byte 1 green and byte 3 alpha, which is set to
        // 255 to make the image opaque.
        for (size_t i = 0; i < red.getPixels().size(); i += 4) {
            red.getPixels()[i] = 255;
            red.getPixels()[i + 3] = 255;
        }
        for (size_t i = 0; i < green.getPixels().size(); i += 4) {
            green.getPixels()[i + 1] = 255;
            green.getPixels()[i + 3] = 255;
        }
        m_red = pngBytes(red);
        m_green = pngBytes(green);
    }

    std::string m_red;
    std::string m_green;
};

TEST_F(CwmTest, LoadsEntriesByDecimalName)
{
    CwmFile file;
    file.spriteCount = 9;
    // Names are parsed as by std::stoi, which accepts leading spaces and a sign: " +12" is id 12,
    // and "-1" becomes 4294967295 once it is an unsigned id.
    file.entries = { { "7", m_red }, { " +12", m_red }, { "7", m_green }, { "-1", m_green } };
    writeFile("hd.cwm", file.bytes());
    // A valid .spr file of the same name is there as well, so the checks below also show that the
    // CWM file was taken.
    writeFile("hd.spr", smallFile().bytes());

    ASSERT_TRUE(g_sprites.loadSpr("/hd"));
    EXPECT_TRUE(g_sprites.isCwm());
    EXPECT_EQ(g_sprites.getFileName(), "/hd.cwm");
    EXPECT_EQ(g_sprites.getSpritesCount(), 9);
    EXPECT_EQ(g_sprites.getSignature(), 0u);

    // The later "7" replaces the earlier one; images keep the size stored in the file.
    const ImagePtr seven = fetch(7);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->getSize(), Size(80, 40));
    EXPECT_EQ(pixelAt(*seven, 0, 0), (sprite_files::Rgba{ 0, 255, 0, 255 }));
    const ImagePtr twelve = fetch(12);
    ASSERT_TRUE(twelve);
    EXPECT_EQ(twelve->getSize(), Size(64, 64));
    EXPECT_TRUE(fetch(0xFFFFFFFFu));
    // The count of 9 comes from the header and does not follow the entries: 8 lies within it but
    // has no entry, which gives no image and no error, while 12 lies above it and is served.
    EXPECT_FALSE(fetch(8));
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(CwmTest, BadContainersFailToLoad)
{
    struct Case
    {
        const char* what;
        CwmFile file;
        std::string error;
    };
    // One bad entry name fails the whole load, even after a good entry. 2147483648 is one more
    // than the largest 32-bit int, so it is out of range rather than malformed.
    const std::vector<Case> cases = {
        { "version", { .version = 2, .entries = { { "1", m_red } } }, "Invalid CWM file version - /bad.cwm" },
        { "no sprites", { .spriteCount = 0, .entries = { { "1", m_red } } }, "Failed to load sprites from '/bad.cwm' - no sprites" },
        { "name without digits", { .entries = { { "1", m_red }, { "x1", m_red } } }, "Failed to load sprites from '/bad.cwm': invalid stoi argument" },
        { "name out of range", { .entries = { { "2147483648", m_red } } }, "Failed to load sprites from '/bad.cwm': stoi argument out of range" },
        { "empty name", { .entries = { { "", m_red } } }, "Failed to load sprites from '/bad.cwm': invalid stoi argument" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearErrors();
        writeFile("bad.cwm", c.file.bytes());
        EXPECT_FALSE(g_sprites.loadSpr("/bad"));
        EXPECT_FALSE(g_sprites.isLoaded());
        EXPECT_TRUE(g_sprites.isCwm());
        EXPECT_THAT(errors(), ElementsAre(c.error));
        EXPECT_FALSE(fetch(1));
    }

    // A directory that claims more entries than the file holds.
    std::string bytes = CwmFile{ .entries = { { "1", m_red } } }.bytes();
    // Bytes 3 to 6 hold the number of entries. Read low byte first they now give 0x7FFFFFFF, over
    // two thousand million entries in a file that has one.
    bytes[3] = '\xFF';
    bytes[4] = '\xFF';
    bytes[5] = '\xFF';
    bytes[6] = '\x7F';
    writeFile("bad.cwm", bytes);
    clearErrors();
    EXPECT_FALSE(g_sprites.loadSpr("/bad"));
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_THAT(errors()[0], HasSubstr("Failed to load sprites from '/bad.cwm': "));
}

TEST_F(CwmTest, BadEntriesGiveNoImageAndFreeTheHandle)
{
    CwmFile file;
    // The load still succeeds with these entries: image data is read when an id is fetched, so
    // entries 2 and 3 fail there, one at a time, and entry 1 stays usable.
    file.entries = { { "1", m_red }, { "2", "not an image" }, { "3", m_red, 0x7FFFFFFF } };
    writeFile("hd.cwm", file.bytes());
    ASSERT_TRUE(g_sprites.loadSpr("/hd"));

    for (const uint32_t id : { 2u, 3u }) {
        clearErrors();
        EXPECT_FALSE(fetch(id));
        ASSERT_EQ(errors().size(), 1u);
        EXPECT_THAT(errors()[0], HasSubstr("Failed to get sprite id " + std::to_string(id) + ": "));
        EXPECT_TRUE(fetch(1)) << "the handle was left in use";
    }
}

// Runs `fetch` on a new thread whose handle slot is `slot` (threads are numbered in order of
// their first use, so one of the next few threads has it).
void runOnSlot(size_t slot, const std::function<void()>& fetch)
{
    // Written by the new thread and read here only after its join, so it needs no atomic.
    bool done = false;
    // With consecutive thread numbers, as many attempts as the pool has slots would reach each
    // slot once. The factor of 4 leaves room for numbers that other threads take in between.
    for (size_t attempt = 0; attempt < 4 * workerPoolSize() && !done; ++attempt) {
        std::thread([&] {
            if (stdext::getThreadId() % workerPoolSize() == slot) {
                fetch();
                done = true;
            }
        }).join();
    }
    EXPECT_TRUE(done) << "no thread for slot " << slot;
}

// The thread that takes a handle first holds it while it reports a failed read; meanwhile a
// second thread is answered busy when it needs the same handle and is served from its own
// handle otherwise.
TEST_F(SpriteManagerTest, ASecondThreadOnAHandleInUseIsBusy)
{
    struct Case
    {
        const char* what;
        bool async;
        bool sameSlot;
        bool busy;
    };
    // Without asynchronous textures the slot makes no difference, as there is one handle: the
    // second thread runs on another slot in the first case and must still be busy.
    for (const Case& c : { Case{ "one cached handle for every thread", false, false, true }, Case{ "own handles, same slot", true, true, true },
             Case{ "own handles, other slot", true, false, false } }) {
        SCOPED_TRACE(c.what);
        g_app.setLoadingAsyncTexture(c.async);
        writeFile("s.spr", smallFile().bytes());
        ASSERT_TRUE(g_sprites.loadSpr("/s"));

        // Guards holding and released, the two flags by which the main thread and the callback
        // take turns.
        std::mutex mutex;
        std::condition_variable changed;
        bool holding = false;
        bool released = false;
        // The callback holds the logging worker: it must run on that thread.
        const testlog::DirectLogNotifications direct;
        // The failed fetch logs its error while it has the handle, so blocking here keeps the
        // handle in use. The wait gives up the mutex, which lets the main thread see holding and
        // later set released. Once released is true, further messages pass without blocking. The
        // callback refers to local variables and must be removed before they go out of scope.
        g_logger.setOnLog([&](Fw::LogLevel, std::string_view, int64_t) {
            std::unique_lock lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });

        ImagePtr first;
        bool firstBusy = false;
        std::atomic<size_t> holderSlot{ 0 };
        std::thread holder([&] {
            // Stored before the fetch that leads to the callback, so the main thread finds it set
            // once it has seen holding.
            holderSlot = stdext::getThreadId() % workerPoolSize();
            // The file has three sprites, so the table entry of id 99 lies past its end and the
            // read fails with an error.
            first = g_sprites.fetchSpriteImage(99, firstBusy);
        });
        {
            // Go on only when the holder is inside the callback. A timeout is recorded without
            // leaving the test, because the holder must still be released and joined: destroying a
            // joinable std::thread ends the program.
            std::unique_lock lock(mutex);
            // Hang guard only.
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::minutes(1), [&] { return holding; }));
        }

        bool secondBusy = false;
        ImagePtr second;
        // The next slot, wrapping to 0 after the last: in a pool of 4, slot 3 is followed by 0. It
        // is a different slot only if the pool has at least two.
        const size_t slot = c.sameSlot ? holderSlot.load() : (holderSlot + 1) % workerPoolSize();
        runOnSlot(slot, [&] { second = g_sprites.fetchSpriteImage(1, secondBusy); });
        {
            // Setting the flag under the mutex keeps the change from falling between the
            // callback's check and its sleep, where the notification would be lost.
            const std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
        // The join comes before the callback is removed and before first and firstBusy are read,
        // as the holder may use all of them until it ends.
        holder.join();
        g_logger.setOnLog(nullptr);

        EXPECT_EQ(secondBusy, c.busy);
        EXPECT_EQ(second != nullptr, !c.busy);
        // A failed read is not a busy one: the holder gets no image, but its flag stays false.
        EXPECT_FALSE(firstBusy);
        EXPECT_FALSE(first);
        runOnSlot(holderSlot, [&] { EXPECT_TRUE(fetch(1)) << "the handle is free again"; });
    }
}

// With asynchronous textures every worker thread reads through its own handle; threads sharing
// one are answered busy but never get a wrong image, also while the file is reloaded and unloaded.
TEST_F(SpriteManagerTest, ConcurrentFetchesDuringReloads)
{
    g_app.setLoadingAsyncTexture(true);
    SprFile file;
    // Sprite id has a single coloured pixel, number id - 1, whose red value is also id - 1. Id 8,
    // for example, has red 7 at pixel 7, so an image of another sprite or a mixed-up read shows in
    // both place and colour.
    for (int i = 0; i < 40; ++i)
        file.sprites.push_back(sprRuns({ { static_cast<uint16_t>(i), { sprite_files::Rgba{ static_cast<uint8_t>(i), 1, 2, 255 } } } }, false));
    writeFile("many.spr", file.bytes());
    ASSERT_TRUE(g_sprites.loadSpr("/many"));

    // Each thread fetches for 2,000 rounds and, however the reloads fell, until it has had an
    // image from the file loaded last.
    std::atomic<bool> reloaded{ false };
    // Lets the threads stop after their 2,000 rounds if the last load fails; they would otherwise
    // wait without end for an image.
    std::atomic<bool> lastLoadFailed{ false };
    std::atomic<int> wrong{ 0 };
    std::atomic<int> images{ 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            bool imageAfterReloads = false;
            for (int round = 0; round < 2000 || (!imageAfterReloads && !lastLoadFailed); ++round) {
                // Read before the fetch: if it is already true, the image surely comes from the
                // last load. Read afterwards, it could also count an image fetched before that
                // load.
                const bool afterReloads = reloaded;
                // 7 and 40 share no factor, so 40 rounds take a thread through all 40 ids, and t
                // makes the threads ask for different ids in the same round. Round 5 of thread 1
                // asks for 1 + 36 = 37.
                const uint32_t id = 1 + (round * 7 + t) % 40;
                bool busy = false;
                const ImagePtr image = g_sprites.fetchSpriteImage(id, busy);
                // No image is a normal answer here, when the handle is busy or the file is
                // unloaded at that moment; the round still counts.
                if (!image)
                    continue;
                ++images;
                imageAfterReloads = imageAfterReloads || afterReloads;
                const uint8_t* p = image->getPixelData() + (id - 1) * 4;
                if (p[0] != id - 1 || p[1] != 1 || p[3] != 255)
                    ++wrong;
            }
        });
    }
    for (int i = 0; i < 20; ++i) {
        EXPECT_TRUE(g_sprites.loadSpr("/many"));
        // Reopens the handles while the threads fetch. The file is then unloaded in rounds 0, 5,
        // 10 and 15, so fetches also meet a manager with no file.
        g_sprites.openFileHandles();
        if (i % 5 == 0)
            g_sprites.unload();
    }
    // This load is not followed by an unload, so the file stays open for the rounds that remain.
    // Its result is stored before reloaded is set, since that flag promises that the last load is
    // over.
    lastLoadFailed = !g_sprites.loadSpr("/many");
    reloaded = true;
    EXPECT_FALSE(lastLoadFailed);
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(wrong, 0);
    // Each of the four threads leaves its loop with at least one image, provided the last load
    // succeeded.
    EXPECT_GE(images, 4);
    EXPECT_THAT(errors(), IsEmpty());
}

TEST_F(SpriteManagerTest, ProtobufAssetsAreAnsweredFromTheSheets)
{
    writeFile("s.spr", smallFile().bytes());
    ASSERT_TRUE(g_sprites.loadSpr("/s"));
    writeFile("sheets/a.bmp.lzma", sprite_files::SheetFile{}.bytes());
    g_spriteAppearances.setPath("/sheets/");
    // Covers the ids 1 to 144 with one sheet; the file name is looked up under the path set above.
    g_spriteAppearances.addSpriteSheet(std::make_shared<SpriteSheet>(1, 144, 0, "a.bmp.lzma"));

    useProtobufAssets();
    // Sprite 2 has no data in the .spr file, so an image for it must come from the sheet. It is
    // the second 32-pixel tile, so its pixel (0, 0) is pixel (32, 0) of the sheet.
    const ImagePtr image = fetch(2);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 0, 0), sprite_files::sheetPattern(32, 0));
}

}
