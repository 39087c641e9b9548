#include <algorithm>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/crypt.h"
#include "framework/net/rsatestkey.h"

namespace {

class CryptRsa : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        key = RsaTestKey::generate(1024);
        ASSERT_TRUE(key) << "the openssl tool could not make a test key";
    }
    static void TearDownTestSuite() { key.reset(); }

    void SetUp() override
    {
        if (!key)
            GTEST_SKIP() << "no test key";
    }

    void installFullKey()
    {
        crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
        crypt.rsaSetPrivateKey(key->parts().p, key->parts().q, key->parts().d);
    }

    // A block below the modulus: raw RSA only takes numbers smaller than it.
    static std::vector<uint8_t> sampleBlock()
    {
        std::vector<uint8_t> block(128);
        for (size_t i = 1; i < block.size(); ++i)
            block[i] = static_cast<uint8_t>(i * 7 + 3);
        return block;
    }

    static std::optional<RsaTestKey> key;
    Crypt crypt;
};

std::optional<RsaTestKey> CryptRsa::key;

TEST_F(CryptRsa, SizeIsTheModulusInBytes)
{
    EXPECT_EQ(crypt.rsaGetSize(), 0);
    crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
    EXPECT_EQ(crypt.rsaGetSize(), 128);
}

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
    EXPECT_FALSE(crypt.rsaEncrypt(tooLarge.data(), tooLarge.size()));
    EXPECT_EQ(tooLarge, std::vector<uint8_t>(128, 0xFF));

    EXPECT_EQ(block, sampleBlock());
}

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

} // namespace
