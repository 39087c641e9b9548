/*
 * Checks the FNV-1a hash of text and raw bytes against known values, at compile time where
 * possible, then its chaining and its use as a map hasher.
 */
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "framework/core/hash.h"

// Published FNV-1a 64-bit test vectors.
static_assert(stdext::hash_string("") == 0xcbf29ce484222325ULL);
static_assert(stdext::hash_string("a") == 0xaf63dc4c8601ec8cULL);
static_assert(stdext::hash_string("foobar") == 0x85944171f73967e8ULL);

TEST(Hash, BytesAndTextAgreeIncludingHighBytes)
{
    // Bytes above 0x7F must enter the hash unsigned; a sign-extended char would change the upper
    // bits too.
    const std::string text = "caf\xC3\xA9 \xFF\x80";
    EXPECT_EQ(stdext::hash_bytes(text.data(), text.size()), stdext::hash_string(text));

    const float values[3] = { 1.0f, -0.0f, 3.5f };
    const auto* raw = reinterpret_cast<const char*>(values);
    EXPECT_EQ(stdext::hash_bytes(values, sizeof(values)), stdext::hash_string(std::string_view(raw, sizeof(values))));
}

TEST(Hash, ChainingPiecesEqualsHashingTheWhole)
{
    // The hash of one piece is the starting state for the next, so no length or separator is mixed
    // in.
    const uint64_t first = stdext::hash_string("foo");
    EXPECT_EQ(stdext::hash_string("bar", first), stdext::hash_string("foobar"));
    EXPECT_EQ(stdext::hash_bytes("bar", 3, first), 0x85944171f73967e8ULL);
}

TEST(Hash, TextKeyedMapFindsByViewAndLiteral)
{
    // The transparent hasher and std::equal_to<> let find() take a view without building a
    // std::string.
    std::unordered_map<std::string, int, stdext::string_hash, std::equal_to<>> totals;
    totals["draw"] = 3;
    totals["poll"] = 5;
    const std::string_view key = "poll";
    ASSERT_NE(totals.find(key), totals.end());
    EXPECT_EQ(totals.find(key)->second, 5);
    EXPECT_EQ(totals.find("draw")->second, 3);
    EXPECT_EQ(totals.find("missing"), totals.end());
    EXPECT_EQ(stdext::string_hash{}("foobar"), 0x85944171f73967e8ULL);
}
