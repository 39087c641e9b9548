#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct bignum_st;
struct evp_pkey_st;

// Small cryptographic services of the framework (g_crypt): UUIDs, the machine UUID, a light
// machine-bound protection of short texts, digests, and the RSA key that the game protocol's
// login block is encrypted with (scripts set it at run time).
// Logic thread only, except crc32, sha256 and the static helpers, which any thread may call.
class Crypt
{
public:
    using Uuid = std::array<uint8_t, 16>;

    Crypt();
    ~Crypt();
    Crypt(const Crypt&) = delete;
    Crypt& operator=(const Crypt&) = delete;

    // A random version-4 UUID in text form.
    std::string genUUID();
    // The machine UUID (made random on first use), protected with the fixed-namespace key.
    std::string getMachineUUID();
    // Restores a machine UUID from the text getMachineUUID gave. False for an empty, unreadable
    // or wrong-length text; throws stdext::exception for a readable text that is not a UUID.
    bool setMachineUUID(std::string_view protectedText);

    // Adler-32, XOR with a key derived from this machine, Base64. Not a cipher: it keeps other
    // machines and casual readers from using a stored text and detects damage.
    std::string encryptText(std::string_view text, bool useMachineKey);
    // The empty text for a wrong key or damaged text; throws stdext::exception when the text is
    // not strict Base64.
    std::string decryptText(std::string_view text, bool useMachineKey);

    // The machine-dependent name the keys are derived from; installed by the application layer,
    // which knows the application name and the user directory.
    void setKeyNameSource(std::function<std::string()> source) { m_keyNameSource = std::move(source); }
    // The namespace of the fixed-namespace key. Configurable, but a changed value makes every
    // text protected with the old one unreadable.
    void setFixedNamespace(const Uuid& ns) { m_fixedNamespace = ns; }
    // From the config.ini setting: empty keeps the current namespace, a text that is not a
    // UUID is logged and keeps it too. False when the text was refused.
    bool setFixedNamespace(std::string_view text);
    static const Uuid DefaultFixedNamespace;

    // zlib's CRC-32 in hexadecimal without leading zeros.
    static std::string crc32(std::string_view data, bool upperCase);
    // 64 lower-case hexadecimal digits; empty when the digest cannot be computed.
    static std::string sha256(std::string_view data);

    // RFC 4648 with padding.
    static std::string base64Encode(std::string_view data);
    // Throws stdext::exception for anything but padded standard Base64.
    static std::string base64Decode(std::string_view text);

    // Optional enclosing braces, "-" anywhere, exactly 32 hexadecimal digits of either case.
    static std::optional<Uuid> parseUUID(std::string_view text);
    // Lower case, 8-4-4-4-12.
    static std::string uuidToText(const Uuid& uuid);
    // Name-based version-5 UUID (SHA-1).
    static Uuid nameUUID(const Uuid& ns, std::string_view name);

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
    std::array<uint8_t, 8> deriveKey(bool useMachineKey) const;

    bool rsaTransform(uint8_t* block, size_t size, bool encrypt);

    Uuid m_machineUuid{};
    Uuid m_fixedNamespace{ DefaultFixedNamespace };
    std::function<std::string()> m_keyNameSource;

    bignum_st* m_n{ nullptr };
    bignum_st* m_e{ nullptr };
    bignum_st* m_d{ nullptr };
    bignum_st* m_p{ nullptr };
    bignum_st* m_q{ nullptr };
    evp_pkey_st* m_key{ nullptr };
};

extern Crypt g_crypt;
