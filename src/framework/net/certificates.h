#pragma once

#include <string>

#include <openssl/ossl_typ.h>

// Adds every certificate of a PEM text (a CA bundle) to `store`; what does not parse is skipped.
// Plain C++17: the websocket translation unit uses it too.
void addPemCertificates(X509_STORE* store, const std::string& pem);
