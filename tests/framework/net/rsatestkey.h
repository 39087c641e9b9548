/*
 * Makes a throwaway RSA key for tests and lets them compare their own raw RSA results with those
 * of the openssl tool. generate() creates a directory, has the tool write key.pem and pub.pem into
 * it and reads the numbers back through libcrypto; the oracle calls later run the tool in that
 * same directory. The object owns the directory, so it can be moved but not copied, and its
 * destructor deletes the files. The fixture at the end shares one key among the tests of a suite.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

// An RSA key made by the openssl command-line tool for the test, with its parts as decimal
// texts, and the tool's raw (no padding) encryption and decryption as the oracle.
class RsaTestKey
{
public:
    struct Parts
    {
        std::string n, e, d, p, q;
    };

    // Nothing when the tool is missing or fails.
    static std::optional<RsaTestKey> generate(int bits)
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vemrix-rsa-XXXXXX";
        if (!::mkdtemp(pattern))
            return std::nullopt;
        // From here on the key owns the directory, so the failing return below also removes it,
        // through the destructor.
        RsaTestKey key(pattern);
        const std::string dir = key.m_dir.string();
        const std::string command = "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " + dir + "/key.pem 2>/dev/null && openssl pkey -in " + dir + "/key.pem -pubout -out " + dir + "/pub.pem 2>/dev/null";
        if (std::system(command.c_str()) != 0 || !key.readParts())
            return std::nullopt;
        return key;
    }

    // A moved-from path has no guaranteed value, so it is cleared; otherwise the destructor of the
    // source could delete the directory that now belongs to this object.
    RsaTestKey(RsaTestKey&& other) noexcept :
        m_dir(std::move(other.m_dir)), m_parts(std::move(other.m_parts)) { other.m_dir.clear(); }
    // Swapping leaves the old directory with the other object, whose destructor removes it.
    RsaTestKey& operator=(RsaTestKey&& other) noexcept
    {
        std::swap(m_dir, other.m_dir);
        std::swap(m_parts, other.m_parts);
        return *this;
    }
    RsaTestKey(const RsaTestKey&) = delete;
    RsaTestKey& operator=(const RsaTestKey&) = delete;
    ~RsaTestKey()
    {
        std::error_code ignored;
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir, ignored);
    }

    const Parts& parts() const { return m_parts; }

    std::vector<uint8_t> oracleEncrypt(const std::vector<uint8_t>& block) const { return run("-encrypt -pubin -inkey pub.pem", block); }
    std::vector<uint8_t> oracleDecrypt(const std::vector<uint8_t>& block) const { return run("-decrypt -inkey key.pem", block); }

private:
    explicit RsaTestKey(std::filesystem::path dir) :
        m_dir(std::move(dir)) { }

    // The command changes into the directory first, which is why the callers name the key files
    // without a path. Without padding the tool encrypts only a block as long as the modulus, 128
    // bytes for a 1024-bit key; when it fails, the result is empty.
    std::vector<uint8_t> run(const std::string& mode, const std::vector<uint8_t>& block) const
    {
        const auto in = m_dir / "in.bin";
        const auto out = m_dir / "out.bin";
        std::filesystem::remove(out);
        // The stream is a temporary that closes at the end of this statement, so the data is on
        // file before the tool starts.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        const std::string command = "cd " + m_dir.string() + " && openssl pkeyutl " + mode + " -pkeyopt rsa_padding_mode:none -in in.bin -out out.bin 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
        std::ifstream result(out, std::ios::binary);
        return { std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>() };
    }

    bool readParts()
    {
        FILE* file = std::fopen((m_dir / "key.pem").c_str(), "r");
        if (!file)
            return false;
        EVP_PKEY* pkey = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        if (!pkey)
            return false;
        const auto decimal = [pkey](const char* name) {
            BIGNUM* bn = nullptr;
            std::string text;
            // With a null pointer passed in, the call allocates the number, which is freed below;
            // a part that the key lacks becomes an empty text.
            if (EVP_PKEY_get_bn_param(pkey, name, &bn) == 1) {
                char* digits = BN_bn2dec(bn);
                text = digits;
                OPENSSL_free(digits);
            }
            BN_free(bn);
            return text;
        };
        m_parts = { decimal(OSSL_PKEY_PARAM_RSA_N), decimal(OSSL_PKEY_PARAM_RSA_E), decimal(OSSL_PKEY_PARAM_RSA_D),
            decimal(OSSL_PKEY_PARAM_RSA_FACTOR1), decimal(OSSL_PKEY_PARAM_RSA_FACTOR2) };
        EVP_PKEY_free(pkey);
        return !m_parts.n.empty() && !m_parts.d.empty() && !m_parts.p.empty();
    }

    std::filesystem::path m_dir;
    Parts m_parts;
};

// One 1024-bit key made once for a whole test suite; every test is skipped when the tool failed.
class RsaKeyTest : public ::testing::Test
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

    static inline std::optional<RsaTestKey> key;
};
