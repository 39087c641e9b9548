#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/net/httpurl.h"

namespace {

HttpUrl parsed(const std::string& url)
{
    HttpUrl parts;
    EXPECT_TRUE(parseHttpUrl(url, parts)) << url;
    return parts;
}

// A reference is absolute only when it begins with a scheme; "://" further on, as in a query that
// names another URL, leaves it relative to the server that sent it.
TEST(HttpLocation, ResolvesRelativeReferencesOnTheOriginThatSentThem)
{
    const struct
    {
        const char* base;
        std::string location;
        const char* resolved;
    } cases[] = {
        { "http://host/dir/page?x", "/login?next=http://elsewhere.example/", "http://host/login?next=http://elsewhere.example/" },
        { "http://host/dir/page", "next?u=https://elsewhere.example/y", "http://host/dir/next?u=https://elsewhere.example/y" },
        { "http://host/dir/page", "\xff://x", "http://host/dir/\xff://x" },
        { "http://host/dir/page", "a+b://x", "a+b://x" },
        { "http://host/dir/page", "HTTPS://Other.example/z", "HTTPS://Other.example/z" },
        { "https://host/dir/page", "//cdn.example/x", "https://cdn.example/x" },
        { "http://host:8080/dir/page", "/root", "http://host:8080/root" },
        { "http://host/dir/page?q=/a/b", "sibling", "http://host/dir/sibling" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveHttpLocation(parsed(c.base), c.location), c.resolved) << c.location;
}

// Generated: "://" and ":" at every place of a reference that does not begin with a scheme.
TEST(HttpLocation, KeepsTheOriginForEveryReferenceWithoutAScheme)
{
    const HttpUrl base = parsed("https://game.example:7443/news/today");
    const std::vector<std::string> starts = { "/", "", "?", "#", "./", "../", "1a", "-x", "a b", "\x01", "%41" };
    const std::vector<std::string> middles = { "://", ":", "http://evil.example", "//evil.example/" };
    for (const std::string& start : starts) {
        for (const std::string& middle : middles) {
            const std::string location = start + "px/q=" + middle + "r";
            HttpUrl target;
            ASSERT_TRUE(parseHttpUrl(resolveHttpLocation(base, location), target)) << location;
            EXPECT_EQ(target.origin, "https://game.example:7443") << location;
        }
    }
}

// A path byte that a request line cannot carry is percent-encoded; a Host header cannot carry one
// at all, so such an authority is no URL.
TEST(HttpUrlParse, KeepsControlBytesAndBlanksOutOfTheRequest)
{
    for (int byte = 0; byte <= 0x7F; ++byte) {
        if (byte > 0x20 && byte < 0x7F)
            continue;
        const std::string raw(1, static_cast<char>(byte));
        char encoded[4];
        std::snprintf(encoded, sizeof(encoded), "%%%02X", byte);
        HttpUrl parts;
        ASSERT_TRUE(parseHttpUrl("http://host/a" + raw + "b?c" + raw, parts)) << byte;
        EXPECT_EQ(parts.path, "/a" + std::string(encoded) + "b?c" + encoded) << byte;
        EXPECT_FALSE(parseHttpUrl("http://ho" + raw + "st/a", parts)) << byte;
    }
    HttpUrl parts;
    ASSERT_TRUE(parseHttpUrl("HTTP://host:80?q=1#frag", parts));
    EXPECT_EQ(parts.scheme, "http");
    EXPECT_EQ(parts.origin, "http://host:80");
    EXPECT_EQ(parts.path, "/?q=1");
}

} // namespace
