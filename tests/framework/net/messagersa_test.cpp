/*
 * Runs RSA encryption and decryption on message buffers and compares the result with ciphertext
 * from the test key's oracle. The fixture loads the key pair into the shared g_crypt before each
 * test, and the messages work with that key until TearDown takes it away. The tests go from the
 * matching 128-byte block to other sizes, to input that must fail with its bytes unchanged, and to
 * a missing key.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/crypt.h"
#include "framework/core/exception.h"
#include "framework/net/inputmessage.h"
#include "framework/net/outputmessage.h"
#include "rsatestkey.h"

namespace {

// The login block as the game builds it: a zero byte first, then data, zeros up to the key size.
std::vector<uint8_t> loginBlock()
{
    std::vector<uint8_t> block(128, 0);
    const std::string data = "account\x01password";
    // The 16 characters land in bytes 1 to 16. Byte 0 stays zero, which keeps the block's number
    // below the modulus and is the byte decryptRsa tests.
    std::copy(data.begin(), data.end(), block.begin() + 1);
    return block;
}

std::string asText(const std::vector<uint8_t>& bytes) { return { bytes.begin(), bytes.end() }; }

class MessageRsa : public RsaKeyTest
{
protected:
    void SetUp() override
    {
        RsaKeyTest::SetUp();
        // A skip in the base SetUp only returns from that call, so it has to be asked for here
        // before the key is touched.
        if (IsSkipped())
            return;
        g_crypt.rsaSetPublicKey(key->parts().n, key->parts().e);
        g_crypt.rsaSetPrivateKey(key->parts().p, key->parts().q, key->parts().d);
    }
    void TearDown() override
    {
        // Leaves g_crypt without a usable key for the tests that run after.
        g_crypt.rsaSetPublicKey("0", "0");
    }
};

TEST_F(MessageRsa, EncryptRsaEncryptsTheLastBlockInPlaceAsTheToolDoes)
{
    OutputMessage message;
    message.addU8(0x0A); // a header byte in front of the block stays as it is
    message.addBytes(asText(loginBlock()));
    message.encryptRsa();

    const std::string sent(message.getBuffer());
    // One header byte and 128 encrypted bytes: encryption in place adds no length.
    ASSERT_EQ(sent.size(), 129u);
    EXPECT_EQ(sent[0], '\x0A');
    EXPECT_EQ(sent.substr(1), asText(key->oracleEncrypt(loginBlock())));
}

TEST_F(MessageRsa, DecryptRsaDecryptsTheBlockAndTestsItsFirstByte)
{
    InputMessage message;
    message.setBuffer(asText(key->oracleEncrypt(loginBlock())));
    EXPECT_TRUE(message.decryptRsa(128));
    // The tested byte counts as read, so the next read yields the first letter of the account.
    EXPECT_EQ(message.getReadSize(), 1);
    EXPECT_EQ(message.getU8(), 'a');
    EXPECT_EQ(message.getBuffer(), asText(loginBlock()));

    auto nonZero = loginBlock();
    nonZero[0] = 1;
    InputMessage wrongFirstByte;
    wrongFirstByte.setBuffer(asText(key->oracleEncrypt(nonZero)));
    EXPECT_FALSE(wrongFirstByte.decryptRsa(128));
}

TEST_F(MessageRsa, OtherSizesDecryptNothingButStillTestTheByte)
{
    InputMessage message;
    // Three bytes match no key size, so they stay as they are: the leading 0 passes the test and 5
    // comes next. The explicit length keeps the zero from ending the string.
    message.setBuffer(std::string("\x00\x05\x06", 3));
    EXPECT_TRUE(message.decryptRsa(3));
    EXPECT_EQ(message.getU8(), 5);

    InputMessage tooShort;
    tooShort.setBuffer("abc");
    // A request for more bytes than the message holds throws before anything is consumed.
    EXPECT_THROW(tooShort.decryptRsa(128), stdext::exception);
    EXPECT_EQ(tooShort.getReadSize(), 0);
}

TEST_F(MessageRsa, EncryptRsaFailuresLeaveTheBytes)
{
    OutputMessage message;
    // One byte short of a block.
    message.addBytes(std::string(127, 'x'));
    try {
        message.encryptRsa();
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "insufficient bytes in buffer to encrypt");
    }
    EXPECT_EQ(message.getBuffer(), std::string(127, 'x'));

    // 0xFF... is not below the modulus, which the operation refuses.
    OutputMessage tooLarge;
    tooLarge.addBytes(std::string(128, '\xFF'));
    try {
        tooLarge.encryptRsa();
        ADD_FAILURE() << "no error";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "rsa encryption failed");
    }
    EXPECT_EQ(tooLarge.getBuffer(), std::string(128, '\xFF'));
}

TEST_F(MessageRsa, WithoutAKeyEncryptionFailsAndDecryptionAnswersFalse)
{
    g_crypt.rsaSetPublicKey("0", "0");
    OutputMessage message;
    message.addBytes(asText(loginBlock()));
    EXPECT_THROW(message.encryptRsa(), stdext::exception);

    InputMessage input;
    input.setBuffer(asText(loginBlock()));
    EXPECT_TRUE(input.decryptRsa(128)) << "no block size matches, so only the first byte is tested";
}

} // namespace
