// CA bundles: the PEM text loaded into a certificate store as the HTTP and websocket clients load
// it. OpenSSL's own PEM reader splits the text into its blocks, and OpenSSL's bundle reader, given
// each block alone, tells which certificate it holds; the store must hold exactly those, each once,
// whatever else the text carries around them.
#include <cstdint>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "framework/net/certificates.h"
#include "fuzzsupport.h"

namespace {

// No pass phrase: without one OpenSSL would ask for it on the terminal.
int noPassPhrase(char*, int, int, void*) { return 0; }

// The certificates of one PEM block, as OpenSSL reads a bundle that holds only that block.
void certificatesOfBlock(const char* name, const char* header, const unsigned char* body, long length, std::vector<X509*>& into)
{
    BIO* block = BIO_new(BIO_s_mem());
    if (PEM_write_bio(block, name, header, body, length) > 0) {
        if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(block, nullptr, noPassPhrase, nullptr)) {
            for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
                X509_INFO* info = sk_X509_INFO_value(infos, i);
                if (info->x509 && X509_up_ref(info->x509))
                    into.push_back(info->x509);
            }
            sk_X509_INFO_pop_free(infos, X509_INFO_free);
        }
    }
    BIO_free(block);
}

std::vector<X509*> expectedCertificates(const uint8_t* data, size_t size)
{
    std::vector<X509*> certificates;
    BIO* text = BIO_new_mem_buf(data, int(size));
    for (;;) {
        const size_t left = size_t(BIO_pending(text));
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* body = nullptr;
        long length = 0;
        if (PEM_read_bio(text, &name, &header, &body, &length) == 1)
            certificatesOfBlock(name, header, body, length, certificates);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(body);
        // A damaged block is passed over; the reader always moves on, else the text is used up.
        if (BIO_pending(text) == 0 || size_t(BIO_pending(text)) == left)
            break;
    }
    BIO_free(text);
    ERR_clear_error();
    return certificates;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    X509_STORE* store = X509_STORE_new();
    addPemCertificates(store, std::string(reinterpret_cast<const char*>(data), size));
    ERR_clear_error();

    std::vector<X509*> expected = expectedCertificates(data, size);
    size_t distinct = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        bool seen = false;
        for (size_t j = 0; j < i && !seen; ++j)
            seen = X509_cmp(expected[i], expected[j]) == 0;
        distinct += seen ? 0 : 1;
    }
    const STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    const int held = sk_X509_OBJECT_num(objects);
    if (held < 0 || size_t(held) != distinct)
        fuzzsupport::fail("the store holds " + std::to_string(held) + " certificates; the bundle's blocks hold " + std::to_string(distinct));
    for (X509* certificate : expected) {
        X509_OBJECT* match = X509_OBJECT_new();
        X509_OBJECT_set1_X509(match, certificate);
        const bool found = X509_OBJECT_retrieve_match(const_cast<STACK_OF(X509_OBJECT)*>(objects), match) != nullptr;
        X509_OBJECT_free(match);
        if (!found)
            fuzzsupport::fail("a certificate of the bundle is missing from the store");
    }
    for (X509* certificate : expected)
        X509_free(certificate);
    X509_STORE_free(store);
    return 0;
}
