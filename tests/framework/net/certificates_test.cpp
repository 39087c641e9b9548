#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "framework/net/certificates.h"

namespace {

struct StoreDeleter
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};

// A self-signed certificate for the common name, as PEM text: "CERTIFICATE", or the name given.
std::string certificatePem(const std::string& commonName, const char* pemName = PEM_STRING_X509)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());

    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate, &der);
    BIO* out = BIO_new(BIO_s_mem());
    PEM_write_bio(out, pemName, "", der, length);
    char* text = nullptr;
    const long size = BIO_get_mem_data(out, &text);
    std::string pem(text, size_t(size));
    BIO_free(out);
    OPENSSL_free(der);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return pem;
}

// The common names of the certificates a bundle leaves in a store.
std::set<std::string> namesLoaded(const std::string& bundle)
{
    const std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    addPemCertificates(store.get(), bundle);
    std::set<std::string> names;
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
        X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        char name[256];
        X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof(name));
        names.insert(name);
    }
    return names;
}

// A CA bundle with a block that does not read loses that block, never the certificates around
// it: OpenSSL's own bundle reader gives up on all of them at the first such block.
TEST(CaBundle, KeepsEveryCertificateAroundABlockThatDoesNotRead)
{
    const std::string first = certificatePem("first");
    const std::string second = certificatePem("second");
    std::string cutShort = certificatePem("cut");
    cutShort.erase(cutShort.size() / 2, 40);
    const struct
    {
        const char* what;
        std::string between;
    } cases[] = {
        { "nothing", "" },
        { "a comment line", "# Issuer: somebody\n" },
        { "a block that is no base64", "-----BEGIN CERTIFICATE-----\nMIIB!!!!\n-----END CERTIFICATE-----\n" },
        { "a certificate cut short", cutShort },
        { "a private key that does not decode", "-----BEGIN PRIVATE KEY-----\nMIIBVQIBADANBgkqhkiG9w0BAQEFAASCAT8=\n-----END PRIVATE KEY-----\n" },
        { "a revocation list that does not decode", "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n" },
        { "an encrypted certificate", "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\nAAAAAAAAAAAAAAAAAAAAAA==\n-----END CERTIFICATE-----\n" },
    };
    for (const auto& c : cases) {
        const std::set<std::string> expected = { "first", "second" };
        EXPECT_EQ(namesLoaded(first + c.between + second), expected) << c.what;
    }
}

TEST(CaBundle, ReadsEveryNameOpenSslGivesACertificate)
{
    const std::string bundle = certificatePem("plain") + certificatePem("old", PEM_STRING_X509_OLD) + certificatePem("trusted", PEM_STRING_X509_TRUSTED)
        + certificatePem("key", PEM_STRING_PKCS8INF);
    const std::set<std::string> expected = { "plain", "old", "trusted" };
    EXPECT_EQ(namesLoaded(bundle), expected);
    const std::string twice = certificatePem("twice");
    EXPECT_EQ(namesLoaded(twice + twice), std::set<std::string>{ "twice" });
    EXPECT_TRUE(namesLoaded("").empty());
}

} // namespace
