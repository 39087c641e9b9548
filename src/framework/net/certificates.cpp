#include "framework/net/certificates.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

void addPemCertificates(X509_STORE* store, const std::string& pem)
{
    if (!store)
        return;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return;
    if (STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr)) {
        for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
            if (X509* cert = sk_X509_INFO_value(infos, i)->x509)
                X509_STORE_add_cert(store, cert);
        }
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
    }
    BIO_free(bio);
}
