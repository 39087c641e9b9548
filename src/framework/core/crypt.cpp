/*
 * Turns a namespace UUID and a machine-dependent name into an eight-byte XOR key for short stored
 * texts, and keeps an RSA key assembled from decimal numbers. A protected text passes through a
 * checksum, the key and Base64, and reading undoes these in reverse, so a change to one direction
 * must be mirrored in the other. The machine UUID is itself stored under the fixed-namespace key
 * and is the namespace of the machine key, so restore it before reading texts under that key. The
 * RSA setters store numbers and then rebuild the one key object that both block operations share.
 */
#include "framework/core/crypt.h"

#include <algorithm>
#include <memory>
#include <string>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <absl/strings/escaping.h>
#include <fmt/format.h>
#include <uuid/uuid.h>
#include <zlib.h>

#include "framework/core/exception.h"
#include "framework/core/logger.h"
#include "framework/core/stringutils.h"

// The default namespace copied into this object is defined further down, yet it is ready in time:
// its bytes are constants, so it is initialised before any constructor runs. A value computed at
// run time would break that.
Crypt g_crypt;

namespace {

struct BnCtxDeleter
{
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct BnDeleter
{
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct ParamBuildDeleter
{
    void operator()(OSSL_PARAM_BLD* bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamDeleter
{
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};

using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

// Replaces `target` with the number of the text; a text that is not a decimal number
// leaves it as it was.
void assignDecimal(BIGNUM*& target, std::string_view text)
{
    const std::string digits(text);
    BIGNUM* number = nullptr;
    // BN_dec2bn accepts a prefix of digits; only a text made of digits throughout counts.
    const int used = digits.empty() ? 0 : BN_dec2bn(&number, digits.c_str());
    if (used <= 0 || static_cast<size_t>(used) != digits.size()) {
        // A refused text such as "12x" has still allocated a number here: 2 characters were used
        // against a size of 3.
        BN_clear_free(number);
        ERR_clear_error();
        return;
    }
    BN_clear_free(target);
    target = number;
}

// The Chinese-remainder parts of a private key: d mod (p - 1), d mod (q - 1), q^-1 mod p.
// The provider takes the prime factors only together with them.
bool crtParameters(const BIGNUM* p, const BIGNUM* q, const BIGNUM* d, BnPtr& dmp1, BnPtr& dmq1, BnPtr& iqmp)
{
    std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
    BnPtr p1(BN_dup(p));
    BnPtr q1(BN_dup(q));
    dmp1.reset(BN_new());
    dmq1.reset(BN_new());
    iqmp.reset(BN_new());
    if (!ctx || !p1 || !q1 || !dmp1 || !dmq1 || !iqmp)
        return false;
    // With p = 11, q = 3 and d = 7 the parts are 7 mod 10 = 7, 7 mod 2 = 1, and 4, as 3 * 4 = 12
    // leaves 1 modulo 11. A factor of 1 would give a zero divisor, and two equal factors have no
    // inverse; in both cases rebuildKey goes on without the factors.
    return BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1) && !BN_is_zero(p1.get()) && !BN_is_zero(q1.get()) && BN_mod(dmp1.get(), d, p1.get(), ctx.get()) && BN_mod(dmq1.get(), d, q1.get(), ctx.get()) && BN_mod_inverse(iqmp.get(), q, p, ctx.get()) != nullptr;
}

} // namespace

Crypt::Crypt() = default;

// Never change: texts protected with the fixed-namespace key (stored machine UUIDs) depend on it.
const Crypt::Uuid Crypt::DefaultFixedNamespace{ 0xb8, 0x12, 0xdf, 0xf6, 0xcf, 0xe4, 0x45, 0xb6,
    0x8d, 0xee, 0x84, 0xd7, 0x9e, 0x33, 0xf4, 0xee };

std::string Crypt::genUUID()
{
    Uuid uuid;
    uuid_generate_random(uuid.data());
    return uuidToText(uuid);
}

std::string Crypt::getMachineUUID()
{
    if (m_machineUuid == Uuid{})
        uuid_generate_random(m_machineUuid.data());
    // The machine key cannot serve here, as it is derived from the very UUID being stored. The 36
    // characters and 4 checksum bytes become 56 Base64 characters.
    return encryptText(uuidToText(m_machineUuid), false);
}

bool Crypt::setMachineUUID(std::string_view protectedText)
{
    if (protectedText.empty())
        return false;
    const std::string text = decryptText(protectedText, false);
    if (text.size() != 36)
        return false;
    const auto uuid = parseUUID(text);
    if (!uuid)
        throw stdext::exception("the machine UUID text is not a UUID");
    m_machineUuid = *uuid;
    return true;
}

// Hashes the name within the chosen namespace to a UUID and folds its two halves together by XOR.
// The name source is asked on every call, so a changed name makes earlier texts unreadable.
std::array<uint8_t, 8> Crypt::deriveKey(bool useMachineKey) const
{
    const std::string name = m_keyNameSource ? m_keyNameSource() : std::string();
    const Uuid uuid = nameUUID(useMachineKey ? m_machineUuid : m_fixedNamespace, name);
    uint64_t high = 0;
    uint64_t low = 0;
    for (size_t i = 0; i < 8; ++i) {
        high = (high << 8) | uuid[i];
        low = (low << 8) | uuid[i + 8];
    }
    const uint64_t mixed = high ^ low;
    std::array<uint8_t, 8> key;
    // Lowest byte first: key[0] is uuid[7] ^ uuid[15] and key[7] is uuid[0] ^ uuid[8]. Stored
    // texts depend on this order.
    for (size_t i = 0; i < 8; ++i)
        key[i] = static_cast<uint8_t>(mixed >> (8 * i));
    return key;
}

namespace {

uint32_t adler32Of(std::string_view data)
{
    // A null buffer asks zlib for the starting value, which is 1 for Adler-32, not 0.
    uLong sum = adler32(0L, nullptr, 0);
    // zlib takes lengths as uInt; feed long texts in pieces.
    while (!data.empty()) {
        const size_t piece = std::min<size_t>(data.size(), 1u << 30);
        sum = adler32(sum, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece));
        data.remove_prefix(piece);
    }
    return static_cast<uint32_t>(sum);
}

// XOR is its own inverse, so the same call protects and restores; the key repeats every 8 bytes.
void applyKey(std::string& buffer, const std::array<uint8_t, 8>& key)
{
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<char>(static_cast<uint8_t>(buffer[i]) ^ key[i % 8]);
}

} // namespace

// Puts the checksum in front, lowest byte first, so that decryptText can detect a wrong key. For
// "a" the sum is 0x00620062, held as 62 00 62 00 before the key is applied; with the text that
// makes 5 bytes and 8 Base64 characters.
std::string Crypt::encryptText(std::string_view text, bool useMachineKey)
{
    const uint32_t checksum = adler32Of(text);
    std::string buffer;
    buffer.reserve(text.size() + 4);
    for (int i = 0; i < 4; ++i)
        buffer.push_back(static_cast<char>(checksum >> (8 * i)));
    buffer.append(text);
    applyKey(buffer, deriveKey(useMachineKey));
    return base64Encode(buffer);
}

std::string Crypt::decryptText(std::string_view text, bool useMachineKey)
{
    std::string buffer = base64Decode(text);
    if (buffer.size() <= 3)
        return {};
    applyKey(buffer, deriveKey(useMachineKey));
    uint32_t stored = 0;
    for (int i = 0; i < 4; ++i)
        stored |= static_cast<uint32_t>(static_cast<uint8_t>(buffer[i])) << (8 * i);
    std::string plain = buffer.substr(4);
    if (adler32Of(plain) != stored)
        return {};
    return plain;
}

// The leading :: reaches zlib's function, whose name this member hides. The text "123456789" gives
// "cbf43926" in lower case.
std::string Crypt::crc32(std::string_view data, bool upperCase)
{
    uLong sum = ::crc32(0L, nullptr, 0);
    while (!data.empty()) {
        const size_t piece = std::min<size_t>(data.size(), 1u << 30);
        sum = ::crc32(sum, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(piece));
        data.remove_prefix(piece);
    }
    return upperCase ? fmt::format("{:X}", static_cast<uint32_t>(sum)) : fmt::format("{:x}", static_cast<uint32_t>(sum));
}

std::string Crypt::sha256(std::string_view data)
{
    struct MdCtxDeleter
    {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The error queue belongs to the thread, so it is emptied on failure; a later OpenSSL caller
    // would otherwise find this error.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 || EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1 || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        ERR_clear_error();
        return {};
    }
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

std::string Crypt::base64Encode(std::string_view data) { return absl::Base64Escape(absl::string_view(data.data(), data.size())); }

std::string Crypt::base64Decode(std::string_view text)
{
    // The decoder alone would also take unpadded text and stray characters; only the padded
    // standard form counts.
    auto isAlphabet = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    // In "QQ==" the padding is 2 and the text decodes to "A"; in "Q===" the third "=" counts as
    // content and fails the alphabet test.
    bool valid = text.size() % 4 == 0;
    size_t padding = 0;
    while (valid && padding < text.size() && padding < 2 && text[text.size() - 1 - padding] == '=')
        ++padding;
    for (size_t i = 0; valid && i < text.size() - padding; ++i)
        valid = isAlphabet(text[i]);
    std::string decoded;
    if (!valid || !absl::Base64Unescape(absl::string_view(text.data(), text.size()), &decoded))
        throw stdext::exception("invalid Base64 text");
    return decoded;
}

std::optional<Crypt::Uuid> Crypt::parseUUID(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, text.size() - 2);
    Uuid uuid{};
    size_t digits = 0;
    for (const char c : text) {
        if (c == '-')
            continue;
        const int value = stdext::hexDigitValue(c);
        // A 33rd digit is refused before it could write past the 16 bytes.
        if (value < 0 || digits == 32)
            return std::nullopt;
        // The first digit of a pair fills the high half: "b8" gives 0xb0, then 0xb8.
        uuid[digits / 2] = static_cast<uint8_t>(uuid[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
        ++digits;
    }
    if (digits != 32)
        return std::nullopt;
    return uuid;
}

std::string Crypt::uuidToText(const Uuid& uuid)
{
    char text[37];
    uuid_unparse_lower(uuid.data(), text);
    return std::string(text, 36);
}

// The same namespace and name give the same UUID each time, which deriveKey relies on to read
// texts stored by earlier runs.
Crypt::Uuid Crypt::nameUUID(const Uuid& ns, std::string_view name)
{
    Uuid uuid;
    uuid_generate_sha1(uuid.data(), ns.data(), name.data(), name.size());
    return uuid;
}

Crypt::~Crypt()
{
    EVP_PKEY_free(m_key);
    for (BIGNUM* part : { m_n, m_e, m_d, m_p, m_q })
        BN_clear_free(part);
}

void Crypt::rsaSetPublicKey(std::string_view n, std::string_view e)
{
    assignDecimal(m_n, n);
    assignDecimal(m_e, e);
    rebuildKey();
}

// The parts are kept even when the modulus is still absent and no key can be built, so a later
// rsaSetPublicKey picks them up.
void Crypt::rsaSetPrivateKey(std::string_view p, std::string_view q, std::string_view d)
{
    assignDecimal(m_p, p);
    assignDecimal(m_q, q);
    assignDecimal(m_d, d);
    rebuildKey();
}

// A 1024-bit modulus gives 128. The number is read and not m_key, so a size above 0 does not mean
// that a key is usable.
int Crypt::rsaGetSize() const { return m_n ? BN_num_bytes(m_n) : 0; }

// Drops the old key first, so that an early return leaves no key and rsaTransform refuses, instead
// of working with one that no longer matches the numbers.
void Crypt::rebuildKey()
{
    EVP_PKEY_free(m_key);
    m_key = nullptr;
    if (!m_n || !m_e || BN_is_zero(m_n))
        return;

    std::unique_ptr<OSSL_PARAM_BLD, ParamBuildDeleter> bld(OSSL_PARAM_BLD_new());
    if (!bld)
        return;
    bool ok = OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, m_n) && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, m_e);

    // These must outlive the block that fills them: the builder keeps only pointers to the numbers
    // until OSSL_PARAM_BLD_to_param copies them.
    BnPtr dmp1, dmq1, iqmp;
    const bool hasPrivate = m_d != nullptr;
    if (hasPrivate) {
        ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, m_d);
        // Without usable factors the private operations run on d alone, which is slower but exact.
        if (m_p && m_q && crtParameters(m_p, m_q, m_d, dmp1, dmq1, iqmp)) {
            ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, m_p) && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, m_q) && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get());
        }
    }

    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(ok ? OSSL_PARAM_BLD_to_param(bld.get()) : nullptr);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 || EVP_PKEY_fromdata(ctx.get(), &m_key, hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        m_key = nullptr;
    }
    // Needed after success too: failed factor arithmetic can leave errors behind although the key
    // was then built without the factors.
    ERR_clear_error();
}

bool Crypt::rsaEncrypt(uint8_t* block, size_t size) { return rsaTransform(block, size, true); }

bool Crypt::rsaDecrypt(uint8_t* block, size_t size) { return rsaTransform(block, size, false); }

// Without padding the block is read as one big-endian number, and OpenSSL refuses it when it is
// not below the modulus, so a block of the right size can still fail.
bool Crypt::rsaTransform(uint8_t* block, size_t size, bool encrypt)
{
    if (!m_key || size == 0 || size != static_cast<size_t>(rsaGetSize()))
        return false;
    if (!encrypt && !m_d)
        return false;

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
    const int init = !ctx ? 0 : encrypt ? EVP_PKEY_encrypt_init(ctx.get())
                                        : EVP_PKEY_decrypt_init(ctx.get());
    bool ok = init > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) > 0;

    // The block is both input and output; the result goes through a copy so that a failure
    // leaves the caller's bytes untouched.
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    size_t outSize = size;
    if (ok) {
        ok = (encrypt ? EVP_PKEY_encrypt(ctx.get(), out.get(), &outSize, block, size)
                      : EVP_PKEY_decrypt(ctx.get(), out.get(), &outSize, block, size))
                > 0
            && outSize == size;
    }
    if (ok)
        std::copy_n(out.get(), size, block);
    // The copy may hold decrypted data, and unlike a plain memset this call is not optimised away.
    OPENSSL_cleanse(out.get(), size);
    ERR_clear_error();
    return ok;
}

bool Crypt::setFixedNamespace(std::string_view text)
{
    if (text.empty())
        return true;
    std::optional<Uuid> ns;
    try {
        ns = parseUUID(text);
    } catch (const stdext::exception&) {
    }
    // A refused text and a caught exception both end here, with the current namespace untouched.
    if (!ns) {
        g_logger.warning("Invalid crypt namespace '{}' in config.ini, the built-in one is kept", text);
        return false;
    }
    m_fixedNamespace = *ns;
    return true;
}
