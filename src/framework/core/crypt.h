#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct bignum_st;
struct evp_pkey_st;

// Small cryptographic services of the framework (g_crypt). The RSA key is the one the game
// protocol's login block is encrypted with; scripts set it at run time.
// Logic thread only.
class Crypt
{
public:
    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    // Decimal texts. A text that does not convert leaves that part of the key as it was.
    void rsaSetPublicKey(std::string_view n, std::string_view e);
    // Needs the modulus and the public exponent set before.
    void rsaSetPrivateKey(std::string_view p, std::string_view q, std::string_view d);
    // The modulus size in bytes (the block size of the raw operations); 0 without a modulus.
    int rsaGetSize() const;

    // Raw RSA without padding on exactly one block of rsaGetSize() bytes, in place.
    // False when the size is not the block size, no usable key is set or the operation fails.
    bool rsaEncrypt(uint8_t* block, size_t size);
    bool rsaDecrypt(uint8_t* block, size_t size);

private:
    // The key parts live as numbers so that each can change on its own; the key object the
    // operations use is rebuilt from them after every change.
    void rebuildKey();
    bool rsaTransform(uint8_t* block, size_t size, bool encrypt);

    bignum_st* m_n{ nullptr };
    bignum_st* m_e{ nullptr };
    bignum_st* m_d{ nullptr };
    bignum_st* m_p{ nullptr };
    bignum_st* m_q{ nullptr };
    evp_pkey_st* m_key{ nullptr };
};

extern Crypt g_crypt;
