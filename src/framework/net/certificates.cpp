#include "framework/net/certificates.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// The certificate a PEM block holds, or null for a block of another kind, an encrypted one (no
// CA ships its certificate so, and a pass phrase would be asked for on the terminal) or one whose
// contents do not decode.
X509* certificateOf(const char* name, char* header, const unsigned char* data, long length)
{
    const std::string kind = name;
    const bool trusted = kind == PEM_STRING_X509_TRUSTED;
    if (!trusted && kind != PEM_STRING_X509 && kind != PEM_STRING_X509_OLD)
        return nullptr;
    EVP_CIPHER_INFO cipher;
    if (!PEM_get_EVP_CIPHER_INFO(header, &cipher) || cipher.cipher)
        return nullptr;
    const unsigned char* at = data;
    return trusted ? d2i_X509_AUX(nullptr, &at, length) : d2i_X509(nullptr, &at, length);
}

} // namespace

void addPemCertificates(X509_STORE* store, const std::string& pem)
{
    if (!store)
        return;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return;
    // Block by block: OpenSSL's bundle reader drops every certificate when one block of the
    // bundle is damaged, here only that block is lost.
    for (;;) {
        const long left = BIO_pending(bio);
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long length = 0;
        if (PEM_read_bio(bio, &name, &header, &data, &length) == 1) {
            if (X509* certificate = certificateOf(name, header, data, length)) {
                X509_STORE_add_cert(store, certificate);
                X509_free(certificate);
            }
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        // A failed read has still passed over what it could not use; one that moves nothing
        // found no further block.
        const long now = BIO_pending(bio);
        if (now <= 0 || now == left)
            break;
    }
    // The skipped blocks left their reasons on the thread's error queue, where a TLS handshake
    // later would take them for its own.
    ERR_clear_error();
    BIO_free(bio);
}
