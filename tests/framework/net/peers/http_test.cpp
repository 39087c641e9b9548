/*
 * Drives the HTTP client through its Lua functions against a local nginx and checks the events
 * that come back. A call returns an id at once; the result arrives later, while the test pumps, as
 * an event carrying that id. The tests therefore start requests, wait for the event by name and
 * id, and compare its arguments. g_http, its custom headers, the download store and the peer's
 * files are shared state, so several tests put back or remove what they changed.
 */
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "framework/core/clock.h"
#include "framework/core/crypt.h"
#include "framework/graphics/graphics.h"
#include "framework/graphics/images/apng.h"
#include "framework/graphics/images/texture.h"
#include "framework/graphics/images/texturemanager.h"
#include "framework/net/http.h"
#include "framework/resources/resourcemanager.h"
#include "httpfixture.h"
#include "nginxpeer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The helpers paste paths into single-quoted Lua strings, so a path must not contain a quote or a
// backslash.
class HttpTest : public HttpFixture
{
protected:
    static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(NginxPeer::get().httpPort()) + path; }

    static int get(const std::string& path, int timeout = 0)
    {
        // Returns the request's id without waiting for the transfer; a refused call gives -1.
        return runInt("return g_http.get('" + url(path) + "', " + std::to_string(timeout) + ")");
    }

    static int download(const std::string& path, const std::string& target, int timeout = 0)
    {
        return runInt("return g_http.download('" + url(path) + "', '" + target + "', " + std::to_string(timeout) + ")");
    }
};

// A uniform RGBA picture, four bytes per pixel: 3 by 2 takes 24 bytes. Its size is all the tests
// look at after decoding.
std::string pngOf(int width, int height)
{
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x7f);
    std::ostringstream out;
    encodePng(out, width, height, pixels.data());
    return out.str();
}

TEST_F(HttpTest, GetAndPostAnswerThroughTheirEventsWithIncreasingIds)
{
    NginxPeer::get().putFile("files/hello.txt", "hello world");
    run("g_http.setUserAgent('VemrixTest/1.0')");
    // The same header set twice, to see that the later value replaces the earlier one.
    run("g_http.addCustomHeader('X-Trace', 'first')");
    run("g_http.addCustomHeader('X-Trace', 'second')");
    run("g_http.addCustomHeader('content-type', 'text/custom')");

    // All four start before anything is waited for, so their ids must be consecutive whatever
    // order the transfers finish in.
    const int getId = get("/files/hello.txt");
    const int missingId = get("/files/missing.txt");
    const int postId = runInt("return g_http.post('" + url("/backend/reply?status=201&body=made") + "', '{\"a\":1}', 0, true, false)");
    const int formId = runInt("return g_http.post('" + url("/backend/reply?status=200&body=ok") + "', 'a=1&b=2', 0, false, true)");
    EXPECT_GE(getId, 1);
    EXPECT_EQ(missingId, getId + 1);
    EXPECT_EQ(postId, getId + 2);
    EXPECT_EQ(formId, getId + 3);

    // The arguments are id, address, error text and body; an empty error text means success.
    EXPECT_THAT(waitFor("onGet", getId), ElementsAre(std::to_string(getId), url("/files/hello.txt"), "", "hello world"));
    // An HTTP error status is no failure of the call: it arrives as the error text, with the body.
    const auto missing = waitFor("onGet", missingId);
    ASSERT_EQ(missing.size(), 4u);
    EXPECT_EQ(missing[2], "http_status::404");
    EXPECT_THAT(missing[3], HasSubstr("404"));
    EXPECT_THAT(waitFor("onPost", postId), ElementsAre(std::to_string(postId), url("/backend/reply?status=201&body=made"), "", "made"));
    EXPECT_THAT(waitFor("onPost", formId), ElementsAre(std::to_string(formId), url("/backend/reply?status=200&body=ok"), "", "ok"));

    // What the peer received: body, the content type that json selects over the custom one, the
    // user agent and the custom header's last value.
    std::vector<std::string> posts;
    // Picks the posts out of the peer's request log. They are indexed from its end, with the JSON
    // post expected before the form post.
    for (const auto& line : NginxPeer::get().backendRequests())
        if (line.find("\"method\": \"POST\"") != std::string::npos)
            posts.push_back(line);
    ASSERT_GE(posts.size(), 2u);
    const std::string& json = posts[posts.size() - 2];
    const std::string& form = posts.back();
    EXPECT_THAT(json, HasSubstr("\"body\": \"{\\\"a\\\":1}\""));
    EXPECT_THAT(json, HasSubstr("\"Content-Type\": \"application/json\""));
    EXPECT_THAT(form, HasSubstr("\"Content-Type\": \"application/x-www-form-urlencoded\""));
    EXPECT_THAT(form, HasSubstr("\"body\": \"a=1&b=2\""));
    for (const auto& post : posts) {
        EXPECT_THAT(post, HasSubstr("\"User-Agent\": \"VemrixTest/1.0\""));
        EXPECT_THAT(post, HasSubstr("\"X-Trace\": \"second\""));
        EXPECT_THAT(post, ::testing::Not(HasSubstr("text/custom")));
    }
}

TEST_F(HttpTest, RefusedCallsReturnMinusOneWithoutEvents)
{
    // An empty body is refused even though the client is running; the calls further down are
    // refused because it is not.
    EXPECT_EQ(runInt("return g_http.post('" + url("/backend/reply") + "', '', 0, true, false)"), -1);
    const int before = get("/files/hello.txt");
    waitFor("onGet", before);
    // Cleared only after the good request has reported, so any event found at the end must come
    // from a refused call.
    run("events = {}");
    g_http.terminate();
    EXPECT_EQ(get("/files/hello.txt"), -1);
    EXPECT_EQ(download("/files/hello.txt", "x"), -1);
    EXPECT_EQ(runInt("return g_http.ws('ws://127.0.0.1:1/', 0)"), -1);
    // Gives an event sent by mistake time to arrive before the list is checked for being empty.
    pumpFor(std::chrono::milliseconds(20));
    EXPECT_THAT(m_errors, ElementsAre("Invalid post request for " + url("/backend/reply") + ", empty data, use get instead", "Http::get called while the client is not running (" + url("/files/hello.txt") + ")", "Http::download called while the client is not running (" + url("/files/hello.txt") + ")", "Http::ws called while the client is not running (ws://127.0.0.1:1/)"));
    EXPECT_TRUE(events().empty());

    // A client started again takes requests again, with ids that go on counting.
    g_http.init();
    const int id = get("/files/hello.txt");
    EXPECT_GT(id, before);
    waitFor("onGet", id);
}

TEST_F(HttpTest, DownloadsFillTheStoreThatResourcesAndTexturesRead)
{
    const std::string png = pngOf(3, 2);
    NginxPeer::get().putFile("img/a.png", png);
    NginxPeer::get().putFile("img/b.txt", "second body");

    const int id = download("/img/a.png", "/files/a.png");
    const auto done = waitFor("onDownload", id);
    // A download reports the target and the body's checksum where a get reports the body.
    EXPECT_THAT(done, ElementsAre(std::to_string(id), url("/img/a.png"), "", "/files/a.png", Crypt::crc32(png, false)));

    // The target given to download appears below "/downloads" for readers of the virtual file
    // system.
    EXPECT_TRUE(g_resources.fileExists("/downloads/files/a.png"));
    ASSERT_NE(g_resources.findDownload("/downloads/files/a.png"), nullptr);
    EXPECT_EQ(*g_resources.findDownload("/downloads/files/a.png"), png);
    // No graphics card here: allow the size a card would.
    const int maxTextureSize = g_graphics.getMaxTextureSize();
    g_graphics.setMaxTextureSize(4096);
    const auto texture = g_textures.getTexture("/downloads/files/a.png");
    g_graphics.setMaxTextureSize(maxTextureSize);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 3);
    EXPECT_EQ(texture->getHeight(), 2);

    // The path without its leading "/" names the same entry, which a new download replaces.
    const int again = download("/img/b.txt", "files/a.png");
    EXPECT_EQ(waitFor("onDownload", again)[3], "files/a.png");
    EXPECT_EQ(*g_resources.findDownload("files/a.png"), "second body");

    // Ending the client empties the store too.
    g_http.terminate();
    EXPECT_FALSE(g_resources.fileExists("/downloads/files/a.png"));
}

// A transfer that fails for any reason leaves the store as it was: nothing half-written and an
// earlier entry of the same key untouched.
TEST_F(HttpTest, FailedDownloadsLeaveTheStoreAlone)
{
    NginxPeer::get().putFile("keep/old.bin", "old body");
    // The entry that each failing case below tries to overwrite.
    const int first = download("/keep/old.bin", "/kept.bin");
    ASSERT_EQ(waitFor("onDownload", first)[2], "");

    struct Case
    {
        std::string name;
        std::string path;
        bool gzip;
        // False for the 404: that transfer completes and brings a body, so only its status counts
        // as the error and the checksum is not that of an empty body.
        bool transferFails;
    };
    // resize_file needs an existing file, so an empty one is created first. One byte above the
    // bound is the smallest size that must be refused.
    std::ofstream(NginxPeer::get().docRoot() / "big.bin").close();
    std::filesystem::resize_file(NginxPeer::get().docRoot() / "big.bin", Http::MAX_RESPONSE_SIZE + 1);
    // The gzip case passes the bound only after decoding: a file of zeros compresses to very
    // little, so a check of the transferred size alone would let it through.
    const std::vector<Case> cases = {
        { "cut off by the peer", "/backend/cut?length=100000&send=3000", false, true },
        { "declared larger than the bound", "/big.bin", false, true },
        { "decoded larger than the bound", "/gzip/big.bin", true, true },
        { "not found", "/keep/missing.bin", false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.gzip)
            run("g_http.addCustomHeader('Accept-Encoding', 'gzip')");
        const int id = download(c.path, "/kept.bin");
        const auto done = waitFor("onDownload", id);
        // Custom headers last across requests, so the next case would ask for gzip too without
        // this.
        run("g_http.addCustomHeader('Accept-Encoding', 'identity')");
        ASSERT_EQ(done.size(), 5u);
        EXPECT_NE(done[2], "");
        // A cancelled transfer would also leave the old entry alone, so that reason is ruled out.
        EXPECT_NE(done[2], "canceled");
        if (c.transferFails) {
            EXPECT_EQ(done[4], "0") << "checksum of an empty body";
        }
        ASSERT_NE(g_resources.findDownload("/kept.bin"), nullptr);
        EXPECT_EQ(*g_resources.findDownload("/kept.bin"), "old body");
    }
    // The document root is shared with the other tests.
    std::filesystem::remove(NginxPeer::get().docRoot() / "big.bin");
}

TEST_F(HttpTest, RedirectsAreFollowedAndALoopEnds)
{
    NginxPeer::get().putFile("files/hello.txt", "hello world");
    const int moved = get("/moved");
    const int loop = get("/loop");
    EXPECT_EQ(waitFor("onGet", moved)[3], "hello world");
    const auto looped = waitFor("onGet", loop);
    // Checked before indexing, because a short result would be read out of bounds.
    ASSERT_EQ(looped.size(), 4u);
    EXPECT_EQ(looped[2], "More than 5 redirects");
    // None of the redirect replies' own bodies is handed on.
    EXPECT_EQ(looped[3], "");
}

TEST_F(HttpTest, TimeOutsAndCancelEndTransfersThatNeverAnswer)
{
    // No time-out on reads: only cancel ends it, and promptly (the hang guard is far below 1800 s).
    const int hanging = get("/backend/hang", 1);
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(run("return g_http.cancel(" + std::to_string(hanging) + ")"), "true");
    // Nothing is pumped between the two calls, so the request has not reported its end yet and the
    // answer rests on the cancel alone.
    EXPECT_EQ(run("return g_http.cancel(" + std::to_string(hanging) + ")"), "false") << "already cancelled";
    // Cancelling does not silence the request: its event still comes, with "canceled" as the
    // error.
    EXPECT_THAT(waitFor("onGet", hanging), ElementsAre(std::to_string(hanging), url("/backend/hang"), "canceled", ""));
    EXPECT_EQ(run("return g_http.cancel(" + std::to_string(hanging) + ")"), "false") << "finished";
    EXPECT_EQ(run("return g_http.cancel(123456)"), "false");
    EXPECT_EQ(run("return g_http.wsClose(123456)"), "false");

    // From here on the same address with the same limit of 1 second ends by itself, with an error
    // other than "canceled".
    run("g_http.setEnableTimeOutOnReadWrite(true)");
    const int timed = get("/backend/hang", 1);
    const auto result = waitFor("onGet", timed);
    ASSERT_EQ(result.size(), 4u);
    EXPECT_NE(result[2], "");
    EXPECT_NE(result[2], "canceled");

    // A slow transfer that keeps sending is still bound by the whole-transfer time-out.
    NginxPeer::get().putFile("slowfile.bin", std::string(16 * 1024, 'x'));
    // At 2 KiB/s the 16 KiB need about eight seconds, well over the limit of 2, while no single
    // pause is long enough to look like a dead peer.
    const int slow = get("/slow/slowfile.bin", 2);
    EXPECT_EQ(waitFor("onGet", slow)[2], "Transfer not finished within 2 s");
}

TEST_F(HttpTest, ProgressIsThrottledByTheFrameClock)
{
    // Sent at 2 KiB/s: pieces arrive about once a second for eight seconds.
    NginxPeer::get().putFile("files/paced.bin", std::string(16 * 1024, 'y'));
    // Puts the frame clock a second ahead, so that the first report is not held back by the
    // throttle.
    g_clock.setFrameMicros(g_clock.micros() + 1000000);
    const int id = get("/slow/files/paced.bin", 30);
    const auto first = waitFor("onGetProgress", id);
    ASSERT_EQ(first.size(), 3u);
    // Below 100 shows that the report came during the transfer and not at its end.
    EXPECT_LT(std::stoi(first[2]), 100);

    // While the frame clock stands still no further report passes.
    pumpFor(std::chrono::milliseconds(1500));
    // One and a half seconds cover at least one more piece, so a second event would mean the
    // throttle let it through.
    EXPECT_EQ(eventsOf(id).size(), 1u);

    // Once it has moved on by the interval, the next piece is reported.
    g_clock.setFrameMicros(g_clock.micros() + Http::PROGRESS_INTERVAL_MS * 1000);
    const auto deadline = std::chrono::steady_clock::now() + HANG_GUARD;
    // Polls in short steps up to the hang guard, since the next piece can be about a second away.
    while (eventsOf(id).size() < 2 && std::chrono::steady_clock::now() < deadline)
        pumpFor(std::chrono::milliseconds(5));
    const auto all = eventsOf(id);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1][0], "onGetProgress");
    // eventsOf puts the event's name in front of the arguments, so the percentage is at index 3
    // here and at index 2 in what waitFor returned.
    EXPECT_GT(std::stoi(all[1][3]), std::stoi(first[2]));

    // Cancelled while running: the end says so.
    EXPECT_EQ(run("return g_http.cancel(" + std::to_string(id) + ")"), "true");
    EXPECT_THAT(waitFor("onGet", id), ElementsAre(std::to_string(id), url("/slow/files/paced.bin"), "canceled", ""));
}

// The server's certificate is checked against the bundle of the virtual file system, and against
// the system's store when there is none.
TEST_F(HttpTest, HttpsChecksTheServerAgainstTheBundle)
{
    NginxPeer::get().putFile("files/hello.txt", "hello world");
    // The same server by address and by name: the certificate has to match both.
    const std::string secure = "https://127.0.0.1:" + std::to_string(NginxPeer::get().httpsPort()) + "/files/hello.txt";
    const std::string local = "https://localhost:" + std::to_string(NginxPeer::get().httpsPort()) + "/files/hello.txt";

    // Runs before the bundle is in place, when the test authority is still unknown and the
    // handshake has to fail.
    const int untrusted = runInt("return g_http.get('" + secure + "', 0)");
    EXPECT_EQ(waitFor("onGet", untrusted)[2], "SSLServerVerification");

    // A fatal assertion in a helper leaves only the helper; the wrapper stops this test as well,
    // so it does not go on with a client that failed to restart.
    ASSERT_NO_FATAL_FAILURE(restartTrustingTheTestCa(NginxPeer::get().dir() / "bundle"));
    for (const auto& address : { secure, local }) {
        const int id = runInt("return g_http.get('" + address + "', 0)");
        EXPECT_THAT(waitFor("onGet", id), ElementsAre(std::to_string(id), address, "", "hello world"));
    }
}

// No server or client is needed, as the percentage is computed from its two arguments alone.
TEST(HttpProgress, PercentIsClampedToHundred)
{
    struct Case
    {
        uint64_t done, expected;
        int percent;
    };
    // An expected size of 0 means no division and gives 0, fractions are cut off (1 of 3 is 33),
    // and more than expected stops at 100. The largest count would wrap around if it were
    // multiplied by 100 in 64 bits.
    for (const auto& c : std::vector<Case>{ { 50, 200, 25 }, { 0, 0, 0 }, { 5, 0, 0 }, { 300, 200, 100 }, { 1, 3, 33 },
             { UINT64_MAX, 1, 100 } })
        EXPECT_EQ(Http::progressPercent(c.done, c.expected), c.percent) << c.done << "/" << c.expected;
}

TEST_F(HttpTest, ScriptsSeeTheTenFunctions)
{
    // Collects the names that are not functions, so a failure lists exactly which bindings are
    // absent.
    EXPECT_EQ(run(R"(
        local names = { 'setUserAgent', 'setEnableTimeOutOnReadWrite', 'addCustomHeader', 'get', 'post', 'download',
                        'ws', 'wsSend', 'wsClose', 'cancel' }
        local missing = {}
        for _, name in ipairs(names) do
            if type(g_http[name]) ~= 'function' then missing[#missing + 1] = name end
        end
        return table.concat(missing, ',')
    )"),
        "");
}

} // namespace
