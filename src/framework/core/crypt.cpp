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
    return BN_sub_word(p1.get(), 1) && BN_sub_word(q1.get(), 1) && !BN_is_zero(p1.get()) && !BN_is_zero(q1.get()) &&
        BN_mod(dmp1.get(), d, p1.get(), ctx.get()) && BN_mod(dmq1.get(), d, q1.get(), ctx.get()) &&
        BN_mod_inverse(iqmp.get(), q, p, ctx.get()) != nullptr;
}

} // namespace

Crypt::Crypt() = default;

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

void Crypt::rsaSetPrivateKey(std::string_view p, std::string_view q, std::string_view d)
{
    assignDecimal(m_p, p);
    assignDecimal(m_q, q);
    assignDecimal(m_d, d);
    rebuildKey();
}

int Crypt::rsaGetSize() const { return m_n ? BN_num_bytes(m_n) : 0; }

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

    BnPtr dmp1, dmq1, iqmp;
    const bool hasPrivate = m_d != nullptr;
    if (hasPrivate) {
        ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, m_d);
        // Without usable factors the private operations run on d alone, which is slower but exact.
        if (m_p && m_q && crtParameters(m_p, m_q, m_d, dmp1, dmq1, iqmp)) {
            ok = ok && OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, m_p) &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, m_q) &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dmp1.get()) &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dmq1.get()) &&
                OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, iqmp.get());
        }
    }

    std::unique_ptr<OSSL_PARAM, ParamDeleter> params(ok ? OSSL_PARAM_BLD_to_param(bld.get()) : nullptr);
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
        EVP_PKEY_fromdata(ctx.get(), &m_key, hasPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) {
        m_key = nullptr;
    }
    ERR_clear_error();
}

bool Crypt::rsaEncrypt(uint8_t* block, size_t size) { return rsaTransform(block, size, true); }

bool Crypt::rsaDecrypt(uint8_t* block, size_t size) { return rsaTransform(block, size, false); }

bool Crypt::rsaTransform(uint8_t* block, size_t size, bool encrypt)
{
    if (!m_key || size == 0 || size != static_cast<size_t>(rsaGetSize()))
        return false;
    if (!encrypt && !m_d)
        return false;

    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, m_key, nullptr));
    const int init = !ctx ? 0 : encrypt ? EVP_PKEY_encrypt_init(ctx.get()) : EVP_PKEY_decrypt_init(ctx.get());
    bool ok = init > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) > 0;

    // The block is both input and output; the result goes through a copy so that a failure
    // leaves the caller's bytes untouched.
    std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
    size_t outSize = size;
    if (ok) {
        ok = (encrypt ? EVP_PKEY_encrypt(ctx.get(), out.get(), &outSize, block, size)
                      : EVP_PKEY_decrypt(ctx.get(), out.get(), &outSize, block, size)) > 0 &&
            outSize == size;
    }
    if (ok)
        std::copy_n(out.get(), size, block);
    OPENSSL_cleanse(out.get(), size);
    ERR_clear_error();
    return ok;
}
