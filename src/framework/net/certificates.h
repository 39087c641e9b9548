#pragma once

#include <string>
#include <string_view>

#include <openssl/ossl_typ.h>

// The CA bundle in the virtual file system, and the system's bundle used when it is missing.
inline constexpr std::string_view CA_BUNDLE_PATH = "/data/certs/cacert.pem";
inline constexpr std::string_view SYSTEM_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";

// Adds every certificate of a PEM text (a CA bundle) to `store`; what does not parse is skipped.
// Plain C++17: the websocket translation unit uses it too.
void addPemCertificates(X509_STORE* store, const std::string& pem);
