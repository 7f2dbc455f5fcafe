// X.509 certificates and private keys read from PEM text with OpenSSL (libcrypto).
//
// `LoadKeyPair` takes a certificate chain and its private key the way TLS servers are given
// them: the certificate input must hold at least one "CERTIFICATE" block (blocks of other
// kinds are passed over), the key input a block whose kind is "PRIVATE KEY" or ends in
// " PRIVATE KEY" (PKCS #8, or the traditional RSA and EC forms), and the key must belong to the
// first certificate. Encrypted keys are refused: nothing ever asks for a pass phrase. Errors
// never quote the PEM text.
//
// Certificates and keys are immutable values that share the OpenSSL object they hold: copying
// is cheap, and any thread may read them.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

// OpenSSL's own types, behind X509 and EVP_PKEY.
struct x509_st;
struct evp_pkey_st;

namespace korva::platform::x509 {

class Certificate {
 public:
  explicit Certificate(std::shared_ptr<x509_st> certificate)
      : certificate_(std::move(certificate)) {}

  // The subject's distinguished name in the form of RFC 2253 ("CN=localhost,O=Example").
  std::string Subject() const;
  // For code that hands the certificate on to OpenSSL.
  const x509_st* Native() const { return certificate_.get(); }

 private:
  std::shared_ptr<x509_st> certificate_;
};

class PrivateKey {
 public:
  PrivateKey() = default;
  explicit PrivateKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}

  explicit operator bool() const { return key_ != nullptr; }
  // For code that hands the key on to OpenSSL.
  const evp_pkey_st* Native() const { return key_.get(); }

 private:
  std::shared_ptr<evp_pkey_st> key_;
};

struct KeyPair {
  // The DER form of each certificate of the chain, in the order of the text, leaf first.
  std::vector<std::vector<std::uint8_t>> chain;
  PrivateKey private_key;
};

Result<KeyPair> LoadKeyPair(std::string_view certificate_pem, std::string_view key_pem);

// One certificate from its DER form.
Result<Certificate> ParseCertificate(std::span<const std::uint8_t> der);

}  // namespace korva::platform::x509
