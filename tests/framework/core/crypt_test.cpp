/*
 * Checks Crypt against results obtained elsewhere: an RSA oracle supplied by the key fixture,
 * values computed with Python, and known digest vectors. The RSA tests work in place on 128-byte
 * blocks. The text tests fix the key name source first, because the protection keys depend on it,
 * and then cover both the fixed-namespace key and the machine-UUID key. Across the tests two kinds
 * of failure are kept apart: malformed Base64 throws, while text that decodes but fails its check
 * gives the empty text.
 */
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"
#include "framework/net/rsatestkey.h"

namespace {

class CryptRsa : public RsaKeyTest
{
protected:
    void installFullKey()
    {
        crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
        crypt.rsaSetPrivateKey(key->parts().p, key->parts().q, key->parts().d);
    }

    // A block below the modulus: raw RSA only takes numbers smaller than it.
    static std::vector<uint8_t> sampleBlock()
    {
        // Byte 0 stays zero, which keeps the number below a modulus that fills all 128 bytes. The
        // rest is a pattern that wraps at 256: i = 1 gives 10, and i = 37 gives 262, stored as 6.
        std::vector<uint8_t> block(128);
        for (size_t i = 1; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i * 7 + 3);
        return block;
    }

    Crypt crypt;
};

// Without a key the size is 0; with the fixture's 1024-bit modulus it is 1024 / 8 = 128.
TEST_F(CryptRsa, SizeIsTheModulusInBytes)
{
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
    EXPECT_EQ(crypt.rsaGetSize(), 128);
}

// A round trip alone would also pass if both directions were wrong in the same way, so each
// direction is checked against the oracle's output too.
TEST_F(CryptRsa, EncryptionMatchesTheOpensslToolAndDecryptionUndoesIt)
{
    installFullKey();
    const auto plain = sampleBlock();

    auto block = plain;
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), block.size()));
    EXPECT_EQ(block, key->oracleEncrypt(plain));

    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), block.size()));
    EXPECT_EQ(block, plain);

    auto fromTool = key->oracleEncrypt(plain);
    ASSERT_EQ(fromTool.size(), 128u);
    ASSERT_TRUE(crypt.rsaDecrypt(fromTool.data(), fromTool.size()));
    EXPECT_EQ(fromTool, plain);
}

TEST_F(CryptRsa, PrivateOperationWorksWithoutUsableFactors)
{
    crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
    // "1" and "1" are valid decimal texts but not factors of the modulus, so decryption has to
    // succeed from the modulus and private exponent alone.
    crypt.rsaSetPrivateKey("1", "1", key->parts().d);
    auto block = key->oracleEncrypt(sampleBlock());
    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), block.size()));
    EXPECT_EQ(block, sampleBlock());
}

TEST_F(CryptRsa, FailuresLeaveTheBlockUntouched)
{
    auto block = sampleBlock();

    // No key at all.
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), block.size()));
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), block.size()));

    // A public key cannot decrypt.
    crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
    EXPECT_FALSE(crypt.rsaDecrypt(block.data(), block.size()));

    // Only whole blocks.
    EXPECT_FALSE(crypt.rsaEncrypt(block.data(), block.size() - 1));

    // A number not below the modulus.
    std::vector<uint8_t> tooLarge(128, 0xFF);
    // 128 bytes of 0xFF are the largest 1024-bit number, so no 128-byte modulus can be above it.
    EXPECT_FALSE(crypt.rsaEncrypt(tooLarge.data(), tooLarge.size()));
    EXPECT_EQ(tooLarge, std::vector<uint8_t>(128, 0xFF));

    // Covers all four failed calls made on this block above.
    EXPECT_EQ(block, sampleBlock());
}

// Bad texts are ignored part by part, without clearing the key. The unchanged size and the working
// round trip show that the modulus and both exponents from installFullKey are still in place.
TEST_F(CryptRsa, TextsThatAreNotDecimalLeaveTheirPartUnchanged)
{
    installFullKey();
    crypt.rsaSetPublicKey("12ab", "not a number");
    EXPECT_EQ(crypt.rsaGetSize(), 128);
    crypt.rsaSetPrivateKey("", "x", "-");

    auto block = sampleBlock();
    ASSERT_TRUE(crypt.rsaEncrypt(block.data(), block.size()));
    EXPECT_EQ(block, key->oracleEncrypt(sampleBlock()));
    ASSERT_TRUE(crypt.rsaDecrypt(block.data(), block.size()));
    EXPECT_EQ(block, sampleBlock());
}

// Accepts the 8-4-4-4-12 form only, which puts the dashes at 8, 13, 18 and 23. Upper-case digits
// are refused.
bool isUuidText(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

TEST(CryptUuid, RandomUuidsAreVersion4InLowerCaseTextAndDiffer)
{
    Crypt crypt;
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string text = crypt.genUUID();
        ASSERT_TRUE(isUuidText(text)) << text;
        // Character 14 opens the third group and holds the version. Character 19 opens the fourth,
        // where the variant's top bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        seen.insert(text);
    }
    // A repeated UUID would leave the set with fewer than 50 entries.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(CryptUuid, NameBasedUuidMatchesTheStandardVersion5)
{
    // Computed with python3: uuid.uuid5(UUID("b812dff6-cfe4-45b6-8dee-84d79e33f4ee"), "vemrix").
    EXPECT_EQ(Crypt::uuidToText(Crypt::nameUUID(Crypt::DefaultFixedNamespace, "vemrix")), "5b6effbb-9ad6-5d00-baae-b236f48442a1");
    EXPECT_EQ(Crypt::uuidToText(Crypt::DefaultFixedNamespace), "b812dff6-cfe4-45b6-8dee-84d79e33f4ee");
    EXPECT_EQ(Crypt::uuidToText(Crypt::Uuid{}), "00000000-0000-0000-0000-000000000000");
}

// Dashes may stand anywhere or be missing, and braces are accepted as a pair.
TEST(CryptUuid, ParserIsLenientAboutBracesDashesAndCaseOnly)
{
    const std::string expected = "b812dff6-cfe4-45b6-8dee-84d79e33f4ee";
    for (const char* text : { "b812dff6-cfe4-45b6-8dee-84d79e33f4ee", "{B812DFF6-CFE4-45B6-8DEE-84D79E33F4EE}",
             "b812dff6cfe445b68dee84d79e33f4ee", "-b812-dff6cfe445b68dee84d79e33f4ee--" }) {
        const auto uuid = Crypt::parseUUID(text);
        ASSERT_TRUE(uuid) << text;
        EXPECT_EQ(Crypt::uuidToText(*uuid), expected) << text;
    }
    // In order: empty, one digit short, one digit too many, a non-hex letter, an unclosed brace,
    // and a space in place of a dash.
    for (const char* text : { "", "b812dff6-cfe4-45b6-8dee-84d79e33f4e", "b812dff6-cfe4-45b6-8dee-84d79e33f4eee",
             "g812dff6-cfe4-45b6-8dee-84d79e33f4ee", "{b812dff6-cfe4-45b6-8dee-84d79e33f4ee",
             "b812dff6 cfe4-45b6-8dee-84d79e33f4ee" })
        EXPECT_FALSE(Crypt::parseUUID(text)) << text;
}

TEST(CryptBase64, OnlyPaddedStandardBase64Decodes)
{
    struct Case
    {
        const char* text;
        const char* decoded; // nullptr: an error
    };
    // The "+/+/" row covers the last two symbols of the alphabet: 62, 63, 62, 63 as 6-bit groups
    // make the bytes fb ff bf. The failing rows include missing or misplaced padding, white space
    // and the URL-safe alphabet.
    const Case cases[] = {
        { "", "" },
        { "YQ==", "a" },
        { "YWI=", "ab" },
        { "YWJj", "abc" },
        { "+/+/", "\xfb\xff\xbf" },
        { "YQ", nullptr },
        { "YQ=", nullptr },
        { "YWJ", nullptr },
        { "Y===", nullptr },
        { "=YWJ", nullptr },
        { "YQ==YWJj", nullptr },
        { "YW J", nullptr },
        { "-_-_", nullptr },
        { "YWJj\n", nullptr },
        { "YW=j", nullptr },
    };
    for (const Case& c : cases) {
        // The empty text is a valid result, so an error has to be an exception to be told apart
        // from it.
        if (c.decoded)
            EXPECT_EQ(Crypt::base64Decode(c.text), c.decoded) << c.text;
        else
            EXPECT_THROW(Crypt::base64Decode(c.text), stdext::exception) << c.text;
    }
    EXPECT_EQ(Crypt::base64Encode("abcd"), "YWJjZA==");
}

TEST(CryptDigest, KnownVectors)
{
    // The CRC is printed without leading zeros, hence "0" and not eight of them. The flag selects
    // upper-case digits.
    EXPECT_EQ(Crypt::crc32("", false), "0");
    EXPECT_EQ(Crypt::crc32("abc", false), "352441c2");
    EXPECT_EQ(Crypt::crc32("abc", true), "352441C2");
    EXPECT_EQ(Crypt::crc32("The quick brown fox jumps over the lazy dog", false), "414fa339");
    EXPECT_EQ(Crypt::sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypt::sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

class CryptText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fixed name makes the derived keys the same on every machine, which the precomputed
        // text below relies on.
        crypt.setKeyNameSource([] { return std::string("appCPULinux/home/u"); });
    }
    Crypt crypt;
};

TEST_F(CryptText, ProtectedFormMatchesAnIndependentComputation)
{
    // Computed with python3 (zlib.adler32, uuid.uuid5, base64) from the same name and namespace.
    EXPECT_EQ(crypt.encryptText("hello world", false), "Wry5/0Ka9P5omMWKWJP8");
    EXPECT_EQ(crypt.decryptText("Wry5/0Ka9P5omMWKWJP8", false), "hello world");
}

TEST_F(CryptText, NamespaceSettingKeepsTheBuiltInOneUnlessAValidUuidIsGiven)
{
    const std::string before = crypt.encryptText("hello world", false);
    // An empty setting counts as success and changes nothing, whereas an invalid one is reported
    // as false.
    EXPECT_TRUE(crypt.setFixedNamespace(std::string_view()));
    EXPECT_FALSE(crypt.setFixedNamespace(std::string_view("not a uuid")));
    EXPECT_EQ(crypt.encryptText("hello world", false), before) << "empty or invalid settings keep the namespace";

    EXPECT_TRUE(crypt.setFixedNamespace(std::string_view("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}")));
    EXPECT_NE(crypt.encryptText("hello world", false), before);
    EXPECT_EQ(crypt.decryptText(before, false), "") << "another namespace cannot read the old text";
}

TEST_F(CryptText, RoundTripsAndLengths)
{
    // The explicit length of 3 keeps the leading zero byte, which would otherwise end the literal
    // at once.
    for (const std::string& text : { std::string(), std::string("a"), std::string("secret text"), std::string("\0\xff\x01", 3),
             std::string(1000, 'x') }) {
        for (const bool machineKey : { false, true }) {
            const std::string protectedText = crypt.encryptText(text, machineKey);
            // Protection adds 4 bytes before Base64 turns every started group of 3 into 4
            // characters: 11 bytes become 15 and then 20 characters, and the empty text becomes 4
            // and then 8.
            EXPECT_EQ(protectedText.size(), 4 * ((text.size() + 4 + 2) / 3));
            EXPECT_EQ(crypt.decryptText(protectedText, machineKey), text);
        }
    }
    EXPECT_EQ(crypt.encryptText("", false).size(), 8u);
}

TEST_F(CryptText, DamagedShortOrForeignTextsGiveTheEmptyText)
{
    const std::string protectedText = crypt.encryptText("secret text", true);

    // The bit is flipped in the decoded bytes and the result encoded again, so the Base64 stays
    // valid and only the content check can reject it.
    std::string tampered = Crypt::base64Decode(protectedText);
    tampered[6] = static_cast<char>(tampered[6] ^ 0x01);
    EXPECT_EQ(crypt.decryptText(Crypt::base64Encode(tampered), true), "");

    // These decode to 1, 2 and 3 bytes, fewer than the 4 that protection always adds.
    for (const char* shortText : { "YQ==", "YWI=", "YWJj" })
        EXPECT_EQ(crypt.decryptText(shortText, true), "") << shortText;

    // The other key.
    EXPECT_EQ(crypt.decryptText(protectedText, false), "");

    // Another machine.
    Crypt other;
    other.setKeyNameSource([] { return std::string("appOtherCPULinux/home/u"); });
    EXPECT_EQ(other.decryptText(protectedText, true), "");
    // The fixed-namespace key depends on the key name too, so this text cannot be moved to another
    // machine either.
    EXPECT_EQ(other.decryptText(crypt.encryptText("secret text", false), false), "");

    EXPECT_THROW(crypt.decryptText("not base64!", true), stdext::exception);
}

TEST_F(CryptText, MachineUuidSurvivesARestartOnTheSameMachine)
{
    const std::string stored = crypt.getMachineUUID();
    // The 36 characters of the UUID plus 4 make 40 bytes, which Base64 turns into 14 groups of 4.
    EXPECT_EQ(stored.size(), 56u);
    EXPECT_EQ(crypt.getMachineUUID(), stored);
    // The stored form uses the fixed-namespace key, since the machine-UUID key would need the very
    // value being restored.
    EXPECT_TRUE(isUuidText(crypt.decryptText(stored, false)));

    Crypt restarted;
    restarted.setKeyNameSource([] { return std::string("appCPULinux/home/u"); });
    EXPECT_TRUE(restarted.setMachineUUID(stored));
    EXPECT_EQ(restarted.getMachineUUID(), stored);
    // The machine-UUID key follows the restored UUID.
    EXPECT_EQ(restarted.decryptText(crypt.encryptText("bound", true), true), "bound");
}

TEST_F(CryptText, SetMachineUuidRejectsWhatIsNotAStoredUuid)
{
    const std::string before = crypt.getMachineUUID();
    EXPECT_FALSE(crypt.setMachineUUID(""));
    // Decrypts correctly but is one character too short for a UUID, so it is refused with false.
    EXPECT_FALSE(crypt.setMachineUUID(crypt.encryptText(std::string(35, 'a'), false)));
    // Protected with the machine-UUID key: unreadable with the fixed-namespace key.
    EXPECT_FALSE(crypt.setMachineUUID(crypt.encryptText(crypt.decryptText(before, false), true)));
    // Has the right length of 36 but is not a UUID, which throws instead of returning false.
    EXPECT_THROW(crypt.setMachineUUID(crypt.encryptText(std::string(36, 'z'), false)), stdext::exception);
    EXPECT_THROW(crypt.setMachineUUID("%%%%"), stdext::exception);
    // None of the rejected values, whether refused or thrown on, may replace the current UUID.
    EXPECT_EQ(crypt.getMachineUUID(), before);
}

} // namespace
